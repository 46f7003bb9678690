// The configuration panels on the real loaded panel files: the rules that
// show, hide, dim and copy, the File menu, the close reminders and the
// recent server addresses.
#include "panels/Panels.h"
#include "app/Station.h"
#include "comm/Links.h"
#include "config/ConfigFile.h"
#include "config/ConfigPanels.h"
#include "config/LiveConfiguration.h"
#include "config/FileMenu.h"
#include "config/IpAddressList.h"
#include "platform/PanelLoader.h"
#include "tests/support/StationTestCase.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <cfloat>
#include <cmath>
#include <limits>

using namespace tavex;

namespace {

// Commits text the way an operator would. setText clears the modified flag, so setting it again
// makes handlers that check it see a real edit. The Return key then triggers the edit's commit
// handling, including the checks on forbidden signs and the copying to the blocks.
void commitText(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    edit->setText(text);
    edit->setModified(true);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Finds the entry whose item data equals the code. setCurrentIndex alone does not emit activated,
// which Qt only sends on user choice, so it is emitted by hand to run the panel's handlers. If
// QVERIFY fails here, it returns only from this helper; the calling test is already marked failed
// but goes on running.
void choose(platform::CodeSelector *selector, quint16 code)
{
    const int index = selector->findData(QVariant::fromValue<uint>(code));
    QVERIFY(index >= 0);
    selector->setCurrentIndex(index);
    emit selector->activated(index);
}

// Shown within its panel, whether or not the panel itself is up.
bool shown(const QWidget *w) { return !w->isHidden(); }

} // namespace

// Runs each slot against a started station from the base case. m_dir is the working directory for
// the files. m_popups records every message shown and hands out queued answers to file and
// directory requests.
class ConfigPanelsTest : public test::FreshStationTestCase
{
    Q_OBJECT

public:
    ConfigPanelsTest() : FreshStationTestCase(StationStarted) {}

private slots:
    // With no StartupFile.cfg present, the panels must show the defaults, apart from the one
    // mended file-name flag.
    void defaultsShownAtStartWithoutStartupFile()
    {
        // Both file-name flags are 0 by default; the automatic flag decides,
        // so names are chosen by hand until the operator says otherwise.
        Configuration expected = Configuration::defaults();
        // filenameManually is the only field expected to differ from Configuration::defaults():
        // with both flags 0, the panels turn the manual one on.
        expected.outputFile.filenameManually = 1;
        QCOMPARE(PanelConfiguration(), expected);
        // Arrays are zero-based while the default names count from 1, so block 2 reads "Sensor 3"
        // and summary 7 reads "Sensor 8".
        QCOMPARE(Panels.charts.block[2]->name->text(), QStringLiteral("Sensor 3"));
        QCOMPARE(Panels.main.summary[7]->name->text(), QStringLiteral("Sensor 8"));
        // Disabled sensors: only the name shows on the block.
        QVERIFY(!shown(Panels.charts.block[0]->chart));
        QVERIFY(shown(Panels.charts.block[0]->name));
    }

    // Checks that unticking one sensor hides every control and display that only make sense for an
    // enabled sensor, and leaves the other sensors alone.
    void disablingSensorHidesItsControlsAndDisplays()
    {
        // All sensors are enabled first, so any hidden widget afterwards was hidden by the untick
        // and not by the defaults.
        Configuration c = Configuration::defaults();
        for (SensorConfig &s : c.sensors)
            s.sensorEnable = 1;
        ShowConfiguration(c);
        // ShowConfiguration fills the panel fields only; RefreshConfigDependents is what brings
        // the chart blocks and summaries into line with them.
        RefreshConfigDependents();
        SensorChartBlock *b = Panels.charts.block[2];
        // The no-response markers are forced visible here so the checks below prove that disabling
        // hides them.
        b->noResponse->show();
        Panels.main.summary[2]->noResponse->show();
        QVERIFY(shown(b->chart));
        QVERIFY(shown(b->port)); // enabled RS-232 sensor: the port shows

        SensorConfigColumn *col = Panels.sensorConfig.column[2];
        col->enable->click(); // untick sensor 3
        QCOMPARE(col->enable->value(), 0);
        // Every configuration field of the column except enable and protocol must be hidden, even
        // the ones that do not apply to RS-232.
        for (QWidget *w : {(QWidget *)col->name, (QWidget *)col->setvalue, (QWidget *)col->tolerance,
                           (QWidget *)col->fixedSetvalue, (QWidget *)col->fixedTolerance, (QWidget *)col->enableReset,
                           (QWidget *)col->port, (QWidget *)col->baudrate})
            QVERIFY2(!shown(w), qPrintable(w->objectName()));
        // The enable box stays visible, so the sensor can be switched back on from the same
        // column.
        QVERIFY(shown(col->enable));
        QVERIFY(shown(col->protocol));
        for (QWidget *w : b->enabledOnly())
            QVERIFY2(!shown(w), qPrintable(w->objectName()));
        QVERIFY(!shown(b->port));
        QVERIFY(!shown(b->address));
        QVERIFY(shown(b->name));
        QVERIFY(!shown(b->noResponse));
        QVERIFY(!shown(Panels.main.summary[2]->noResponse));
        QVERIFY(!shown(Panels.main.summary[2]->value));
        QVERIFY(!shown(Panels.main.summary[2]->vector));
        // The neighbours are untouched.
        QVERIFY(shown(Panels.charts.block[1]->chart));
        QVERIFY(shown(Panels.main.summary[3]->value));
    }

