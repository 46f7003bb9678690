// The stored document: sections and items in file order, two hash tables
// from folded names to positions, and the typed getters and puts.

#include "config/IniDocument.h"

namespace tavex {

namespace {

// Whether a section name or key can be written and read back unchanged.
bool usableName(const QByteArray &name, bool isKey)
{
    // Empty names and names over MaxNameLength bytes are refused.
    if (name.isEmpty() || name.size() > IniDocument::MaxNameLength)
        return false;
    // Blanks around a name would be trimmed when read. For example " Gain" (5 bytes) trims to 4,
    // so it is refused.
    if (trimIniBlanks(name).size() != name.size())
        return false;
    // A line break would split the written line, and a zero byte would cut the text.
    if (name.contains('\r') || name.contains('\n') || name.contains('\0'))
        return false;
    // A key is read up to its first '='. A line that starts with '[' reads as a header, one that
    // starts with ';' as a comment.
    if (isKey && (name.contains('=') || name.front() == '[' || name.front() == ';'))
        return false;
    return true;
}

// Checked in file bytes, the form the reader will see.
bool usableKey(const QString &key) { return usableName(encodeIniText(key), true); }

} // namespace

QByteArray IniDocument::foldName(QByteArray name)
{
    // Changed in place where it can be: name is most often a temporary
    // made for one lookup.
    const QByteArrayView trimmed = trimIniBlanks(name);
    // A copy is made only when trimming removed bytes; otherwise the argument's buffer is reused.
    if (trimmed.size() != name.size())
        name = trimmed.toByteArray();
    // For example "  Gain " folds to "gain".
    return std::move(name).toLower(); // ASCII letters only
}

// ---------------------------------------------------------------------------
// Sections

QStringList IniDocument::sectionNames() const
{
    QStringList names;
    for (const Section &s : m_sections)
        names.append(decodeIniText(s.name));
    return names;
}

int IniDocument::sectionIndex(const QString &section) const
{
    // Looked up in folded form, so "GAIN" finds a section stored as "Gain"; -1 when absent.
    return m_sectionIndex.value(foldName(encodeIniText(section)), -1);
}

int IniDocument::addSection(const QString &section)
{
    const QByteArray name = encodeIniText(section);
    if (!usableName(name, false))
        return -1;
    const int found = m_sectionIndex.value(foldName(name), -1);
    // An existing section is returned whatever its spelling; only a new name appends one.
    return found >= 0 ? found : insertSection(name);
}

int IniDocument::insertSection(QByteArrayView name)
{
    const QByteArray folded = foldName(name.toByteArray());
    // A duplicate name gives -1, so the first occurrence of a section is kept.
    if (m_sectionIndex.contains(folded))
        return -1;
    // The stored name keeps its spelling; only the index uses the folded form.
    m_sections.push_back(Section{name.toByteArray(), {}, {}});
    const int section = sectionCount() - 1;
    m_sectionIndex.insert(folded, section);
    return section;
}

int IniDocument::insertItem(int section, const IniItem &item)
{
    // The section number must be valid; it is not checked here.
    Section &s = m_sections[size_t(section)];
    const QByteArray folded = foldName(item.key);
    // A duplicate key gives -1 and leaves the earlier item in place.
    if (s.itemIndex.contains(folded))
        return -1;
    s.items.push_back(item);
    s.itemIndex.insert(folded, int(s.items.size()) - 1);
    return int(s.items.size()) - 1;
}

// ---------------------------------------------------------------------------
// Typed reading

const IniItem *IniDocument::findItem(int section, const QString &key) const
{
    // -1, which the by-name getters pass for an unknown section, ends here as nullptr and so reads
    // as Missing.
    if (section < 0 || section >= sectionCount())
        return nullptr;
    const Section &s = m_sections[size_t(section)];
    const int position = s.itemIndex.value(foldName(encodeIniText(key)), -1);
    return position < 0 ? nullptr : &s.items[size_t(position)];
}

IniRead IniDocument::getBytes(int section, const QString &key, QByteArray *out) const
{
    const IniItem *item = findItem(section, key);
    if (!item)
        return IniRead::Missing;
    // A value written as ab\x00cd unescapes to five bytes and then reads as "ab".
    QByteArray text = unescapeIniText(item->value);
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero); // a text ends at its first zero byte
    *out = text;
    return IniRead::Found;
}

