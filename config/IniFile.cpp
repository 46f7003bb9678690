#include "config/IniFile.h"

#include "platform/Files.h"
#include "platform/TextCodec.h"

#include <QHashFunctions>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tavex {

QString decodeIniText(QByteArrayView bytes) { return platform::decodeFileText(bytes); }
QByteArray encodeIniText(const QString &text) { return platform::encodeFileText(text); }

namespace {

// Byte classes, looked up in a table: one test per byte in the loops over
// names, values and numbers.
enum : unsigned char { Blank = 1, Digit = 2, Escaped = 4 };
constexpr std::array<unsigned char, 256> makeByteClasses()
{
    std::array<unsigned char, 256> t{};
    t[' '] = t['\t'] = Blank;
    for (int c = '0'; c <= '9'; ++c)
        t[size_t(c)] = Digit;
    // Bytes a written text value holds only escaped.
    for (int c = 0; c < 32; ++c)
        t[size_t(c)] |= Escaped;
    t[127] = t['"'] = t['\\'] = Escaped;
    return t;
}
constexpr std::array<unsigned char, 256> byteClasses = makeByteClasses();

bool isBlank(char c) { return byteClasses[static_cast<unsigned char>(c)] & Blank; }
bool isDigit(char c) { return byteClasses[static_cast<unsigned char>(c)] & Digit; }
bool needsEscape(char c) { return byteClasses[static_cast<unsigned char>(c)] & Escaped; }

QByteArrayView trimBlanks(QByteArrayView s)
{
    const char *p = s.data();
    qsizetype b = 0;
    qsizetype n = s.size();
    while (b < n && isBlank(p[b]))
        ++b;
    while (n > b && isBlank(p[n - 1]))
        --n;
    return QByteArrayView(p + b, n - b);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Eight bytes with ASCII letters turned to lower case: 0x20 is added to
// every byte in 'A'..'Z'; all other bytes, those above 127 included, stay.
quint64 asciiLower8(quint64 w)
{
    const quint64 low7 = w & 0x7F7F7F7F7F7F7F7Full;   // no sum below carries into the next byte
    const quint64 aboveZ = low7 + 0x2525252525252525ull; // high bit set where the byte is above 'Z'
    const quint64 fromA = low7 + 0x3F3F3F3F3F3F3F3Full;  // high bit set where it is 'A' or above
    const quint64 upper = (fromA ^ aboveZ) & ~w & 0x8080808080808080ull;
    return w | (upper >> 2);
}

// A step of the name hash: one word mixed in by a multiply and a shift.
quint64 mixWord(quint64 h, quint64 w)
{
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

// Whether a section name or key can be written and read back unchanged.
bool usableName(QByteArrayView name, bool isKey)
{
    if (name.isEmpty() || name.size() > IniFile::MaxNameLength)
        return false;
    if (isBlank(name.front()) || isBlank(name.back()))
        return false;
    const auto has = [name](char c) { return std::memchr(name.data(), c, size_t(name.size())) != nullptr; };
    if (has('\r') || has('\n') || has('\0'))
        return false;
    if (isKey && (has('=') || name.front() == '[' || name.front() == ';'))
        return false;
    return true;
}

// For a key of the form "<base> Line<digits>": the base (without
// surrounding blanks) and whether the number is 1. Returns false for any
// other key.
bool splitLineSuffix(QByteArrayView key, QByteArrayView *base, bool *isFirst)
{
    const char *p = key.data();
    const qsizetype end = key.size();
    qsizetype d = end;
    while (d > 0 && isDigit(p[d - 1]))
        --d;
    if (d == end || d < 6) // digits, plus at least "x Line"
        return false;
    const qsizetype line = d - 4;
    if (qstrnicmp(p + line, "line", 4) != 0 || p[line - 1] != ' ')
        return false;
    const QByteArrayView b = trimBlanks(QByteArrayView(p, line - 1));
    if (b.isEmpty())
        return false;
    qsizetype firstNonZero = d;
    while (firstNonZero < end && p[firstNonZero] == '0')
        ++firstNonZero;
    *isFirst = (end - firstNonZero == 1 && p[firstNonZero] == '1');
    *base = b;
    return true;
}

// A section name or key in file form.
class FileName
{
public:
    explicit FileName(const QString &name) : m_bytes(encodeIniText(name)) {}
    QByteArrayView view() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// A text value in its 8-bit file form. Plain ASCII text has the same
// bytes in every file encoding and is converted into a buffer here;
// anything else is converted as encodeIniText() does.
class FileText
{
public:
    explicit FileText(const QString &text)
    {
        if (text.size() <= qsizetype(sizeof m_ascii) && isAscii(QStringView(text))) {
            QStringEncoder latin1(QStringEncoder::Latin1);
            m_view = QByteArrayView(m_ascii, latin1.appendToBuffer(m_ascii, text) - m_ascii);
        } else {
            m_bytes = encodeIniText(text);
            m_view = m_bytes;
        }
    }
    FileText(const FileText &) = delete;
    FileText &operator=(const FileText &) = delete;

    QByteArrayView view() const { return m_view; }

private:
    char m_ascii[256];
    QByteArray m_bytes; // only when the text needed converting
    QByteArrayView m_view;
};

// Appends text escaped as escapeText() describes: runs of plain bytes are
// copied whole.
template <typename Out>
void appendEscaped(Out &out, QByteArrayView text)
{
    static const char hex[] = "0123456789abcdef";
    const char *p = text.data();
    const qsizetype n = text.size();
    qsizetype plain = 0; // first byte not yet copied
    for (qsizetype i = 0; i < n; ++i) {
        if (!needsEscape(p[i]))
            continue;
        const auto c = static_cast<unsigned char>(p[i]);
        out.append(p + plain, i - plain);
        plain = i + 1;
        char escaped[4] = {'\\', 0, 0, 0};
        qsizetype length = 2;
        switch (c) {
        case '"': escaped[1] = '"'; break;
        case '\\': escaped[1] = '\\'; break;
        case '\t': escaped[1] = 't'; break;
        case '\n': escaped[1] = 'n'; break;
        case '\r': escaped[1] = 'r'; break;
        default:
            escaped[1] = 'x';
            escaped[2] = hex[c >> 4];
            escaped[3] = hex[c & 15];
            length = 4;
        }
        out.append(escaped, length);
    }
    out.append(p + plain, n - plain);
}

// std::string with the append(pointer, qsizetype) that appendEscaped uses.
struct StringAppender {
    std::string &s;
    void append(const char *p, qsizetype n) { s.append(p, size_t(n)); }
};

// formatDouble's text, written to out (at least 32 bytes); returns its end.
char *formatDoubleTo(char *out, double value)
{
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    if (std::isinf(value)) {
        if (value < 0)
            *out++ = '-';
        std::memcpy(out, "Inf", 3);
        return out + 3;
    }
    const auto r = std::to_chars(out, out + 32, value, std::chars_format::general, 16);
    double back = 0;
    if (IniFile::parseDouble(QByteArrayView(out, r.ptr - out), &back) == IniRead::Found && sameBits(back, value))
        return r.ptr;
    return std::to_chars(out, out + 32, value, std::chars_format::general, 17).ptr;
}

// A piece number as written: at least four digits, with leading zeros.
// Returns the end of the text; out holds at least 16 bytes.
char *formatPieceNumber(char *out, int number)
{
    char digits[16];
    const char *end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    for (auto n = end - digits; n < 4; ++n)
        *out++ = '0';
    std::memcpy(out, digits, size_t(end - digits));
    return out + (end - digits);
}

// Mixes the section into a key's hash, so that one table holds the items
// of all sections.
size_t itemHash(int section, size_t keyHash)
{
    const size_t h = keyHash ^ (size_t(section) + 1) * size_t(0x9E3779B97F4A7C15ull);
    return h ^ (h >> 29);
}

// Puts index into an open-addressed table whose size is a power of two.
void insertSlot(std::vector<int> &table, size_t hash, int index)
{
    const size_t mask = table.size() - 1;
    size_t i = hash & mask;
    while (table[i] >= 0)
        i = (i + 1) & mask;
    table[i] = index;
}

} // namespace

// A name as names are matched: ASCII letters in lower case, with its hash.
// Made from a name without surrounding blanks (names are stored so, and
// looked up after trimming). No stored name is longer than a line, so a
// longer one is marked as matching nothing.
struct IniFile::Folded {
    // Folds and hashes eight bytes at a time; the hash is seeded per
    // object, so that no fixed set of names collides. A name of eight
    // bytes or more ends with a word that overlaps the one before it, so
    // that no byte is read or written outside the name.
    Folded(QByteArrayView name, size_t seed)
    {
        if (name.size() > MaxLineLength)
            return;
        matchable = true;
        size = name.size();
        const char *p = name.data();
        quint64 h = mixWord(seed, quint64(size));
        if (size < 8) {
            quint64 w = 0;
            for (qsizetype i = 0; i < size; ++i)
                w |= quint64(static_cast<unsigned char>(p[i])) << (8 * i);
            w = asciiLower8(w);
            for (qsizetype i = 0; i < size; ++i)
                text[i] = char(w >> (8 * i));
            h = mixWord(h, w);
        } else {
            for (qsizetype i = 0;; i += 8) {
                if (i > size - 8)
                    i = size - 8; // the last word, overlapping
                quint64 w;
                std::memcpy(&w, p + i, 8);
                w = asciiLower8(w);
                std::memcpy(text + i, &w, 8);
                h = mixWord(h, w);
                if (i == size - 8)
                    break;
            }
        }
        h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
        hash = size_t(h ^ (h >> 32));
    }
    QByteArrayView view() const { return QByteArrayView(text, size); }
    bool operator==(const Folded &o) const
    {
        return matchable && o.matchable && size == o.size && std::memcmp(text, o.text, size_t(size)) == 0;
    }

    char text[MaxLineLength];
    qsizetype size = 0;
    size_t hash = 0;
    bool matchable = false;
};

IniFile::IniFile() : m_seed(QHashSeed::globalSeed()) {}

IniFile::Name::Name(const QString &name)
{
    const QByteArray bytes = encodeIniText(name);
    m_bytes.assign(bytes.constData(), size_t(bytes.size()));
    m_usableSection = usableName(bytes, false);
    m_usableKey = usableName(bytes, true);
    m_seed = QHashSeed::globalSeed();
    const Folded folded(trimBlanks(bytes), m_seed);
    m_matchable = folded.matchable;
    m_folded.assign(folded.text, size_t(folded.size));
    m_hash = folded.hash;
}

size_t IniFile::hashOf(const Name &name) const
{
    // Folding a folded name changes nothing, so its hash for another seed
    // comes from the folded form.
    return name.m_seed == m_seed ? name.m_hash : Folded(name.m_folded, m_seed).hash;
}

IniFile::Span IniFile::storeName(QByteArrayView name, QByteArrayView folded)
{
    const Span span{qsizetype(m_text.size()), name.size()};
    m_text.append(name.data(), size_t(name.size()));
    m_text.append(folded.data(), size_t(folded.size()));
    return span;
}

int IniFile::findSection(QByteArrayView folded, size_t hash) const
{
    if (m_sectionSlots.empty())
        return -1;
    const size_t mask = m_sectionSlots.size() - 1;
    for (size_t i = hash & mask; m_sectionSlots[i] >= 0; i = (i + 1) & mask) {
        const Section &s = m_sections[size_t(m_sectionSlots[i])];
        if (s.hash == hash && s.name.size == folded.size()
            && std::memcmp(m_text.data() + s.name.pos + s.name.size, folded.data(), size_t(folded.size())) == 0)
            return m_sectionSlots[i];
    }
    return -1;
}

int IniFile::findSection(const Folded &name) const
{
    return name.matchable ? findSection(name.view(), name.hash) : -1;
}

int IniFile::findItem(int section, QByteArrayView folded, size_t keyHash, size_t *freeSlot) const
{
    if (m_itemSlots.empty())
        return -1;
    const size_t hash = itemHash(section, keyHash);
    const size_t mask = m_itemSlots.size() - 1;
    size_t i = hash & mask;
    for (; m_itemSlots[i] >= 0; i = (i + 1) & mask) {
        const Item &item = m_items[size_t(m_itemSlots[i])];
        if (item.hash == hash && item.section == section && item.key.size == folded.size()
            && std::memcmp(m_text.data() + item.key.pos + item.key.size, folded.data(), size_t(folded.size())) == 0)
            return m_itemSlots[i];
    }
    if (freeSlot)
        *freeSlot = i; // where the key goes when it is added next
    return -1;
}

int IniFile::findItem(int section, const Folded &key, size_t *freeSlot) const
{
    return key.matchable ? findItem(section, key.view(), key.hash, freeSlot) : -1;
}

bool IniFile::validSection(int section) const
{
    return section >= 0 && section < int(m_sections.size());
}

const IniFile::Item *IniFile::findItem(int section, QByteArrayView key) const
{
    if (!validSection(section))
        return nullptr;
    const int i = findItem(section, Folded(trimBlanks(key), m_seed));
    return i < 0 ? nullptr : &m_items[size_t(i)];
}

const IniFile::Item *IniFile::findItem(int section, const Name &key) const
{
    if (!validSection(section) || !key.m_matchable)
        return nullptr;
    const int i = findItem(section, key.m_folded, hashOf(key));
    return i < 0 ? nullptr : &m_items[size_t(i)];
}

void IniFile::indexSection(int section)
{
    if (m_sections.size() * 2 > m_sectionSlots.size()) {
        m_sectionSlots.assign(qMax<size_t>(32, m_sectionSlots.size() * 2), -1);
        for (size_t s = 0; s < m_sections.size(); ++s)
            insertSlot(m_sectionSlots, m_sections[s].hash, int(s));
    } else {
        insertSlot(m_sectionSlots, m_sections[size_t(section)].hash, section);
    }
}

void IniFile::indexItem(int item, size_t freeSlot)
{
    if (m_items.size() * 2 > m_itemSlots.size()) {
        m_itemSlots.assign(qMax<size_t>(512, m_itemSlots.size() * 2), -1);
        for (size_t i = 0; i < m_items.size(); ++i)
            insertSlot(m_itemSlots, m_items[i].hash, int(i));
    } else if (freeSlot != NoSlot) {
        m_itemSlots[freeSlot] = item;
    } else {
        insertSlot(m_itemSlots, m_items[size_t(item)].hash, item);
    }
}

int IniFile::insertSection(QByteArrayView name, QByteArrayView folded, size_t hash)
{
    Section s;
    s.name = storeName(name, folded);
    s.hash = hash;
    if (m_sections.empty()) {
        // Room for a whole configuration, so that writing one does not grow
        // the store item by item.
        m_sections.reserve(16);
        m_items.reserve(256);
        m_text.reserve(qMax<size_t>(m_text.capacity(), 8192));
    }
    m_sections.push_back(s);
    const int index = int(m_sections.size() - 1);
    indexSection(index);
    return index;
}

int IniFile::addSectionBytes(QByteArrayView name)
{
    if (!usableName(name, false))
        return -1;
    const Folded folded(name, m_seed);
    const int found = findSection(folded);
    return found >= 0 ? found : insertSection(name, folded.view(), folded.hash);
}

int IniFile::insertItem(int section, QByteArrayView key, QByteArrayView folded, size_t keyHash, QByteArrayView value,
                        bool quoted, size_t freeSlot)
{
    Item item;
    item.key = storeName(key, folded);
    item.value = Span{qsizetype(m_text.size()), value.size()};
    if (!value.isEmpty())
        m_text.append(value.data(), size_t(value.size()));
    item.hash = itemHash(section, keyHash);
    item.section = section;
    item.quoted = quoted;
    m_items.push_back(item);
    const int index = int(m_items.size() - 1);
    Section &s = m_sections[size_t(section)];
    if (s.last >= 0)
        m_items[size_t(s.last)].next = index;
    else
        s.first = index;
    s.last = index;
    indexItem(index, freeSlot);
    return index;
}

void IniFile::appendToValue(int item, QByteArrayView more)
{
    Span &value = m_items[size_t(item)].value;
    if (value.pos + value.size != qsizetype(m_text.size())) {
        // Not the last bytes stored: move the value to the end first.
        const qsizetype pos = qsizetype(m_text.size());
        m_text.append(m_text, size_t(value.pos), size_t(value.size));
        value.pos = pos;
    }
    m_text.append(more.data(), size_t(more.size()));
    value.size += more.size();
}

int IniFile::sectionIndex(const QString &section) const
{
    return findSection(Folded(trimBlanks(FileName(section).view()), m_seed));
}

int IniFile::sectionIndex(const Name &section) const
{
    return section.m_matchable ? findSection(section.m_folded, hashOf(section)) : -1;
}

int IniFile::addSection(const QString &section)
{
    return addSectionBytes(FileName(section).view());
}

int IniFile::addSection(const Name &section)
{
    if (!section.m_usableSection)
        return -1;
    const size_t hash = hashOf(section);
    const int found = findSection(section.m_folded, hash);
    return found >= 0 ? found : insertSection(section.m_bytes, section.m_folded, hash);
}

// ---------------------------------------------------------------------------
// Writing

void IniFile::storeValue(int section, QByteArrayView key, QByteArrayView folded, size_t keyHash,
                         QByteArrayView value, bool quoted, bool escape)
{
    size_t freeSlot = NoSlot;
    int index = findItem(section, folded, keyHash, &freeSlot);
    if (index >= 0)
        m_items[size_t(index)].key = storeName(key, folded); // the new spelling replaces the old
    else
        index = insertItem(section, key, folded, keyHash, {}, quoted, freeSlot);
    Item &item = m_items[size_t(index)];
    item.quoted = quoted;
    item.value.pos = qsizetype(m_text.size());
    if (escape) {
        StringAppender out{m_text};
        appendEscaped(out, value);
    } else {
        m_text.append(value.data(), size_t(value.size()));
    }
    item.value.size = qsizetype(m_text.size()) - item.value.pos;
}

bool IniFile::putValue(QByteArrayView section, QByteArrayView key, QByteArrayView value, bool quoted, bool escape)
{
    // Both names are checked before the section is added, so that a
    // refused put leaves no empty section behind.
    if (!usableName(section, false) || !usableName(key, true))
        return false;
    const Folded folded(key, m_seed);
    storeValue(addSectionBytes(section), key, folded.view(), folded.hash, value, quoted, escape);
    return true;
}

bool IniFile::putValue(int section, const Name &key, QByteArrayView value, bool quoted, bool escape)
{
    if (!validSection(section) || !key.m_usableKey)
        return false;
    storeValue(section, key.m_bytes, key.m_folded, hashOf(key), value, quoted, escape);
    return true;
}

bool IniFile::putString(const QString &section, const QString &key, const QString &text)
{
    return putValue(FileName(section).view(), FileName(key).view(), FileText(text).view(), true, true);
}

bool IniFile::putString(int section, const Name &key, const QString &text)
{
    return putValue(section, key, FileText(text).view(), true, true);
}

bool IniFile::putBytes(const QString &section, const QString &key, const QByteArray &text)
{
    return putValue(FileName(section).view(), FileName(key).view(), text, true, true);
}

bool IniFile::putInt(const QString &section, const QString &key, qint32 value)
{
    char text[16];
    const char *end = std::to_chars(text, text + sizeof text, value).ptr;
    return putValue(FileName(section).view(), FileName(key).view(), QByteArrayView(text, end - text), false, false);
}

bool IniFile::putInt(int section, const Name &key, qint32 value)
{
    char text[16];
    const char *end = std::to_chars(text, text + sizeof text, value).ptr;
    return putValue(section, key, QByteArrayView(text, end - text), false, false);
}

bool IniFile::putUInt16(const QString &section, const QString &key, quint16 value)
{
    return putInt(section, key, qint32(value));
}

bool IniFile::putUInt16(int section, const Name &key, quint16 value)
{
    return putInt(section, key, qint32(value));
}

bool IniFile::putDouble(const QString &section, const QString &key, double value)
{
    char text[32];
    const char *end = formatDoubleTo(text, value);
    return putValue(FileName(section).view(), FileName(key).view(), QByteArrayView(text, end - text), false, false);
}

bool IniFile::putDouble(int section, const Name &key, double value)
{
    char text[32];
    const char *end = formatDoubleTo(text, value);
    return putValue(section, key, QByteArrayView(text, end - text), false, false);
}

QByteArray IniFile::escapeText(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 8 + 4);
    appendEscaped(out, text);
    return out;
}

QByteArray IniFile::formatDouble(double value)
{
    char text[32];
    const char *end = formatDoubleTo(text, value);
    return QByteArray(text, end - text);
}

namespace {

// Writes bytes at a position in a block sized beforehand.
struct Writer {
    char *at;
    void put(const char *p, qsizetype n)
    {
        std::memcpy(at, p, size_t(n));
        at += n;
    }
    void put(char c) { *at++ = c; }
};

} // namespace

QByteArray IniFile::toBytes() const
{
    if (m_sections.empty())
        return {};
    // The size first (for a piece, its number takes at most ten digits),
    // so that the text is written into one block.
    qsizetype size = 0;
    for (const Section &s : m_sections) {
        size += s.name.size + 5;
        for (int i = s.first; i >= 0; i = m_items[size_t(i)].next) {
            const Item &item = m_items[size_t(i)];
            const qsizetype pieces = (item.value.size + MaxPieceLength - 1) / MaxPieceLength;
            size += item.value.size <= MaxPieceLength ? item.key.size + item.value.size + 7
                                                      : item.value.size + pieces * (item.key.size + 22);
        }
        size += 2;
    }

    QByteArray out(size, Qt::Uninitialized);
    Writer w{out.data()};
    const char *text = m_text.data();
    for (const Section &s : m_sections) {
        w.put('[');
        w.put(text + s.name.pos, s.name.size);
        w.put("]\r\n", 3);
        for (int i = s.first; i >= 0; i = m_items[size_t(i)].next) {
            const Item &item = m_items[size_t(i)];
            const char *key = text + item.key.pos;
            const char *value = text + item.value.pos;
            if (item.value.size <= MaxPieceLength) {
                w.put(key, item.key.size);
                w.put(" = ", 3);
                if (item.quoted)
                    w.put('"');
                w.put(value, item.value.size);
                if (item.quoted)
                    w.put('"');
                w.put("\r\n", 2);
                continue;
            }
            // Long values go out as numbered pieces, each quoted so that
            // blanks and quotes at a piece's edges survive the reader.
            int number = 1;
            for (qsizetype pos = 0; pos < item.value.size; pos += MaxPieceLength, ++number) {
                char numberText[16];
                const char *numberEnd = formatPieceNumber(numberText, number);
                w.put(key, item.key.size);
                w.put(" Line", 5);
                w.put(numberText, numberEnd - numberText);
                w.put(" = \"", 4);
                w.put(value + pos, qMin<qsizetype>(MaxPieceLength, item.value.size - pos));
                w.put("\"\r\n", 3);
            }
        }
        w.put("\r\n", 2);
    }
    out.truncate(w.at - out.constData());
    return out;
}

bool IniFile::writeFile(const QString &path, QString *error) const
{
    return platform::replaceFile(path, toBytes(), error);
}

// ---------------------------------------------------------------------------
// Reading

// Turns a byte stream into lines and lines into sections and items. Fed in
// blocks, so a file never has to be held whole. Line ends are found with
// memchr and whole lines are read where they stand in the block; only a
// line still open at the end of a block is copied, up to MaxLineLength.
// Every byte is looked at a bounded number of times.
class IniFile::Parser
{
public:
    explicit Parser(IniFile &ini) : m_ini(ini), m_runBase(QByteArrayView(), 0) {}

    void feed(const char *p, qsizetype n)
    {
        qsizetype i = 0;
        qsizetype nextCr = -1; // next CR and LF at or after i; n when there is none
        qsizetype nextLf = -1;
        while (i < n) {
            if (m_afterCr) {
                m_afterCr = false;
                if (p[i] == '\n') { // the LF of a CR LF
                    ++i;
                    continue;
                }
            }
            if (nextCr < i)
                nextCr = find(p, i, n, '\r');
            if (nextLf < i)
                nextLf = find(p, i, n, '\n');
            const qsizetype end = qMin(nextCr, nextLf);
            if (end == n) {
                keep(p + i, n - i);
                return;
            }
            if (!m_hasLine) {
                endLine(p + i, qMin<qsizetype>(end - i, MaxLineLength));
            } else {
                keep(p + i, end - i);
                endLine(m_line, m_pending);
            }
            m_afterCr = (p[end] == '\r');
            i = end + 1;
        }
    }

    void finish()
    {
        if (m_hasLine)
            endLine(m_line, m_pending);
        endRun();
    }

private:
    static constexpr int NoSection = -1; // before the first header
    static constexpr int Ignored = -2;   // a repeated section or a broken header

    static qsizetype find(const char *p, qsizetype from, qsizetype n, char c)
    {
        const void *hit = std::memchr(p + from, c, size_t(n - from));
        return hit ? static_cast<const char *>(hit) - p : n;
    }

    // Keeps the bytes of a line that goes on in the next block; bytes
    // beyond MaxLineLength are dropped up to the line end.
    void keep(const char *p, qsizetype n)
    {
        if (n <= 0)
            return;
        m_hasLine = true;
        const qsizetype take = qMin<qsizetype>(n, MaxLineLength - m_pending);
        std::memcpy(m_line + m_pending, p, size_t(take));
        m_pending += take;
    }

    void endLine(const char *p, qsizetype n)
    {
        if (m_firstLine && n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
            p += 3; // a byte-order mark some editors put in front
            n -= 3;
        }
        m_firstLine = false;
        processLine(p, n);
        m_pending = 0;
        m_hasLine = false;
    }

    void endRun()
    {
        m_runActive = false;
        m_runTarget = -1;
    }

    void processLine(const char *p, qsizetype n)
    {
        qsizetype i = 0;
        while (i < n && isBlank(p[i]))
            ++i;
        if (i == n || p[i] == ';')
            return;
        if (p[i] == '[') {
            processHeader(p + i, n - i);
            return;
        }
        const char *eq = static_cast<const char *>(std::memchr(p + i, '=', size_t(n - i)));
        if (!eq)
            return;
        const QByteArrayView key = trimBlanks(QByteArrayView(p + i, eq - (p + i)));
        QByteArrayView value = trimBlanks(QByteArrayView(eq + 1, (p + n) - (eq + 1)));
        if (key.isEmpty() || value.isEmpty() || m_section < 0)
            return;
        bool quoted = false;
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.sliced(1, value.size() - 2);
            quoted = true;
        }
        processItem(key, value, quoted);
    }

    void processHeader(const char *p, qsizetype n)
    {
        endRun();
        // The name runs to the last closing bracket; only blanks may follow.
        // A line that breaks this rule is no header, and the items under it
        // are not taken: they would otherwise land in the section above.
        m_section = Ignored;
        qsizetype close = n - 1;
        while (close > 0 && p[close] != ']')
            --close;
        if (close <= 0)
            return;
        for (qsizetype j = close + 1; j < n; ++j) {
            if (!isBlank(p[j]))
                return;
        }
        const QByteArrayView name = trimBlanks(QByteArrayView(p + 1, close - 1));
        if (name.isEmpty())
            return;
        // The first occurrence of a section is the one that counts.
        const Folded folded(name, m_ini.m_seed);
        if (m_ini.findSection(folded) >= 0)
            return;
        m_section = m_ini.insertSection(name, folded.view(), folded.hash);
    }

    // Adds an item unless its key is already there. Returns its position,
    // or -1 when an earlier item with that key wins.
    int addItem(QByteArrayView key, const Folded &folded, QByteArrayView value, bool quoted)
    {
        size_t freeSlot = NoSlot;
        if (m_ini.findItem(m_section, folded, &freeSlot) >= 0)
            return -1;
        return m_ini.insertItem(m_section, key, folded.view(), folded.hash, value, quoted, freeSlot);
    }

    void processItem(QByteArrayView key, QByteArrayView value, bool quoted)
    {
        QByteArrayView base;
        bool isFirst = false;
        const bool numbered = splitLineSuffix(key, &base, &isFirst);
        if (numbered && isFirst) {
            // "Key Line0001" starts a run of pieces stored under "Key".
            endRun();
            m_runActive = true;
            m_runBase = Folded(base, m_ini.m_seed);
            m_runTarget = addItem(base, m_runBase, value, quoted);
            return;
        }
        if (numbered && m_runActive && Folded(base, m_ini.m_seed) == m_runBase) {
            if (m_runTarget >= 0) {
                m_ini.appendToValue(m_runTarget, value);
                Item &item = m_ini.m_items[size_t(m_runTarget)];
                item.quoted = item.quoted || quoted;
            }
            return;
        }
        endRun();
        addItem(key, Folded(key, m_ini.m_seed), value, quoted);
    }

    IniFile &m_ini;
    char m_line[MaxLineLength]; // a line that goes on in the next block
    qsizetype m_pending = 0;    // bytes of it in m_line
    bool m_hasLine = false;     // the open line has at least one byte
    bool m_afterCr = false;
    bool m_firstLine = true;
    int m_section = NoSection;
    bool m_runActive = false;
    int m_runTarget = -1;
    Folded m_runBase;
};

void IniFile::parse(const QByteArray &bytes)
{
    // What is kept of a line (its key twice, as written and folded, and
    // its value) is at most twice the line, so one block for the whole
    // file saves growing the store line by line.
    m_text.reserve(m_text.size() + 2 * size_t(bytes.size()));
    Parser parser(*this);
    parser.feed(bytes.constData(), bytes.size());
    parser.finish();
}

IniFile IniFile::fromBytes(const QByteArray &bytes)
{
    IniFile ini;
    ini.parse(bytes);
    return ini;
}

bool IniFile::readFile(const QString &path, QString *error)
{
    Parser parser(*this);
    const bool ok = platform::readFileInBlocks(
        path, [&parser](const char *data, qsizetype size) { parser.feed(data, size); }, error);
    parser.finish();
    return ok;
}

bool IniFile::hasSection(const QString &section) const
{
    return sectionIndex(section) >= 0;
}

QStringList IniFile::sectionNames() const
{
    QStringList names;
    names.reserve(qsizetype(m_sections.size()));
    for (const Section &s : m_sections)
        names.append(decodeIniText(view(s.name)));
    return names;
}

IniRead IniFile::readBytes(const Item *item, QByteArray *out) const
{
    if (!item)
        return IniRead::Missing;
    QByteArray text = unescapeText(view(item->value));
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero); // a text ends at its first zero byte
    *out = text;
    return IniRead::Found;
}