    // The communication panel is shared by all sensors. It keeps whatever was last typed, and
    // writes to a column only when Assign is pressed.
    void protocolSwitchThroughCommunicationPanel()
    {
        // Column 4 is sensor 5. It starts disabled, so the first click enables it with the default
        // RS-232 protocol.
        SensorConfigColumn *col = Panels.sensorConfig.column[4];
        col->enable->click(); // sensor 5 on, RS-232
        QVERIFY(shown(col->port));
        QVERIFY(!shown(col->ipAddress));

        // The panel keeps the values last entered for sensor 2.
        Panels.sensorConfig.column[1]->selectComm->click();
        CommSetupControls &c = Panels.commSetup;
        QCOMPARE(c.sensorLabel->text(), QStringLiteral("SENSOR 2"));
        QVERIFY(c.panel->isVisible());
        // Switching the panel to TCP/IP swaps its COM port control for the address box.
        choose(c.protocol, ProtocolTcpIp);
        QVERIFY(!shown(c.comPort));
        QVERIFY(shown(c.ipAddress));
        c.ipAddress->setEditText(QStringLiteral("10.1.2.3"));
        commitText(c.portNumber, QStringLiteral("4001"));
        CBF_COMCONFP(); // closed with its close box: nothing assigned
        QVERIFY(!c.panel->isVisible());
        QCOMPARE(Panels.sensorConfig.column[1]->protocol->code(), ProtocolRs232);

        // Reopening for sensor 5 still shows port 4001, typed while the panel served sensor 2: the
        // values belong to the panel, not to a sensor.
        col->selectComm->click();
        QCOMPARE(c.sensorLabel->text(), QStringLiteral("SENSOR 5"));
        QCOMPARE(c.portNumber->text(), QStringLiteral("4001"));
        // Assign copies protocol, address and port number into column 4 and closes the panel. The
        // column and its chart block then show the address in place of the port.
        c.assign->click();
        QVERIFY(!c.panel->isVisible());
        QCOMPARE(col->protocol->code(), ProtocolTcpIp);
        QCOMPARE(col->ipAddress->text(), QStringLiteral("10.1.2.3"));
        QCOMPARE(col->portNumber->text(), QStringLiteral("4001"));
        QVERIFY(!shown(col->port));
        QVERIFY(!shown(col->baudrate));
        QVERIFY(shown(col->ipAddress));
        QVERIFY(shown(col->portNumber));
        SensorChartBlock *b = Panels.charts.block[4];
        QVERIFY(!shown(b->port));
        QVERIFY(shown(b->address));
        QCOMPARE(b->address->text(), QStringLiteral("10.1.2.3"));

        // A disabled sensor shows neither, whatever its protocol.
        col->enable->click();
        QVERIFY(!shown(col->ipAddress));
        QVERIFY(!shown(col->port));
        QVERIFY(!shown(b->address));
    }

