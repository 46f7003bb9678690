#include "config/ConfigFile.h"

#include "config/IniFile.h"

#include <array>

namespace tavex {

namespace {

using Name = IniFile::Name;

// Every fixed section name and key of a configuration file, made ready
// once for all reads and writes.
struct FileNames {
    FileNames()
    {
        for (int i = 0; i < SensorCount; ++i)
            sensorSections[size_t(i)] = Name(keys::sensorSection(i + 1));
        for (int n = 1; n <= ProductParameterCount; ++n) {
            enableParameter[size_t(n - 1)] = Name(keys::enableParameter(n));
            parameter[size_t(n - 1)] = Name(keys::parameter(n));
            enableProductParameter[size_t(n - 1)] = Name(keys::enableProductParameter(n));
        }
        for (int n = 1; n <= DataColumnCount; ++n)
            saveData[size_t(n - 1)] = Name(keys::saveDataColumn(n));
    }

    std::array<Name, SensorCount> sensorSections;
    const Name sensorname{keys::Sensorname};
    const Name sensorEnable{keys::SensorEnable};
    const Name enableFixedSetvalue{keys::EnableFixedSetvalue};
    const Name enableFixedTolerance{keys::EnableFixedTolerance};
    const Name enableReset{keys::EnableReset};
    const Name sensorSetvalue{keys::SensorSetvalue};
    const Name sensorTolerance{keys::SensorTolerance};
    const Name communicationProtocol{keys::CommunicationProtocol};
    const Name communicationPort{keys::CommunicationPort};
    const Name baudrate{keys::Baudrate};
    const Name ipAddress{keys::IpAddress};
    const Name portNumber{keys::PortNumber};

    const Name productParameters{keys::ProductParametersSection};
    std::array<Name, ProductParameterCount> enableParameter;
    std::array<Name, ProductParameterCount> parameter;

    const Name outputFile{keys::OutputFileSection};
    const Name saveDataToFile{keys::SaveDataToFile};
    const Name outputDirectory{keys::OutputDirectory};
    const Name fileExtension{keys::FileExtension};
    const Name filenameManually{keys::FilenameManually};
    const Name filenameAutomatically{keys::FilenameAutomatically};
    std::array<Name, ProductParameterCount> enableProductParameter;
    std::array<Name, DataColumnCount> saveData;

