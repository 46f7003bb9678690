// An ordered INI object: the in-memory form of a .cfg file.
//
// Sections and items keep the order in which they were added or read;
// nothing is sorted. The writer produces the file format the station has
// always used ("key = value" lines, CR LF line ends, an empty line after
// every section, quoted and escaped texts, long texts split into numbered
// "Key Line0001" pieces). The reader accepts what an operator may make of
// such a file in a text editor and never fails on bad input: lines it
// cannot use are skipped, and the getters tell a missing item from one
// whose value is unusable.
//
// Values are stored as 8-bit text exactly as they stand in the file (after
// quote stripping and joining of split lines); texts are unescaped and
// numbers parsed only when they are asked for.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace tavex {

// The outcome of reading one item.
enum class IniRead {
    Found,   // present and usable; the value was stored
    Missing, // no such section or item, or an empty value read as a number
    Invalid, // present, but not a value of the asked type (the caller keeps its default)
};

// Conversion between the file's 8-bit text and QString. A value is read as
// UTF-8 when it is valid UTF-8 and as Latin-1 otherwise, so that files
// written in a Western code page keep their umlauts; texts are written as
// UTF-8. On Windows the local 8-bit code page is used both ways, as there
// the files are shared with programs that use it.
QString decodeIniText(const QByteArray &bytes);
QByteArray encodeIniText(const QString &text);

class IniFile
{
public:
    // A file line is cut after this many bytes when read; no written line
    // is longer.
    static constexpr int MaxLineLength = 1024;
    // Escaped text values longer than this are written as numbered pieces
    // of this length.
    static constexpr int MaxPieceLength = 80;
    // Longest section name or key the writer accepts, so that every
    // written line stays well inside MaxLineLength.
    static constexpr int MaxNameLength = 256;

    // --- Writing ----------------------------------------------------------
    // Each put adds the item at the end of its section (the section is
    // created at the end when it is new) or, when the key is already there,
    // replaces its value in place. They return false and change nothing
    // when the section name or key could not be read back from a file:
    // empty, longer than MaxNameLength, with surrounding blanks, with a
    // line break or zero byte, or (keys only) with an equals sign or a
    // leading '[' or ';'.
    bool putString(const QString &section, const QString &key, const QString &text);
    bool putBytes(const QString &section, const QString &key, const QByteArray &text); // 8-bit text as is
    bool putInt(const QString &section, const QString &key, qint32 value);
    bool putUInt16(const QString &section, const QString &key, quint16 value);
    bool putDouble(const QString &section, const QString &key, double value);

    // The whole object in file form.
    QByteArray toBytes() const;
    // Writes toBytes() to path, replacing the file only when everything was
    // written (the old file stays intact otherwise).
    bool writeFile(const QString &path, QString *error = nullptr) const;

    // --- Reading ----------------------------------------------------------
    // Parses file text and adds what it finds to this object; sections and
    // keys already present keep their values.
    void parse(const QByteArray &bytes);
    static IniFile fromBytes(const QByteArray &bytes);
    // Reads and parses the file at path, streaming it in blocks. Returns
    // false (error set) when it cannot be opened or read; the object then
    // holds whatever was parsed before the failure.
    bool readFile(const QString &path, QString *error = nullptr);

    // Section names and keys are matched without regard to ASCII letter
    // case and surrounding blanks.
    bool hasSection(const QString &section) const;
    QStringList sectionNames() const;
    // Text items, unescaped and cut at the first zero byte. An item whose
    // value is empty between quotes ("") is Found with an empty text.
    IniRead getString(const QString &section, const QString &key, QString *out) const;
    IniRead getBytes(const QString &section, const QString &key, QByteArray *out) const;
    // Numbers. An empty value counts as Missing; anything that is not a
    // whole number of the type is Invalid and leaves *out unchanged.
    IniRead getInt(const QString &section, const QString &key, qint32 *out) const;
    IniRead getDouble(const QString &section, const QString &key, double *out) const;

    // --- Value formats, also used on their own ----------------------------
    // Escapes 8-bit text for a quoted value (without the quotes).
    static QByteArray escapeText(const QByteArray &text);
    // Undoes escapeText; also accepts any backslash sequence an editor may
    // have produced.
    static QByteArray unescapeText(const QByteArray &value);
    // printf "%.16g" form, independent of the C locale; when 16 digits
    // would not read back as the same number, 17 digits are written so
    // that no value changes on its way through a file. Infinities are
    // written as "Inf" and "-Inf".
    static QByteArray formatDouble(double value);
    // Strict number parsing: see getInt and getDouble.
    static IniRead parseInt(const QByteArray &value, qint32 *out);
    static IniRead parseDouble(const QByteArray &value, double *out);

private:
    struct Item {
        QByteArray key;
        QByteArray value;  // as in the file: escaped text or number, no surrounding quotes
        bool quoted = false; // written between double quotation marks
    };
    struct Section {
        QByteArray name;
        std::vector<Item> items;
        QHash<QByteArray, int> index; // folded key -> position in items
    };
    class Parser;

    const Item *findItem(const QString &section, const QString &key) const;
    bool putRaw(const QString &section, const QString &key, const QByteArray &value, bool quoted);
    int addSection(const QByteArray &name); // returns its index; adds only when new
    static QByteArray fold(const QByteArray &name);

    std::vector<Section> m_sections;
    QHash<QByteArray, int> m_sectionIndex; // folded name -> position in m_sections
};

} // namespace tavex