    // Values with no matching list entry must come back from PanelConfiguration() exactly as they
    // were shown. Nothing may be clamped or replaced with a default.
    void unknownCodesAreKept()
    {
        // A baud-rate code without an entry, an enable flag of 5 and a
        // 16-bit port: what a hand-edited file may hold survives the panels.
        Configuration c = Configuration::defaults();
        c.sensors[0].comm.baudrate = 7;
        c.sensors[0].comm.communicationProtocol = 9;
        c.sensors[1].sensorEnable = 5;
        c.sensors[2].comm.communicationPort = 65535;
        c.recordMode.selectDataRecordingMode = 4;
        c.outputFile.filenameAutomatically = 1;
        ShowConfiguration(c);
        RefreshConfigDependents();
        // The round trip covers an unknown protocol 9, baud-rate code 7, port 65535, record mode
        // 4, and an automatic file name with the manual flag left at 0.
        QCOMPARE(PanelConfiguration(), c);
        // Enable 5 counts as enabled, but only exactly 1 shows link fields.
        QVERIFY(shown(Panels.charts.block[1]->chart));
        QVERIFY(!shown(Panels.charts.block[1]->port));
    }

    // Automatic and manual file naming behave as a pair: clicking one always clears the other.
    // Only automatic naming shows the product-parameter file-name options.
    void fileNameFlagsStayComplementary()
    {
        OutputFileControls &o = Panels.outputFile;
        // Saving starts off. Turning it on reveals the directory field, which the next check
        // relies on.
        o.saveDataToFile->click();
        QVERIFY(shown(o.outputDirectory));
        o.filenameAutomatically->click();
        QCOMPARE(o.filenameAutomatically->value(), 1);
        QCOMPARE(o.filenameManually->value(), 0);
        for (QWidget *w : o.enableProductParameter)
            QVERIFY(shown(w));
        o.filenameManually->click();
        QCOMPARE(o.filenameManually->value(), 1);
        QCOMPARE(o.filenameAutomatically->value(), 0);
        for (QWidget *w : o.enableProductParameter)
            QVERIFY(!shown(w));
        // Automatic naming is chosen again before saving is switched off. That way the
        // product-parameter option checked below can only be hidden by the save flag, not by
        // manual naming.
        o.filenameAutomatically->click();
        // Saving off hides every other control of the panel.
        o.saveDataToFile->click();
        for (QWidget *w : {(QWidget *)o.outputDirectory, (QWidget *)o.fileExtension, (QWidget *)o.filenameManually,
                           (QWidget *)o.selectOutputDirectory, (QWidget *)o.saveData[8],
                           (QWidget *)o.enableProductParameter[0]})
            QVERIFY2(!shown(w), qPrintable(w->objectName()));
    }

    // The file is written straight to disk, bypassing the panels, so it can break the rules the
    // panels keep. Loading it through the panels must mend it.
    void loadedFileBreakingTheInvariantsIsMended()
    {
        Configuration c = Configuration::defaults();
        c.outputFile.filenameManually = 1;
        c.outputFile.filenameAutomatically = 1;
        c.outputFile.enableProductParameter[3] = 1; // parameter 4 itself disabled
        const QString path = m_dir->filePath(QStringLiteral("odd.cfg"));
        QVERIFY(WriteConfigurationFile(path, c));
        // After loading, automatic naming wins when both flags are 1. The file-name option for
        // disabled parameter 4 is cleared from 1 back to 0.
        LoadConfigFile(path);
        RefreshConfigDependents();
        const Configuration loaded = PanelConfiguration();
        QCOMPARE(loaded.outputFile.filenameAutomatically, 1);
        QCOMPARE(loaded.outputFile.filenameManually, 0);
        QCOMPARE(loaded.outputFile.enableProductParameter[3], 0);
    }

    // A product parameter's file-name option can only be used while the parameter itself is
    // enabled.
    void parameterEnableClearsItsFileNameOption()
    {
        ProductParameterControls &p = Panels.productParameters;
        platform::FlagCheckBox *option = Panels.outputFile.enableProductParameter[1];
        p.enable[1]->click(); // on
        QVERIFY(option->isEnabled());
        option->click();
        QCOMPARE(option->value(), 1);
        // Disabling parameter 2 clears its option to 0 and dims both the option and the
        // parameter's text field.
        p.enable[1]->click(); // off
        QCOMPARE(option->value(), 0);
        QVERIFY(!option->isEnabled());
        QVERIFY(!p.text[1]->isEnabled());
        // Enabling the parameter again makes the option usable but does not bring back its earlier
        // value of 1.
        p.enable[1]->click(); // on again: usable, still 0
        QVERIFY(option->isEnabled());
        QCOMPARE(option->value(), 0);
    }