    const Name recordMode{keys::RecordModeSection};
    const Name selectDataRecordingMode{keys::SelectDataRecordingMode};
    const Name selectRecordTimeInterval{keys::SelectRecordTimeInterval};
    const Name selectValuesToBeRecorded{keys::SelectValuesToBeRecorded};
};

const FileNames &names()
{
    static const FileNames fileNames;
    return fileNames;
}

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

void readText(const IniFile &ini, int section, const Name &key, int capacity, QString *field)
{
    QString text = *field; // a text read unchanged costs no copy
    if (ini.getString(section, key, &text) == IniRead::Found)
        *field = cutToCapacity(text, capacity);
}

void readInt(const IniFile &ini, int section, const Name &key, qint32 *field)
{
    ini.getInt(section, key, field); // left alone unless found and valid
}

void readUInt16(const IniFile &ini, int section, const Name &key, quint16 *field)
{
    qint32 value = 0;
    if (ini.getInt(section, key, &value) == IniRead::Found)
        *field = quint16(quint32(value) & 0xFFFFu);
}

void readDouble(const IniFile &ini, int section, const Name &key, double *field)
{
    ini.getDouble(section, key, field);
}

// name is the section's name, the sensor's name when the file gives none.
SensorConfig readSensor(const IniFile &ini, int section, const QString &name)
{
    const FileNames &k = names();
    SensorConfig s;
    s.sensorname = cutToCapacity(name, SensornameCapacity);
    readText(ini, section, k.sensorname, SensornameCapacity, &s.sensorname);
    readInt(ini, section, k.sensorEnable, &s.sensorEnable);
    readInt(ini, section, k.enableFixedSetvalue, &s.enableFixedSetvalue);
    readInt(ini, section, k.enableFixedTolerance, &s.enableFixedTolerance);
    readInt(ini, section, k.enableReset, &s.enableReset);
    readDouble(ini, section, k.sensorSetvalue, &s.sensorSetvalue);
    readDouble(ini, section, k.sensorTolerance, &s.sensorTolerance);
    readUInt16(ini, section, k.communicationProtocol, &s.comm.communicationProtocol);
    readUInt16(ini, section, k.communicationPort, &s.comm.communicationPort);
    readUInt16(ini, section, k.baudrate, &s.comm.baudrate);
    readText(ini, section, k.ipAddress, IpAddressCapacity, &s.comm.ipAddress);
    readText(ini, section, k.portNumber, PortNumberCapacity, &s.comm.portNumber);
    return s;
}

void writeSensor(IniFile &ini, int section, const SensorConfig &s)
{
    const FileNames &k = names();
    ini.putString(section, k.sensorname, s.sensorname);
    ini.putInt(section, k.sensorEnable, s.sensorEnable);
    ini.putInt(section, k.enableFixedSetvalue, s.enableFixedSetvalue);
    ini.putInt(section, k.enableFixedTolerance, s.enableFixedTolerance);
    ini.putInt(section, k.enableReset, s.enableReset);
    ini.putDouble(section, k.sensorSetvalue, s.sensorSetvalue);
    ini.putDouble(section, k.sensorTolerance, s.sensorTolerance);
    ini.putUInt16(section, k.communicationProtocol, s.comm.communicationProtocol);
    ini.putUInt16(section, k.communicationPort, s.comm.communicationPort);
    ini.putUInt16(section, k.baudrate, s.comm.baudrate);
    ini.putString(section, k.ipAddress, s.comm.ipAddress);
    ini.putString(section, k.portNumber, s.comm.portNumber);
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
    const FileNames &k = names();
    Configuration c = Configuration::defaults();
    for (int i = 0; i < SensorCount; ++i) {
        // The default sensor name is the section name.
        const QString name = c.sensors[size_t(i)].sensorname;
        c.sensors[size_t(i)] = readSensor(ini, ini.sectionIndex(k.sensorSections[size_t(i)]), name);
    }

    const int pp = ini.sectionIndex(k.productParameters);
    for (int n = 0; n < ProductParameterCount; ++n) {
        ProductParameter &p = c.productParameters[size_t(n)];
        readInt(ini, pp, k.enableParameter[size_t(n)], &p.enableParameter);
        readText(ini, pp, k.parameter[size_t(n)], ParameterCapacity, &p.parameter);
    }

    const int of = ini.sectionIndex(k.outputFile);
    OutputFileConfig &o = c.outputFile;
    readInt(ini, of, k.saveDataToFile, &o.saveDataToFile);
    readText(ini, of, k.outputDirectory, OutputDirectoryCapacity, &o.outputDirectory);
    readText(ini, of, k.fileExtension, FileExtensionCapacity, &o.fileExtension);
    readInt(ini, of, k.filenameManually, &o.filenameManually);
    readInt(ini, of, k.filenameAutomatically, &o.filenameAutomatically);
    for (int n = 0; n < ProductParameterCount; ++n)
        readInt(ini, of, k.enableProductParameter[size_t(n)], &o.enableProductParameter[size_t(n)]);
    for (int n = 0; n < DataColumnCount; ++n)
        readInt(ini, of, k.saveData[size_t(n)], &o.saveData[size_t(n)]);

    const int rm = ini.sectionIndex(k.recordMode);
    RecordModeConfig &r = c.recordMode;
    readUInt16(ini, rm, k.selectDataRecordingMode, &r.selectDataRecordingMode);
    readUInt16(ini, rm, k.selectRecordTimeInterval, &r.selectRecordTimeInterval);
    readUInt16(ini, rm, k.selectValuesToBeRecorded, &r.selectValuesToBeRecorded);
    return c;
}

void ConfigurationToIni(IniFile &ini, const Configuration &c)
{
    const FileNames &k = names();
    for (int i = 0; i < SensorCount; ++i)
        writeSensor(ini, ini.addSection(k.sensorSections[size_t(i)]), c.sensors[size_t(i)]);

    const int pp = ini.addSection(k.productParameters);
    for (int n = 0; n < ProductParameterCount; ++n) {
        const ProductParameter &p = c.productParameters[size_t(n)];
        ini.putInt(pp, k.enableParameter[size_t(n)], p.enableParameter);
        ini.putString(pp, k.parameter[size_t(n)], p.parameter);
    }

    const int of = ini.addSection(k.outputFile);
    const OutputFileConfig &o = c.outputFile;
    ini.putInt(of, k.saveDataToFile, o.saveDataToFile);
    ini.putString(of, k.outputDirectory, o.outputDirectory);
    ini.putString(of, k.fileExtension, o.fileExtension);
    ini.putInt(of, k.filenameManually, o.filenameManually);
    ini.putInt(of, k.filenameAutomatically, o.filenameAutomatically);
    for (int n = 0; n < ProductParameterCount; ++n)
        ini.putInt(of, k.enableProductParameter[size_t(n)], o.enableProductParameter[size_t(n)]);
    for (int n = 0; n < DataColumnCount; ++n)
        ini.putInt(of, k.saveData[size_t(n)], o.saveData[size_t(n)]);

    const int rm = ini.addSection(k.recordMode);
    const RecordModeConfig &r = c.recordMode;
    ini.putUInt16(rm, k.selectDataRecordingMode, r.selectDataRecordingMode);
    ini.putUInt16(rm, k.selectRecordTimeInterval, r.selectRecordTimeInterval);
    ini.putUInt16(rm, k.selectValuesToBeRecorded, r.selectValuesToBeRecorded);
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