IniRead IniFile::readString(const Item *item, QString *out) const
{
    if (item) {
        // A value without escapes or zero bytes is its own text. Plain ASCII
        // reads the same in every file encoding, and a text equal to *out
        // leaves it as it is.
        const QByteArrayView value = view(item->value);
        const auto has = [value](char c) { return std::memchr(value.data(), c, size_t(value.size())) != nullptr; };
        if (!has('\\') && !has('\0')) {
            const QLatin1StringView latin1(value);
            if (!isAscii(value))
                *out = decodeIniText(value);
            else if (*out != latin1)
                *out = latin1;
            return IniRead::Found;
        }
    }
    QByteArray bytes;
    const IniRead r = readBytes(item, &bytes);
    if (r == IniRead::Found)
        *out = decodeIniText(bytes);
    return r;
}

IniRead IniFile::readInt(const Item *item, qint32 *out) const
{
    return item ? parseInt(view(item->value), out) : IniRead::Missing;
}

IniRead IniFile::readDouble(const Item *item, double *out) const
{
    return item ? parseDouble(view(item->value), out) : IniRead::Missing;
}

IniRead IniFile::getBytes(const QString &section, const QString &key, QByteArray *out) const
{
    return readBytes(findItem(sectionIndex(section), FileName(key).view()), out);
}