    // Record modes: 0 counted shows both the interval and the count, 1 timed shows the interval
    // only, 2 auto-send shows neither.
    void recordModeVisibility_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("interval");
        QTest::addColumn<bool>("count");
        QTest::newRow("counted") << 0 << true << true;
        QTest::newRow("timed") << 1 << true << false;
        QTest::newRow("auto-send") << 2 << false << false;
    }

    void recordModeVisibility()
    {
        QFETCH(int, mode);
        QFETCH(bool, interval);
        QFETCH(bool, count);
        RecordModeControls &r = Panels.recordMode;
        choose(r.mode, quint16(mode));
        QCOMPARE(shown(r.interval), interval);
        QCOMPARE(shown(r.valuesToBeRecorded), count);
        // A code without a meaning changes nothing.
        Configuration c = PanelConfiguration();
        c.recordMode.selectDataRecordingMode = 9;
        ShowConfiguration(c);
        ApplyRecordMode();
        QCOMPARE(shown(r.interval), interval);
        QCOMPARE(shown(r.valuesToBeRecorded), count);
    }

    // Names with signs forbidden in file names draw a warning. The edit keeps what was typed, but
    // the blocks and summaries keep the last accepted name.
    void forbiddenSignInNameIsWarnedAndKept()
    {
        SensorConfigColumn *col = Panels.sensorConfig.column[0];
        // "Line A" is accepted, copied to the block, and raises no popup.
        commitText(col->name, QStringLiteral("Line A"));
        QCOMPARE(Panels.charts.block[0]->name->text(), QStringLiteral("Line A"));
        QVERIFY(m_popups->shown.isEmpty());

        // The slash triggers the warning. The block and the summary still read "Line A", while the
        // column holds "Line/B".
        commitText(col->name, QStringLiteral("Line/B"));
        QCOMPARE(m_popups->messages(), QStringList{QStringLiteral("ATTENTION!|Don't use the signs / \\ : . * ? \" < > |")});
        QCOMPARE(col->name->text(), QStringLiteral("Line/B"));
        QCOMPARE(Panels.charts.block[0]->name->text(), QStringLiteral("Line A"));
        QCOMPARE(Panels.main.summary[0]->name->text(), QStringLiteral("Line A"));

        // The name goes to the file as typed.
        const QString path = m_dir->filePath(QStringLiteral("names.cfg"));
        // The saved file holds the name exactly as typed, quoted and ending in CR LF.
        QVERIFY(SaveConfigFile(path));
        QVERIFY(test::fileContent(path).contains("Sensorname = \"Line/B\"\r\n"));

        // Product parameter texts: the same warning, nothing else.
        m_popups->shown.clear();
        // Parameter 7 is enabled first, because a disabled parameter's text field is dimmed (see
        // parameterEnableClearsItsFileNameOption).
        Panels.productParameters.enable[6]->click();
        commitText(Panels.productParameters.text[6], QStringLiteral("a.b"));
        QCOMPARE(m_popups->messages().size(), 1);
    }

    // Committing one set value copies the set values of all columns to their blocks, including
    // values that were set but never committed.
    void setValueCommitCopiesAllSetValuesToBlocks()
    {
        // Column 5 is set without a commit. Its value still reaches block 5 when column 0 commits.
        Panels.sensorConfig.column[5]->setvalue->setValue(12.5);
        Panels.charts.block[1]->setValue->setValue(99.0); // typed by an operator on the block
        // Fixed set value 0: the panel field is dimmed, the block editable.
        QVERIFY(!Panels.sensorConfig.column[0]->setvalue->isEnabled());
        QVERIFY(!Panels.charts.block[0]->setValue->isReadOnly());
        // With the fixed flag on, the roles swap: the panel field becomes editable and the block
        // becomes read-only.
        Panels.sensorConfig.column[0]->fixedSetvalue->click();
        QVERIFY(Panels.sensorConfig.column[0]->setvalue->isEnabled());
        QVERIFY(Panels.charts.block[0]->setValue->isReadOnly());
        // After the commit, block 0 reads 3.25, block 5 reads 12.5 from column 5, and block 1's
        // typed 99 is overwritten by column 1's value of 0.
        commitText(Panels.sensorConfig.column[0]->setvalue, QStringLiteral("3.25"));
        QCOMPARE(Panels.charts.block[0]->setValue->value(), 3.25);
        QCOMPARE(Panels.charts.block[5]->setValue->value(), 12.5);
        QCOMPARE(Panels.charts.block[1]->setValue->value(), 0.0);
    }

