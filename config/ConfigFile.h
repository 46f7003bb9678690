// Reading and writing whole configurations as .cfg files.
//
// The reader returns what the file says, field by field: every field the
// file does not provide in usable form keeps its default, texts are cut to
// their capacity. It does not apply the panels' rules (the file-name flags,
// disabled product parameters); the panels do that after a load.
#pragma once

#include "config/Configuration.h"

#include <QByteArray>
#include <QString>

namespace tavex {

class IniDocument;

// The twelve items of one sensor section. A missing "Sensorname" becomes
// the section name; the three communication codes keep the low 16 bits of
// the number read.
SensorConfig ReadSensorSection(const IniDocument &ini, const QString &section);
void WriteSensorSection(IniDocument &ini, const QString &section, const SensorConfig &sensor);

// A whole configuration from an INI document and back.
Configuration ConfigurationFromIni(const IniDocument &ini);
void ConfigurationToIni(IniDocument &ini, const Configuration &config);

// A whole configuration from file text and back.
Configuration ParseConfiguration(const QByteArray &bytes);
QByteArray FormatConfiguration(const Configuration &config);

// Reads the file at path. A file that is missing or cannot be read gives
// the defaults, as an empty file would; error (if given) then says why,
// and is left empty otherwise.
Configuration ReadConfigurationFile(const QString &path, QString *error = nullptr);

// Writes the configuration to path through a temporary file in the same
// directory, replacing the target only when everything was written. On
// failure the old file stays as it was, false is returned and error (if
// given) says why.
bool WriteConfigurationFile(const QString &path, const Configuration &config, QString *error = nullptr);

} // namespace tavex
