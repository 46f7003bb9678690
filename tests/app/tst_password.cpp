// The operator password on the real panels and real files: the Password
// menu, both password panels, the password file "pwprt.zip" as written and
// read back by a fresh start, and damaged or unwritable files.
#include "app/Password.h"
#include "app/PasswordFile.h"
#include "app/Station.h"
#include "panels/Panels.h"
#include "tests/support/StationTestCase.h"

#include <QFile>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace tavex;

namespace {

// Every popup message these tests expect is this prefix followed by the message text, as
// m_popups->messages() gives them back.
const QString Attention = QStringLiteral("ATTENTION!|");

// Plants a file with exactly these bytes, replacing any old content; a short write counts as a
// failure, so the caller's QVERIFY catches a file that was only partly planted.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The file's lines without their CR LF ends; fails unless every line has one.
QList<QByteArray> crlfLines(const QByteArray &file)
{
    // A file that ends in a newline splits into an empty last piece, dropped next: "a\r\nb\r\n"
    // gives "a\r", "b\r" and "", hence the two lines "a" and "b". A line without its CR, such as
    // the unterminated "b" in "a\r\nb", empties the whole result, so the callers' size check of
    // 101 fails.
    QList<QByteArray> lines = file.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        if (!line.endsWith('\r'))
            return {};
        line.chop(1);
    }
    return lines;
}

// Typing key by key, rather than setText, sends the text through the field's own key handling, so
// its length limit and its filter on characters apply as they do for an operator.
void typeInto(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, text);
}

void enterInto(QLineEdit *field, const QString &text)
{
    typeInto(field, text);
    // The Return key is what makes the panel act on the field: check the entered password or the
    // current one.
    QTest::keyClick(field, Qt::Key_Return);
}

// A menu counts as dimmed when its menu action is disabled.
bool usable(QMenu *menu) { return menu->menuAction()->isEnabled(); }

// Protection off; on and locked; on and unlocked by the password.
enum class Menus { Off, Locked, Unlocked };

// Off: File and Configure usable, Lock and Enter Password dimmed. Locked: File and Configure
// dimmed, Lock and Enter Password usable. Unlocked: all four usable. Whatever the state, Change
// Password and the other four menus stay usable.
void verifyMenus(Menus state)
{
    const MainWindowControls &m = Panels.main;
    QCOMPARE(usable(m.menuFile), state != Menus::Locked);
    QCOMPARE(usable(m.menuConfigure), state != Menus::Locked);
    QCOMPARE(m.lock->isEnabled(), state != Menus::Off);
    QCOMPARE(m.enterPassword->isEnabled(), state != Menus::Off);
    // The lock guards File and Configure only.
    QVERIFY(m.changePassword->isEnabled());
    for (QMenu *menu : {m.menuPassword, m.menuRun, m.menuPrint, m.menuView})
        QVERIFY(usable(menu));
}

// True only when all four controls are enabled. If they disagree, the warning is logged and false
// is returned, so a half-dimmed panel still shows in the log when a test expects everything
// dimmed.
bool changeControlsEnabled()
{
    const ChangePasswordControls &c = Panels.changePassword;
    const bool enabled = c.newPassword->isEnabled();
    if (c.confirmPassword->isEnabled() != enabled || c.enableProtection->isEnabled() != enabled
        || c.save->isEnabled() != enabled)
        qWarning("the new and confirm fields, the check box and the save button differ in their dim state");
    return enabled && c.confirmPassword->isEnabled() && c.enableProtection->isEnabled() && c.save->isEnabled();
}

// Opens the change-password panel and enters the current password.
void openChangePanel(const QString &current)
{
    Panels.main.changePassword->trigger();
    QVERIFY(Panels.changePassword.panel->isVisible());
    // Until a current password has been entered, the new, confirm, check box and save controls are
    // dimmed.
    QVERIFY(!changeControlsEnabled());
    enterInto(Panels.changePassword.currentPassword, current);
}

// Fills the change-password panel the way an operator does and saves.
void changePassword(const QString &current, const QString &newPassword, const QString &confirm, bool protect)
{
    openChangePanel(current);
    const ChangePasswordControls &c = Panels.changePassword;
    typeInto(c.newPassword, newPassword);
    typeInto(c.confirmPassword, confirm);
    // A click toggles the box, so it is clicked only when it differs from the wanted state. The
    // box takes effect on the menus at once, before the save.
    if (c.enableProtection->isChecked() != protect)
        QTest::mouseClick(c.enableProtection, Qt::LeftButton);
    QTest::mouseClick(c.save, Qt::LeftButton);
}

} // namespace

