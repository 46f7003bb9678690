/*
 * Copies configuration values between the global Panels controls and plain Configuration and
 * CommSettings values. PanelConfiguration reads each sensor column, each product parameter and the
 * output-file and record-mode controls into a fresh Configuration. ShowConfiguration writes the
 * same fields back in the same order and hands each sensor's link fields to
 * ShowSensorCommSettings. WorkingCommSettings reads the separate communication set-up controls
 * instead of a sensor column. Nothing is kept here: every call reads or writes the panels
 * directly.
 */
#include "config/LiveConfiguration.h"

#include "panels/Panels.h"

namespace tavex {

namespace {

// Sensor numbers are 1-based, as in the loops below, so sensor 1 maps to column[0]; the number is
// not range-checked here.
SensorConfigColumn *column(int sensor) { return Panels.sensorConfig.column[sensor - 1]; }

} // namespace

Configuration PanelConfiguration()
{
    Configuration c;
    // Sensors 1 to SensorCount fill sensors[0] to sensors[SensorCount - 1]; every array in this
    // file uses the same k - 1 or n - 1 shift.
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
        // Protocol and baud rate are carried as the selectors' codes and the port as a word, not
        // as the text the controls display.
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
    // The output-file enables use the same product-parameter numbering as the productParameters
    // controls above.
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

// ShowConfiguration also calls this for each sensor, so one sensor's link fields can be set
// without touching its other controls.
void ShowSensorCommSettings(int sensor, const CommSettings &comm)
{
    SensorConfigColumn *col = column(sensor);
    col->protocol->setCode(comm.communicationProtocol);
    col->port->setWord(comm.communicationPort);
    col->baudrate->setCode(comm.baudrate);
    col->ipAddress->setText(comm.ipAddress);
    col->portNumber->setText(comm.portNumber);
}

// Each field set here mirrors a read in PanelConfiguration, so a configuration shown and then read
// back passes every listed field through the same controls.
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
        ShowSensorCommSettings(k, s.comm);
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

// Reads the communication set-up panel, not any sensor column; ShowSensorCommSettings can then put
// the result into a sensor's column.
CommSettings WorkingCommSettings()
{
    const CommSetupControls &c = Panels.commSetup;
    CommSettings s;
    s.communicationProtocol = c.protocol->code();
    s.communicationPort = c.comPort->word();
    s.baudrate = c.baudrate->code();
    // The address comes from currentText here, while the sensor columns' ipAddress field is read
    // with text.
    s.ipAddress = c.ipAddress->currentText();
    s.portNumber = c.portNumber->text();
    return s;
}

} // namespace tavex
