#include "config/ConfigFile.h"

#include "config/IniFile.h"

namespace tavex {

namespace {

// The names of a whole file are fixed ASCII texts. Each section is looked
// up (or added) once, and its items are read and written by section number
// with Latin-1 keys, so that no name is converted or allocated.
QLatin1StringView key(const char *name) { return QLatin1StringView(name); }

// Cuts a text read from a file to the field's capacity, without splitting
// a surrogate pair.
QString cutToCapacity(QString text, int capacity)
{
    if (text.size() > capacity) {
        qsizetype n = capacity;
        if (n > 0 && text.at(n - 1).isHighSurrogate())
            --n;
        text.truncate(n);
    }
    return text;
}

void readText(const IniFile &ini, int section, QLatin1StringView key, int capacity, QString *field)
{
    QString text = *field; // a text read unchanged costs no copy
    if (ini.getString(section, key, &text) == IniRead::Found)
        *field = cutToCapacity(text, capacity);
}

void readInt(const IniFile &ini, int section, QLatin1StringView key, qint32 *field)
{
    ini.getInt(section, key, field); // left alone unless found and valid
}

void readUInt16(const IniFile &ini, int section, QLatin1StringView key, quint16 *field)
{
    qint32 value = 0;
    if (ini.getInt(section, key, &value) == IniRead::Found)
        *field = quint16(quint32(value) & 0xFFFFu);
}

void readDouble(const IniFile &ini, int section, QLatin1StringView key, double *field)
{
    ini.getDouble(section, key, field);
}

// name is the section's name, the sensor's name when the file gives none.
SensorConfig readSensor(const IniFile &ini, int section, const QString &name)
{
    SensorConfig s;
    s.sensorname = cutToCapacity(name, SensornameCapacity);
    readText(ini, section, key(keys::Sensorname), SensornameCapacity, &s.sensorname);
    readInt(ini, section, key(keys::SensorEnable), &s.sensorEnable);
    readInt(ini, section, key(keys::EnableFixedSetvalue), &s.enableFixedSetvalue);
    readInt(ini, section, key(keys::EnableFixedTolerance), &s.enableFixedTolerance);
    readInt(ini, section, key(keys::EnableReset), &s.enableReset);
    readDouble(ini, section, key(keys::SensorSetvalue), &s.sensorSetvalue);
    readDouble(ini, section, key(keys::SensorTolerance), &s.sensorTolerance);
    readUInt16(ini, section, key(keys::CommunicationProtocol), &s.comm.communicationProtocol);
    readUInt16(ini, section, key(keys::CommunicationPort), &s.comm.communicationPort);
    readUInt16(ini, section, key(keys::Baudrate), &s.comm.baudrate);
    readText(ini, section, key(keys::IpAddress), IpAddressCapacity, &s.comm.ipAddress);
    readText(ini, section, key(keys::PortNumber), PortNumberCapacity, &s.comm.portNumber);
    return s;
}

void writeSensor(IniFile &ini, int section, const SensorConfig &s)
{
    ini.putString(section, key(keys::Sensorname), s.sensorname);
    ini.putInt(section, key(keys::SensorEnable), s.sensorEnable);
    ini.putInt(section, key(keys::EnableFixedSetvalue), s.enableFixedSetvalue);
    ini.putInt(section, key(keys::EnableFixedTolerance), s.enableFixedTolerance);
    ini.putInt(section, key(keys::EnableReset), s.enableReset);
    ini.putDouble(section, key(keys::SensorSetvalue), s.sensorSetvalue);
    ini.putDouble(section, key(keys::SensorTolerance), s.sensorTolerance);
    ini.putUInt16(section, key(keys::CommunicationProtocol), s.comm.communicationProtocol);
    ini.putUInt16(section, key(keys::CommunicationPort), s.comm.communicationPort);
    ini.putUInt16(section, key(keys::Baudrate), s.comm.baudrate);
    ini.putString(section, key(keys::IpAddress), s.comm.ipAddress);
    ini.putString(section, key(keys::PortNumber), s.comm.portNumber);
}

} // namespace

SensorConfig ReadSensorSection(const IniFile &ini, const QString &section)
{
    return readSensor(ini, ini.sectionIndex(section), section);
}

void WriteSensorSection(IniFile &ini, const QString &section, const SensorConfig &s)
{
    writeSensor(ini, ini.addSection(section), s);
}

Configuration ConfigurationFromIni(const IniFile &ini)
{
    Configuration c = Configuration::defaults();
    for (int i = 0; i < SensorCount; ++i) {
        // The default sensor name is the section name.
        const QString name = c.sensors[size_t(i)].sensorname;
        c.sensors[size_t(i)] = readSensor(ini, ini.sectionIndex(keys::sensorSectionName(i + 1)), name);
    }

    const int pp = ini.sectionIndex(key(keys::ProductParametersSection));
    for (int n = 1; n <= ProductParameterCount; ++n) {
        ProductParameter &p = c.productParameters[size_t(n - 1)];
        readInt(ini, pp, keys::enableParameterName(n), &p.enableParameter);
        readText(ini, pp, keys::parameterName(n), ParameterCapacity, &p.parameter);
    }

    const int of = ini.sectionIndex(key(keys::OutputFileSection));
    OutputFileConfig &o = c.outputFile;
    readInt(ini, of, key(keys::SaveDataToFile), &o.saveDataToFile);
    readText(ini, of, key(keys::OutputDirectory), OutputDirectoryCapacity, &o.outputDirectory);
    readText(ini, of, key(keys::FileExtension), FileExtensionCapacity, &o.fileExtension);
    readInt(ini, of, key(keys::FilenameManually), &o.filenameManually);
    readInt(ini, of, key(keys::FilenameAutomatically), &o.filenameAutomatically);
    for (int n = 1; n <= ProductParameterCount; ++n)
        readInt(ini, of, keys::enableProductParameterName(n), &o.enableProductParameter[size_t(n - 1)]);
    for (int n = 1; n <= DataColumnCount; ++n)
        readInt(ini, of, keys::saveDataColumnName(n), &o.saveData[size_t(n - 1)]);

    const int rm = ini.sectionIndex(key(keys::RecordModeSection));
    RecordModeConfig &r = c.recordMode;
    readUInt16(ini, rm, key(keys::SelectDataRecordingMode), &r.selectDataRecordingMode);
    readUInt16(ini, rm, key(keys::SelectRecordTimeInterval), &r.selectRecordTimeInterval);
    readUInt16(ini, rm, key(keys::SelectValuesToBeRecorded), &r.selectValuesToBeRecorded);
    return c;
}

void ConfigurationToIni(IniFile &ini, const Configuration &c)
{
    for (int i = 0; i < SensorCount; ++i)
        writeSensor(ini, ini.addSection(keys::sensorSectionName(i + 1)), c.sensors[size_t(i)]);

    const int pp = ini.addSection(key(keys::ProductParametersSection));
    for (int n = 1; n <= ProductParameterCount; ++n) {
        const ProductParameter &p = c.productParameters[size_t(n - 1)];
        ini.putInt(pp, keys::enableParameterName(n), p.enableParameter);
        ini.putString(pp, keys::parameterName(n), p.parameter);
    }

    const int of = ini.addSection(key(keys::OutputFileSection));
    const OutputFileConfig &o = c.outputFile;
    ini.putInt(of, key(keys::SaveDataToFile), o.saveDataToFile);
    ini.putString(of, key(keys::OutputDirectory), o.outputDirectory);
    ini.putString(of, key(keys::FileExtension), o.fileExtension);
    ini.putInt(of, key(keys::FilenameManually), o.filenameManually);
    ini.putInt(of, key(keys::FilenameAutomatically), o.filenameAutomatically);
    for (int n = 1; n <= ProductParameterCount; ++n)
        ini.putInt(of, keys::enableProductParameterName(n), o.enableProductParameter[size_t(n - 1)]);
    for (int n = 1; n <= DataColumnCount; ++n)
        ini.putInt(of, keys::saveDataColumnName(n), o.saveData[size_t(n - 1)]);

    const int rm = ini.addSection(key(keys::RecordModeSection));
    const RecordModeConfig &r = c.recordMode;
    ini.putUInt16(rm, key(keys::SelectDataRecordingMode), r.selectDataRecordingMode);
    ini.putUInt16(rm, key(keys::SelectRecordTimeInterval), r.selectRecordTimeInterval);
    ini.putUInt16(rm, key(keys::SelectValuesToBeRecorded), r.selectValuesToBeRecorded);
}

Configuration ParseConfiguration(const QByteArray &bytes)
{
    return ConfigurationFromIni(IniFile::fromBytes(bytes));
}

QByteArray FormatConfiguration(const Configuration &config)
{
    IniFile ini;
    ConfigurationToIni(ini, config);
    return ini.toBytes();
}

Configuration ReadConfigurationFile(const QString &path, QString *error)
{
    if (error)
        error->clear();
    IniFile ini;
    if (!ini.readFile(path, error))
        return Configuration::defaults();
    return ConfigurationFromIni(ini);
}

bool WriteConfigurationFile(const QString &path, const Configuration &config, QString *error)
{
    IniFile ini;
    ConfigurationToIni(ini, config);
    return ini.writeFile(path, error);
}

} // namespace tavex
