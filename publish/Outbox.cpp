/*
 * Keeps the outbox in an SQLite file: a messages table whose AUTOINCREMENT ids give the sending
 * order, and a sequence table with the last number per sensor. open() claims the file exclusively,
 * checks or stamps its application id, creates the tables and prepares the statements reused
 * later. loadCounts() mirrors the row count, total size, last id and sequences in memory. add()
 * first drops the oldest rows until the new message fits, and begin(), commit() and rollback()
 * bracket a caller's batch, restoring the mirrored counts when it fails.
 */
#include "publish/Outbox.h"

#include "platform/Files.h"

#include <sqlite3.h>

namespace tavex {

namespace {

// Marks the database as the station's outbox ("TAVX").
constexpr int ApplicationId = 0x54415658;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Steps a statement to its end and resets it; the SQLite result.
int run(sqlite3_stmt *statement)
{
    // Returned rows are skipped; the result is the first code that is not SQLITE_ROW, SQLITE_DONE
    // on success.
    int rc;
    do
        rc = sqlite3_step(statement);
    while (rc == SQLITE_ROW);
    sqlite3_reset(statement);
    return rc;
}

} // namespace

Outbox::~Outbox() { close(); }

QString Outbox::lastError() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

bool Outbox::exec(const char *sql, QString *error)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    setError(error, lastError());
    return false;
}

bool Outbox::prepare(sqlite3_stmt **statement, const char *sql, QString *error)
{
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) == SQLITE_OK)
        return true;
    setError(error, lastError());
    return false;
}

bool Outbox::open(const QString &path, qint64 maxBytes, QString *error)
{
    // Reopening first releases any earlier database and its statements.
    close();
    m_maxBytes = maxBytes;
    // A new outbox is made the way the station makes its other files, so
    // that in a station directory shared by a group every member may use
    // it (SQLite itself would make it 0644 whatever the umask); its
    // write-ahead log takes the same permissions.
    QString made;
    if (!platform::fileExists(path) && !platform::createFile(path, QByteArray(), &made)) {
        setError(error, QStringLiteral("%1 cannot be created: %2").arg(path, made));
        return false;
    }
    const QByteArray file = path.toUtf8(); // SQLite takes names in UTF-8
    if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can leave a handle even on failure; close() releases it.
        setError(error, QStringLiteral("%1 cannot be opened: %2").arg(path, m_db ? lastError() : QString()));
        close();
        return false;
    }
    // Held by this station alone; the first write below takes the lock and
    // keeps it until the database is closed.
    QString why;
    // A lock held by another process makes these fail with SQLITE_BUSY, which the check below
    // turns into "in use by another station".
    bool ok = exec("PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", &why)
        && exec("BEGIN IMMEDIATE", &why);
    if (ok) {
        sqlite3_stmt *id = nullptr;
        ok = prepare(&id, "PRAGMA application_id", &why) && sqlite3_step(id) == SQLITE_ROW;
        const int found = ok ? sqlite3_column_int(id, 0) : 0;
        sqlite3_finalize(id);
        // An id of 0 marks a file never stamped, such as one just created, and is accepted; any
        // other id refuses the file.
        if (ok && found != ApplicationId && found != 0) {
            why = QStringLiteral("the file is not the station's outbox");
            ok = false;
        }
        // The application id is stamped every time, the tables are made only when missing, and all
        // of it is committed before the counts are read.
        ok = ok
            && exec("PRAGMA application_id=1413568088;"
                    "CREATE TABLE IF NOT EXISTS messages(id INTEGER PRIMARY KEY AUTOINCREMENT, topic BLOB NOT NULL,"
                    " payload BLOB NOT NULL, retain INTEGER NOT NULL, size INTEGER NOT NULL);"
                    "CREATE TABLE IF NOT EXISTS sequence(sensor INTEGER PRIMARY KEY, last INTEGER NOT NULL);",
                    &why)
            && exec("COMMIT", &why);
    }
    ok = ok && loadCounts(&why)
        && prepare(&m_insert, "INSERT INTO messages(topic, payload, retain, size) VALUES(?, ?, ?, ?)", &why)
        && prepare(&m_delete, "DELETE FROM messages WHERE id = ? RETURNING size", &why)
        && prepare(&m_select, "SELECT id, topic, payload, retain FROM messages WHERE id > ? ORDER BY id LIMIT ?", &why)
        && prepare(&m_oldest, "SELECT id, size FROM messages ORDER BY id LIMIT 256", &why)
        && prepare(&m_dropUpTo, "DELETE FROM messages WHERE id <= ?", &why)
        && prepare(&m_setSequence, "INSERT OR REPLACE INTO sequence(sensor, last) VALUES(?, ?)", &why);
    if (!ok) {
        if (sqlite3_errcode(m_db) == SQLITE_BUSY || sqlite3_errcode(m_db) == SQLITE_LOCKED)
            why = QStringLiteral("it is in use by another station");
        setError(error, QStringLiteral("%1 cannot be used: %2").arg(path, why));
        close();
        return false;
    }
    return true;
}