IniRead IniFile::getString(const QString &section, const QString &key, QString *out) const
{
    return readString(findItem(sectionIndex(section), FileName(key).view()), out);
}

IniRead IniFile::getInt(const QString &section, const QString &key, qint32 *out) const
{
    return readInt(findItem(sectionIndex(section), FileName(key).view()), out);
}

IniRead IniFile::getDouble(const QString &section, const QString &key, double *out) const
{
    return readDouble(findItem(sectionIndex(section), FileName(key).view()), out);
}

IniRead IniFile::getString(int section, const Name &key, QString *out) const
{
    return readString(findItem(section, key), out);
}

IniRead IniFile::getInt(int section, const Name &key, qint32 *out) const
{
    return readInt(findItem(section, key), out);
}

IniRead IniFile::getDouble(int section, const Name &key, double *out) const
{
    return readDouble(findItem(section, key), out);
}

QByteArray IniFile::unescapeText(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    const char *p = value.data();
    const qsizetype n = value.size();
    qsizetype i = 0;
    while (i < n) {
        // Bytes up to the next backslash are taken as they are.
        const void *hit = std::memchr(p + i, '\\', size_t(n - i));
        const qsizetype backslash = hit ? static_cast<const char *>(hit) - p : n;
        out.append(p + i, backslash - i);
        i = backslash;
        if (i == n)
            break;
        if (i + 1 == n) {
            out += '\\'; // a lone backslash at the very end stays as it is
            break;
        }
        const char d = p[++i];
        ++i;
        switch (d) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x':
            if (i + 1 < n) {
                const int hi = hexValue(p[i]);
                const int lo = hexValue(p[i + 1]);
                if (hi >= 0 && lo >= 0) {
                    out += char(hi * 16 + lo);
                    i += 2;
                    break;
                }
            }
            out += 'x';
            break;
        default: out += d; break;
        }
    }
    return out;
}

