// Reading .cfg file text into a document (IniDocument.h). The reader takes
// what an operator may make of a file in a text editor and never fails on
// bad input: lines it cannot use are skipped.
//
// The reading rules:
// - Lines end in CR LF, LF or CR; a line is cut after
//   IniDocument::MaxLineLength bytes. A byte-order mark in front of the
//   first line is dropped.
// - Blank lines and lines whose first non-blank character is ';' are
//   skipped, and so are lines that are neither a header nor hold '='.
// - "[name]" starts a section: the name runs to the last ']', only blanks
//   may follow it, and it is taken without surrounding blanks. A line that
//   breaks this rule, or names a section that came before, starts no
//   section, and the items under it are dropped.
// - "key = value" adds an item to the section above it; key and value are
//   taken without surrounding blanks, and one pair of double quotes around
//   the value is removed. Items before the first section, with an empty key
//   or value, or with a key that came before in the section are dropped.
// - "Key Line0001 = ..." ("Line" in any case, the 1 with any number of
//   leading zeros) starts a long value stored under "Key": each
//   "Key Line<n>" item that follows (names in any case) adds its value,
//   until any other item or a header. When "Key" came before in the
//   section, the pieces are dropped.
#pragma once

#include "config/IniDocument.h"

#include <QByteArrayView>
#include <QString>

namespace tavex {

// The document that file text gives.
IniDocument parseIni(QByteArrayView text);

// Reads the file at path into *document, which it empties first, in blocks
// so that a file of any size is read in bounded memory. Returns false
// (error set) when the file cannot be opened or read; *document then holds
// what was read before the failure.
bool readIniFile(const QString &path, IniDocument *document, QString *error = nullptr);

} // namespace tavex
