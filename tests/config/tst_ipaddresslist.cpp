// The list of recent server addresses: the move-to-top rule and the
// fixed-record file "IPComboBox.ini".

#include "config/IpAddressList.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tavex;

namespace {

// Builds one on-disk record: the text padded with zero bytes up to IpAddressRecordSize, then CR
// LF, which the tests count as 102 bytes. The text must not be longer than IpAddressRecordSize.
QByteArray record(const QByteArray &text)
{
    return text + QByteArray(IpAddressRecordSize - text.size(), '\0') + "\r\n";
}

QStringList numbered(int from, int to) // "10.0.0.<from>" ... "10.0.0.<to>"
{
    QStringList list;
    for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1)
        list.append(QString("10.0.0.%1").arg(i));
    return list;
}

// Succeeds only if the file opens and every byte is written.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestIpAddressList : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void remember_data();
    void remember();
    void eleventhAddressDropsOldest();
    void readRecords_data();
    void readRecords();
    void longAddresses_data();
    void longAddresses();
    void missingFileGivesEmptyList();
    void failedWriteKeepsOldList();

private:
    QString m_path;
    std::unique_ptr<QTemporaryDir> m_dirOwner;
};

// Runs before each test function. Replacing the owner deletes the previous temporary directory, so
// every test starts without an address file.
void TestIpAddressList::init()
{
    m_dirOwner = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dirOwner->isValid());
    m_path = m_dirOwner->filePath(IpAddressFileName);
}

void TestIpAddressList::remember_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("into an empty list") << QStringList() << "a" << QStringList{"a"};
    QTest::newRow("new address on top") << QStringList{"a", "b"} << "c" << QStringList{"c", "a", "b"};
    QTest::newRow("third moves to the top") << QStringList{"a", "b", "c", "d"} << "c" << QStringList{"c", "a", "b", "d"};
    QTest::newRow("top stays on top") << QStringList{"a", "b"} << "a" << QStringList{"a", "b"};
    // The comparison is case-sensitive, so "Host" stays and "host" is added above it.
    QTest::newRow("match is exact") << QStringList{"Host"} << "host" << QStringList{"host", "Host"};
    // All copies of the address are removed before it is placed on top, not just the first copy.
    QTest::newRow("every copy of a repeated entry goes") << QStringList{"a", "b", "a"} << "a" << QStringList{"a", "b"};
    QTest::newRow("eleventh drops the oldest") << numbered(10, 1) << "10.0.0.11" << numbered(11, 2);
    QTest::newRow("known address in a full list") << numbered(10, 1) << "10.0.0.1" << (QStringList{"10.0.0.1"} + numbered(10, 2));
}

void TestIpAddressList::remember()
{
    QFETCH(QStringList, before);
    QFETCH(QString, text);
    QFETCH(QStringList, after);
    QStringList list = before;
    PutAddressFirst(list, text);
    QCOMPARE(list, after);

    // What is written is read back in the same order.
    QVERIFY(WriteIpAddressFile(m_path, list));
    // Each entry takes exactly 102 bytes on disk, whatever its length.
    QCOMPARE(QFileInfo(m_path).size(), qint64(list.size()) * 102);
    QCOMPARE(ReadIpAddressFile(m_path), list);
}

void TestIpAddressList::eleventhAddressDropsOldest()
{
    QStringList list;
    for (int i = 1; i <= 11; ++i) {
        PutAddressFirst(list, QString("10.0.0.%1").arg(i));
        // The file is rewritten after every insertion, so the final file reflects the capped list
        // of ten.
        QVERIFY(WriteIpAddressFile(m_path, list));
    }
    const QByteArray bytes = test::fileContent(m_path);
    QCOMPARE(bytes.size(), 10 * 102);
    QByteArray expected;
    for (const QString &address : numbered(11, 2))
        expected += record(address.toLatin1());
    QCOMPARE(bytes, expected);
    QCOMPARE(ReadIpAddressFile(m_path), numbered(11, 2));
}

