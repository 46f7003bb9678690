// Writing a document (IniDocument.h) as .cfg file text, in the form the
// station has always written: "[name]" headers, "key = value" lines with
// CR LF line ends, an empty line after every section, texts between double
// quotes, and values longer than IniDocument::MaxPieceLength split into
// numbered "Key Line0001" pieces that the reader (IniReader.h) joins again.
#pragma once

#include "config/IniDocument.h"

#include <QByteArray>
#include <QString>

namespace tavex {

// The whole document in file form; empty for a document without sections.
QByteArray formatIni(const IniDocument &document);

// Writes formatIni(document) to path, replacing the file only when
// everything was written (the old file stays intact otherwise). On failure
// returns false with error (if given) saying why.
bool writeIniFile(const QString &path, const IniDocument &document, QString *error = nullptr);

} // namespace tavex