IniRead IniFile::parseInt(QByteArrayView value, qint32 *out)
{
    if (value.isEmpty())
        return IniRead::Missing;
    const char *p = value.data();
    const qsizetype n = value.size();
    qsizetype i = 0;
    while (i < n && isBlank(p[i]))
        ++i;
    bool negative = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) {
        negative = (p[i] == '-');
        ++i;
    }
    const qsizetype digitsStart = i;
    while (i < n && isDigit(p[i]))
        ++i;
    const qsizetype digitsEnd = i;
    if (digitsEnd == digitsStart)
        return IniRead::Invalid;
    while (i < n && isBlank(p[i]))
        ++i;
    if (i != n)
        return IniRead::Invalid;
    // Ten significant digits at most; more are always out of range.
    qsizetype d = digitsStart;
    while (d < digitsEnd && p[d] == '0')
        ++d;
    if (digitsEnd - d > 10)
        return IniRead::Invalid;
    qint64 magnitude = 0;
    for (; d < digitsEnd; ++d)
        magnitude = magnitude * 10 + (p[d] - '0');
    const qint64 v = negative ? -magnitude : magnitude;
    if (v < qint64(INT32_MIN) || v > qint64(INT32_MAX))
        return IniRead::Invalid;
    *out = qint32(v);
    return IniRead::Found;
}