bool Outbox::loadCounts(QString *error)
{
    sqlite3_stmt *s = nullptr;
    // coalesce turns the sum over no rows into 0, so an empty outbox counts 0 bytes.
    bool ok = prepare(&s, "SELECT count(*), coalesce(sum(size), 0) FROM messages", error) && sqlite3_step(s) == SQLITE_ROW;
    if (ok) {
        m_count = sqlite3_column_int64(s, 0);
        m_bytes = sqlite3_column_int64(s, 1);
    }
    sqlite3_finalize(s);
    s = nullptr;
    // The last id ever given, also when every message has been removed.
    m_lastId = 0;
    // sqlite_sequence keeps the highest AUTOINCREMENT id, so after rows 1..57 are sent and deleted
    // m_lastId is still 57; with no insert yet it stays 0.
    ok = ok && prepare(&s, "SELECT seq FROM sqlite_sequence WHERE name = 'messages'", error);
    if (ok && sqlite3_step(s) == SQLITE_ROW)
        m_lastId = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    s = nullptr;
    m_sequence.fill(0);
    ok = ok && prepare(&s, "SELECT sensor, last FROM sequence", error);
    while (ok && sqlite3_step(s) == SQLITE_ROW) {
        const int sensor = sqlite3_column_int(s, 0);
        // Rows for unknown sensors are ignored; sensors without a row keep sequence 0.
        if (sensor >= 1 && sensor <= int(m_sequence.size()))
            m_sequence[size_t(sensor - 1)] = sqlite3_column_int64(s, 1);
    }
    sqlite3_finalize(s);
    return ok;
}

