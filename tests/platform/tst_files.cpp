// Whole-file reads and writes and the one-write append, against files in a
// temporary directory.
#include "platform/Files.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace tavex::platform;

namespace {

// Lets files grow to at most `bytes` while it lives, as a nearly full disk
// would; the signal a process gets for writing beyond is ignored.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_saved;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

} // namespace

class FilesTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    // Both replacements: the plain one, and the one for files that hold a
    // secret, which must also keep the file to its owner.
    void replaceWritesWholeFileOrNothing_data()
    {
        QTest::addColumn<bool>("secret");
        QTest::newRow("replaceFile") << false;
        QTest::newRow("replacePrivateFile") << true;
    }

    void replaceWritesWholeFileOrNothing()
    {
        QFETCH(bool, secret);
        const auto replace = [secret](const QString &path, const QByteArray &bytes, QString *error = nullptr) {
            return secret ? replacePrivateFile(path, bytes, error) : replaceFile(path, bytes, error);
        };
        const QString path = m_dir.filePath(QStringLiteral("a.cfg"));
        QVERIFY(replace(path, "old\r\n"));
        // A file others could read before stays so after a plain
        // replacement, and is closed to them by a private one.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(replace(path, "new content\r\n"));
        QCOMPARE(tavex::test::fileContent(path), QByteArray("new content\r\n"));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(bool(QFile::permissions(path) & others), !secret);
        QVERIFY(QFile::permissions(path) & QFile::ReadOwner);

        // A write that cannot complete leaves the old file as it was.
        {
            FileSizeLimit limit(8);
            QString error;
            QVERIFY(!replace(path, QByteArray(100, 'x'), &error));
            QVERIFY(!error.isEmpty());
        }
        QCOMPARE(tavex::test::fileContent(path), QByteArray("new content\r\n"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.cfg")});

        // A directory that does not exist.
        QString error;
        QVERIFY(!replace(m_dir.filePath(QStringLiteral("gone/a.cfg")), "x", &error));
        QVERIFY(!error.isEmpty());
    }

    void appendAddsWholeLinesOnly()
    {
        const QString path = m_dir.filePath(QStringLiteral("rec.dat"));
        QVERIFY(createFile(path, "header\r\n"));
        QVERIFY(appendToFile(path, "line 1\r\n"));
        const QByteArray before = tavex::test::fileContent(path);

        // The disk fills up in the middle of a line: the part written is
        // taken back, the lines before stay.
        {
            FileSizeLimit limit(rlim_t(before.size() + 4));
            QString error;
            QVERIFY(!appendToFile(path, "line 2 is longer\r\n", &error));
            QVERIFY(!error.isEmpty());
        }
        QCOMPARE(tavex::test::fileContent(path), before);

        // Room again: writing goes on.
        QVERIFY(appendToFile(path, "line 3\r\n"));
        QCOMPARE(tavex::test::fileContent(path), before + "line 3\r\n");

        // A directory that is gone: nothing is created.
        QString error;
        QVERIFY(!appendToFile(m_dir.filePath(QStringLiteral("gone/rec.dat")), "x\r\n", &error));
        QVERIFY(!error.isEmpty());
    }

    void createTruncates()
    {
        const QString path = m_dir.filePath(QStringLiteral("rec.dat"));
        QVERIFY(createFile(path, "a long first header\r\n"));
        QVERIFY(createFile(path, "short\r\n"));
        QCOMPARE(tavex::test::fileContent(path), QByteArray("short\r\n"));
    }

    void readsAreBounded()
    {
        const QString path = m_dir.filePath(QStringLiteral("big.ini"));
        QVERIFY(createFile(path, QByteArray(200 * 1024, 'z')));
        QByteArray bytes("untouched");
        QString error;
        QVERIFY(!readWholeFile(path, &bytes, &error, 100 * 1024));
        QVERIFY(!error.isEmpty());
        QCOMPARE(bytes, QByteArray("untouched"));
        QVERIFY(readWholeFile(path, &bytes));
        QCOMPARE(bytes.size(), 200 * 1024);

        qsizetype total = 0, largest = 0;
        QVERIFY(readFileInBlocks(path, [&](const char *, qsizetype n) {
            total += n;
            largest = qMax(largest, n);
        }));
        QCOMPARE(total, qsizetype(200 * 1024));
        QVERIFY(largest <= 64 * 1024);

        QVERIFY(!readWholeFile(m_dir.filePath(QStringLiteral("missing")), &bytes, &error));
        QVERIFY(!fileExists(m_dir.filePath(QStringLiteral("missing"))));
        QVERIFY(!fileExists(m_dir.path())); // a directory is no file
        QVERIFY(fileExists(path));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(FilesTest)
#include "tst_files.moc"