// Each test function gets a fresh station directory; the station is started inside each test, so a
// test can plant files before the start.
class PasswordTest : public test::FreshStationTestCase
{
    Q_OBJECT

public:
    // PopupsScripted makes popups land in m_popups, where the tests read them, instead of waiting
    // for an operator.
    PasswordTest() : FreshStationTestCase(PopupsScripted) {}

private slots:
    void init()
    {
        // setUpFresh sets m_dir, so the file path can only be built after it.
        setUpFresh();
        m_file = m_dir->filePath(QLatin1String(PasswordFileName));
    }

    void withoutFileProtectionIsOffAndDefaultPasswordWorks()
    {
        start();
        verifyMenus(Menus::Off);
        QVERIFY(!Panels.changePassword.enableProtection->isChecked());
        // Without a file, this password is taken as the current one.
        openChangePanel(QStringLiteral("5724906183"));
        QVERIFY(changeControlsEnabled());
        QVERIFY(m_popups->messages().isEmpty());
        // Starting without a file does not create it.
        QVERIFY(!QFile::exists(m_file)); // only a save writes the file
    }

    void savedFileReadBackByFreshStart_data()
    {
        // unlocks is the password that must work after a restart. With an empty new password the
        // old one stays, so the second row expects the password that worked before.
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<bool>("protect");
        QTest::addColumn<QString>("unlocks");

        QTest::newRow("new password, protection on") << "Line 3 / 2024" << true << "Line 3 / 2024";
        QTest::newRow("empty new password keeps the old one") << "" << true << "5724906183";
        QTest::newRow("new password, protection off") << "abc" << false << "abc";
    }

    void savedFileReadBackByFreshStart()
    {
        QFETCH(QString, newPassword);
        QFETCH(bool, protect);
        QFETCH(QString, unlocks);

        start();
        changePassword(QStringLiteral("5724906183"), newPassword, newPassword, protect);
        QVERIFY(m_popups->messages().isEmpty());
        QVERIFY(!Panels.changePassword.panel->isVisible());

        // The restart makes the station read back what the save wrote instead of using what it
        // already holds in memory.
        ShutdownStation();
        start();
        QCOMPARE(Protection.password, unlocks.toLatin1());
        QCOMPARE(Protection.state, QByteArray(protect ? "ON" : "OFF"));
        QCOMPARE(Panels.changePassword.enableProtection->isChecked(), protect);
        verifyMenus(protect ? Menus::Locked : Menus::Off);
        // The saved password is the one the change panel takes.
        openChangePanel(unlocks);
        QVERIFY(changeControlsEnabled());
        if (protect) {
            Panels.main.enterPassword->trigger();
            enterInto(Panels.enterPassword.password, unlocks);
            verifyMenus(Menus::Unlocked);
            QVERIFY(m_popups->messages().isEmpty());
        }
    }

    void writtenFileHoldsScrambledPasswordAndState_data()
    {
        // line37 and line80 are the exact bytes expected on the password line and the state line;
        // the state line depends only on protect, as the first two rows show.
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("protect");
        QTest::addColumn<QByteArray>("line37");
        QTest::addColumn<QByteArray>("line80");

        QTest::newRow("abc, protection on") << "abc" << true << QByteArray("hlp") << QByteArray("eq");
        QTest::newRow("abc, protection off") << "abc" << false << QByteArray("hlp") << QByteArray("eiv");
        // The ends of printable ASCII: blank + 7 and '~' + 3 + 7.
        QTest::newRow("blank and tilde") << " ~" << true << QByteArray("\x27\x88") << QByteArray("eq");
    }

    void writtenFileHoldsScrambledPasswordAndState()
    {
        QFETCH(QString, password);
        QFETCH(bool, protect);
        QFETCH(QByteArray, line37);
        QFETCH(QByteArray, line80);

        start();
        changePassword(QStringLiteral("5724906183"), password, password, protect);
        QVERIFY(m_popups->messages().isEmpty());

        const QList<QByteArray> lines = crlfLines(test::fileContent(m_file));
        QCOMPARE(lines.size(), 101);
        QCOMPARE(lines.at(36), line37);
        QCOMPARE(lines.at(79), line80);
        QCOMPARE(lines.at(80), line37);
        for (int n = 1; n <= 101; ++n) {
            if (n == 37 || n == 80 || n == 81)
                continue;
            const QByteArray &filler = lines.at(n - 1);
            QVERIFY2(filler.size() <= 18, qPrintable(QStringLiteral("line %1").arg(n)));
            for (char ch : filler)
                QVERIFY2(ch >= '!' && ch <= '}', qPrintable(QStringLiteral("line %1").arg(n)));
        }
    }