void Outbox::close()
{
    // Finalizing a null statement does nothing, so close() also serves after a partly failed
    // open().
    for (sqlite3_stmt **s : {&m_insert, &m_delete, &m_select, &m_oldest, &m_dropUpTo, &m_setSequence}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

bool Outbox::begin(QString *error)
{
    // The dropped count is remembered so rollback() can undo drops made inside the batch.
    m_droppedBefore = m_dropped;
    return exec("BEGIN", error);
}

bool Outbox::commit(QString *error)
{
    if (exec("COMMIT", error))
        return true;
    // A failed COMMIT is rolled back so that memory and file agree again.
    rollback();
    return false;
}

void Outbox::rollback()
{
    exec("ROLLBACK", nullptr);
    // What the database holds again.
    loadCounts(nullptr);
    m_dropped = m_droppedBefore;
}

void Outbox::setSequence(int sensor, qint64 sequence, QString *error)
{
    sqlite3_bind_int(m_setSequence, 1, sensor);
    sqlite3_bind_int64(m_setSequence, 2, sequence);
    if (run(m_setSequence) != SQLITE_DONE)
        setError(error, lastError());
    else
        m_sequence[size_t(sensor - 1)] = sequence;
}

bool Outbox::dropOldest(qint64 needed, qint64 *droppedUpTo, QString *error)
{
    // Drops in batches of up to 256 oldest rows: with m_maxBytes 1000, m_bytes 950 and needed 100,
    // rows are counted until at least 50 bytes are freed, then removed by one DELETE up to the
    // last counted id.
    while (m_count > 0 && m_bytes + needed > m_maxBytes) {
        qint64 upTo = 0, freed = 0, messages = 0;
        while (sqlite3_step(m_oldest) == SQLITE_ROW && m_bytes - freed + needed > m_maxBytes) {
            upTo = sqlite3_column_int64(m_oldest, 0);
            freed += sqlite3_column_int64(m_oldest, 1);
            ++messages;
        }
        sqlite3_reset(m_oldest);
        if (messages == 0)
            break;
        sqlite3_bind_int64(m_dropUpTo, 1, upTo);
        if (run(m_dropUpTo) != SQLITE_DONE) {
            setError(error, lastError());
            return false;
        }
        m_count -= messages;
        m_bytes -= freed;
        m_dropped += messages;
        *droppedUpTo = upTo;
    }
    return true;
}

bool Outbox::add(OutboxMessage *message, qint64 *droppedUpTo, QString *error)
{
    *droppedUpTo = 0;
    const qint64 size = message->size();
    // A message larger than m_maxBytes empties the outbox and is then stored anyway, because
    // dropping stops once m_count reaches 0.
    if (!dropOldest(size, droppedUpTo, error))
        return false;
    // With SQLITE_STATIC SQLite reads the caller's buffers in place, so the bindings are cleared
    // right after the step, while the message still exists.
    sqlite3_bind_blob64(m_insert, 1, message->topic.constData(), sqlite3_uint64(message->topic.size()), SQLITE_STATIC);
    sqlite3_bind_blob64(m_insert, 2, message->payload.constData(), sqlite3_uint64(message->payload.size()), SQLITE_STATIC);
    sqlite3_bind_int(m_insert, 3, message->retain ? 1 : 0);
    sqlite3_bind_int64(m_insert, 4, size);
    const int rc = run(m_insert);
    sqlite3_clear_bindings(m_insert);
    if (rc != SQLITE_DONE) {
        setError(error, lastError());
        return false;
    }
    // The new row's id is written back into the message; it is what remove() takes later.
    message->id = sqlite3_last_insert_rowid(m_db);
    m_lastId = message->id;
    ++m_count;
    m_bytes += size;
    return true;
}

bool Outbox::remove(qint64 id, QString *error)
{
    sqlite3_bind_int64(m_delete, 1, id);
    int rc = sqlite3_step(m_delete);
    // RETURNING yields the deleted row's size; an id not present gives no row and SQLITE_DONE, so
    // a second removal succeeds without changing the counts.
    if (rc == SQLITE_ROW) {
        --m_count;
        m_bytes -= sqlite3_column_int64(m_delete, 0);
        rc = sqlite3_step(m_delete);
    }
    sqlite3_reset(m_delete);
    if (rc != SQLITE_DONE) {
        setError(error, lastError());
        return false;
    }
    return true;
}

std::vector<OutboxMessage> Outbox::after(qint64 after, int limit, QString *error)
{
    std::vector<OutboxMessage> messages;
    sqlite3_bind_int64(m_select, 1, after);
    sqlite3_bind_int(m_select, 2, limit);
    int rc;
    // At most `limit` rows with ids above `after`, in id order; passing the last id received gives
    // the next page.
    while ((rc = sqlite3_step(m_select)) == SQLITE_ROW) {
        OutboxMessage m;
        m.id = sqlite3_column_int64(m_select, 0);
        m.topic = QByteArray(static_cast<const char *>(sqlite3_column_blob(m_select, 1)), sqlite3_column_bytes(m_select, 1));
        m.payload = QByteArray(static_cast<const char *>(sqlite3_column_blob(m_select, 2)), sqlite3_column_bytes(m_select, 2));
        m.retain = sqlite3_column_int(m_select, 3) != 0;
        messages.push_back(std::move(m));
    }
    sqlite3_reset(m_select);
    // On an error the rows read so far are still returned, with the error set.
    if (rc != SQLITE_DONE)
        setError(error, lastError());
    return messages;
}

} // namespace tavex
