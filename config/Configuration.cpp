/*
 * Builds the numbered section and key names of a configuration on first use and hands out
 * references to them. Defines field-by-field equality for the configuration records, comparing
 * doubles by bit pattern so that a round trip can be checked exactly. Makes the shared default
 * configuration, converts "Port Number" text to a number, and checks texts for forbidden file-name
 * signs.
 */
#include "config/Configuration.h"

#include <QStringList>

#include <cmath>
#include <cstring>

namespace tavex {

namespace keys {

namespace {

// The texts "<pattern with %1>" for the numbers 1 to count.
QStringList numbered(const QString &pattern, int count)
{
    QStringList texts;
    for (int n = 1; n <= count; ++n)
        texts.append(pattern.arg(n));
    return texts;
}

// Every numbered name is made once, in order, so that the name for number n sits at index n-1.
struct NumberedNames {
    QStringList sensorSections = numbered(QStringLiteral("Sensor %1"), SensorCount);
    QStringList enableParameters = numbered(QStringLiteral("Enable Parameter %1"), ProductParameterCount);
    QStringList parameters = numbered(QStringLiteral("Parameter %1"), ProductParameterCount);
    QStringList enableProductParameters = numbered(QStringLiteral("Enable Product Parameter %1"), ProductParameterCount);
    QStringList saveDataColumns = numbered(QStringLiteral("Save DATA%1 to file"), DataColumnCount);
};

const NumberedNames &names()
{
    // A function-local static is initialised once, and thread-safely. References returned from it
    // stay valid until program exit.
    static const NumberedNames made;
    return made;
}

} // namespace

// n must run from 1 to the list's count; QList::at does no bounds check in release builds.
const QString &sensorSection(int sensor) { return names().sensorSections.at(sensor - 1); }
const QString &enableParameter(int n) { return names().enableParameters.at(n - 1); }
const QString &parameter(int n) { return names().parameters.at(n - 1); }
const QString &enableProductParameter(int n) { return names().enableProductParameters.at(n - 1); }
const QString &saveDataColumn(int n) { return names().saveDataColumns.at(n - 1); }

} // namespace keys

namespace {
// Doubles compare by bit pattern so that a round trip can be checked
// exactly (NaN equals itself, -0.0 differs from 0.0).
bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
} // namespace

bool CommSettings::operator==(const CommSettings &o) const
{
    return communicationProtocol == o.communicationProtocol && communicationPort == o.communicationPort
        && baudrate == o.baudrate && ipAddress == o.ipAddress && portNumber == o.portNumber;
}

// Setvalue and tolerance compare by bits, so a sensor with -0.0 differs from one with 0.0.
bool SensorConfig::operator==(const SensorConfig &o) const
{
    return sensorname == o.sensorname && sensorEnable == o.sensorEnable
        && enableFixedSetvalue == o.enableFixedSetvalue && enableFixedTolerance == o.enableFixedTolerance
        && enableReset == o.enableReset && sameDouble(sensorSetvalue, o.sensorSetvalue)
        && sameDouble(sensorTolerance, o.sensorTolerance) && comm == o.comm;
}

bool ProductParameter::operator==(const ProductParameter &o) const
{
    return enableParameter == o.enableParameter && parameter == o.parameter;
}

bool OutputFileConfig::operator==(const OutputFileConfig &o) const
{
    return saveDataToFile == o.saveDataToFile && outputDirectory == o.outputDirectory
        && fileExtension == o.fileExtension && filenameManually == o.filenameManually
        && filenameAutomatically == o.filenameAutomatically
        && enableProductParameter == o.enableProductParameter && saveData == o.saveData;
}

bool RecordModeConfig::operator==(const RecordModeConfig &o) const
{
    return selectDataRecordingMode == o.selectDataRecordingMode
        && selectRecordTimeInterval == o.selectRecordTimeInterval
        && selectValuesToBeRecorded == o.selectValuesToBeRecorded;
}

bool Configuration::operator==(const Configuration &o) const
{
    return sensors == o.sensors && productParameters == o.productParameters && outputFile == o.outputFile
        && recordMode == o.recordMode;
}

SensorConfig defaultSensorConfig(int sensor)
{
    // Only the name differs from the member defaults; for sensor 4 it is "Sensor 4".
    SensorConfig s;
    s.sensorname = keys::sensorSection(sensor);
    return s;
}

Configuration Configuration::defaults()
{
    // Made once; copies share its texts.
    static const Configuration d = [] {
        Configuration c;
        for (int i = 0; i < SensorCount; ++i)
            c.sensors[i] = defaultSensorConfig(i + 1);
        return c;
    }();
    return d;
}

// Reads leading ASCII digits and stops at the first other character. So "8080x" gives 8080, while
// "", " 80" and "+80" give 0.
qint64 portNumberValue(const QString &text)
{
    qint64 value = 0;
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            break;
        value = value * 10 + (ch.unicode() - '0');
        // For "1234567890", the value 123456789 exceeds the limit on the ninth digit and 99999999
        // is returned.
        if (value > 99999999) // far beyond any port; stop before overflow
            return 99999999;
    }
    return value;
}

bool containsForbiddenSign(const QString &text)
{
    static const QString forbidden = QStringLiteral("/\\:.*?\"<>|");
    // Any one sign is enough: "a.b" is rejected because of the dot.
    for (const QChar ch : text)
        if (forbidden.contains(ch))
            return true;
    return false;
}

} // namespace tavex