    void fillerFollowsTheSeed()
    {
        // The third argument seeds the filler: the same seed gives the same bytes.
        const QByteArray a = ComposePasswordFile("abc", "ON", 1);
        QCOMPARE(ComposePasswordFile("abc", "ON", 1), a);
        const QList<QByteArray> one = crlfLines(a);
        const QList<QByteArray> two = crlfLines(ComposePasswordFile("abc", "ON", 2));
        QCOMPARE(two.size(), 101);
        int differing = 0;
        for (int i = 0; i < 101; ++i)
            differing += one.at(i) != two.at(i);
        // Another seed changes more than half of the 101 lines, yet the password line, the state
        // line and the copy stay the same.
        QVERIFY(differing > 50);
        QCOMPARE(two.at(36), one.at(36));
        QCOMPARE(two.at(79), one.at(79));
        QCOMPARE(two.at(80), one.at(80));
    }

    void wrongEnteredPasswordKeepsTheLock()
    {
        start();
        changePassword(QStringLiteral("5724906183"), QStringLiteral("Secret"), QStringLiteral("Secret"), true);
        verifyMenus(Menus::Locked);

        Panels.main.enterPassword->trigger();
        QLineEdit *field = Panels.enterPassword.password;
        QVERIFY(Panels.enterPassword.panel->isVisible());
        enterInto(field, QStringLiteral("secret")); // case counts
        // The wrong password brings up exactly one popup. The panel stays open with the typed text
        // kept, so the operator can correct it.
        QCOMPARE(m_popups->messages(), QStringList{Attention + QLatin1String(WrongPasswordMessage)});
        QVERIFY(Panels.enterPassword.panel->isVisible());
        QCOMPARE(field->text(), QStringLiteral("secret"));
        verifyMenus(Menus::Locked);

        enterInto(field, QStringLiteral("Secret"));
        QVERIFY(!Panels.enterPassword.panel->isVisible());
        verifyMenus(Menus::Unlocked);
        // Lock dims File and Configure again; the stored state stays on.
        Panels.main.lock->trigger();
        verifyMenus(Menus::Locked);
        QCOMPARE(Protection.state, QByteArray("ON"));
    }

    void wrongCurrentPasswordClearsAndDims()
    {
        start();
        openChangePanel(QStringLiteral("5724906183"));
        QVERIFY(changeControlsEnabled());
        const ChangePasswordControls &c = Panels.changePassword;
        typeInto(c.newPassword, QStringLiteral("new one"));
        typeInto(c.confirmPassword, QStringLiteral("new one"));

        // The wrong current password empties all three fields and dims the controls below them,
        // which drops the new password already typed.
        enterInto(c.currentPassword, QStringLiteral("5724906184"));
        QCOMPARE(m_popups->messages(), QStringList{Attention + QLatin1String(WrongPasswordMessage)});
        QVERIFY(c.currentPassword->text().isEmpty());
        QVERIFY(c.newPassword->text().isEmpty());
        QVERIFY(c.confirmPassword->text().isEmpty());
        QVERIFY(!changeControlsEnabled());

        // A save that finds a wrong current password writes nothing.
        c.currentPassword->setText(QStringLiteral("wrong"));
        c.newPassword->setText(QStringLiteral("x"));
        c.confirmPassword->setText(QStringLiteral("x"));
        SavePasswordFile();
        QVERIFY(!QFile::exists(m_file));
        QCOMPARE(Protection.password, QByteArray("5724906183"));
        QVERIFY(c.panel->isVisible());
        QCOMPARE(m_popups->messages().size(), 1);
    }

    void failedConfirmationLeavesFileUnchanged()
    {
        start();
        changePassword(QStringLiteral("5724906183"), QStringLiteral("first"), QStringLiteral("first"), true);
        const QByteArray before = test::fileContent(m_file);
        QCOMPARE(crlfLines(before).size(), 101);

        // "secomd" differs from "second": the confirmation fails.
        changePassword(QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("secomd"), false);
        QCOMPARE(m_popups->messages(), QStringList{Attention + QLatin1String(ConfirmFailedMessage)});
        const ChangePasswordControls &c = Panels.changePassword;
        QVERIFY(c.panel->isVisible());
        // The current password is kept while the two new fields are emptied, so only those have to
        // be typed again.
        QCOMPARE(c.currentPassword->text(), QStringLiteral("first"));
        QVERIFY(c.newPassword->text().isEmpty());
        QVERIFY(c.confirmPassword->text().isEmpty());
        QCOMPARE(test::fileContent(m_file), before);
        QCOMPARE(Protection.password, QByteArray("first"));
    }

