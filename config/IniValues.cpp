// Text and number forms of the values in a .cfg file: how a text is
// escaped and unescaped, how numbers are written and strictly read back.

#include "config/IniValues.h"

#include "platform/TextCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tavex {

namespace {

// Only space and tab count as blanks; a CR, form feed or any other byte stays part of the text.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a byte that is no hex digit, so callers must check both digits before combining
// them.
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

// Compares bit patterns rather than using ==, so 0.0 and -0.0 count as different and the sign of
// zero survives the round trip in formatIniDouble.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Takes an optional '+' or '-' off the front of a number; true for '-'.
bool takeSign(QByteArrayView *number)
{
    // Only one sign is taken: "+-5" leaves "-5", which then fails the digit check.
    if (number->isEmpty() || (number->front() != '+' && number->front() != '-'))
        return false;
    const bool negative = number->front() == '-';
    *number = number->sliced(1);
    return negative;
}

} // namespace

// Returns a view into the same bytes without copying; text of blanks only gives an empty view.
QByteArrayView trimIniBlanks(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

QString decodeIniText(QByteArrayView bytes) { return platform::decodeFileText(bytes); }
QByteArray encodeIniText(const QString &text) { return platform::encodeFileText(text); }

QByteArray escapeIniText(const QByteArray &text)
{
    static const char hex[] = "0123456789abcdef";
    // Bytes from 128 up pass unchanged, so UTF-8 and Latin-1 texts keep their letters.
    const auto needsEscape = [](char c) { return uchar(c) < 32 || uchar(c) == 127 || c == '"' || c == '\\'; };
    if (std::none_of(text.begin(), text.end(), needsEscape))
        return text; // as it is, without a copy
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
            if (needsEscape(ch)) {
                out += "\\x";
                // Two lower-case hex digits from the byte's halves: 0x1B gives c >> 4 = 1 and c &
                // 15 = 11, so "\x1b".
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

QByteArray unescapeIniText(const QByteArray &value)
{
    if (!value.contains('\\'))
        return value; // as it is, without a copy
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
            // Both hex digits must be inside the value; "\x4" at the end has only one.
            if (i + 2 < n) {
                const int hi = hexValue(value[i + 1]);
                const int lo = hexValue(value[i + 2]);
                if (hi >= 0 && lo >= 0) {
                    out += char(hi * 16 + lo);
                    i += 2;
                    break;
                }
            }
            // The backslash is dropped and 'x' kept, and the bytes after it are read as plain
            // text, so "\x4" becomes "x4" and "\xzz" becomes "xzz".
            out += 'x';
            break;
        default: out += d; break;
        }
    }
    return out;
}

QByteArray formatIniDouble(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("Inf") : QByteArrayLiteral("-Inf");
    char buf[64];
    // General format with 16 significant digits, as %.16g: 0.1 gives "0.1", which reads back
    // exactly, while 0.1 + 0.2 gives "0.3", a different double, so the 17-digit form
    // "0.30000000000000004" is written instead.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 16);
    double back = 0;
    if (parseIniDouble(QByteArrayView(buf, r.ptr - buf), &back) != IniRead::Found || !sameBits(back, value))
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17);
    return QByteArray(buf, r.ptr - buf);
}

IniRead parseIniInt(QByteArrayView value, qint32 *out)
{
    // Only a truly empty value is Missing; a value of blanks trims to nothing below and is
    // Invalid.
    if (value.isEmpty())
        return IniRead::Missing;
    QByteArrayView digits = trimIniBlanks(value);
    const bool negative = takeSign(&digits);
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return IniRead::Invalid;
    qint64 magnitude = 0;
    for (const char c : digits) {
        magnitude = magnitude * 10 + (c - '0');
        // 2^31 is the largest magnitude any accepted value has (that of INT32_MIN), so stopping
        // beyond it keeps the qint64 from overflowing. "-2147483648" passes both checks,
        // "2147483648" fails the range check below.
        if (magnitude > qint64(1) << 31)
            return IniRead::Invalid; // out of range, however many digits follow
    }
    const qint64 v = negative ? -magnitude : magnitude;
    if (v < qint64(INT32_MIN) || v > qint64(INT32_MAX))
        return IniRead::Invalid;
    *out = qint32(v);
    return IniRead::Found;
}

IniRead parseIniDouble(QByteArrayView value, double *out)
{
    if (value.isEmpty())
        return IniRead::Missing;
    QByteArrayView number = trimIniBlanks(value);
    const bool negative = takeSign(&number);
    if (number.size() == 3 && qstrnicmp(number.data(), "inf", 3) == 0) {
        *out = negative ? -HUGE_VAL : HUGE_VAL;
        return IniRead::Found;
    }
    const char *p = number.data();
    const qsizetype n = number.size();
    qsizetype i = 0;

    // Decimal or exponent notation and nothing else: digits with an
    // optional point (at least one digit), then an optional exponent.
    qsizetype intDigits = 0, fracDigits = 0;
    // Counts the position across integer and fraction digits, skipping the point: in "00.05" the 5
    // is at position 3.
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
            // Accumulation stops once the exponent reaches 1e8, which is enough to decide the
            // range and keeps a long run of exponent digits from overflowing.
            if (exponent < 100000000)
                exponent = exponent * 10 + (p[i] - '0');
        }
        if (i == expStart)
            return IniRead::Invalid;
        if (negativeExponent)
            exponent = -exponent;
    }
    // Any byte left over, as in "1.5x" or "1.5 e3", makes the value Invalid.
    if (i != n)
        return IniRead::Invalid;

    double v = 0;
    const auto r = std::from_chars(p, p + n, v, std::chars_format::general);
    if (r.ptr != p + n)
        return IniRead::Invalid;
    // std::from_chars leaves v unchanged when the result is out of range, so zero must be set here
    // explicitly.
    if (r.ec == std::errc::result_out_of_range) {
        // Too small to hold is read as zero; too large is an error. The
        // decimal order of magnitude of the first significant digit tells
        // the two apart.
        if (firstNonZero < 0 || intDigits - 1 - firstNonZero + exponent < 0)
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
