#include "config/IpAddressList.h"

#include "config/IniFile.h"
#include "platform/Files.h"

#include <QBuffer>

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
    // Every character takes at least one byte, so the answer is no longer
    // than maxBytes characters.
    qsizetype n = qMin<qsizetype>(text.size(), maxBytes);
    for (; n > 0; --n) {
        if (text.at(n - 1).isHighSurrogate())
            continue;
        bytes = encodeIniText(text.left(n));
        if (bytes.size() <= maxBytes)
            return bytes;
    }
    return {};
}

} // namespace

QStringList ReadIpAddressRecords(QIODevice &device, qint64 recordCount)
{
    QStringList list;
    QByteArray line;
    line.reserve(IpAddressRecordSize);
    qint64 linesLeft = recordCount;

    auto takeLine = [&] {
        QByteArray text = line;
        line.clear();
        --linesLeft;
        if (text.endsWith('\r'))
            text.chop(1); // the CR of a CR LF line end
        const qsizetype zero = text.indexOf('\0');
        if (zero >= 0)
            text.truncate(zero);
        if (!text.isEmpty())
            list.append(decodeIniText(text));
    };

    char block[4096];
    bool pending = false; // bytes of an unfinished line were seen
    while (linesLeft > 0 && list.size() < IpAddressListCapacity) {
        const qint64 n = device.read(block, sizeof block);
        if (n <= 0)
            break;
        for (qint64 i = 0; i < n && linesLeft > 0 && list.size() < IpAddressListCapacity; ++i) {
            if (block[i] == '\n') {
                takeLine();
                pending = false;
            } else {
                pending = true;
                if (line.size() < IpAddressRecordSize)
                    line += block[i]; // the rest of an overlong line is dropped
            }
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
    QByteArray out;
    const qsizetype count = qMin<qsizetype>(list.size(), IpAddressListCapacity);
    out.reserve(count * (IpAddressRecordSize + 2));
    for (qsizetype i = 0; i < count; ++i) {
        QString text = list.at(i);
        for (qsizetype k = 0; k < text.size(); ++k) {
            const QChar c = text.at(k);
            if (c == QChar(u'\0') || c == QChar(u'\n')) {
                text.truncate(k);
                break;
            }
        }
        QByteArray record = encodeWithin(text, MaxTextBytes);
        record.append(IpAddressRecordSize - record.size(), '\0');
        out += record;
        out += "\r\n";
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
