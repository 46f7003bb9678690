#include "config/IpAddressList.h"

#include "config/IniValues.h"
#include "platform/Files.h"

#include <QBuffer>

#include <cstring>

namespace tavex {

namespace {

constexpr int MaxTextBytes = IpAddressRecordSize - 1; // one zero byte always stays

// The longest prefix of text whose 8-bit form fits maxBytes, cut between
// characters (never inside a multi-byte sequence or a surrogate pair).
QByteArray encodeWithin(const QString &text, int maxBytes)
{
    QByteArray bytes = encodeIniText(text);
    if (bytes.size() <= maxBytes)
        return bytes;
    // The 8-bit form of a prefix only grows with the prefix, so the longest
    // prefix that fits is found by halving the range. Every character
    // takes at least one byte, so it has at most maxBytes characters.
    qsizetype fits = 0; // a prefix length known to fit
    qsizetype most = qMin<qsizetype>(text.size(), maxBytes);
    while (fits < most) {
        const qsizetype n = fits + (most - fits + 1) / 2;
        if (encodeIniText(text.left(n)).size() <= maxBytes)
            fits = n;
        else
            most = n - 1;
    }
    while (fits > 0 && text.at(fits - 1).isHighSurrogate())
        --fits; // keep a surrogate pair whole
    return fits > 0 ? encodeIniText(text.left(fits)) : QByteArray();
}

} // namespace

QStringList ReadIpAddressRecords(QIODevice &device, qint64 recordCount)
{
    QStringList list;
    list.reserve(qsizetype(qBound(qint64(0), recordCount, qint64(IpAddressListCapacity))));
    char line[IpAddressRecordSize]; // the first bytes of the line being read
    qsizetype lineSize = 0;
    bool pending = false; // bytes of an unfinished line were seen
    qint64 linesLeft = recordCount;

    auto takeLine = [&] {
        size_t n = size_t(lineSize);
        lineSize = 0;
        pending = false;
        --linesLeft;
        if (n > 0 && line[n - 1] == '\r')
            --n; // the CR of a CR LF line end
        if (const void *zero = std::memchr(line, '\0', n))
            n = size_t(static_cast<const char *>(zero) - line);
        if (n > 0)
            list.append(decodeIniText(QByteArrayView(line, qsizetype(n))));
    };

    // Whole runs of bytes up to a line feed are handled at once; the rest
    // of an overlong line is dropped.
    char block[4096];
    while (linesLeft > 0 && list.size() < IpAddressListCapacity) {
        const qint64 n = device.read(block, sizeof block);
        if (n <= 0)
            break;
        qint64 i = 0;
        while (i < n && linesLeft > 0 && list.size() < IpAddressListCapacity) {
            const void *lf = std::memchr(block + i, '\n', size_t(n - i));
            const qint64 end = lf ? static_cast<const char *>(lf) - block : n;
            if (end > i) {
                pending = true;
                const qint64 take = qMin<qint64>(end - i, IpAddressRecordSize - lineSize);
                std::memcpy(line + lineSize, block + i, size_t(take));
                lineSize += take;
            }
            if (end == n)
                break;
            takeLine();
            i = end + 1;
        }
    }
    // A last line without a line end still counts.
    if (pending && linesLeft > 0 && list.size() < IpAddressListCapacity)
        takeLine();
    return list;
}

QStringList ReadIpAddressFile(const QString &path)
{
    QByteArray bytes;
    if (!platform::readWholeFile(path, &bytes))
        return {};
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return ReadIpAddressRecords(buffer, bytes.size() / IpAddressRecordDivisor);
}

QByteArray FormatIpAddressRecords(const QStringList &list)
{
    // Records of zero bytes, each text written over the start of its own.
    const qsizetype count = qMin<qsizetype>(list.size(), IpAddressListCapacity);
    QByteArray out(count * (IpAddressRecordSize + 2), '\0');
    char *record = out.data();
    for (qsizetype i = 0; i < count; ++i, record += IpAddressRecordSize + 2) {
        const QString &entry = list.at(i);
        qsizetype end = entry.indexOf(QChar(u'\0'));
        const qsizetype lineFeed = entry.indexOf(QChar(u'\n'));
        if (end < 0 || (lineFeed >= 0 && lineFeed < end))
            end = lineFeed;
        const QByteArray text = encodeWithin(end < 0 ? entry : entry.left(end), MaxTextBytes);
        std::memcpy(record, text.constData(), size_t(text.size()));
        record[IpAddressRecordSize] = '\r';
        record[IpAddressRecordSize + 1] = '\n';
    }
    return out;
}

bool WriteIpAddressFile(const QString &path, const QStringList &list, QString *error)
{
    return platform::replaceFile(path, FormatIpAddressRecords(list), error);
}

void PutAddressFirst(QStringList &list, const QString &text)
{
    list.removeAll(text);
    list.prepend(text);
    while (list.size() > IpAddressListCapacity)
        list.removeLast();
}

} // namespace tavex