    // Every value a file can hold goes through the panels unchanged.
    void loadSaveThroughPanelsKeepsBytes()
    {
        // The values are chosen to be hard to keep. The name holds a quote, a backslash, a tab and
        // a control character. The doubles include 0.1, which is inexact in binary, plus DBL_MAX,
        // the smallest denormal, -1/3, infinity, and an integer too large for a double to hold
        // exactly.
        Configuration c = Configuration::defaults();
        c.sensors[0].sensorname = QStringLiteral("Quote \" back\\slash tab\tctl\x01 end");
        c.sensors[0].sensorSetvalue = 0.1;
        c.sensors[0].sensorTolerance = DBL_MAX;
        c.sensors[1].sensorSetvalue = std::numeric_limits<double>::denorm_min();
        c.sensors[1].sensorTolerance = -1.0 / 3.0;
        c.sensors[2].sensorSetvalue = std::numeric_limits<double>::infinity();
        c.sensors[2].sensorTolerance = 123456789012345678.0;
        c.sensors[3].sensorEnable = 1;
        // Sensor 4 gets TCP/IP with a host name as its address and a port text that is not purely
        // numeric.
        c.sensors[3].comm = CommSettings{ProtocolTcpIp, 65535, 7, QStringLiteral("sensor-4.line.example"), QStringLiteral("10004x")};
        // The smallest 32-bit value checks that the reset flag is kept as a full signed integer.
        c.sensors[4].enableReset = std::numeric_limits<qint32>::min();
        // An 85-character text checks that long product-parameter texts are not cut short.
        c.productParameters[0] = {1, QString(85, QLatin1Char('P'))};
        c.productParameters[9] = {1, QStringLiteral("Operator?")};
        c.outputFile.saveDataToFile = 1;
        c.outputFile.filenameAutomatically = 1;
        c.outputFile.filenameManually = 0;
        c.outputFile.enableProductParameter[0] = 1;
        c.outputFile.outputDirectory = QStringLiteral("C:\\data\\line 1");
        c.outputFile.fileExtension = QStringLiteral("txt");
        c.outputFile.saveData = {1, 0, 1, 0, 1, 1, 1, 0, 1};
        c.recordMode = {RecordModeTimed, 65535, 0};

        const QString first = m_dir->filePath(QStringLiteral("first.cfg"));
        const QString second = m_dir->filePath(QStringLiteral("second.cfg"));
        QVERIFY(WriteConfigurationFile(first, c));
        // Each queued answer is used by the next file dialog: first the load of first.cfg, then
        // the save to second.cfg.
        m_popups->fileAnswers << first;
        Panels.main.loadConfig->trigger();
        QCOMPARE(PanelConfiguration(), c);
        m_popups->fileAnswers << second;
        Panels.main.saveConfig->trigger();
        // Loading and then saving through the panels must reproduce the file byte for byte.
        QCOMPARE(test::fileContent(second), test::fileContent(first));
        // The first file request belongs to the load. It offers config.cfg with a *.cfg filter,
        // titled "config", in the working directory.
        const platform::FileRequest request = m_popups->fileRequests.first();
        QCOMPARE(request.defaultName, QStringLiteral("config.cfg"));
        QCOMPARE(request.filter, QStringLiteral("*.cfg"));
        QCOMPARE(request.title, QStringLiteral("config"));
        QCOMPARE(request.directory, m_dir->path());
    }