IniRead IniFile::parseDouble(QByteArrayView value, double *out)
{
    if (value.isEmpty())
        return IniRead::Missing;
    const QByteArrayView text = trimBlanks(value);
    const char *p = text.data();
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool negative = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) {
        negative = (p[i] == '-');
        ++i;
    }
    const char *number = p + i;
    const qsizetype numberLength = n - i;
    if (numberLength == 3 && qstrnicmp(number, "inf", 3) == 0) {
        *out = negative ? -HUGE_VAL : HUGE_VAL;
        return IniRead::Found;
    }

    // Decimal or exponent notation and nothing else: digits with an
    // optional point (at least one digit), then an optional exponent.
    qsizetype intDigits = 0, fracDigits = 0;
    qsizetype firstNonZero = -1; // position among all mantissa digits
    for (; i < n && isDigit(p[i]); ++i, ++intDigits) {
        if (firstNonZero < 0 && p[i] != '0')
            firstNonZero = intDigits;
    }
    if (i < n && p[i] == '.') {
        ++i;
        for (; i < n && isDigit(p[i]); ++i, ++fracDigits) {
            if (firstNonZero < 0 && p[i] != '0')
                firstNonZero = intDigits + fracDigits;
        }
    }
    if (intDigits + fracDigits == 0)
        return IniRead::Invalid;
    qint64 exponent = 0;
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (p[i] == '+' || p[i] == '-')) {
            negativeExponent = (p[i] == '-');
            ++i;
        }
        const qsizetype expStart = i;
        for (; i < n && isDigit(p[i]); ++i) {
            if (exponent < 100000000)
                exponent = exponent * 10 + (p[i] - '0');
        }
        if (i == expStart)
            return IniRead::Invalid;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != n)
        return IniRead::Invalid;

    double v = 0;
    const auto r = std::from_chars(number, p + n, v, std::chars_format::general);
    if (r.ptr != p + n)
        return IniRead::Invalid;
    if (r.ec == std::errc::result_out_of_range) {
        // Too small to hold is read as zero; too large is an error.
        // The decimal order of magnitude of the first significant digit
        // tells the two apart.
        if (firstNonZero < 0)
            v = 0;
        else if (intDigits - 1 - firstNonZero + exponent < 0)
            v = 0;
        else
            return IniRead::Invalid;
    } else if (r.ec != std::errc()) {
        return IniRead::Invalid;
    }
    *out = negative ? -v : v;
    return IniRead::Found;
}

} // namespace tavex
