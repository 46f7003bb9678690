#include "config/IniFile.h"

#include "platform/Files.h"
#include "platform/TextCodec.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstring>

namespace tavex {

QString decodeIniText(const QByteArray &bytes) { return platform::decodeFileText(bytes); }
QByteArray encodeIniText(const QString &text) { return platform::encodeFileText(text); }

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

QByteArray trimBlanks(const char *p, qsizetype n)
{
    qsizetype b = 0;
    while (b < n && isBlank(p[b]))
        ++b;
    while (n > b && isBlank(p[n - 1]))
        --n;
    return QByteArray(p + b, n - b);
}

QByteArray trimBlanks(const QByteArray &s) { return trimBlanks(s.constData(), s.size()); }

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

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether a section name or key can be written and read back unchanged.
bool usableName(const QByteArray &name, bool isKey)
{
    if (name.isEmpty() || name.size() > IniFile::MaxNameLength)
        return false;
    if (isBlank(name.front()) || isBlank(name.back()))
        return false;
    for (const char c : name) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
        if (isKey && c == '=')
            return false;
    }
    if (isKey && (name.front() == '[' || name.front() == ';'))
        return false;
    return true;
}

// For a key of the form "<base> Line<digits>": the base (without
// surrounding blanks) and whether the number is 1. Returns false for any
// other key.
bool splitLineSuffix(const QByteArray &key, QByteArray *base, bool *isFirst)
{
    qsizetype end = key.size();
    qsizetype d = end;
    while (d > 0 && isDigit(key[d - 1]))
        --d;
    if (d == end || d < 6) // digits, plus at least "x Line"
        return false;
    const qsizetype line = d - 4;
    if (qstrnicmp(key.constData() + line, "line", 4) != 0 || key[line - 1] != ' ')
        return false;
    const QByteArray b = trimBlanks(key.constData(), line - 1);
    if (b.isEmpty())
        return false;
    qsizetype firstNonZero = d;
    while (firstNonZero < end && key[firstNonZero] == '0')
        ++firstNonZero;
    *isFirst = (end - firstNonZero == 1 && key[firstNonZero] == '1');
    *base = b;
    return true;
}

} // namespace

QByteArray IniFile::fold(const QByteArray &name)
{
    QByteArray f = trimBlanks(name);
    for (char &c : f) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return f;
}

int IniFile::addSection(const QByteArray &name)
{
    const QByteArray key = fold(name);
    const auto it = m_sectionIndex.constFind(key);
    if (it != m_sectionIndex.constEnd())
        return it.value();
    m_sections.push_back(Section{name, {}, {}});
    const int index = int(m_sections.size() - 1);
    m_sectionIndex.insert(key, index);
    return index;
}

// ---------------------------------------------------------------------------
// Writing

bool IniFile::putRaw(const QString &section, const QString &key, const QByteArray &value, bool quoted)
{
    const QByteArray sectionName = encodeIniText(section);
    const QByteArray keyName = encodeIniText(key);
    if (!usableName(sectionName, false) || !usableName(keyName, true))
        return false;
    Section &s = m_sections[size_t(addSection(sectionName))];
    const QByteArray folded = fold(keyName);
    const auto it = s.index.constFind(folded);
    if (it != s.index.constEnd()) {
        Item &item = s.items[size_t(it.value())];
        item.key = keyName;
        item.value = value;
        item.quoted = quoted;
    } else {
        s.items.push_back(Item{keyName, value, quoted});
        s.index.insert(folded, int(s.items.size() - 1));
    }
    return true;
}

bool IniFile::putString(const QString &section, const QString &key, const QString &text)
{
    return putRaw(section, key, escapeText(encodeIniText(text)), true);
}

bool IniFile::putBytes(const QString &section, const QString &key, const QByteArray &text)
{
    return putRaw(section, key, escapeText(text), true);
}

bool IniFile::putInt(const QString &section, const QString &key, qint32 value)
{
    return putRaw(section, key, QByteArray::number(value), false);
}

bool IniFile::putUInt16(const QString &section, const QString &key, quint16 value)
{
    return putRaw(section, key, QByteArray::number(uint(value)), false);
}

bool IniFile::putDouble(const QString &section, const QString &key, double value)
{
    return putRaw(section, key, formatDouble(value), false);
}

QByteArray IniFile::escapeText(const QByteArray &text)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(text.size() + text.size() / 8 + 4);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 32 || c == 127) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

