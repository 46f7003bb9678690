// The outbox database: messages kept in order across a close and a new
// start, sequence numbers that never repeat, removal of acknowledged
// messages, the oldest dropped (and counted) when it is full, a taken
// back group of changes, and files it must refuse.
#include "platform/Files.h"
#include "publish/Outbox.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tavex;

namespace {

// The payload is payloadBytes copies of 'x'. The tests below count a message's size as its topic
// length plus its payload.
OutboxMessage message(const QByteArray &topic, int payloadBytes)
{
    OutboxMessage m;
    m.topic = topic;
    m.payload = QByteArray(payloadBytes, 'x');
    return m;
}

// The message is passed by value. The id the outbox assigns and the highest dropped id are copied
// out, and a failure is logged.
bool add(Outbox &outbox, OutboxMessage m, qint64 *id = nullptr, qint64 *droppedUpTo = nullptr)
{
    QString error;
    qint64 dropped = 0;
    const bool ok = outbox.add(&m, &dropped, &error);
    if (!ok)
        qWarning() << error;
    if (id)
        *id = m.id;
    if (droppedUpTo)
        *droppedUpTo = dropped;
    return ok;
}

// This lists the ids after id 0, up to 1000 of them, which covers every message these tests store.
QList<qint64> ids(Outbox &outbox)
{
    QList<qint64> list;
    QString error;
    for (const OutboxMessage &m : outbox.after(0, 1000, &error))
        list << m.id;
    return list;
}

} // namespace

