// The outbox: every message the station publishes, kept in an SQLite
// database on disk from the moment it is made until the broker has
// acknowledged it, so that nothing is lost while the broker cannot be
// reached or when the station itself stops. Messages are numbered in the
// order they were made and sent in that order. The database also keeps
// each sensor's last values sequence number, so that numbers never repeat
// or go back across restarts.
//
// The database is held exclusively: a second station on the same
// directory cannot open it. A committed message survives the station
// being killed (write-ahead log, synchronised at checkpoints, as the
// recording files are left to the system's cache as well).
//
// Used by one thread at a time.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tavex {

struct OutboxMessage {
    qint64 id = 0; // rises with every message made
    QByteArray topic;
    QByteArray payload;
    bool retain = false;
    qint64 size() const { return topic.size() + payload.size(); }
};

class Outbox
{
public:
    Outbox() = default;
    ~Outbox();
    Outbox(const Outbox &) = delete;
    Outbox &operator=(const Outbox &) = delete;

    // Opens or creates the database. False, with the reason, when it
    // cannot be opened, is not an outbox or is in use by another station.
    bool open(const QString &path, qint64 maxBytes, QString *error);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Changes are grouped: begin, any number of add, setSequence and
    // remove, then commit. A failed commit takes back the whole group.
    bool begin(QString *error);
    bool commit(QString *error);
    void rollback();

    // The next values sequence number of sensor k (1..8): one more than the
    // last one stored, starting at 1.
    qint64 nextSequence(int sensor) const { return m_sequence[size_t(sensor - 1)] + 1; }
    void setSequence(int sensor, qint64 sequence, QString *error);

    // Adds a message and sets message->id. When the outbox would hold more
    // than its maximum, the oldest messages are dropped first (counted by
    // dropped()); *droppedUpTo is then the id of the newest one dropped.
    bool add(OutboxMessage *message, qint64 *droppedUpTo, QString *error);
    // Removes an acknowledged message (nothing when it was dropped).
    bool remove(qint64 id, QString *error);
    // Up to `limit` messages after id `after`, oldest first.
    std::vector<OutboxMessage> after(qint64 after, int limit, QString *error);

    qint64 count() const { return m_count; }
    qint64 bytes() const { return m_bytes; }
    qint64 lastId() const { return m_lastId; }
    qint64 dropped() const { return m_dropped; }

private:
    bool exec(const char *sql, QString *error);
    bool prepare(sqlite3_stmt **statement, const char *sql, QString *error);
    bool dropOldest(qint64 needed, qint64 *droppedUpTo, QString *error);
    bool loadCounts(QString *error);
    QString lastError() const;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    sqlite3_stmt *m_delete = nullptr;
    sqlite3_stmt *m_select = nullptr;
    sqlite3_stmt *m_oldest = nullptr;
    sqlite3_stmt *m_dropUpTo = nullptr;
    sqlite3_stmt *m_setSequence = nullptr;
    qint64 m_maxBytes = 0;
    qint64 m_count = 0;
    qint64 m_bytes = 0;
    qint64 m_lastId = 0;
    qint64 m_dropped = 0;
    qint64 m_droppedBefore = 0; // at begin(), for a rollback
    std::array<qint64, 8> m_sequence{};
};

} // namespace tavex
