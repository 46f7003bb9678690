#include "config/ConfigPanels.h"

#include "app/Panels.h"
#include "comm/ConnectionSetup.h"
#include "config/FileMenu.h"
#include "monitor/RunControl.h"
#include "platform/PanelLoader.h"
#include "platform/Popups.h"

#include <QComboBox>

namespace tavex {

namespace {

using platform::setControlVisible;

const QString Attention = QStringLiteral("ATTENTION!");
const QString Info = QStringLiteral("INFO!");

SensorConfigColumn *column(int sensor) { return Panels.sensorConfig.column[sensor - 1]; }
SensorChartBlock *block(int sensor) { return Panels.charts.block[sensor - 1]; }
SensorSummaryBlock *summary(int sensor) { return Panels.main.summary[sensor - 1]; }

// The values a sensor's rules depend on, as the panel holds them now.
qint32 enableFlag(int sensor) { return column(sensor)->enable->value(); }

} // namespace

Configuration PanelConfiguration()
{
    Configuration c;
    for (int k = 1; k <= SensorCount; ++k) {
        const SensorConfigColumn *col = column(k);
        SensorConfig &s = c.sensors[k - 1];
        s.sensorname = col->name->text();
        s.sensorEnable = col->enable->value();
        s.enableFixedSetvalue = col->fixedSetvalue->value();
        s.enableFixedTolerance = col->fixedTolerance->value();
        s.enableReset = col->enableReset->value();
        s.sensorSetvalue = col->setvalue->value();
        s.sensorTolerance = col->tolerance->value();
        s.comm.communicationProtocol = col->protocol->code();
        s.comm.communicationPort = col->port->word();
        s.comm.baudrate = col->baudrate->code();
        s.comm.ipAddress = col->ipAddress->text();
        s.comm.portNumber = col->portNumber->text();
    }
    for (int n = 1; n <= ProductParameterCount; ++n) {
        c.productParameters[n - 1].enableParameter = Panels.productParameters.enable[n - 1]->value();
        c.productParameters[n - 1].parameter = Panels.productParameters.text[n - 1]->text();
    }
    const OutputFileControls &o = Panels.outputFile;
    c.outputFile.saveDataToFile = o.saveDataToFile->value();
    c.outputFile.outputDirectory = o.outputDirectory->text();
    c.outputFile.fileExtension = o.fileExtension->text();
    c.outputFile.filenameManually = o.filenameManually->value();
    c.outputFile.filenameAutomatically = o.filenameAutomatically->value();
    for (int n = 1; n <= ProductParameterCount; ++n)
        c.outputFile.enableProductParameter[n - 1] = o.enableProductParameter[n - 1]->value();
    for (int n = 1; n <= DataColumnCount; ++n)
        c.outputFile.saveData[n - 1] = o.saveData[n - 1]->value();
    const RecordModeControls &r = Panels.recordMode;
    c.recordMode.selectDataRecordingMode = r.mode->code();
    c.recordMode.selectRecordTimeInterval = r.interval->word();
    c.recordMode.selectValuesToBeRecorded = r.valuesToBeRecorded->word();
    return c;
}

namespace {
void showCommSettings(SensorConfigColumn *col, const CommSettings &comm)
{
    col->protocol->setCode(comm.communicationProtocol);
    col->port->setWord(comm.communicationPort);
    col->baudrate->setCode(comm.baudrate);
    col->ipAddress->setText(comm.ipAddress);
    col->portNumber->setText(comm.portNumber);
}
} // namespace

void ShowConfiguration(const Configuration &c)
{
    for (int k = 1; k <= SensorCount; ++k) {
        SensorConfigColumn *col = column(k);
        const SensorConfig &s = c.sensors[k - 1];
        col->name->setText(s.sensorname);
        col->enable->setValue(s.sensorEnable);
        col->fixedSetvalue->setValue(s.enableFixedSetvalue);
        col->fixedTolerance->setValue(s.enableFixedTolerance);
        col->enableReset->setValue(s.enableReset);
        col->setvalue->setValue(s.sensorSetvalue);
        col->tolerance->setValue(s.sensorTolerance);
        showCommSettings(col, s.comm);
    }
    for (int n = 1; n <= ProductParameterCount; ++n) {
        Panels.productParameters.enable[n - 1]->setValue(c.productParameters[n - 1].enableParameter);
        Panels.productParameters.text[n - 1]->setText(c.productParameters[n - 1].parameter);
    }
    OutputFileControls &o = Panels.outputFile;
    o.saveDataToFile->setValue(c.outputFile.saveDataToFile);
    o.outputDirectory->setText(c.outputFile.outputDirectory);
    o.fileExtension->setText(c.outputFile.fileExtension);
    o.filenameManually->setValue(c.outputFile.filenameManually);
    o.filenameAutomatically->setValue(c.outputFile.filenameAutomatically);
    for (int n = 1; n <= ProductParameterCount; ++n)
        o.enableProductParameter[n - 1]->setValue(c.outputFile.enableProductParameter[n - 1]);
    for (int n = 1; n <= DataColumnCount; ++n)
        o.saveData[n - 1]->setValue(c.outputFile.saveData[n - 1]);
    RecordModeControls &r = Panels.recordMode;
    r.mode->setCode(c.recordMode.selectDataRecordingMode);
    r.interval->setWord(c.recordMode.selectRecordTimeInterval);
    r.valuesToBeRecorded->setWord(c.recordMode.selectValuesToBeRecorded);
}

// ---- rules -----------------------------------------------------------------

void ApplySensorEnable(int sensor)
{
    const bool enabled = enableFlag(sensor) != 0;
    SensorConfigColumn *col = column(sensor);
    for (QWidget *w : {static_cast<QWidget *>(col->name), static_cast<QWidget *>(col->setvalue),
                       static_cast<QWidget *>(col->tolerance), static_cast<QWidget *>(col->fixedSetvalue),
                       static_cast<QWidget *>(col->fixedTolerance), static_cast<QWidget *>(col->enableReset),
                       static_cast<QWidget *>(col->selectComm)})
        w->setVisible(enabled);

    for (QWidget *w : block(sensor)->enabledOnly())
        w->setVisible(enabled);
    if (!enabled) {
        block(sensor)->noResponse->hide();
        summary(sensor)->noResponse->hide();
    }
    setControlVisible(summary(sensor)->value, enabled);
    setControlVisible(summary(sensor)->vector, enabled);

    UpdateLinkDisplays();
    ApplyProtocolVisibility();
}

void UpdateSensorNames()
{
    for (int k = 1; k <= SensorCount; ++k) {
        const QString name = column(k)->name->text();
        block(k)->name->setText(name);
        summary(k)->name->setText(name);
    }
}

void ApplyFixedSetvalue()
{
    for (int k = 1; k <= SensorCount; ++k) {
        const bool fixed = column(k)->fixedSetvalue->value() != 0;
        column(k)->setvalue->setEnabled(fixed);
        block(k)->setValue->setIndicator(fixed);
    }
}

void ApplyFixedTolerance()
{
    for (int k = 1; k <= SensorCount; ++k) {
        const bool fixed = column(k)->fixedTolerance->value() != 0;
        column(k)->tolerance->setEnabled(fixed);
        block(k)->tolerance->setIndicator(fixed);
    }
}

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
    const bool on = o.saveDataToFile->value() == 1;
    QList<QWidget *> controls{o.outputDirectory, o.fileExtension,      o.filenameManually,
                              o.filenameAutomatically, o.selectOutputDirectory, o.dataColumnsCaption,
                              o.productParameterCaption};
    for (QWidget *w : o.enableProductParameter)
        controls << w;
    for (QWidget *w : o.saveData)
        controls << w;
    for (QWidget *w : controls)
        setControlVisible(w, on);
}

