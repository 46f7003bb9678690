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
//
// All names and values live in one byte store, found through two
// open-addressed hash tables, so that reading a file costs a few
// allocations in all rather than several per line. The memory an object
// takes grows linearly with what it was given: after a read the store
// holds at most twice the file's bytes (every name is kept together with
// its folded form), and each section or item adds a fixed record of about
// a hundred bytes at most, its table slots included. A put that replaces
// a value leaves the old bytes in the store.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <string>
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
QString decodeIniText(QByteArrayView bytes);
QByteArray encodeIniText(const QString &text);

class IniFile
{
public:
    IniFile();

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

    // --- Many items of one section, by prepared names ----------------------
    // For callers that read or write many items with fixed names, such as
    // the readers and writers of whole files: a name is made ready once
    // (converted to file form, folded, hashed and checked), and a section
    // is looked up once and passed by its number, which stays valid for
    // the object's lifetime.
    class Name
    {
    public:
        Name() = default; // matches nothing; every put refuses it
        explicit Name(const QString &name);

    private:
        friend class IniFile;
        std::string m_bytes;  // file form, as given
        std::string m_folded; // without surrounding blanks, ASCII letters in lower case
        size_t m_seed = 0;    // the seed m_hash was made with
        size_t m_hash = 0;
        bool m_matchable = false; // not longer than a stored name can be
        bool m_usableSection = false;
        bool m_usableKey = false;
    };
    // The section's number, or -1 when there is none.
    int sectionIndex(const QString &section) const;
    int sectionIndex(const Name &section) const;
    // The section's number, after adding it (without items) at the end when
    // it is new; -1 when the name is one the put functions refuse.
    int addSection(const QString &section);
    int addSection(const Name &section);
    // As the functions above; a section number of -1 finds nothing and
    // stores nothing.
    IniRead getString(int section, const Name &key, QString *out) const;
    IniRead getInt(int section, const Name &key, qint32 *out) const;
    IniRead getDouble(int section, const Name &key, double *out) const;
    bool putString(int section, const Name &key, const QString &text);
    bool putInt(int section, const Name &key, qint32 value);
    bool putUInt16(int section, const Name &key, quint16 value);
    bool putDouble(int section, const Name &key, double value);

    // --- Value formats, also used on their own ----------------------------
    // Escapes 8-bit text for a quoted value (without the quotes).
    static QByteArray escapeText(QByteArrayView text);
    // Undoes escapeText; also accepts any backslash sequence an editor may
    // have produced.
    static QByteArray unescapeText(QByteArrayView value);
    // printf "%.16g" form, independent of the C locale; when 16 digits
    // would not read back as the same number, 17 digits are written so
    // that no value changes on its way through a file. Infinities are
    // written as "Inf" and "-Inf".
    static QByteArray formatDouble(double value);
    // Strict number parsing: see getInt and getDouble.
    static IniRead parseInt(QByteArrayView value, qint32 *out);
    static IniRead parseDouble(QByteArrayView value, double *out);

private:
    // A run of bytes in m_text.
    struct Span {
        qsizetype pos = 0;
        qsizetype size = 0;
    };
    struct Item {
        Span key;            // followed in m_text by its folded form
        Span value;          // as in the file: escaped text or number, no surrounding quotes
        size_t hash = 0;     // of the section and the folded key
        int section = 0;
        int next = -1;       // the section's next item, -1 after its last
        bool quoted = false; // written between double quotation marks
    };
    struct Section {
        Span name; // followed in m_text by its folded form
        size_t hash = 0;
        int first = -1; // first and last item, -1 while it has none
        int last = -1;
    };
    struct Folded;
    class Parser;

    QByteArrayView view(Span span) const { return QByteArrayView(m_text.data() + span.pos, span.size); }
    size_t hashOf(const Name &name) const; // for this object's seed
    bool validSection(int section) const;
    Span storeName(QByteArrayView name, QByteArrayView folded);
    int findSection(QByteArrayView folded, size_t hash) const;
    int findSection(const Folded &name) const;
    // Also tells, when the key is not there, the free table slot where it
    // would go (for insertItem, until the table changes); NoSlot when the
    // table was not searched.
    static constexpr size_t NoSlot = size_t(-1);
    int findItem(int section, QByteArrayView folded, size_t keyHash, size_t *freeSlot = nullptr) const;
    int findItem(int section, const Folded &key, size_t *freeSlot = nullptr) const;
    const Item *findItem(int section, QByteArrayView key) const;
    const Item *findItem(int section, const Name &key) const;
    int insertSection(QByteArrayView name, QByteArrayView folded, size_t hash); // the name must be new
    int addSectionBytes(QByteArrayView name); // -1 for a name that cannot be written
    // Adds an item whose key is not in the section; freeSlot is what
    // findItem told for it.
    int insertItem(int section, QByteArrayView key, QByteArrayView folded, size_t keyHash, QByteArrayView value,
                   bool quoted, size_t freeSlot);
    void appendToValue(int item, QByteArrayView more);
    // Sets an item's value, replacing the key's spelling when it is there;
    // with escape, the value is 8-bit text that is stored escaped.
    void storeValue(int section, QByteArrayView key, QByteArrayView folded, size_t keyHash, QByteArrayView value,
                    bool quoted, bool escape);
    // The same after checking the names; false when one is refused.
    bool putValue(QByteArrayView section, QByteArrayView key, QByteArrayView value, bool quoted, bool escape);
    bool putValue(int section, const Name &key, QByteArrayView value, bool quoted, bool escape);
    IniRead readBytes(const Item *item, QByteArray *out) const;
    IniRead readString(const Item *item, QString *out) const;
    IniRead readInt(const Item *item, qint32 *out) const;
    IniRead readDouble(const Item *item, double *out) const;
    void indexSection(int section);
    void indexItem(int item, size_t freeSlot);

    std::string m_text; // every name (with its folded form) and value
    std::vector<Section> m_sections;
    std::vector<Item> m_items;
    // Open-addressed tables: index into m_sections or m_items, -1 for free.
    std::vector<int> m_sectionSlots;
    std::vector<int> m_itemSlots;
    size_t m_seed = 0; // hash seed, taken when the object is made
};

} // namespace tavex