    void saveAsStartupFileAndLoadAtStart()
    {
        Panels.sensorConfig.column[6]->name->setText(QStringLiteral("Oven"));
        // No file answer is queued: the start-up save writes StartupFile.cfg in the working
        // directory without asking for a name.
        Panels.main.saveStartup->trigger();
        QCOMPARE(m_popups->messages(), QStringList{QStringLiteral("INFO!|File has been saved as \nstartup configuration file.")});
        QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("StartupFile.cfg"))));

        // After a restart, the startup file's name is back in the column and also in the chart
        // block, so the load at start also refreshes the blocks.
        ShutdownStation();
        QString error;
        QVERIFY2(StartStation(&error), qPrintable(error));
        QCOMPARE(Panels.sensorConfig.column[6]->name->text(), QStringLiteral("Oven"));
        QCOMPARE(Panels.charts.block[6]->name->text(), QStringLiteral("Oven"));
    }

    void failedSaveIsReportedAndKeepsOldFile()
    {
        // The start-up file's place is taken by a directory: nothing can be
        // written there, and the operator must hear of it.
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("StartupFile.cfg")));
        Panels.main.saveStartup->trigger();
        QCOMPARE(m_popups->messages().size(), 1);
        QVERIFY2(m_popups->messages().first().startsWith(QStringLiteral("ATTENTION!|")),
                 qPrintable(m_popups->messages().first()));

        // The File menu's own save says so too.
        const QString blocked = m_dir->filePath(QStringLiteral("not-a-dir/x.cfg"));
        // A plain file named not-a-dir makes the path beneath it impossible to create, so the File
        // menu save must fail.
        QFile plain(m_dir->filePath(QStringLiteral("not-a-dir")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        m_popups->fileAnswers << blocked;
        Panels.main.saveConfig->trigger();
        // The earlier message is not cleared, so a second message proves the menu save reported
        // its own failure.
        QCOMPARE(m_popups->messages().size(), 2);
        QVERIFY(m_popups->messages().last().startsWith(QStringLiteral("ATTENTION!|")));
    }

    // Closing any of these four panels always shows the same reminder to save the configuration to
    // a file.
    void closingPanelsRemindsToSave()
    {
        for (QWidget *panel : {Panels.sensorConfig.panel, Panels.productParameters.panel, Panels.outputFile.panel,
                               Panels.recordMode.panel}) {
            platform::installPopup(panel);
            QVERIFY(panel->isVisible());
            // Cleared for each panel, so every panel must raise exactly one reminder of its own.
            m_popups->shown.clear();
            panel->close();
            QVERIFY(!panel->isVisible());
            QCOMPARE(m_popups->messages(),
                     QStringList{QStringLiteral("INFO!|Configuration datas have been recognised. \nDo not forget to save the configurations to file.")});
        }
        // The configure menu brings them back, values as they were.
        Panels.main.confRecordMode->trigger();
        QVERIFY(Panels.recordMode.panel->isVisible());
        QVERIFY(Panels.recordMode.panel->isModal());
    }

    // Of the configuration panels, only closing the product-parameter panel drops open TCP links
    // to the sensors.
    void closingProductParametersEndsTcpConversations()
    {
        QTcpServer sensor;
        QVERIFY(sensor.listen(QHostAddress::LocalHost));
        test::openTcpLink(2, sensor.serverPort());
        QCOMPARE(SensorLink[2].tcpConnected, quint16(1));
        // The link may have been accepted only after openTcpLink returned, so the test waits for
        // the listener to see it.
        QTRY_VERIFY(sensor.hasPendingConnections());
        QTcpSocket *far = sensor.nextPendingConnection();

        // Closing the other three panels must leave sensor index 2 still connected.
        for (QWidget *panel : {Panels.sensorConfig.panel, Panels.outputFile.panel, Panels.recordMode.panel}) {
            platform::installPopup(panel);
            panel->close();
        }
        QCOMPARE(SensorLink[2].tcpConnected, quint16(1));

        platform::installPopup(Panels.productParameters.panel);
        Panels.productParameters.panel->close();
        QCOMPARE(SensorLink[2].tcpConnected, quint16(0));
        // The far end must see the connection closed, not just the flag cleared.
        QTRY_COMPARE(far->state(), QAbstractSocket::UnconnectedState);
    }

    void outputDirectoryDialog()
    {
        // An empty answer, as from a cancelled dialog, sets the directory to "D:" and shows a
        // "Select Directory" popup reading "D". The second answer is taken as given.
        m_popups->directoryAnswers << QString() << QStringLiteral("/data/line1");
        Panels.outputFile.selectOutputDirectory->click();
        QCOMPARE(Panels.outputFile.outputDirectory->text(), QStringLiteral("D:"));
        QCOMPARE(m_popups->shown.last().title, QStringLiteral("Select Directory"));
        QCOMPARE(m_popups->shown.last().text, QStringLiteral("D"));
        Panels.outputFile.selectOutputDirectory->click();
        QCOMPARE(Panels.outputFile.outputDirectory->text(), QStringLiteral("/data/line1"));
    }

    // The address box keeps at most ten recent entries, newest first. The list is stored in
    // IPComboBox.ini and read back at the next start.
    void recentAddresses()
    {
        QComboBox *combo = Panels.commSetup.ipAddress;
        const QString file = m_dir->filePath(QStringLiteral("IPComboBox.ini"));
        for (int i = 1; i <= 11; ++i)
            commitText(combo->lineEdit(), QStringLiteral("10.0.0.%1").arg(i));
        QCOMPARE(combo->count(), 10);
        QCOMPARE(combo->itemText(0), QStringLiteral("10.0.0.11"));
        QCOMPARE(combo->itemText(9), QStringLiteral("10.0.0.2"));
        commitText(combo->lineEdit(), QStringLiteral("10.0.0.9")); // third: moves to the top
        QCOMPARE(combo->itemText(0), QStringLiteral("10.0.0.9"));
        QCOMPARE(combo->itemText(1), QStringLiteral("10.0.0.11"));
        // The file holds ten records of 102 bytes each, whatever the length of the address texts.
        QCOMPARE(QFileInfo(file).size(), qint64(10 * 102));

        // The next start offers the same list.
        ShutdownStation();
        QString error;
        QVERIFY2(StartStation(&error), qPrintable(error));
        QCOMPARE(Panels.commSetup.ipAddress->count(), 10);
        QCOMPARE(Panels.commSetup.ipAddress->itemText(0), QStringLiteral("10.0.0.9"));
    }

    // The panel's connection test is run against a local port where nothing listens any more.
    void tryToConnectButtonRunsTheConnectionTest()
    {
        CommSetupControls &c = Panels.commSetup;
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close(); // nothing listens there any more
        choose(c.protocol, ProtocolTcpIp);
        c.ipAddress->setEditText(QStringLiteral("127.0.0.1"));
        c.portNumber->setText(QString::number(port));
        bool dimmedWhileRunning = false;
        QString replyWhileRunning;
        // This timer fires while click() is still running, which shows the test keeps the event
        // loop turning. It records the state during the run: the button dimmed and "TRY" shown.
        QTimer::singleShot(500, [&] {
            dimmedWhileRunning = !c.tryToConnect->isEnabled();
            replyWhileRunning = c.reply->text();
        });
        c.tryToConnect->click(); // returns when the test is over
        QVERIFY(dimmedWhileRunning);
        QCOMPARE(replyWhileRunning, QStringLiteral("TRY"));
        // A port with no listener ends the test with "TIMEOUT", and the button becomes usable
        // again.
        QCOMPARE(c.reply->text(), QStringLiteral("TIMEOUT"));
        QVERIFY(c.tryToConnect->isEnabled());
    }

    // Help texts are matched exactly, leading and trailing spaces included. Each row names a
    // control by its object name.
    void communicationPanelHelp_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::newRow("protocol") << "protocol" << " Select RS232 or TCP/IP Interface. ";
        QTest::newRow("port") << "comPort" << " Select a serial COM-PORT.";
        QTest::newRow("baud rate") << "baudrate"
                                   << "Select the Baudrate for data transfer. \n\nAttention! Sensor and user surface \nmust work with the same Baudrate. ";
        QTest::newRow("address") << "ipAddress" << " Select a Server by name or IP address.";
        QTest::newRow("port number") << "portNumber" << " Select a port number.";
        QTest::newRow("try") << "tryToConnect" << " Try to connect sensor.";
        QTest::newRow("assign") << "assign" << " Accept settings and close panel.";
    }

    void communicationPanelHelp()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        auto *w = Panels.commSetup.panel->findChild<QWidget *>(control);
        QVERIFY(w);
        // Emitting the context-menu request stands for a right-click. The help must come as one
        // info popup carrying exactly the row's text.
        emit w->customContextMenuRequested(QPoint(1, 1));
        QCOMPARE(m_popups->messages(), QStringList{QStringLiteral("INFO!|") + text});
    }
};

// QTEST_MAIN supplies main() and runs the slots in order. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ConfigPanelsTest)
#include "tst_config_panels.moc"