IniRead IniDocument::getString(int section, const QString &key, QString *out) const
{
    QByteArray bytes;
    const IniRead r = getBytes(section, key, &bytes);
    if (r == IniRead::Found)
        *out = decodeIniText(bytes);
    return r;
}

IniRead IniDocument::getInt(int section, const QString &key, qint32 *out) const
{
    const IniItem *item = findItem(section, key);
    // Parsing, with its Missing and Invalid rules, is left to parseIniInt.
    return item ? parseIniInt(item->value, out) : IniRead::Missing;
}

IniRead IniDocument::getDouble(int section, const QString &key, double *out) const
{
    const IniItem *item = findItem(section, key);
    return item ? parseIniDouble(item->value, out) : IniRead::Missing;
}

IniRead IniDocument::getString(const QString &section, const QString &key, QString *out) const
{
    // An unknown section gives -1, which findItem turns into Missing.
    return getString(sectionIndex(section), key, out);
}

IniRead IniDocument::getBytes(const QString &section, const QString &key, QByteArray *out) const
{
    return getBytes(sectionIndex(section), key, out);
}

IniRead IniDocument::getInt(const QString &section, const QString &key, qint32 *out) const
{
    return getInt(sectionIndex(section), key, out);
}

IniRead IniDocument::getDouble(const QString &section, const QString &key, double *out) const
{
    return getDouble(sectionIndex(section), key, out);
}

// ---------------------------------------------------------------------------
// Typed writing

bool IniDocument::put(int section, const QString &key, const QByteArray &value, bool quoted)
{
    const IniItem item{encodeIniText(key), value, quoted};
    // Refused before anything is stored, so a failed put changes nothing.
    if (section < 0 || section >= sectionCount() || !usableName(item.key, true))
        return false;
    if (insertItem(section, item) < 0) {
        Section &s = m_sections[size_t(section)];
        // The key exists, so its folded form and position stay the same. The whole item (spelling,
        // value, quoting) is replaced. Putting "GAIN" over "Gain" writes "GAIN" in place.
        s.items[size_t(s.itemIndex.value(foldName(item.key)))] = item; // the new spelling replaces the old
    }
    return true;
}

bool IniDocument::putString(int section, const QString &key, const QString &text)
{
    // Text is encoded to file bytes, then escaped, and written quoted.
    return put(section, key, escapeIniText(encodeIniText(text)), true);
}

bool IniDocument::putBytes(int section, const QString &key, const QByteArray &text)
{
    return put(section, key, escapeIniText(text), true);
}

bool IniDocument::putInt(int section, const QString &key, qint32 value)
{
    // Numbers are written unquoted, in decimal.
    return put(section, key, QByteArray::number(value), false);
}

bool IniDocument::putUInt16(int section, const QString &key, quint16 value)
{
    return put(section, key, QByteArray::number(value), false);
}

bool IniDocument::putDouble(int section, const QString &key, double value)
{
    return put(section, key, formatIniDouble(value), false);
}

// By section name: the key is checked before the section is added, so that
// a refused put leaves no empty section behind.

bool IniDocument::putString(const QString &section, const QString &key, const QString &text)
{
    // An unusable section name makes addSection return -1, which the numbered put refuses, so
    // nothing is created.
    return usableKey(key) && putString(addSection(section), key, text);
}

bool IniDocument::putBytes(const QString &section, const QString &key, const QByteArray &text)
{
    return usableKey(key) && putBytes(addSection(section), key, text);
}

bool IniDocument::putInt(const QString &section, const QString &key, qint32 value)
{
    return usableKey(key) && putInt(addSection(section), key, value);
}

bool IniDocument::putUInt16(const QString &section, const QString &key, quint16 value)
{
    return usableKey(key) && putUInt16(addSection(section), key, value);
}

bool IniDocument::putDouble(const QString &section, const QString &key, double value)
{
    return usableKey(key) && putDouble(addSection(section), key, value);
}

} // namespace tavex
