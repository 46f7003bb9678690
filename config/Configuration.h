// The station's configuration: how each of the eight sensors is reached and
// judged, the ten product parameters, the output files and the record mode.
//
// Every field is named after the key under which it is stored in a .cfg
// file. The live configuration is what the configuration panels show
// (see config/ConfigPanels.h); this record is the value type that carries a
// whole configuration between the panels and a file.
#pragma once

#include "panels/StationSize.h"

#include <QString>
#include <QtGlobal>

#include <array>

namespace tavex {

// Text capacities, in characters. Longer texts read from a file are cut.
constexpr int SensornameCapacity = 99;
constexpr int IpAddressCapacity = 255;
constexpr int PortNumberCapacity = 31;
constexpr int ParameterCapacity = 199;
constexpr int OutputDirectoryCapacity = 255;
constexpr int FileExtensionCapacity = 3;

// Configuration file keys and section names. The configuration reader and
// writer use every one of them at each load and save: they are made once
// and cost no allocation when used.
namespace keys {
inline const QString Sensorname = QStringLiteral("Sensorname");
inline const QString SensorEnable = QStringLiteral("Sensor Enable");
inline const QString EnableFixedSetvalue = QStringLiteral("Enable Fixed Setvalue");
inline const QString EnableFixedTolerance = QStringLiteral("Enable Fixed Tolerance");
inline const QString EnableReset = QStringLiteral("Enable Reset");
inline const QString SensorSetvalue = QStringLiteral("Sensor Setvalue");
inline const QString SensorTolerance = QStringLiteral("Sensor Tolerance");
inline const QString CommunicationProtocol = QStringLiteral("Communication Protocol");
inline const QString CommunicationPort = QStringLiteral("Communication Port");
inline const QString Baudrate = QStringLiteral("Baudrate");
inline const QString IpAddress = QStringLiteral("IP Address");
inline const QString PortNumber = QStringLiteral("Port Number");

inline const QString SaveDataToFile = QStringLiteral("Save data to file");
inline const QString OutputDirectory = QStringLiteral("Output Directory");
inline const QString FileExtension = QStringLiteral("File Extension");
inline const QString FilenameManually = QStringLiteral("Filename Manually");
inline const QString FilenameAutomatically = QStringLiteral("Filename Automatically");

inline const QString SelectDataRecordingMode = QStringLiteral("Select data recording mode");
inline const QString SelectRecordTimeInterval = QStringLiteral("Select record time interval");
inline const QString SelectValuesToBeRecorded = QStringLiteral("Select values to be recorded");

inline const QString ProductParametersSection = QStringLiteral("Product Parameters");
inline const QString OutputFileSection = QStringLiteral("Output File Configuration");
inline const QString RecordModeSection = QStringLiteral("Record Mode Configuration");

// "Sensor 1" ... "Sensor 8"
const QString &sensorSection(int sensor);
// "Enable Parameter N", "Parameter N", "Enable Product Parameter N", "Save DATAn to file"
const QString &enableParameter(int n);
const QString &parameter(int n);
const QString &enableProductParameter(int n);
const QString &saveDataColumn(int n);
} // namespace keys

// Protocol codes of "Communication Protocol".
constexpr quint16 ProtocolRs232 = 0;
constexpr quint16 ProtocolTcpIp = 1;

// The last five fields of a sensor: how its link is opened. Also what the
// communication set-up panel edits before assigning it to a sensor.
struct CommSettings {
    quint16 communicationProtocol = ProtocolRs232; // "Communication Protocol"
    quint16 communicationPort = 1;                 // "Communication Port"
    quint16 baudrate = 1;                          // "Baudrate" code, 1 = 19200
    QString ipAddress;                             // "IP Address"
    QString portNumber = QStringLiteral("10001");  // "Port Number" (decimal text)

    bool operator==(const CommSettings &o) const;
    bool operator!=(const CommSettings &o) const { return !(*this == o); }
};

struct SensorConfig {
    QString sensorname;              // "Sensorname"
    qint32 sensorEnable = 0;         // "Sensor Enable"
    qint32 enableFixedSetvalue = 0;  // "Enable Fixed Setvalue"
    qint32 enableFixedTolerance = 0; // "Enable Fixed Tolerance"
    qint32 enableReset = 0;          // "Enable Reset"
    double sensorSetvalue = 0.0;     // "Sensor Setvalue"
    double sensorTolerance = 0.0;    // "Sensor Tolerance"
    CommSettings comm;               // the five communication fields

    bool operator==(const SensorConfig &o) const;
    bool operator!=(const SensorConfig &o) const { return !(*this == o); }
};

struct ProductParameter {
    qint32 enableParameter = 0; // "Enable Parameter N"
    QString parameter;          // "Parameter N": value (1-5) or prompt text (6-10)

    bool operator==(const ProductParameter &o) const;
    bool operator!=(const ProductParameter &o) const { return !(*this == o); }
};

struct OutputFileConfig {
    qint32 saveDataToFile = 0;                                   // "Save data to file"
    QString outputDirectory = QStringLiteral("D:");              // "Output Directory"
    QString fileExtension = QStringLiteral("dat");               // "File Extension"
    qint32 filenameManually = 0;                                 // "Filename Manually"
    qint32 filenameAutomatically = 0;                            // "Filename Automatically"
    std::array<qint32, ProductParameterCount> enableProductParameter{}; // "Enable Product Parameter N"
    std::array<qint32, DataColumnCount> saveData{};              // "Save DATAn to file"

    bool operator==(const OutputFileConfig &o) const;
    bool operator!=(const OutputFileConfig &o) const { return !(*this == o); }
};

// Values of "Select data recording mode".
constexpr quint16 RecordModeCounted = 0;
constexpr quint16 RecordModeTimed = 1;
constexpr quint16 RecordModeAutoSend = 2;

struct RecordModeConfig {
    quint16 selectDataRecordingMode = RecordModeCounted; // "Select data recording mode"
    quint16 selectRecordTimeInterval = 1;                // "Select record time interval", seconds
    quint16 selectValuesToBeRecorded = 1000;             // "Select values to be recorded"

    bool operator==(const RecordModeConfig &o) const;
    bool operator!=(const RecordModeConfig &o) const { return !(*this == o); }
};

struct Configuration {
    std::array<SensorConfig, SensorCount> sensors;                  // index 0 = sensor 1
    std::array<ProductParameter, ProductParameterCount> productParameters; // index 0 = parameter 1
    OutputFileConfig outputFile;
    RecordModeConfig recordMode;

    // The configuration every field takes when nothing was loaded: the
    // defaults of the field tables, with sensor N named "Sensor N".
    static Configuration defaults();

    bool operator==(const Configuration &o) const;
    bool operator!=(const Configuration &o) const { return !(*this == o); }
};

// A sensor's default configuration ("Sensor N", disabled, RS-232 on port 1
// at 19200 baud, no address, port number "10001").
SensorConfig defaultSensorConfig(int sensor);

// Converts a "Port Number" text to a TCP port as the links do: the leading
// decimal digits, 0 when there are none. Saturates instead of wrapping, so
// a huge digit run never turns into a small valid port.
qint64 portNumberValue(const QString &text);

// The ten characters that may not appear in texts that become parts of
// file names (sensor names, product parameters): / \ : . * ? " < > |
bool containsForbiddenSign(const QString &text);

} // namespace tavex
