/*
 * Keeps the dependent controls of the configuration panels in line with the values those panels
 * hold, and wires the panels' controls to their callbacks. Each rule reads controls through
 * column, block and summary, which map a sensor number from 1 to its sensor configuration column,
 * chart block and main window summary. Each rule then sets visibility, dimming or display text
 * from those values. Every CBF_ callback runs one or more rules and returns 0. ConnectConfigPanels
 * must run once at start-up, and RefreshConfigDependents reapplies every rule after a load.
 */
#include "config/ConfigPanels.h"

#include "config/FileMenu.h"
#include "config/LiveConfiguration.h"
#include "panels/Panels.h"
#include "platform/PanelLoader.h"
#include "platform/Popups.h"

#include <QComboBox>

namespace tavex {

namespace {

using platform::setControlVisible;

const QString Attention = QStringLiteral("ATTENTION!");
const QString Info = QStringLiteral("INFO!");

// Sensor numbers run from 1 to SensorCount and are turned into array indices here, so sensor 3
// reads element 2 of each array. No range check is made, so callers must pass a number in that
// range.
SensorConfigColumn *column(int sensor) { return Panels.sensorConfig.column[sensor - 1]; }
SensorChartBlock *block(int sensor) { return Panels.charts.block[sensor - 1]; }
SensorSummaryBlock *summary(int sensor) { return Panels.main.summary[sensor - 1]; }

// The values a sensor's rules depend on, as the panel holds them now.
qint32 enableFlag(int sensor) { return column(sensor)->enable->value(); }

} // namespace

// ---- rules -----------------------------------------------------------------

void ApplySensorEnable(int sensor)
{
    // Any nonzero flag counts as enabled here, while ApplyProtocolVisibility treats a sensor as
    // enabled only when the flag is exactly 1.
    const bool enabled = enableFlag(sensor) != 0;
    SensorConfigColumn *col = column(sensor);
    // The protocol, port, baudrate, IP address and port number fields are left out of this list.
    // ApplyProtocolVisibility sets them below, because their visibility also depends on the
    // protocol.
    for (QWidget *w : {static_cast<QWidget *>(col->name), static_cast<QWidget *>(col->setvalue),
                       static_cast<QWidget *>(col->tolerance), static_cast<QWidget *>(col->fixedSetvalue),
                       static_cast<QWidget *>(col->fixedTolerance), static_cast<QWidget *>(col->enableReset),
                       static_cast<QWidget *>(col->selectComm)})
        w->setVisible(enabled);

    for (QWidget *w : block(sensor)->enabledOnly())
        w->setVisible(enabled);
    // A disabled sensor's no-response indicators are forced off. Enabling a sensor does not show
    // them again; they stay hidden until something else shows them.
    if (!enabled) {
        block(sensor)->noResponse->hide();
        summary(sensor)->noResponse->hide();
    }
    setControlVisible(summary(sensor)->value, enabled);
    setControlVisible(summary(sensor)->vector, enabled);

    // Both of these calls loop over every sensor, not just this one. As a result,
    // RefreshConfigDependents repeats them once per sensor.
    UpdateLinkDisplays();
    ApplyProtocolVisibility();
}

// Copies each sensor's name as typed into its chart block and main window summary. No
// forbidden-sign check is made here; CBF_StringInsNameSensors checks before calling this rule.
void UpdateSensorNames()
{
    for (int k = 1; k <= SensorCount; ++k) {
        const QString name = column(k)->name->text();
        block(k)->name->setText(name);
        summary(k)->name->setText(name);
    }
}

// The setvalue field is editable only while its fixed flag is nonzero. The chart block's indicator
// shows the same flag.
void ApplyFixedSetvalue()
{
    for (int k = 1; k <= SensorCount; ++k) {
        const bool fixed = column(k)->fixedSetvalue->value() != 0;
        column(k)->setvalue->setEnabled(fixed);
        block(k)->setValue->setIndicator(fixed);
    }
}

// Works like ApplyFixedSetvalue, using the tolerance field and its own fixed flag.
void ApplyFixedTolerance()
{
    for (int k = 1; k <= SensorCount; ++k) {
        const bool fixed = column(k)->fixedTolerance->value() != 0;
        column(k)->tolerance->setEnabled(fixed);
        block(k)->tolerance->setIndicator(fixed);
    }
}

// The chart block's reset button follows the sensor's "Enable Reset" flag.
void ApplyResetEnable()
{
    for (int k = 1; k <= SensorCount; ++k)
        block(k)->reset->setEnabled(column(k)->enableReset->value() != 0);
}

void CopySetvaluesToDisplays()
{
    for (int k = 1; k <= SensorCount; ++k)
        block(k)->setValue->setValue(column(k)->setvalue->value());
}

void CopyTolerancesToDisplays()
{
    for (int k = 1; k <= SensorCount; ++k)
        block(k)->tolerance->setValue(column(k)->tolerance->value());
}

// Both displays are always filled, whatever the protocol. ApplyProtocolVisibility then decides
// which of the two is visible.
void UpdateLinkDisplays()
{
    for (int k = 1; k <= SensorCount; ++k) {
        block(k)->port->setText(QString::number(column(k)->port->word()));
        block(k)->address->setText(column(k)->ipAddress->text());
    }
}

void ApplyProtocolVisibility()
{
    for (int k = 1; k <= SensorCount; ++k) {
        SensorConfigColumn *col = column(k);
        // A disabled sensor hides both the serial and the TCP/IP fields. Any protocol code other
        // than RS-232 counts as TCP/IP.
        const bool enabled = col->enable->value() == 1;
        const bool serial = enabled && col->protocol->code() == ProtocolRs232;
        const bool tcp = enabled && col->protocol->code() != ProtocolRs232;
        col->port->setVisible(serial);
        col->baudrate->setVisible(serial);
        col->ipAddress->setVisible(tcp);
        col->portNumber->setVisible(tcp);
        setControlVisible(block(k)->port, serial);
        setControlVisible(block(k)->address, tcp);
    }
}

// When a product parameter is disabled, its output-file option is first cleared to 0 and then
// dimmed, so it cannot stay selected. Enabling the parameter again does not restore the option's
// old value.
void ApplyProductParameterEnable()
{
    for (int n = 1; n <= ProductParameterCount; ++n) {
        const bool enabled = Panels.productParameters.enable[n - 1]->value() != 0;
        Panels.productParameters.text[n - 1]->setEnabled(enabled);
        platform::FlagCheckBox *option = Panels.outputFile.enableProductParameter[n - 1];
        if (!enabled)
            option->setValue(0);
        option->setEnabled(enabled);
    }
}

void ApplySaveDataEnable()
{
    OutputFileControls &o = Panels.outputFile;
    // Only the exact value 1 counts as on here.
    const bool on = o.saveDataToFile->value() == 1;
    QList<QWidget *> controls{o.outputDirectory, o.fileExtension,      o.filenameManually,
                              o.filenameAutomatically, o.selectOutputDirectory, o.dataColumnsCaption,
                              o.productParameterCaption};
    // This shows the product parameter options and their caption whenever saving is on. The
    // filename rules then narrow those options down, so callers run them after this rule.
    for (QWidget *w : o.enableProductParameter)
        controls << w;
    for (QWidget *w : o.saveData)
        controls << w;
    for (QWidget *w : controls)
        setControlVisible(w, on);
}

namespace {
// Shows or hides the product parameter caption and the per-parameter options on the output file
// panel.
void showProductParameterOptions(bool visible)
{
    setControlVisible(Panels.outputFile.productParameterCaption, visible);
    for (QWidget *w : Panels.outputFile.enableProductParameter)
        w->setVisible(visible);
}
} // namespace

void ApplyFilenameAutomatic()
{
    OutputFileControls &o = Panels.outputFile;
    const qint32 automatic = o.filenameAutomatically->value();
    // Makes the manual flag the complement of the automatic flag. For example, automatic 0 sets
    // manual to 1, and automatic 5 sets manual to 0.
    o.filenameManually->setValue(automatic == 0 ? 1 : 0);
    // The product parameter options appear only when names are made automatically and saving is
    // on.
    showProductParameterOptions(automatic != 0 && o.saveDataToFile->value() != 0);
}

void ApplyFilenameManual()
{
    OutputFileControls &o = Panels.outputFile;
    const qint32 manual = o.filenameManually->value();
    // Mirror of ApplyFilenameAutomatic: sets the automatic flag to the complement of the manual
    // flag. The options are shown when manual is 0, which means automatic is now 1.
    o.filenameAutomatically->setValue(manual == 0 ? 1 : 0);
    showProductParameterOptions(manual == 0 && o.saveDataToFile->value() != 0);
}

void ApplyRecordMode()
{
    RecordModeControls &r = Panels.recordMode;
    // Counted mode shows both the interval and the value count, timed mode shows only the
    // interval, and auto-send hides both. Any other code leaves visibility as it was.
    switch (r.mode->code()) {
    case RecordModeCounted:
        setControlVisible(r.interval, true);
        setControlVisible(r.valuesToBeRecorded, true);
        break;
    case RecordModeTimed:
        setControlVisible(r.interval, true);
        setControlVisible(r.valuesToBeRecorded, false);
        break;
    case RecordModeAutoSend:
        setControlVisible(r.interval, false);
        setControlVisible(r.valuesToBeRecorded, false);
        break;
    default:
        break;
    }
}

void ApplyConfProtocol()
{
    CommSetupControls &c = Panels.commSetup;
    const quint16 protocol = c.protocol->code();
    // A protocol code other than the two known ones leaves the fields as they are.
    if (protocol != ProtocolRs232 && protocol != ProtocolTcpIp)
        return;
    const bool serial = protocol == ProtocolRs232;
    setControlVisible(c.comPort, serial);
    setControlVisible(c.baudrate, serial);
    setControlVisible(c.ipAddress, !serial);
    setControlVisible(c.portNumber, !serial);
}

void AssignCommSettingsToSensor()
{
    // The target sensor is found by matching the panel label that CBF_ButtonSelComSens wrote, for
    // example "SENSOR 3". If no label matches exactly, the settings are not assigned to any
    // sensor.
    const CommSettings settings = WorkingCommSettings();
    const QString label = Panels.commSetup.sensorLabel->text();
    for (int k = 1; k <= SensorCount; ++k) {
        if (label == QStringLiteral("SENSOR %1").arg(k)) {
            ShowSensorCommSettings(k, settings);
            return;
        }
    }
}

void RefreshConfigDependents()
{
    // Each sensor's enable rule also refreshes the link displays and protocol visibility of all
    // sensors.
    for (int k = 1; k <= SensorCount; ++k)
        ApplySensorEnable(k);
    UpdateSensorNames();
    ApplyFixedSetvalue();
    ApplyFixedTolerance();
    ApplyResetEnable();
    CopySetvaluesToDisplays();
    CopyTolerancesToDisplays();
    // Saving is applied before the filename rules, so those rules can hide the product parameter
    // options that it showed. Automatic then manual settles any loaded pair of flags. For example,
    // automatic 1 and manual 1 become manual 0 and automatic 1, while automatic 0 and manual 0
    // become manual 1 and automatic 0.
    ApplySaveDataEnable();
    ApplyProductParameterEnable();
    ApplyFilenameAutomatic();
    ApplyFilenameManual();
    ApplyRecordMode();
    ApplyConfProtocol();
}

// ---- menus and close boxes ----------------------------------------------------

void CBF_MenuBarConfigure(QAction *item)
{
    // Any action other than these four menu items is ignored.
    const MainWindowControls &m = Panels.main;
    if (item == m.confSensors)
        platform::installPopup(Panels.sensorConfig.panel);
    else if (item == m.confProductParameters)
        platform::installPopup(Panels.productParameters.panel);
    else if (item == m.confOutputFiles)
        platform::installPopup(Panels.outputFile.panel);
    else if (item == m.confRecordMode)
        platform::installPopup(Panels.recordMode.panel);
}

int CloseWithSaveReminder(QWidget *panel)
{
    // The reminder appears before the panel is taken down.
    platform::popups().message(Info, QLatin1String(SaveReminder));
    platform::removePopup(panel);
    return 0;
}

int CBF_SENSCONFP() { return CloseWithSaveReminder(Panels.sensorConfig.panel); }

int CBF_OUTPUTP() { return CloseWithSaveReminder(Panels.outputFile.panel); }

int CBF_RECCONFP() { return CloseWithSaveReminder(Panels.recordMode.panel); }

int CBF_COMCONFP()
{
    // The communication set-up panel closes without the save reminder.
    platform::removePopup(Panels.commSetup.panel);
    return 0;
}

// ---- control callbacks ------------------------------------------------------

int CBF_CbEnableSensor(int sensor)
{
    ApplySensorEnable(sensor);
    return 0;
}

int CBF_StringInsNameSensors(int sensor)
{
    // A name containing a forbidden sign only raises the warning. The field keeps the text, but
    // the blocks and summaries keep their previous name.
    if (containsForbiddenSign(column(sensor)->name->text()))
        platform::popups().message(Attention, QLatin1String(ForbiddenSignsWarning));
    else
        UpdateSensorNames();
    return 0;
}

int CBF_CbFixSetvalueSensors()
{
    ApplyFixedSetvalue();
    return 0;
}

int CBF_CbFixTolSensors()
{
    ApplyFixedTolerance();
    return 0;
}

int CBF_CbEnaResetSensors()
{
    ApplyResetEnable();
    return 0;
}

int CBF_EditSetvalueSensors()
{
    CopySetvaluesToDisplays();
    return 0;
}

int CBF_EditTolSensors()
{
    CopyTolerancesToDisplays();
    return 0;
}

int CBF_ButtonSelComSens(int sensor)
{
    Panels.commSetup.sensorLabel->setText(QStringLiteral("SENSOR %1").arg(sensor));
    platform::installPopup(Panels.commSetup.panel);
    return 0;
}

int CBF_CbEnaProParas()
{
    ApplyProductParameterEnable();
    return 0;
}

int CBF_StringProdPara(int parameter)
{
    // A product parameter containing a forbidden sign only raises the warning; the text is kept.
    if (containsForbiddenSign(Panels.productParameters.text[parameter - 1]->text()))
        platform::popups().message(Attention, QLatin1String(ForbiddenSignsWarning));
    return 0;
}

int CBF_CbEnaSaveData()
{
    // The filename rules run again because ApplySaveDataEnable shows the product parameter options
    // whenever saving is on.
    ApplySaveDataEnable();
    ApplyFilenameAutomatic();
    ApplyFilenameManual();
    return 0;
}

int CBF_CbEnaOutPathAuto()
{
    ApplyFilenameAutomatic();
    return 0;
}

int CBF_CbEnaOutPathMan()
{
    ApplyFilenameManual();
    return 0;
}

int CBF_ButtonSelOutDir()
{
    // The one-letter default "D" is a directory name, not the drive "D:".
    const QString chosen = platform::popups().selectDirectory(QStringLiteral("Select Directory"), QStringLiteral("D"));
    // An empty result, as when the dialog is cancelled, leaves the directory unchanged. A longer
    // path is cut to OutputDirectoryCapacity characters.
    if (!chosen.isEmpty())
        Panels.outputFile.outputDirectory->setText(chosen.left(OutputDirectoryCapacity));
    return 0;
}

int CBF_EditSelectDataRec()
{
    ApplyRecordMode();
    return 0;
}

int CBF_EditConfComProtocol()
{
    ApplyConfProtocol();
    return 0;
}

int CBF_StringConfIpAdress()
{
    RememberIpAddress();
    return 0;
}

int CBF_ButtonAssignConSetToSensor()
{
    // The displays are refreshed after the assignment, so they read the sensor column as it now
    // stands. Only then is the panel closed.
    AssignCommSettingsToSensor();
    UpdateLinkDisplays();
    ApplyProtocolVisibility();
    platform::removePopup(Panels.commSetup.panel);
    return 0;
}

// ---- wiring -------------------------------------------------------------------

namespace {

void addProtocolCodes(platform::CodeSelector *selector)
{
    selector->addCode(ProtocolRs232, QStringLiteral("RS-232"));
    selector->addCode(ProtocolTcpIp, QStringLiteral("TCP/IP"));
}

// The baudrate code is the index into this table: 0 is 9600, 1 is 19200 (the default), and 4 is
// 115200.
void addBaudrateCodes(platform::CodeSelector *selector)
{
    const int rates[] = {9600, 19200, 38400, 57600, 115200};
    for (quint16 code = 0; code < 5; ++code)
        selector->addCode(code, QString::number(rates[code]));
}

// The selectors' entries and the text fields' capacities, which the panel
// files leave open, and the communication set-up panel's first values: the
// first serial port at 19200 baud, the usual sensor port number.
void setUpControls()
{
    // The sensor columns' selectors and text capacities are set up here, and the record mode
    // entries below.
    for (SensorConfigColumn *col : Panels.sensorConfig.column) {
        addProtocolCodes(col->protocol);
        addBaudrateCodes(col->baudrate);
        col->name->setMaxLength(SensornameCapacity);
        col->ipAddress->setMaxLength(IpAddressCapacity);
        col->portNumber->setMaxLength(PortNumberCapacity);
    }
    RecordModeControls &r = Panels.recordMode;
    r.mode->addCode(RecordModeCounted, QObject::tr("Fixed number of values"));
    r.mode->addCode(RecordModeTimed, QObject::tr("Until stopped"));
    r.mode->addCode(RecordModeAutoSend, QObject::tr("Automatic sending by the sensors"));
    CommSetupControls &c = Panels.commSetup;
    addProtocolCodes(c.protocol);
    addBaudrateCodes(c.baudrate);
    // The range matches the quint16 "Communication Port" field.
    c.comPort->setRange(0, 65535);
    c.protocol->setCode(ProtocolRs232);
    c.comPort->setWord(1);
    c.baudrate->setCode(1);
    c.portNumber->setText(QStringLiteral("10001"));
    // The line edit exists only for an editable combo box, hence the check.
    if (c.ipAddress->lineEdit())
        c.ipAddress->lineEdit()->setMaxLength(IpAddressCapacity);
}

} // namespace

void ConnectConfigPanels()
{
    // Controls are filled and given their first values before any connection is made, so setting
    // those values here runs no callback.
    setUpControls();

    // Captures only the pointer, so each text passed in must outlive the connection; the string
    // literals below do.
    const auto help = [](const char *text) {
        return [text] { platform::popups().message(QStringLiteral("INFO!"), QLatin1String(text)); };
    };
    // Adapts the clicked signal to a function with no arguments. The button is the context object,
    // so the connection goes away with the button.
    const auto onClick = [](QAbstractButton *button, std::function<void()> fn) {
        QObject::connect(button, &QAbstractButton::clicked, button, [fn] { fn(); });
    };

    platform::setCloseHandler(Panels.sensorConfig.panel, [] { CBF_SENSCONFP(); return false; });
    platform::setCloseHandler(Panels.outputFile.panel, [] { CBF_OUTPUTP(); return false; });
    platform::setCloseHandler(Panels.recordMode.panel, [] { CBF_RECCONFP(); return false; });
    platform::setCloseHandler(Panels.commSetup.panel, [] { CBF_COMCONFP(); return false; });

    const MainWindowControls &m = Panels.main;
    for (QAction *item : {m.confSensors, m.confProductParameters, m.confOutputFiles, m.confRecordMode})
        QObject::connect(item, &QAction::triggered, item, [item] { CBF_MenuBarConfigure(item); });

    for (int k = 1; k <= SensorCount; ++k) {
        SensorConfigColumn *col = column(k);
        // Each lambda captures k by value, so every sensor's controls report their own sensor
        // number.
        QObject::connect(col->enable, &platform::FlagCheckBox::committed, col, [k] { CBF_CbEnableSensor(k); });
        platform::onTextCommitted(col->name, [k] { CBF_StringInsNameSensors(k); });
        QObject::connect(col->fixedSetvalue, &platform::FlagCheckBox::committed, col, [] { CBF_CbFixSetvalueSensors(); });
        QObject::connect(col->fixedTolerance, &platform::FlagCheckBox::committed, col, [] { CBF_CbFixTolSensors(); });
        QObject::connect(col->enableReset, &platform::FlagCheckBox::committed, col, [] { CBF_CbEnaResetSensors(); });
        QObject::connect(col->setvalue, &platform::NumericField::committed, col, [] { CBF_EditSetvalueSensors(); });
        QObject::connect(col->tolerance, &platform::NumericField::committed, col, [] { CBF_EditTolSensors(); });
        onClick(col->selectComm, [k] { CBF_ButtonSelComSens(k); });
    }

    for (int n = 1; n <= ProductParameterCount; ++n) {
        QObject::connect(Panels.productParameters.enable[n - 1], &platform::FlagCheckBox::committed,
                         Panels.productParameters.panel, [] { CBF_CbEnaProParas(); });
        platform::onTextCommitted(Panels.productParameters.text[n - 1], [n] { CBF_StringProdPara(n); });
    }

    OutputFileControls &o = Panels.outputFile;
    platform::setCaption(o.outputDirectory, o.panel->findChild<QWidget *>(QStringLiteral("outputDirectoryLabel")));
    platform::setCaption(o.fileExtension, o.panel->findChild<QWidget *>(QStringLiteral("fileExtensionLabel")));
    QObject::connect(o.saveDataToFile, &platform::FlagCheckBox::committed, o.panel, [] { CBF_CbEnaSaveData(); });
    QObject::connect(o.filenameAutomatically, &platform::FlagCheckBox::committed, o.panel, [] { CBF_CbEnaOutPathAuto(); });
    QObject::connect(o.filenameManually, &platform::FlagCheckBox::committed, o.panel, [] { CBF_CbEnaOutPathMan(); });
    onClick(o.selectOutputDirectory, [] { CBF_ButtonSelOutDir(); });

    RecordModeControls &r = Panels.recordMode;
    // Each field's caption is the child named after the field's objectName followed by "Label".
    // findChild returns null when no such child exists.
    for (QWidget *field : {static_cast<QWidget *>(r.interval), static_cast<QWidget *>(r.valuesToBeRecorded)})
        platform::setCaption(field, r.panel->findChild<QWidget *>(field->objectName() + QStringLiteral("Label")));
    QObject::connect(r.mode, &platform::CodeSelector::committed, r.panel, [] { CBF_EditSelectDataRec(); });

    CommSetupControls &c = Panels.commSetup;
    for (QWidget *field : {static_cast<QWidget *>(c.comPort), static_cast<QWidget *>(c.baudrate),
                           static_cast<QWidget *>(c.ipAddress), static_cast<QWidget *>(c.portNumber)})
        platform::setCaption(field, c.panel->findChild<QWidget *>(field->objectName() + QStringLiteral("Label")));
    QObject::connect(c.protocol, &platform::CodeSelector::committed, c.panel, [] { CBF_EditConfComProtocol(); });
    // Typed addresses are remembered when the line edit commits its text. Picks from the list are
    // remembered through activated below.
    if (QLineEdit *edit = c.ipAddress->lineEdit())
        platform::onTextCommitted(edit, [] { CBF_StringConfIpAdress(); });
    QObject::connect(c.ipAddress, qOverload<int>(&QComboBox::activated), c.panel, [](int) { CBF_StringConfIpAdress(); });
    onClick(c.assign, [] { CBF_ButtonAssignConSetToSensor(); });

    // Right-clicking a communication set-up control shows its help text in an info message.
    platform::onRightClick(c.protocol, help(" Select RS232 or TCP/IP Interface. "));
    platform::onRightClick(c.comPort, help(" Select a serial COM-PORT."));
    platform::onRightClick(c.baudrate, help("Select the Baudrate for data transfer. \n\nAttention! Sensor and user surface \nmust work with the same Baudrate. "));
    platform::onRightClick(c.ipAddress, help(" Select a Server by name or IP address."));
    if (QLineEdit *edit = c.ipAddress->lineEdit())
        platform::onRightClick(edit, help(" Select a Server by name or IP address."));
    platform::onRightClick(c.portNumber, help(" Select a port number."));
    platform::onRightClick(c.tryToConnect, help(" Try to connect sensor."));
    platform::onRightClick(c.assign, help(" Accept settings and close panel."));
}

} // namespace tavex
