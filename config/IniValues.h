// The forms of values in a .cfg file: 8-bit text and its conversion to Qt
// text, escaped texts, and numbers. A document (IniDocument.h) stores
// values in these forms and converts them when they are read or put.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tavex {

// The outcome of reading one value.
enum class IniRead {
    Found,   // present and usable; the value was stored
    Missing, // no such section or item, or an empty value read as a number
    Invalid, // present, but not a value of the asked type (the caller keeps its default)
};

// Text without the blanks (spaces and tabs) around it: blanks around
// names and values do not count.
QByteArrayView trimIniBlanks(QByteArrayView text);

// Conversion between the file's 8-bit text and QString. A value is read as
// UTF-8 when it is valid UTF-8 and as Latin-1 otherwise, so that files
// written in a Western code page keep their umlauts; texts are written as
// UTF-8. On Windows the local 8-bit code page is used both ways, as there
// the files are shared with programs that use it.
QString decodeIniText(QByteArrayView bytes);
QByteArray encodeIniText(const QString &text);

// Escapes 8-bit text for a quoted value (without the quotes): '"', '\\',
// tab, LF and CR as \" \\ \t \n \r, the other control bytes as \xhh in
// lower-case hex; every other byte stays.
QByteArray escapeIniText(const QByteArray &text);
// Undoes escapeIniText; also accepts any backslash sequence an editor may
// have produced (a backslash before another character stands for that
// character, a lone one at the end for itself).
QByteArray unescapeIniText(const QByteArray &value);

// printf "%.16g" form, independent of the C locale; when 16 digits would
// not read back as the same number, 17 digits are written so that no value
// changes on its way through a file. Infinities are written as "Inf" and
// "-Inf".
QByteArray formatIniDouble(double value);

// Strict number parsing. An empty value is Missing. Blanks may surround
// the number; anything else that is not a whole number of the type is
// Invalid and leaves *out unchanged.
IniRead parseIniInt(QByteArrayView value, qint32 *out);
// Decimal or exponent notation, or "Inf" in any case with an optional
// sign. A number too small to hold reads as zero, one too large is Invalid.
IniRead parseIniDouble(QByteArrayView value, double *out);

} // namespace tavex