class OutboxTest : public QObject
{
    Q_OBJECT

private slots:
    // Each test gets a fresh temporary directory, so no test sees another's database.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(QStringLiteral("PublishingOutbox.db"));
    }

    void keptInOrderAcrossRestarts()
    {
        QString error;
        {
            Outbox outbox;
            QVERIFY2(outbox.open(m_path, 1 << 20, &error), qPrintable(error));
            // Each sequence key starts at 1.
            QCOMPARE(outbox.nextSequence(1), qint64(1));
            QVERIFY(outbox.begin(&error));
            for (int i = 1; i <= 3; ++i) {
                OutboxMessage m = message("p/sensor/1/values", 10 * i);
                m.retain = i == 2;
                QVERIFY(add(outbox, m));
                outbox.setSequence(1, outbox.nextSequence(1), &error);
            }
            QVERIFY(outbox.commit(&error));
            QCOMPARE(outbox.count(), qint64(3));
            // Each message counts its 17-byte topic plus its payload: 3 × 17 + (10 + 20 + 30) =
            // 111.
            QCOMPARE(outbox.bytes(), qint64(3 * 17 + 60));
            // The first is acknowledged and removed.
            QVERIFY(outbox.begin(&error) && outbox.remove(1, &error) && outbox.commit(&error));
        }
        // After a new start: the rest, oldest first, as they were; numbers
        // go on where they stopped, also when everything has gone.
        Outbox outbox;
        QVERIFY2(outbox.open(m_path, 1 << 20, &error), qPrintable(error));
        QCOMPARE(outbox.count(), qint64(2));
        // Id 1 is gone, leaving 2 × 17 + 20 + 30 = 84 bytes.
        QCOMPARE(outbox.bytes(), qint64(2 * 17 + 50));
        QCOMPARE(outbox.nextSequence(1), qint64(4));
        // Key 2 was never set, so it still starts at 1.
        QCOMPARE(outbox.nextSequence(2), qint64(1));
        const std::vector<OutboxMessage> rest = outbox.after(0, 10, &error);
        QCOMPARE(int(rest.size()), 2);
        QCOMPARE(rest[0].id, qint64(2));
        QCOMPARE(rest[0].payload.size(), 20);
        QVERIFY(rest[0].retain);
        QCOMPARE(rest[1].id, qint64(3));
        QVERIFY(!rest[1].retain);
        // after(2, …) returns only ids above 2, which here is id 3 alone.
        QCOMPARE(int(outbox.after(2, 10, &error).size()), 1);
        QVERIFY(outbox.begin(&error) && outbox.remove(2, &error) && outbox.remove(3, &error) && outbox.commit(&error));
        outbox.close();
        QVERIFY(outbox.open(m_path, 1 << 20, &error));
        QCOMPARE(outbox.count(), qint64(0));
        qint64 id = 0;
        QVERIFY(outbox.begin(&error) && add(outbox, message("t", 1), &id) && outbox.commit(&error));
        // Every message was removed and the outbox reopened, yet the new id is 4: ids are never
        // reused.
        QCOMPARE(id, qint64(4));
        QCOMPARE(outbox.nextSequence(1), qint64(4));
    }

    void fullOutboxDropsTheOldest()
    {
        // Room for 1000 bytes: messages of 100 bytes (topic "t" + 99).
        Outbox outbox;
        QString error;
        QVERIFY(outbox.open(m_path, 1000, &error));
        QVERIFY(outbox.begin(&error));
        for (int i = 0; i < 10; ++i)
            QVERIFY(add(outbox, message("t", 99)));
        QCOMPARE(outbox.dropped(), qint64(0));
        qint64 id = 0, droppedUpTo = 0;
        // The new message needs 250 bytes. Dropping ids 1 and 2 would leave 800 + 250 = 1050, over
        // the limit. Dropping ids 1 to 3 leaves 700 + 250 = 950, so droppedUpTo is 3 and the new
        // id is 11.
        QVERIFY(add(outbox, message("t", 249), &id, &droppedUpTo));
        QVERIFY(outbox.commit(&error));
        QCOMPARE(droppedUpTo, qint64(3));
        QCOMPARE(outbox.dropped(), qint64(3));
        QCOMPARE(outbox.bytes(), qint64(7 * 100 + 250));
        QCOMPARE(ids(outbox), (QList<qint64>{4, 5, 6, 7, 8, 9, 10, 11}));

        // One message larger than the whole outbox: everything older goes,
        // the message itself is kept.
        QVERIFY(outbox.begin(&error));
        // The 2000-byte message exceeds the whole outbox. Ids 4 to 11 all go, so droppedUpTo is 11
        // and the total dropped is 3 + 8 = 11. The new message, id 12, stays.
        QVERIFY(add(outbox, message("t", 1999), &id, &droppedUpTo));
        QVERIFY(outbox.commit(&error));
        QCOMPARE(droppedUpTo, qint64(11));
        QCOMPARE(outbox.dropped(), qint64(11));
        QCOMPARE(ids(outbox), QList<qint64>{12});
    }

    void takenBackChangesLeaveNoTrace()
    {
        Outbox outbox;
        QString error;
        QVERIFY(outbox.open(m_path, 300, &error));
        QVERIFY(outbox.begin(&error) && add(outbox, message("t", 99)) && add(outbox, message("t", 99)) && outbox.commit(&error));
        QVERIFY(outbox.begin(&error));
        // Two 200-byte messages would be 400 bytes, over the 300 limit. Dropping id 1 brings them
        // to exactly 300, hence dropped() reads 1 inside the group.
        QVERIFY(add(outbox, message("t", 199)));
        outbox.setSequence(5, 99, &error);
        QCOMPARE(outbox.dropped(), qint64(1));
        // Rolling back restores everything the group changed: the count, the bytes, the dropped
        // counter, the sequence of key 5 and the last id.
        outbox.rollback();
        QCOMPARE(outbox.count(), qint64(2));
        QCOMPARE(outbox.bytes(), qint64(200));
        QCOMPARE(outbox.dropped(), qint64(0));
        QCOMPARE(outbox.nextSequence(5), qint64(1));
        QCOMPARE(outbox.lastId(), qint64(2));
        QCOMPARE(ids(outbox), (QList<qint64>{1, 2}));
    }

    void refusesWhatItCannotUse_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("heldByAnother");
        QTest::addColumn<QString>("reason");
        // A first Outbox keeps the file open, so the second must refuse it. The error starts with
        // the path.
        QTest::newRow("held by another station") << QByteArray() << true << "in use by another station";
        QTest::newRow("not a database") << QByteArray(8192, 'x') << false << "not a database";
    }

    void refusesWhatItCannotUse()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, heldByAnother);
        QFETCH(QString, reason);
        Outbox first;
        QString error;
        if (heldByAnother)
            QVERIFY(first.open(m_path, 1000, &error));
        else
            QVERIFY(platform::createFile(m_path, content));
        Outbox second;
        QVERIFY(!second.open(m_path, 1000, &error));
        QVERIFY2(error.startsWith(m_path) && error.contains(reason), qPrintable(error));
        // A failed open leaves the outbox closed.
        QVERIFY(!second.isOpen());
        if (heldByAnother) {
            first.close();
            // Once the holder closes, the same object that was refused can open the file.
            QVERIFY2(second.open(m_path, 1000, &error), qPrintable(error));
        } else {
            // A file it refused is left in place.
            QCOMPARE(platform::fileExists(m_path), true);
        }
    }

private:
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_path;
};

QTEST_MAIN(OutboxTest)
#include "tst_outbox.moc"