namespace {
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
    o.filenameManually->setValue(automatic == 0 ? 1 : 0);
    showProductParameterOptions(automatic != 0 && o.saveDataToFile->value() != 0);
}

void ApplyFilenameManual()
{
    OutputFileControls &o = Panels.outputFile;
    const qint32 manual = o.filenameManually->value();
    o.filenameAutomatically->setValue(manual == 0 ? 1 : 0);
    showProductParameterOptions(manual == 0 && o.saveDataToFile->value() != 0);
}

void ApplyRecordMode()
{
    RecordModeControls &r = Panels.recordMode;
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

CommSettings WorkingCommSettings()
{
    const CommSetupControls &c = Panels.commSetup;
    CommSettings s;
    s.communicationProtocol = c.protocol->code();
    s.communicationPort = c.comPort->word();
    s.baudrate = c.baudrate->code();
    s.ipAddress = c.ipAddress->currentText();
    s.portNumber = c.portNumber->text();
    return s;
}

void ApplyConfProtocol()
{
    CommSetupControls &c = Panels.commSetup;
    const quint16 protocol = c.protocol->code();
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
    const CommSettings settings = WorkingCommSettings();
    const QString label = Panels.commSetup.sensorLabel->text();
    for (int k = 1; k <= SensorCount; ++k) {
        if (label == QStringLiteral("SENSOR %1").arg(k)) {
            showCommSettings(column(k), settings);
            return;
        }
    }
}

void RefreshConfigDependents()
{
    for (int k = 1; k <= SensorCount; ++k)
        ApplySensorEnable(k);
    UpdateSensorNames();
    ApplyFixedSetvalue();
    ApplyFixedTolerance();
    ApplyResetEnable();
    CopySetvaluesToDisplays();
    CopyTolerancesToDisplays();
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

namespace {
int closeWithReminder(QWidget *panel)
{
    platform::popups().message(Info, QLatin1String(SaveReminder));
    platform::removePopup(panel);
    return 0;
}
} // namespace

int CBF_SENSCONFP() { return closeWithReminder(Panels.sensorConfig.panel); }

int CBF_PRODPARAP()
{
    // TCP/IP conversations a finished run left open end here, before the
    // product is changed.
    CloseTcpLinks();
    return closeWithReminder(Panels.productParameters.panel);
}

int CBF_OUTPUTP() { return closeWithReminder(Panels.outputFile.panel); }

int CBF_RECCONFP() { return closeWithReminder(Panels.recordMode.panel); }

int CBF_COMCONFP()
{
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
    if (containsForbiddenSign(Panels.productParameters.text[parameter - 1]->text()))
        platform::popups().message(Attention, QLatin1String(ForbiddenSignsWarning));
    return 0;
}

int CBF_CbEnaSaveData()
{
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
    AssignCommSettingsToSensor();
    UpdateLinkDisplays();
    ApplyProtocolVisibility();
    platform::removePopup(Panels.commSetup.panel);
    return 0;
}

// ---- wiring -------------------------------------------------------------------

void ConnectConfigPanels()
{
    const auto help = [](const char *text) {
        return [text] { platform::popups().message(QStringLiteral("INFO!"), QLatin1String(text)); };
    };
    const auto onClick = [](QAbstractButton *button, std::function<void()> fn) {
        QObject::connect(button, &QAbstractButton::clicked, button, [fn] { fn(); });
    };

    platform::setCloseHandler(Panels.sensorConfig.panel, [] { CBF_SENSCONFP(); return false; });
    platform::setCloseHandler(Panels.productParameters.panel, [] { CBF_PRODPARAP(); return false; });
    platform::setCloseHandler(Panels.outputFile.panel, [] { CBF_OUTPUTP(); return false; });
    platform::setCloseHandler(Panels.recordMode.panel, [] { CBF_RECCONFP(); return false; });
    platform::setCloseHandler(Panels.commSetup.panel, [] { CBF_COMCONFP(); return false; });

    const MainWindowControls &m = Panels.main;
    for (QAction *item : {m.confSensors, m.confProductParameters, m.confOutputFiles, m.confRecordMode})
        QObject::connect(item, &QAction::triggered, item, [item] { CBF_MenuBarConfigure(item); });

    for (int k = 1; k <= SensorCount; ++k) {
        SensorConfigColumn *col = column(k);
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
    for (QWidget *field : {static_cast<QWidget *>(r.interval), static_cast<QWidget *>(r.valuesToBeRecorded)})
        platform::setCaption(field, r.panel->findChild<QWidget *>(field->objectName() + QStringLiteral("Label")));
    QObject::connect(r.mode, &platform::CodeSelector::committed, r.panel, [] { CBF_EditSelectDataRec(); });

    CommSetupControls &c = Panels.commSetup;
    for (QWidget *field : {static_cast<QWidget *>(c.comPort), static_cast<QWidget *>(c.baudrate),
                           static_cast<QWidget *>(c.ipAddress), static_cast<QWidget *>(c.portNumber)})
        platform::setCaption(field, c.panel->findChild<QWidget *>(field->objectName() + QStringLiteral("Label")));
    QObject::connect(c.protocol, &platform::CodeSelector::committed, c.panel, [] { CBF_EditConfComProtocol(); });
    if (QLineEdit *edit = c.ipAddress->lineEdit())
        platform::onTextCommitted(edit, [] { CBF_StringConfIpAdress(); });
    QObject::connect(c.ipAddress, qOverload<int>(&QComboBox::activated), c.panel, [](int) { CBF_StringConfIpAdress(); });
    onClick(c.tryToConnect, [] { CBF_ButtonConfTryToConnect(); });
    onClick(c.assign, [] { CBF_ButtonAssignConSetToSensor(); });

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
