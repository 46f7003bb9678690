// The configuration file dialogs: the File menu asks for a file to load or
// to save, and the dialog's button says which; the load dialog still takes
// the name of a file that does not exist yet.
#include "app/Station.h"
#include "panels/Panels.h"
#include "platform/Popups.h"
#include "tests/support/StationTestCase.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace tavex;
using Purpose = platform::FileRequest::Purpose;

// Registers the enum with Qt's meta-type system so a QTest data column and QFETCH can carry a
// Purpose value directly.
Q_DECLARE_METATYPE(platform::FileRequest::Purpose)

namespace {

// Answers the file dialog once it is up: notes its button's text, types
// `name` and presses the button.
class DialogAnswer : public QObject
{
public:
    // A zero-delay timer fires only once an event loop runs, so building this object just before
    // the blocking selectFile call lets answer() run while that call waits on its dialog.
    explicit DialogAnswer(QString name) : m_name(std::move(name)) { QTimer::singleShot(0, this, [this] { answer(); }); }
    // Text of the accept button with its '&' mnemonic markers removed; it stays empty when no
    // accept button was found.
    QString buttonText;

private:
    void answer()
    {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // The dialog may not be active or shown yet when the timer first fires, so the check
        // repeats every 10 ms until it is.
        if (!dialog || !dialog->isVisible()) {
            QTimer::singleShot(10, this, [this] { answer(); });
            return;
        }
        auto *box = dialog->findChild<QDialogButtonBox *>();
        QPushButton *accept = nullptr;
        // With no button box the loop runs over an empty list; if several buttons have the accept
        // role, the last one wins.
        for (QAbstractButton *b : box ? box->buttons() : QList<QAbstractButton *>())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                accept = qobject_cast<QPushButton *>(b);
        if (!accept) {
            // Rejecting still closes the modal dialog, so selectFile returns instead of waiting;
            // buttonText then stays empty and the test's comparison fails.
            dialog->reject();
            return;
        }
        // For example "&Save" becomes "Save", the form the data rows expect.
        buttonText = accept->text().remove(QLatin1Char('&'));
        auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // If no field with that object name exists, the button is still clicked, with whatever
        // name the dialog already holds.
        if (nameField)
            nameField->setText(m_name);
        accept->click();
    }

    QString m_name;
};

} // namespace

class FileDialogsTest : public test::FreshStationTestCase
{
    Q_OBJECT

public:
    FileDialogsTest() : FreshStationTestCase(DirectoryOnly) {}

private slots:
    void buttonSaysWhatTheFileIsFor_data()
    {
        QTest::addColumn<Purpose>("purpose");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("button");
        QTest::newRow("load an existing file") << Purpose::Load << "TavexMonitoringV48.uir" << "Load";
        QTest::newRow("load a new name") << Purpose::Load << "new-line.cfg" << "Load";
        QTest::newRow("save under a new name") << Purpose::Save << "new-line.cfg" << "Save";
        QTest::newRow("save over a file") << Purpose::Save << "TavexMonitoringV48.uir" << "Save";
    }

    void buttonSaysWhatTheFileIsFor()
    {
        QFETCH(Purpose, purpose);
        QFETCH(QString, name);
        QFETCH(QString, button);
        platform::FileRequest request;
        request.purpose = purpose;
        request.directory = m_dir->path();
        request.title = QStringLiteral("config");
        // Lets the Load rows accept a name such as new-line.cfg that is not yet in the directory.
        request.allowNewFile = true;
        DialogAnswer answer(name);

        const QString chosen = platform::popups().selectFile(request);

        QCOMPARE(answer.buttonText, button);
        // fromNativeSeparators turns any backslashes into '/', so the result compares equal with
        // the path m_dir->filePath builds.
        QCOMPARE(QDir::fromNativeSeparators(chosen), m_dir->filePath(name));
    }

    void fileMenuAsksToLoadAndToSave()
    {
        test::ScriptedPopups popups;
        // One empty answer for each of the two triggers below, so both actions see a cancel and
        // open nothing.
        popups.fileAnswers << QString() << QString(); // both cancelled
        QString error;
        QVERIFY2(StartStation(&error), qPrintable(error));
        Panels.main.loadConfig->trigger();
        Panels.main.saveConfig->trigger();
        ShutdownStation();
        // The requests are recorded in trigger order, so index 0 belongs to loadConfig and index 1
        // to saveConfig.
        QCOMPARE(popups.fileRequests.size(), 2);
        QCOMPARE(popups.fileRequests[0].purpose, Purpose::Load);
        QVERIFY(popups.fileRequests[0].allowNewFile);
        QCOMPARE(popups.fileRequests[1].purpose, Purpose::Save);
    }
};

QTEST_MAIN(FileDialogsTest)
#include "tst_file_dialogs.moc"