QByteArray IniFile::formatDouble(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("Inf") : QByteArrayLiteral("-Inf");
    char buf[64];
    for (int precision = 16; precision <= 17; ++precision) {
        const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
        const QByteArray text(buf, r.ptr - buf);
        double back = 0;
        if (precision == 17 || (parseDouble(text, &back) == IniRead::Found && sameBits(back, value)))
            return text;
    }
    Q_UNREACHABLE();
    return {};
}

QByteArray IniFile::toBytes() const
{
    QByteArray out;
    for (const Section &s : m_sections) {
        out += '[';
        out += s.name;
        out += "]\r\n";
        for (const Item &item : s.items) {
            if (item.value.size() <= MaxPieceLength) {
                out += item.key;
                out += " = ";
                if (item.quoted)
                    out += '"';
                out += item.value;
                if (item.quoted)
                    out += '"';
                out += "\r\n";
                continue;
            }
            // Long values go out as numbered pieces, each quoted so that
            // blanks and quotes at a piece's edges survive the reader.
            int number = 1;
            for (qsizetype pos = 0; pos < item.value.size(); pos += MaxPieceLength, ++number) {
                out += item.key;
                out += " Line";
                out += QByteArray::number(number).rightJustified(4, '0');
                out += " = \"";
                out += item.value.mid(pos, MaxPieceLength);
                out += "\"\r\n";
            }
        }
        out += "\r\n";
    }
    return out;
}

bool IniFile::writeFile(const QString &path, QString *error) const
{
    return platform::replaceFile(path, toBytes(), error);
}

// ---------------------------------------------------------------------------
// Reading

// Turns a byte stream into lines and lines into sections and items. Fed in
// blocks, so a file never has to be held whole; every byte is looked at a
// bounded number of times.
class IniFile::Parser
{
public:
    explicit Parser(IniFile &ini) : m_ini(ini) { m_line.reserve(MaxLineLength); }

    void feed(const char *p, qsizetype n)
    {
        for (qsizetype i = 0; i < n; ++i) {
            const char c = p[i];
            if (m_afterCr) {
                m_afterCr = false;
                if (c == '\n')
                    continue; // the LF of a CR LF
            }
            if (c == '\r' || c == '\n') {
                m_afterCr = (c == '\r');
                endLine();
            } else if (m_line.size() < MaxLineLength) {
                m_line += c;
                m_hasLine = true;
            }
            // Bytes beyond MaxLineLength are dropped up to the line end.
        }
    }

    void finish()
    {
        if (m_hasLine)
            endLine();
        endRun();
    }

private:
    static constexpr int NoSection = -1; // before the first header
    static constexpr int Ignored = -2;   // a repeated section or a broken header

    void endLine()
    {
        if (m_firstLine && m_line.startsWith("\xEF\xBB\xBF"))
            m_line.remove(0, 3); // a byte-order mark some editors put in front
        m_firstLine = false;
        processLine(m_line.constData(), m_line.size());
        m_line.clear();
        m_hasLine = false;
    }

    void endRun()
    {
        m_runActive = false;
        m_runTarget = -1;
        m_runBase.clear();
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
        const QByteArray key = trimBlanks(p + i, eq - (p + i));
        QByteArray value = trimBlanks(eq + 1, (p + n) - (eq + 1));
        if (key.isEmpty() || value.isEmpty() || m_section < 0)
            return;
        bool quoted = false;
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.mid(1, value.size() - 2);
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
        const QByteArray name = trimBlanks(p + 1, close - 1);
        if (name.isEmpty())
            return;
        // The first occurrence of a section is the one that counts.
        if (m_ini.m_sectionIndex.contains(fold(name)))
            return;
        m_section = m_ini.addSection(name);
    }

    // Adds an item unless its key is already there. Returns its position,
    // or -1 when an earlier item with that key wins.
    int addItem(const QByteArray &key, const QByteArray &value, bool quoted)
    {
        Section &s = m_ini.m_sections[size_t(m_section)];
        const QByteArray folded = fold(key);
        if (s.index.contains(folded))
            return -1;
        s.items.push_back(Item{key, value, quoted});
        const int pos = int(s.items.size() - 1);
        s.index.insert(folded, pos);
        return pos;
    }

