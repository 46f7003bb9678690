// Whole configurations to and from .cfg files, item by item through an
// INI document.

#include "config/ConfigFile.h"

#include "config/IniDocument.h"
#include "config/IniReader.h"
#include "config/IniWriter.h"

namespace tavex {

namespace {

// Cuts a text read from a file to the field's capacity, without splitting
// a surrogate pair.
QString cutToCapacity(QString text, int capacity)
{
    // Only a text longer than the capacity is cut, counted in UTF-16 code units. If the last unit
    // kept would be the first half of a surrogate pair, it goes too. For example, capacity 5 with
    // a pair at units 4 and 5 keeps 4 units, not 5. A capacity of 0 skips the pair test and leaves
    // an empty text.
    if (text.size() > capacity) {
        qsizetype n = capacity;
        if (n > 0 && text.at(n - 1).isHighSurrogate())
            --n;
        text.truncate(n);
    }
    return text;
}

void readText(const IniDocument &ini, int section, const QString &key, int capacity, QString *field)
{
    // The field's current value is the fallback: only an IniRead::Found result replaces it, and
    // only the text read from the file is cut to the capacity.
    QString text = *field; // a text read unchanged costs no copy
    if (ini.getString(section, key, &text) == IniRead::Found)
        *field = cutToCapacity(text, capacity);
}

void readInt(const IniDocument &ini, int section, const QString &key, qint32 *field)
{
    ini.getInt(section, key, field); // left alone unless found and valid
}

void readUInt16(const IniDocument &ini, int section, const QString &key, quint16 *field)
{
    // The item is read as a 32-bit integer and only its low 16 bits are kept. For example, -1
    // becomes 65535 and 70000 becomes 4464 (70000 - 65536). A key that is not found leaves the
    // field as it was.
    qint32 value = 0;
    if (ini.getInt(section, key, &value) == IniRead::Found)
        *field = quint16(quint32(value) & 0xFFFFu);
}

void readDouble(const IniDocument &ini, int section, const QString &key, double *field)
{
    ini.getDouble(section, key, field);
}

// name is the section's name, the sensor's name when the file gives none.
SensorConfig readSensor(const IniDocument &ini, int section, const QString &name)
{
    // A sensor starts from SensorConfig's own member defaults, not from the caller's
    // configuration. Only the name is carried in, and it is cut to the name capacity before the
    // file's Sensorname, if present, replaces it.
    SensorConfig s;
    s.sensorname = cutToCapacity(name, SensornameCapacity);
    readText(ini, section, keys::Sensorname, SensornameCapacity, &s.sensorname);
    readInt(ini, section, keys::SensorEnable, &s.sensorEnable);
    readInt(ini, section, keys::EnableFixedSetvalue, &s.enableFixedSetvalue);
    readInt(ini, section, keys::EnableFixedTolerance, &s.enableFixedTolerance);
    readInt(ini, section, keys::EnableReset, &s.enableReset);
    readDouble(ini, section, keys::SensorSetvalue, &s.sensorSetvalue);
    readDouble(ini, section, keys::SensorTolerance, &s.sensorTolerance);
    readUInt16(ini, section, keys::CommunicationProtocol, &s.comm.communicationProtocol);
    readUInt16(ini, section, keys::CommunicationPort, &s.comm.communicationPort);
    readUInt16(ini, section, keys::Baudrate, &s.comm.baudrate);
    readText(ini, section, keys::IpAddress, IpAddressCapacity, &s.comm.ipAddress);
    readText(ini, section, keys::PortNumber, PortNumberCapacity, &s.comm.portNumber);
    return s;
}

void writeSensor(IniDocument &ini, int section, const SensorConfig &s)
{
    // Every field is written under the same key that readSensor reads, so a written sensor reads
    // back into the same fields, apart from the capacity cut and the 16-bit masking on reading.
    ini.putString(section, keys::Sensorname, s.sensorname);
    ini.putInt(section, keys::SensorEnable, s.sensorEnable);
    ini.putInt(section, keys::EnableFixedSetvalue, s.enableFixedSetvalue);
    ini.putInt(section, keys::EnableFixedTolerance, s.enableFixedTolerance);
    ini.putInt(section, keys::EnableReset, s.enableReset);
    ini.putDouble(section, keys::SensorSetvalue, s.sensorSetvalue);
    ini.putDouble(section, keys::SensorTolerance, s.sensorTolerance);
    ini.putUInt16(section, keys::CommunicationProtocol, s.comm.communicationProtocol);
    ini.putUInt16(section, keys::CommunicationPort, s.comm.communicationPort);
    ini.putUInt16(section, keys::Baudrate, s.comm.baudrate);
    ini.putString(section, keys::IpAddress, s.comm.ipAddress);
    ini.putString(section, keys::PortNumber, s.comm.portNumber);
}

} // namespace

SensorConfig ReadSensorSection(const IniDocument &ini, const QString &section)
{
    // The section's name doubles as the sensor name used when the section gives no Sensorname
    // item.
    return readSensor(ini, ini.sectionIndex(section), section);
}

void WriteSensorSection(IniDocument &ini, const QString &section, const SensorConfig &s)
{
    writeSensor(ini, ini.addSection(section), s);
}

Configuration ConfigurationFromIni(const IniDocument &ini)
{
    // Starting from the defaults means that a product parameter, output-file or record-mode item
    // missing from the file keeps its default value.
    Configuration c = Configuration::defaults();
    for (int i = 0; i < SensorCount; ++i) {
        // The default sensor name is the section name.
        const QString name = c.sensors[size_t(i)].sensorname;
        // Each sensor is rebuilt by readSensor, so of its defaults only the name survives; its
        // other fields fall back to SensorConfig's member initialisers when the file lacks them.
        // Sensor sections are numbered from 1, the array from 0.
        c.sensors[size_t(i)] = readSensor(ini, ini.sectionIndex(keys::sensorSection(i + 1)), name);
    }

    const int pp = ini.sectionIndex(keys::ProductParametersSection);
    // The numbered keys run from 1 to ProductParameterCount while the array index runs from 0,
    // hence n + 1.
    for (int n = 0; n < ProductParameterCount; ++n) {
        ProductParameter &p = c.productParameters[size_t(n)];
        readInt(ini, pp, keys::enableParameter(n + 1), &p.enableParameter);
        readText(ini, pp, keys::parameter(n + 1), ParameterCapacity, &p.parameter);
    }

    const int of = ini.sectionIndex(keys::OutputFileSection);
    OutputFileConfig &o = c.outputFile;
    readInt(ini, of, keys::SaveDataToFile, &o.saveDataToFile);
    readText(ini, of, keys::OutputDirectory, OutputDirectoryCapacity, &o.outputDirectory);
    readText(ini, of, keys::FileExtension, FileExtensionCapacity, &o.fileExtension);
    readInt(ini, of, keys::FilenameManually, &o.filenameManually);
    readInt(ini, of, keys::FilenameAutomatically, &o.filenameAutomatically);
    for (int n = 0; n < ProductParameterCount; ++n)
        readInt(ini, of, keys::enableProductParameter(n + 1), &o.enableProductParameter[size_t(n)]);
    // Data-column flags follow the same numbering, one key per column up to DataColumnCount.
    for (int n = 0; n < DataColumnCount; ++n)
        readInt(ini, of, keys::saveDataColumn(n + 1), &o.saveData[size_t(n)]);

    const int rm = ini.sectionIndex(keys::RecordModeSection);
    RecordModeConfig &r = c.recordMode;
    // The record-mode selections pass through the 16-bit masking of readUInt16.
    readUInt16(ini, rm, keys::SelectDataRecordingMode, &r.selectDataRecordingMode);
    readUInt16(ini, rm, keys::SelectRecordTimeInterval, &r.selectRecordTimeInterval);
    readUInt16(ini, rm, keys::SelectValuesToBeRecorded, &r.selectValuesToBeRecorded);
    return c;
}

void ConfigurationToIni(IniDocument &ini, const Configuration &c)
{
    // Sections are added in the same order that ConfigurationFromIni reads them: sensors, product
    // parameters, output file, record mode.
    for (int i = 0; i < SensorCount; ++i)
        writeSensor(ini, ini.addSection(keys::sensorSection(i + 1)), c.sensors[size_t(i)]);

    const int pp = ini.addSection(keys::ProductParametersSection);
    for (int n = 0; n < ProductParameterCount; ++n) {
        const ProductParameter &p = c.productParameters[size_t(n)];
        ini.putInt(pp, keys::enableParameter(n + 1), p.enableParameter);
        ini.putString(pp, keys::parameter(n + 1), p.parameter);
    }

    const int of = ini.addSection(keys::OutputFileSection);
    const OutputFileConfig &o = c.outputFile;
    ini.putInt(of, keys::SaveDataToFile, o.saveDataToFile);
    ini.putString(of, keys::OutputDirectory, o.outputDirectory);
    ini.putString(of, keys::FileExtension, o.fileExtension);
    ini.putInt(of, keys::FilenameManually, o.filenameManually);
    ini.putInt(of, keys::FilenameAutomatically, o.filenameAutomatically);
    for (int n = 0; n < ProductParameterCount; ++n)
        ini.putInt(of, keys::enableProductParameter(n + 1), o.enableProductParameter[size_t(n)]);
    for (int n = 0; n < DataColumnCount; ++n)
        ini.putInt(of, keys::saveDataColumn(n + 1), o.saveData[size_t(n)]);

    const int rm = ini.addSection(keys::RecordModeSection);
    const RecordModeConfig &r = c.recordMode;
    ini.putUInt16(rm, keys::SelectDataRecordingMode, r.selectDataRecordingMode);
    ini.putUInt16(rm, keys::SelectRecordTimeInterval, r.selectRecordTimeInterval);
    ini.putUInt16(rm, keys::SelectValuesToBeRecorded, r.selectValuesToBeRecorded);
}

Configuration ParseConfiguration(const QByteArray &bytes)
{
    return ConfigurationFromIni(parseIni(bytes));
}

QByteArray FormatConfiguration(const Configuration &config)
{
    IniDocument ini;
    ConfigurationToIni(ini, config);
    return formatIni(ini);
}

Configuration ReadConfigurationFile(const QString &path, QString *error)
{
    // The error text is cleared first, so a message the caller left in it never survives a
    // successful read.
    if (error)
        error->clear();
    IniDocument ini;
    // A file that cannot be read yields the whole default configuration, never a partly read one;
    // the reason is left in error by readIniFile.
    if (!readIniFile(path, &ini, error))
        return Configuration::defaults();
    return ConfigurationFromIni(ini);
}

bool WriteConfigurationFile(const QString &path, const Configuration &config, QString *error)
{
    // A fresh document is filled, so the file holds exactly the items ConfigurationToIni writes.
    // The result is writeIniFile's, with its message in error.
    IniDocument ini;
    ConfigurationToIni(ini, config);
    return writeIniFile(path, ini, error);
}

} // namespace tavex
