/*
 * Reads, checks, writes and stores the station's publishing settings, kept as an INI file with a
 * Broker and an Outbox section. Parsing starts from defaults built from the machine's host name
 * and overwrites each item the file holds. It then checks the whole set, reports only the first
 * problem and turns publishing off when there is one. Formatting writes every item back, and
 * saving replaces the file with confidential access.
 */
#include "publish/PublishingSettings.h"

#include "config/IniReader.h"
#include "config/IniWriter.h"
#include "platform/Files.h"
#include "platform/Runtime.h"

#include <QSysInfo>

#include <tuple>

namespace tavex {

namespace {

// Section names in the INI file.
const QString Broker = QStringLiteral("Broker");
const QString Outbox = QStringLiteral("Outbox");

// The machine's name as a topic level and client id: characters that MQTT
// gives a meaning in topics, blanks and control characters become '_'.
QString hostNamePart()
{
    // Example: a host named lab pc/2 gives lab_pc_2; an empty name gives station.
    QString name = QSysInfo::machineHostName();
    for (QChar &c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') || c.isSpace() || c.unicode() < 32)
            c = QLatin1Char('_');
    return name.isEmpty() ? QStringLiteral("station") : name;
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 32 || c.unicode() == 127)
            return true;
    return false;
}

QString checkTopicPrefix(const QString &prefix)
{
    // Checked in this order, so only the first broken rule is reported; + and # are MQTT
    // wildcards, a leading $ marks broker topics, and a trailing / would give the topics built on
    // it an empty level, e.g. a//status.
    if (prefix.isEmpty())
        return QStringLiteral("Topic Prefix must not be empty");
    if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')))
        return QStringLiteral("Topic Prefix must not hold + or #");
    if (prefix.startsWith(QLatin1Char('$')))
        return QStringLiteral("Topic Prefix must not start with $");
    if (prefix.endsWith(QLatin1Char('/')))
        return QStringLiteral("Topic Prefix must not end in /");
    if (hasControlCharacter(prefix))
        return QStringLiteral("Topic Prefix must not hold control characters");
    return QString();
}

// Reads one item into *value when it is there (a missing one keeps the
// default). A number item that holds something else than a whole number
// gives false, with *error set.
void readText(const IniDocument &ini, const QString &section, const QString &key, QString *value)
{
    QString text;
    if (ini.getString(section, key, &text) == IniRead::Found)
        *value = text;
}

bool readNumber(const IniDocument &ini, const QString &section, const QString &key, int *value, QString *error)
{
    // A whole number outside the allowed range is accepted here and refused later by
    // CheckPublishingSettings.
    qint32 number = 0;
    switch (ini.getInt(section, key, &number)) {
    case IniRead::Found:
        *value = number;
        return true;
    case IniRead::Missing:
        return true;
    case IniRead::Invalid:
        break;
    }
    *error = QStringLiteral("%1 must be a whole number").arg(key);
    return false;
}

} // namespace

PublishingSettings PublishingSettings::defaults()
{
    PublishingSettings s;
    // Topic prefix and client id both follow the sanitised host name.
    s.topicPrefix = QStringLiteral("tavex/") + hostNamePart();
    s.clientId = QStringLiteral("tavex-") + hostNamePart();
    return s;
}

bool PublishingSettings::operator==(const PublishingSettings &o) const
{
    return enabled == o.enabled && host == o.host && port == o.port && topicPrefix == o.topicPrefix
        && clientId == o.clientId && keepAlive == o.keepAlive && user == o.user && password == o.password
        && caFile == o.caFile && outboxMaxMB == o.outboxMaxMB;
}

QString PublishingFilePath() { return platform::stationFilePath(QLatin1String(PublishingFileName)); }

QString OutboxFilePath() { return platform::stationFilePath(QLatin1String(OutboxFileName)); }

QString CheckPublishingSettings(const PublishingSettings &s)
{
    // Host is needed only when publishing is on, but the other items are checked even when it is
    // off, so a disabled file with a bad port is still refused.
    if (s.enabled && s.host.trimmed().isEmpty())
        return QStringLiteral("Host must name the broker");
    if (s.port < 1 || s.port > 65535)
        return QStringLiteral("Port must be a number from 1 to 65535");
    const QString prefix = checkTopicPrefix(s.topicPrefix);
    if (!prefix.isEmpty())
        return prefix;
    if (s.clientId.isEmpty() || hasControlCharacter(s.clientId))
        return QStringLiteral("Client Id must not be empty or hold control characters");
    if (s.keepAlive < MinKeepAlive || s.keepAlive > MaxKeepAlive)
        return QStringLiteral("Keep Alive must be a number of seconds from %1 to %2").arg(MinKeepAlive).arg(MaxKeepAlive);
    // A user without a password is allowed, but not the other way round.
    if (s.user.isEmpty() && !s.password.isEmpty())
        return QStringLiteral("a Password needs a User");
    if (s.outboxMaxMB < 1 || s.outboxMaxMB > MaxOutboxMB)
        return QStringLiteral("Max MB must be a number from 1 to %1").arg(MaxOutboxMB);
    return QString();
}

PublishingSettings ParsePublishingSettings(const QByteArray &text, QString *error)
{
    const IniDocument ini = parseIni(text);
    // Items missing from the file keep these defaults; Enabled starts at 0 below, so a file
    // without it leaves publishing off.
    PublishingSettings s = PublishingSettings::defaults();
    error->clear();
    // Every item is read, so that the panel shows what the file says; the
    // first one that cannot be used is reported.
    int enabled = 0;
    QString why;
    // The four whole-number items go through one loop of section, key and destination; each is
    // read even after an error, so later ones still reach the settings.
    for (const auto &[section, key, value] : {std::make_tuple(Broker, QStringLiteral("Enabled"), &enabled),
                                              std::make_tuple(Broker, QStringLiteral("Port"), &s.port),
                                              std::make_tuple(Broker, QStringLiteral("Keep Alive"), &s.keepAlive),
                                              std::make_tuple(Outbox, QStringLiteral("Max MB"), &s.outboxMaxMB)})
        if (!readNumber(ini, section, key, value, &why) && error->isEmpty())
            *error = why;
    readText(ini, Broker, QStringLiteral("Host"), &s.host);
    readText(ini, Broker, QStringLiteral("Topic Prefix"), &s.topicPrefix);
    readText(ini, Broker, QStringLiteral("Client Id"), &s.clientId);
    readText(ini, Broker, QStringLiteral("User"), &s.user);
    readText(ini, Broker, QStringLiteral("Password"), &s.password);
    readText(ini, Broker, QStringLiteral("CA File"), &s.caFile);
    // Trimmed so that blanks around the host in the file do not become part of it; the other texts
    // are kept as written.
    s.host = s.host.trimmed();
    s.enabled = enabled == 1;
    // Only 1 turns publishing on; any other number, e.g. 2, is reported and leaves it off.
    if (error->isEmpty() && enabled != 0 && enabled != 1)
        *error = QStringLiteral("Enabled must be 0 or 1");
    if (error->isEmpty())
        *error = CheckPublishingSettings(s);
    // An unusable file leaves publishing off.
    if (!error->isEmpty())
        s.enabled = false;
    return s;
}

QByteArray FormatPublishingSettings(const PublishingSettings &s)
{
    IniDocument ini;
    // Every item is written, the password among them; SavePublishingSettings stores the result
    // with confidential file access.
    ini.putInt(Broker, QStringLiteral("Enabled"), s.enabled ? 1 : 0);
    ini.putString(Broker, QStringLiteral("Host"), s.host);
    ini.putInt(Broker, QStringLiteral("Port"), s.port);
    ini.putString(Broker, QStringLiteral("Topic Prefix"), s.topicPrefix);
    ini.putString(Broker, QStringLiteral("Client Id"), s.clientId);
    ini.putInt(Broker, QStringLiteral("Keep Alive"), s.keepAlive);
    ini.putString(Broker, QStringLiteral("User"), s.user);
    ini.putString(Broker, QStringLiteral("Password"), s.password);
    ini.putString(Broker, QStringLiteral("CA File"), s.caFile);
    ini.putInt(Outbox, QStringLiteral("Max MB"), s.outboxMaxMB);
    return formatIni(ini);
}

PublishingSettings LoadPublishingSettings(const QString &path, QString *error)
{
    error->clear();
    // A missing file is not an error: the defaults are returned and error stays empty.
    if (!platform::fileExists(path))
        return PublishingSettings::defaults();
    QByteArray text;
    QString why;
    // Read with a limit of 1 MiB; on failure the defaults are returned with the path and the
    // reason.
    if (!platform::readWholeFile(path, &text, &why, 1024 * 1024)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(path, why);
        return PublishingSettings::defaults();
    }
    const PublishingSettings s = ParsePublishingSettings(text, &why);
    // Parse problems are prefixed with the path; the parsed settings, with publishing turned off,
    // are still returned.
    if (!why.isEmpty())
        *error = QStringLiteral("%1: %2").arg(path, why);
    return s;
}

bool SavePublishingSettings(const QString &path, const PublishingSettings &settings, QString *error)
{
    QString why;
    // The whole file is replaced through platform::replaceFile with confidential access; on
    // failure the error names the path and the reason.
    if (!platform::replaceFile(path, FormatPublishingSettings(settings), &why, platform::FileAccess::Confidential)) {
        *error = QStringLiteral("%1 could not be saved: %2").arg(path, why);
        return false;
    }
    return true;
}

} // namespace tavex