    void processItem(const QByteArray &key, const QByteArray &value, bool quoted)
    {
        QByteArray base;
        bool isFirst = false;
        const bool numbered = splitLineSuffix(key, &base, &isFirst);
        if (numbered && isFirst) {
            // "Key Line0001" starts a run of pieces stored under "Key".
            endRun();
            m_runActive = true;
            m_runBase = fold(base);
            m_runTarget = addItem(base, value, quoted);
            return;
        }
        if (numbered && m_runActive && fold(base) == m_runBase) {
            if (m_runTarget >= 0) {
                Item &item = m_ini.m_sections[size_t(m_section)].items[size_t(m_runTarget)];
                item.value += value;
                item.quoted = item.quoted || quoted;
            }
            return;
        }
        endRun();
        addItem(key, value, quoted);
    }

    IniFile &m_ini;
    QByteArray m_line;
    bool m_hasLine = false;
    bool m_afterCr = false;
    bool m_firstLine = true;
    int m_section = NoSection;
    bool m_runActive = false;
    int m_runTarget = -1;
    QByteArray m_runBase;
};

void IniFile::parse(const QByteArray &bytes)
{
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
    return m_sectionIndex.contains(fold(encodeIniText(section)));
}

QStringList IniFile::sectionNames() const
{
    QStringList names;
    names.reserve(qsizetype(m_sections.size()));
    for (const Section &s : m_sections)
        names.append(decodeIniText(s.name));
    return names;
}

const IniFile::Item *IniFile::findItem(const QString &section, const QString &key) const
{
    const auto sit = m_sectionIndex.constFind(fold(encodeIniText(section)));
    if (sit == m_sectionIndex.constEnd())
        return nullptr;
    const Section &s = m_sections[size_t(sit.value())];
    const auto iit = s.index.constFind(fold(encodeIniText(key)));
    if (iit == s.index.constEnd())
        return nullptr;
    return &s.items[size_t(iit.value())];
}

IniRead IniFile::getBytes(const QString &section, const QString &key, QByteArray *out) const
{
    const Item *item = findItem(section, key);
    if (!item)
        return IniRead::Missing;
    QByteArray text = unescapeText(item->value);
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero); // a text ends at its first zero byte
    *out = text;
    return IniRead::Found;
}

IniRead IniFile::getString(const QString &section, const QString &key, QString *out) const
{
    QByteArray bytes;
    const IniRead r = getBytes(section, key, &bytes);
    if (r == IniRead::Found)
        *out = decodeIniText(bytes);
    return r;
}

IniRead IniFile::getInt(const QString &section, const QString &key, qint32 *out) const
{
    const Item *item = findItem(section, key);
    return item ? parseInt(item->value, out) : IniRead::Missing;
}

IniRead IniFile::getDouble(const QString &section, const QString &key, double *out) const
{
    const Item *item = findItem(section, key);
    return item ? parseDouble(item->value, out) : IniRead::Missing;
}

QByteArray IniFile::unescapeText(const QByteArray &value)
{
    QByteArray out;
    out.reserve(value.size());
    const qsizetype n = value.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = value[i];
        if (c != '\\' || i + 1 == n) {
            out += c; // a lone backslash at the very end stays as it is
            continue;
        }
        const char d = value[++i];
        switch (d) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x':
            if (i + 2 < n) {
                const int hi = hexValue(value[i + 1]);
                const int lo = hexValue(value[i + 2]);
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

IniRead IniFile::parseInt(const QByteArray &value, qint32 *out)
{
    if (value.isEmpty())
        return IniRead::Missing;
    const char *p = value.constData();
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
    qint64 magnitude = 0;
    bool tooBig = false;
    for (; i < n && isDigit(p[i]); ++i) {
        if (!tooBig) {
            magnitude = magnitude * 10 + (p[i] - '0');
            if (magnitude > qint64(1) << 31)
                tooBig = true; // keep scanning so the syntax is still checked
        }
    }
    if (i == digitsStart)
        return IniRead::Invalid;
    while (i < n && isBlank(p[i]))
        ++i;
    if (i != n || tooBig)
        return IniRead::Invalid;
    const qint64 v = negative ? -magnitude : magnitude;
    if (v < qint64(INT32_MIN) || v > qint64(INT32_MAX))
        return IniRead::Invalid;
    *out = qint32(v);
    return IniRead::Found;
}

IniRead IniFile::parseDouble(const QByteArray &value, double *out)
{
    if (value.isEmpty())
        return IniRead::Missing;
    const QByteArray text = trimBlanks(value);
    const char *p = text.constData();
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