    void failedSaveKeepsOldFile_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("read-only directory") << "read-only directory";
        QTest::newRow("disk full") << "disk full";
    }

    void failedSaveKeepsOldFile()
    {
        QFETCH(QString, obstacle);
        start();
        changePassword(QStringLiteral("5724906183"), QStringLiteral("first"), QStringLiteral("first"), true);
        const QByteArray before = test::fileContent(m_file);
        QCOMPARE(crlfLines(before).size(), 101);

        // A QFile on the directory path reads and sets the directory's own permission bits; they
        // are restored after the save.
        QFile dir(m_dir->path());
        const QFile::Permissions rights = dir.permissions();
        // The effective user id decides below whether the save must run as an ordinary user.
        const bool root = geteuid() == 0;
        rlimit savedLimit{};
        getrlimit(RLIMIT_FSIZE, &savedLimit);
        // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with an error instead of ending
        // the process.
        const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (obstacle == QLatin1String("read-only directory")) {
            // With no write bit on the directory, the save cannot create any new file in it.
            QVERIFY(dir.setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                       | QFile::ReadOther | QFile::ExeOther));
            // Root writes into a read-only directory all the same, so the
            // save then runs with the rights of an ordinary user.
            if (root && seteuid(65534) != 0) {
                dir.setPermissions(rights);
                QSKIP("running as root and cannot act as an ordinary user");
            }
        } else {
            // Files may grow to 200 bytes only, as on a nearly full disk.
            rlimit small = savedLimit;
            // 101 lines, each ending in CR LF, take at least 202 bytes, so a file limited to 200
            // bytes can never be completed.
            small.rlim_cur = 200;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        changePassword(QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("second"), false);
        // Root rights come back first; restoring the directory's permissions below may need them.
        if (root)
            seteuid(0);
        setrlimit(RLIMIT_FSIZE, &savedLimit);
        std::signal(SIGXFSZ, savedHandler);
        QVERIFY(dir.setPermissions(rights));

        const QStringList messages = m_popups->messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith(Attention + QStringLiteral("The password could not be saved")),
                 qPrintable(messages.first()));
        QVERIFY(Panels.changePassword.panel->isVisible());
        QCOMPARE(test::fileContent(m_file), before);
        // The pattern covers hidden files too: the failed save must leave no second pwprt file
        // next to the old one.
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("pwprt*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("pwprt.zip")});
        // The old password still unlocks, now and after a restart.
        QCOMPARE(Protection.password, QByteArray("first"));
        // After the restart the old file still loads, with protection on and the old password.
        ShutdownStation();
        start();
        verifyMenus(Menus::Locked);
        QCOMPARE(Protection.password, QByteArray("first"));
    }

    // In a station directory that only the members of a group may write
    // in, a user outside the group is told which group that is when the
    // save fails; the old password stays.
    void failedSaveNamesTheMissingGroup()
    {
        start();
        changePassword(QStringLiteral("5724906183"), QStringLiteral("first"), QStringLiteral("first"), true);
        const QByteArray before = test::fileContent(m_file);
        const QFile::Permissions rights = QFile::permissions(m_dir->path());
        // An empty group name means the directory could not be given to a group outside the
        // test's; the test then skips.
        const QString group = test::giveToForeignGroup(m_dir->path());
        if (group.isEmpty())
            QSKIP("needs root, to give the station directory to a group that the test is not in");
        {
            // The block ends the ordinary-user rights before the chown below, which needs root.
            test::ActAsOrdinaryUser user;
            QVERIFY(user.active());
            changePassword(QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("second"), false);
        }
        // Ownership returns to root so that the permissions can be restored and the directory
        // removed afterwards.
        QCOMPARE(::chown(QFile::encodeName(m_dir->path()).constData(), 0, 0), 0);
        QVERIFY(QFile::setPermissions(m_dir->path(), rights));

        const QStringList messages = m_popups->messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains(QStringLiteral("Only members of the group \"%1\" may save files in %2")
                                               .arg(group, m_dir->path())),
                 qPrintable(messages.first()));
        QCOMPARE(test::fileContent(m_file), before);
        QCOMPARE(Protection.password, QByteArray("first"));
    }

    void damagedFileStaysLocked_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("unlocks");

        // Seed 7 is arbitrary. The lines keep their CRs, so firstLines(n) gives the first n CRLF
        // lines, cut as if the file ended there.
        const QByteArray full = ComposePasswordFile("abc", "OFF", 7);
        const QList<QByteArray> lines = full.split('\n');
        const auto firstLines = [&](int n) { return lines.mid(0, n).join('\n') + '\n'; };
        // Line 37 (and its copy on line 81) replaced; the state line is an
        // empty one, which means protection on.
        const auto withPasswordLine = [&](const QByteArray &stored) {
            QByteArray file = full;
            file.replace("\r\nhlp\r\n", "\r\n" + stored + "\r\n");
            file.replace("\r\neiv\r\n", "\r\n\r\n");
            return file;
        };
        QTest::newRow("empty file") << QByteArray() << "5724906183";
        QTest::newRow("ends before line 37") << firstLines(36) << "5724906183";
        // Forty lines reach the password line but not the state line: "abc" unlocks, and the
        // missing state means protection on.
        QTest::newRow("ends before line 80") << firstLines(40) << "abc";
        QTest::newRow("empty password line") << withPasswordLine("") << "5724906183";
        // Unscrambles to the 8-bit characters 255 and 252, which no one can type.
        QTest::newRow("password that cannot be typed") << withPasswordLine("\x06\x06") << "5724906183";
    }

    // Every damaged file leaves protection on and the menus locked. An empty entry is refused, and
    // only the row's unlocks password opens the lock and the change panel.
    void damagedFileStaysLocked()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, unlocks);
        QVERIFY(writeAll(m_file, file));

        start();
        QVERIFY(Panels.changePassword.enableProtection->isChecked());
        verifyMenus(Menus::Locked);
        Panels.main.enterPassword->trigger();
        enterInto(Panels.enterPassword.password, QString());
        QCOMPARE(m_popups->messages(), QStringList{Attention + QLatin1String(WrongPasswordMessage)});
        verifyMenus(Menus::Locked);
        enterInto(Panels.enterPassword.password, unlocks);
        verifyMenus(Menus::Unlocked);
        openChangePanel(unlocks);
        QVERIFY(changeControlsEnabled());
    }

    void checkBoxActsAtOnceFileOnlyOnSave()
    {
        start();
        openChangePanel(QStringLiteral("5724906183"));
        QCheckBox *box = Panels.changePassword.enableProtection;
        // Each click switches the menus between Locked and Off at once.
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(box->isChecked());
        verifyMenus(Menus::Locked);
        QTest::mouseClick(box, Qt::LeftButton);
        verifyMenus(Menus::Off);
        QTest::mouseClick(box, Qt::LeftButton);
        verifyMenus(Menus::Locked);
        // Closing the panel saves nothing, so the restart finds no file and protection off.
        Panels.changePassword.panel->close(); // the close box: no save
        QVERIFY(!Panels.changePassword.panel->isVisible());
        QVERIFY(!QFile::exists(m_file));
        ShutdownStation();
        start();
        verifyMenus(Menus::Off);
    }

    void fieldsMaskedTwentyPrintableCharacters()
    {
        start();
        const ChangePasswordControls &c = Panels.changePassword;
        for (QLineEdit *field : {Panels.enterPassword.password, c.currentPassword, c.newPassword, c.confirmPassword}) {
            // Of the 25 typed characters only the first 20 are kept, each shown as '*'.
            typeInto(field, QStringLiteral("abcdefghijklmnopqrstuvwxy")); // 25 characters
            QCOMPARE(field->text(), QStringLiteral("abcdefghijklmnopqrst"));
            QCOMPARE(field->displayText(), QString(20, QLatin1Char('*')));
            typeInto(field, QStringLiteral("a"));
            // The key press carries "ä" as its text; the expected "a b" shows that the field drops
            // it.
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_Adiaeresis, QString(QChar(0xe4)), Qt::NoModifier);
            QTest::keyClicks(field, QStringLiteral(" b"));
            QCOMPARE(field->text(), QStringLiteral("a b"));
            field->clear();
            // Pasted text goes through the same filter: the e-acute between x and y is left out.
            field->insert(QString::fromUtf8("x\xc3\xa9y")); // pasted text with e-acute
            QVERIFY(!field->text().contains(QChar(0xe9)));
        }
    }

private:
    // QVERIFY2 returns only from this helper; the failure is still recorded for the running test.
    void start()
    {
        QString error;
        QVERIFY2(StartStation(&error), qPrintable(error));
    }

    // Path of the password file in the fresh station directory, set anew by init for each test.
    QString m_file;
};

QTEST_MAIN(PasswordTest)
#include "tst_password.moc"
