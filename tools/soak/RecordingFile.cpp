/*
 * Checks a station recording file against its expected header and line format, and turns each good
 * line into a timestamp and nine channel words. expectedHeader builds the exact header bytes.
 * readRecordingFile requires those bytes at the start, then walks the rest by CR LF. Each line is
 * matched against a regular expression, then its date and time and the range of each value are
 * checked. Bad lines are counted and skipped, so a file yields both its good lines and fault
 * texts: at most MaxShownFaults are spelled out, plus a total when there are more.
 */
#include "RecordingFile.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

namespace tavexsoak {

namespace {

constexpr int MaxShownFaults = 20;

// A decimal integer 0..65535 without sign or leading zeros.
bool wordValue(const QString &text, int *value)
{
    // Examples: "0" and "65535" pass, while "007", "" and "123456" fail. "65536" has an allowed
    // length but fails the range check.
    if (text.isEmpty() || text.size() > 5 || (text.size() > 1 && text[0] == QLatin1Char('0')))
        return false;
    bool ok = false;
    *value = text.toInt(&ok);
    return ok && *value <= 65535;
}

} // namespace

QByteArray expectedHeader(const QString &sensorName, const QString &parameter1)
{
    // The space before the first CR LF and the tab after TEMP are part of the expected bytes. Any
    // difference fails the startsWith test in readRecordingFile.
    return "\t\tData Monitoring Results \r\n\r\nSensor:\t" + sensorName.toUtf8() + "\r\nParameter 1:\t"
        + parameter1.toUtf8() + "\r\n\r\nDate\tTime\tCH_REF\tCH_DIR\tCH_DIF\tNORM\tINT\tGF\tPP\tVECTOR\tTEMP\t\r\n";
}

RecordingFileContent readRecordingFile(const QString &path, const QByteArray &header)
{
    RecordingFileContent content;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        content.faults << QStringLiteral("%1: %2").arg(path, file.errorString());
        return content;
    }
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith(header)) {
        content.faults << QStringLiteral("%1: the header is not the one expected").arg(path);
        return content;
    }
    // Only a file with something after the header is checked. An unterminated last line is still
    // parsed below.
    if (bytes.size() > header.size() && !bytes.endsWith("\r\n"))
        content.faults << QStringLiteral("%1: the file ends inside a line").arg(path);

    // GF and PP must carry exactly one significant decimal followed by five zeros, such as
    // "50.300000". Captures 12 to 15 hold their whole and tenth digits.
    static const QRegularExpression line(QStringLiteral(
        "^(\\d\\d)-(\\d\\d)-(\\d{4})\\t(\\d\\d):(\\d\\d):(\\d\\d)\\t(\\d+)\\t(\\d+)\\t(\\d+)\\t(\\d+)\\t(\\d+)\\t"
        "(\\d+)\\.(\\d)00000\\t(\\d+)\\.(\\d)00000\\t(\\d+)\\t(\\d+)$"));
    // Line numbers continue after the header. With the header from expectedHeader, which holds six
    // line feeds, the first data line is number 7.
    int lineNumber = header.count('\n');
    int faults = 0;
    const auto fault = [&](int number, const QString &why) {
        if (++faults <= MaxShownFaults)
            content.faults << QStringLiteral("%1:%2: %3").arg(path).arg(number).arg(why);
    };
    qsizetype at = header.size();
    while (at < bytes.size()) {
        ++lineNumber;
        // A last piece without CR LF runs to the end of the bytes. at then moves past the size,
        // which ends the loop.
        qsizetype end = bytes.indexOf("\r\n", at);
        if (end < 0)
            end = bytes.size();
        const QString text = QString::fromLatin1(bytes.mid(at, end - at));
        at = end + 2;
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch()) {
            fault(lineNumber, QStringLiteral("not a well-formed line: ") + text);
            continue;
        }
        // The captures are in MM-DD-YYYY order. QDate rejects impossible dates such as 02-30.
        const QDate date(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
        const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        if (!date.isValid() || !time.isValid()) {
            fault(lineNumber, QStringLiteral("no valid date and time: ") + text);
            continue;
        }
        RecordingLine entry;
        entry.lineNumber = lineNumber;
        // A QDateTime built from a date and a time is local time.
        entry.ms = QDateTime(date, time).toMSecsSinceEpoch();
        // CH_REF CH_DIR CH_DIF NORM INT, then GF and PP as tenths, then
        // VECTOR and TEMP.
        bool ok = true;
        for (int i = 0; i < 5; ++i)
            ok = ok && wordValue(m.captured(7 + i), &entry.values[size_t(i)]);
        int whole = 0;
        // Limiting the whole part to 6553 keeps whole*10+tenth at or below 65539. The check that
        // follows then rejects anything above 65535; for example, 6553.6 gives 65536 and fails.
        ok = ok && wordValue(m.captured(12), &whole) && whole <= 6553;
        entry.values[5] = whole * 10 + m.captured(13).toInt();
        ok = ok && wordValue(m.captured(14), &whole) && whole <= 6553;
        entry.values[6] = whole * 10 + m.captured(15).toInt();
        ok = ok && entry.values[5] <= 65535 && entry.values[6] <= 65535;
        ok = ok && wordValue(m.captured(16), &entry.values[7]) && wordValue(m.captured(17), &entry.values[8]);
        if (!ok) {
            fault(lineNumber, QStringLiteral("a value out of its range: ") + text);
            continue;
        }
        content.lines.append(entry);
    }
    if (faults > MaxShownFaults)
        content.faults << QStringLiteral("%1: %2 faulty lines in all").arg(path).arg(faults);
    return content;
}

} // namespace tavexsoak