void TestIpAddressList::readRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("list");

    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("empty record left out") << QByteArray(record("a") + record("") + record("b")) << QStringList{"a", "b"};
    QTest::newRow("record of only zero bytes") << QByteArray(record("") + record("b")) << QStringList{"b"};
    QTest::newRow("text ends at the first zero byte")
        << QByteArray(record(QByteArray("a\0junk", 6)) + record("b")) << QStringList{"a", "b"};
    {
        QByteArray twelve;
        for (int i = 1; i <= 12; ++i)
            twelve += record("10.0.0." + QByteArray::number(i));
        QTest::newRow("at most ten entries") << twelve << numbered(1, 10);
        // Empty records do not use up any of the ten places.
        QByteArray withEmpty = record("") + record("") + twelve;
        QTest::newRow("ten entries after empty records") << withEmpty << numbered(1, 10);
    }
    // The record count is the file size divided by 101: a file cut short
    // in its last record loses that record.
    QTest::newRow("cut-off last record")
        << QByteArray(record("a") + record("b") + record("c").left(50)) << QStringList{"a", "b"};
    // With no zero byte inside the first 100 bytes, the whole 100 bytes are read as the address.
    QTest::newRow("no zero byte in a 100-byte text")
        << QByteArray(QByteArray(100, 'x') + "\r\n" + record("b")) << QStringList{QString(100, 'x'), "b"};
    // Only the first 100 of the 250 bytes become the address. Reading then skips to the line end,
    // so the records after it are still found.
    QTest::newRow("overlong line cut, next line still found")
        << QByteArray(QByteArray(250, 'y') + "\r\n" + record("b") + record("c"))
        << QStringList{QString(100, 'y'), "b", "c"};
    // These 18 bytes are fewer than one record, so the record count is zero and nothing is read.
    QTest::newRow("short lines: file too small for their count")
        << QByteArray("1.2.3.4\r\n5.6.7.8\r\n") << QStringList();
    // Padding makes the file large enough for two records. Lines ending in CR LF or in a bare LF
    // are both accepted.
    QTest::newRow("short lines in a long enough file")
        << QByteArray("1.2.3.4\r\n5.6.7.8\n" + QByteArray(200, ' ')) << QStringList{"1.2.3.4", "5.6.7.8"};
#ifndef Q_OS_WIN
    // Outside Windows, the test expects the UTF-8 record and the Latin-1 record to read back as
    // the same string.
    QTest::newRow("UTF-8 and Latin-1 records")
        << QByteArray(record("h\xc3\xb6st") + record("h\xf6st"))
        << QStringList{QString::fromUtf8("h\xc3\xb6st"), QString::fromUtf8("h\xc3\xb6st")};
#endif
}

void TestIpAddressList::readRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, list);
    QVERIFY(writeAll(m_path, bytes));
    QCOMPARE(ReadIpAddressFile(m_path), list);
}

void TestIpAddressList::longAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("stored");

    // Only 99 bytes hold text, because byte 99 is kept as the terminating zero.
    QTest::newRow("99 characters fit") << QString(99, 'a') << QString(99, 'a');
    QTest::newRow("100 characters") << QString(100, 'a') << QString(99, 'a');
    QTest::newRow("150 characters") << QString(150, 'a') << QString(99, 'a');
    // Each of these characters takes two bytes in UTF-8. 49 of them make 98 bytes; 50 would make
    // 100, which does not fit.
    QTest::newRow("two-byte characters") << QString(75, QChar(0xe4)) << QString(49, QChar(0xe4));
    // 97 + 3 = 100 bytes is over 99, so the character is dropped whole rather than split.
    QTest::newRow("three-byte character at the edge")
        << QString(97, 'a') + QChar(0x20ac) << QString(97, 'a');
    // 96 + 4 = 100 bytes, so the four-byte character is dropped whole as well.
    QTest::newRow("four-byte character at the edge")
        << QString(96, 'a') + QString::fromUtf8("\xf0\x9f\x93\x88") << QString(96, 'a');
    // Only the part before the line feed is stored.
    QTest::newRow("line feed would split the record") << QString("host\nname") << QString("host");
    QTest::newRow("zero character would end the text") << QString("host") + QChar(0) + "name" << QString("host");
}

void TestIpAddressList::longAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, stored);
    QVERIFY(WriteIpAddressFile(m_path, {address, "next"}));
    const QByteArray bytes = test::fileContent(m_path);
    QCOMPARE(bytes.size(), 2 * 102);
    // The record's CR LF sits at bytes 100 and 101, and byte 99 is zero even for over-long input.
    QCOMPARE(bytes.mid(100, 2), QByteArray("\r\n"));
    QCOMPARE(bytes.at(99), '\0');
    QCOMPARE(ReadIpAddressFile(m_path), QStringList({stored, "next"}));
}

void TestIpAddressList::missingFileGivesEmptyList()
{
    QCOMPARE(ReadIpAddressFile(m_path), QStringList());
    // A path that names a directory also reads as an empty list.
    QCOMPARE(ReadIpAddressFile(m_dirOwner->path()), QStringList());
}

void TestIpAddressList::failedWriteKeepsOldList()
{
    QVERIFY(WriteIpAddressFile(m_path, {"old"}));
    QString error;
    // A path under a regular file cannot be created; the write fails and fills in the error text.
    QVERIFY(!WriteIpAddressFile(m_path + "/sub", {"new"}, &error));
    QVERIFY(!error.isEmpty());
    // A directory in the target's place also makes the write fail.
    QVERIFY(QDir().mkdir(m_dirOwner->filePath("asdir")));
    QVERIFY(!WriteIpAddressFile(m_dirOwner->filePath("asdir"), {"new"}, &error));
    // Neither failed write touched the earlier file.
    QCOMPARE(ReadIpAddressFile(m_path), QStringList{"old"});
}

QTEST_GUILESS_MAIN(TestIpAddressList)
#include "tst_ipaddresslist.moc"
