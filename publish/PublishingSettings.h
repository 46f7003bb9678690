// The plant publishing settings and their file, Publishing.ini in the
// station directory beside StartupFile.cfg: the broker to publish to
// ([Broker]) and the size of the outbox ([Outbox]). Read at start-up and
// written by the Plant Publishing panel. The file holds the broker's
// password, so it is written readable by its owner only.
//
// A missing file means publishing off. A file that cannot be read, or that
// gives an item a value it cannot have, is reported with the reason and
// also means publishing off; it never stops the station's start.
#pragma once

#include <QByteArray>
#include <QString>

namespace tavex {

inline constexpr char PublishingFileName[] = "Publishing.ini";
inline constexpr char OutboxFileName[] = "PublishingOutbox.db";

struct PublishingSettings {
    bool enabled = false;
    QString host;
    int port = 1883;
    QString topicPrefix; // every topic starts with it: "<prefix>/status", "<prefix>/sensor/1/values"
    QString clientId;    // the same at every start, so that the broker knows the station again
    int keepAlive = 10;  // seconds
    QString user;        // empty: no user name
    QString password;
    QString caFile;      // empty: plain TCP; a file: TLS, the broker's certificate checked against it
    int outboxMaxMB = 256;

    // The defaults, with the topic prefix "tavex/<host name>" and the client
    // id "tavex-<host name>" of this machine.
    static PublishingSettings defaults();

    bool operator==(const PublishingSettings &o) const;
    bool operator!=(const PublishingSettings &o) const { return !(*this == o); }
};

// Limits of the numbers.
constexpr int MinKeepAlive = 5;
constexpr int MaxKeepAlive = 65535;
constexpr int MaxOutboxMB = 1024 * 1024;

// Publishing.ini and the outbox database in the station directory.
QString PublishingFilePath();
QString OutboxFilePath();

// The first value that cannot be used, in words ("Port must be a number
// from 1 to 65535"); empty when all can be used.
QString CheckPublishingSettings(const PublishingSettings &settings);

// Reads the file's text: items that are missing take their defaults. When
// an item holds a value it cannot have, *error says which, and the
// returned settings have publishing off (an item that is not a number at
// all keeps its default; the others hold what the file says).
PublishingSettings ParsePublishingSettings(const QByteArray &text, QString *error);
QByteArray FormatPublishingSettings(const PublishingSettings &settings);

// The file at path: the defaults (publishing off) without an error when it
// does not exist; with *error set when it cannot be read or is unusable.
PublishingSettings LoadPublishingSettings(const QString &path, QString *error);
// Replaces the file (owner-only permissions); false, with the reason, when
// it could not be written (the old file then stays as it was).
bool SavePublishingSettings(const QString &path, const PublishingSettings &settings, QString *error);

} // namespace tavex
