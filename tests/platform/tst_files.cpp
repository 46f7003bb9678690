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
#include <sys/stat.h>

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
        QTest::newRow("confidential replaceFile") << true;
    }

    void replaceWritesWholeFileOrNothing()
    {
        QFETCH(bool, secret);
        const auto replace = [secret](const QString &path, const QByteArray &bytes, QString *error = nullptr) {
            return replaceFile(path, bytes, error, secret ? FileAccess::Confidential : FileAccess::Default);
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

    // A directory with the set-group-ID bit is shared by its group.
    void sharedDirectoriesAreKnownByTheirBit()
    {
        const QString plain = m_dir.filePath(QStringLiteral("plain"));
        const QString shared = m_dir.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(plain) && QDir().mkpath(shared));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 02770), 0);
        QVERIFY(isGroupSharedDirectory(shared));
        QVERIFY(!isGroupSharedDirectory(plain));
        QVERIFY(!isGroupSharedDirectory(m_dir.filePath(QStringLiteral("missing"))));
        QVERIFY(createFile(m_dir.filePath(QStringLiteral("file")), "x"));
        QCOMPARE(::chmod(QFile::encodeName(m_dir.filePath(QStringLiteral("file"))).constData(), 02770), 0);
        QVERIFY(!isGroupSharedDirectory(m_dir.filePath(QStringLiteral("file"))));
    }

    // A confidential file is for its owner only, and in a directory shared
    // by its group for that group too; whatever it was before and whatever
    // the umask says.
    void confidentialFilesKeepOthersOut_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<int>("before"); // mode of the file before; 0: none
        QTest::addColumn<int>("expected");
        QTest::newRow("new, private directory") << false << 0 << 0600;
        QTest::newRow("readable by all, private directory") << false << 0644 << 0600;
        QTest::newRow("new, shared directory") << true << 0 << 0660;
        QTest::newRow("open to all, shared directory") << true << 0666 << 0660;
        QTest::newRow("owner only, shared directory") << true << 0600 << 0660;
    }

    void confidentialFilesKeepOthersOut()
    {
        QFETCH(bool, shared);
        QFETCH(int, before);
        QFETCH(int, expected);
        const QString dir = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(dir));
        if (shared)
            QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 02770), 0);
        const QString path = dir + QStringLiteral("/Publishing.ini");
        if (before) {
            QVERIFY(replaceFile(path, "old\r\n"));
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(before)), 0);
        }
        const Umask open{0};
        QVERIFY(replaceFile(path, "password = secret\r\n", nullptr, FileAccess::Confidential));
        QCOMPARE(modeOf(path), expected);
        QCOMPARE(tavex::test::fileContent(path), QByteArray("password = secret\r\n"));
    }

    // Once files are shared with the group, every way of making a file
    // gives the group what the owner has; others keep what the umask gave.
    void sharedFilesAreTheGroupsToo_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("expected");
        QTest::newRow("022") << 022 << 0664;
        QTest::newRow("027") << 027 << 0660;
        QTest::newRow("077") << 077 << 0660;
        QTest::newRow("002") << 002 << 0664;
    }

    void sharedFilesAreTheGroupsToo()
    {
        QFETCH(int, mask);
        QFETCH(int, expected);
        const QString dir = m_dir.filePath(QStringLiteral("umask-") + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(dir));
        const Umask given{mode_t(mask)};
        shareNewFilesWithGroup();
        QVERIFY(replaceFile(dir + QStringLiteral("/StartupFile.cfg"), "x\r\n"));
        QVERIFY(createFile(dir + QStringLiteral("/header.dat"), "x\r\n"));
        QVERIFY(appendToFile(dir + QStringLiteral("/line.dat"), "x\r\n"));
        for (const char *name : {"StartupFile.cfg", "header.dat", "line.dat"})
            QCOMPARE(modeOf(dir + QLatin1Char('/') + QLatin1String(name)), expected);
        // A file replaced keeps the permissions it had.
        QCOMPARE(::chmod(QFile::encodeName(dir + QStringLiteral("/StartupFile.cfg")).constData(), 0640), 0);
        QVERIFY(replaceFile(dir + QStringLiteral("/StartupFile.cfg"), "y\r\n"));
        QCOMPARE(modeOf(dir + QStringLiteral("/StartupFile.cfg")), 0640);
    }

    // A user outside the group that may write in a directory is told which
    // group that is when a write there fails; root, and a directory that
    // its group may not write in either, get no such note.
    void failedWriteNamesTheMissingGroup()
    {
        const QString dir = m_dir.filePath(QStringLiteral("station"));
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QFile::setPermissions(m_dir.path(),
                                      QFile::permissions(m_dir.path()) | QFile::ExeGroup | QFile::ExeOther));
        const QString group = tavex::test::giveToForeignGroup(dir);
        if (group.isEmpty())
            QSKIP("needs root, to give a directory to a group that the test is not in");
        QVERIFY(missingGroupNote(dir).isEmpty()); // root may write anywhere
        const QString note = QStringLiteral("Only members of the group \"%1\" may save files in %2").arg(group, dir);
        {
            tavex::test::ActAsOrdinaryUser user;
            QVERIFY(user.active());
            QString errors[3];
            QVERIFY(!replaceFile(dir + QStringLiteral("/StartupFile.cfg"), "x\r\n", &errors[0]));
            QVERIFY(!createFile(dir + QStringLiteral("/header.dat"), "x\r\n", &errors[1]));
            QVERIFY(!appendToFile(dir + QStringLiteral("/line.dat"), "x\r\n", &errors[2]));
            for (const QString &error : errors)
                QVERIFY2(error.contains(note), qPrintable(error));
            QVERIFY(missingGroupNote(dir).startsWith(note));
        }
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 02750), 0);
        {
            tavex::test::ActAsOrdinaryUser user;
            QVERIFY(user.active());
            QVERIFY(missingGroupNote(dir).isEmpty());
        }
    }

private:
    // Sets the process's umask while it lives.
    class Umask
    {
    public:
        explicit Umask(mode_t mask) : m_saved(::umask(mask)) {}
        ~Umask() { ::umask(m_saved); }

    private:
        mode_t m_saved;
    };

    static int modeOf(const QString &path)
    {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return -1;
        return int(info.st_mode & 07777);
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(FilesTest)
#include "tst_files.moc"
