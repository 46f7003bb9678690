/*
 * Builds the topic names and JSON payloads by appending text straight into byte arrays. Value
 * lines are written into a fixed stack buffer by put and putInt and collected into one list, which
 * ValuesPayload wraps. The other payloads go through JsonObject, which writes members in call
 * order and places the commas. Numbers are written with std::to_chars and strings are escaped by
 * appendString. MarkHistorical edits a finished values payload in place and relies on the fixed
 * text that ValuesPayload writes.
 */
#include "publish/Payloads.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tavex {

namespace {

// Appends text to a fixed buffer of a line; the buffer is sized for the
// longest line, so no bounds are passed around.
char *put(char *p, const char *text)
{
    // No terminator is copied; the returned pointer is where the next piece goes, so calls nest,
    // as in putInt(put(p, key), value).
    const size_t n = std::strlen(text);
    std::memcpy(p, text, n);
    return p + n;
}

// Writes the decimal digits at p; 24 characters are more than the 20 that a qint64 needs with its
// sign.
char *putInt(char *p, qint64 value) { return std::to_chars(p, p + 24, value).ptr; }

void appendInt(QByteArray *out, qint64 value)
{
    char text[24];
    out->append(text, std::to_chars(text, text + sizeof text, value).ptr - text);
}

// The shortest text that reads back as the same number; JSON has no
// infinities or NaN, so those become null.
void appendNumber(QByteArray *out, double value)
{
    if (!std::isfinite(value)) {
        out->append("null");
        return;
    }
    char text[32];
    out->append(text, std::to_chars(text, text + sizeof text, value).ptr - text);
}

void appendString(QByteArray *out, const QString &text)
{
    out->append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // Compared as unsigned so that UTF-8 bytes of 0x80 and above are copied unchanged instead
        // of reading as negative and being escaped.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out->append('\\');
            out->append(c);
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', hex[u >> 4], hex[u & 15]};
            out->append(escaped, sizeof escaped);
        } else {
            out->append(c);
        }
    }
    out->append('"');
}

const char *boolText(bool value) { return value ? "true" : "false"; }

// One JSON object, member after member; the published ones start with
// "v":1.
class JsonObject
{
public:
    // The versioned form starts with "v":1 already written, so m_first is false and the first
    // added member gets a comma; the plain form starts empty. Example:
    // JsonObject(false).integer("n", 3).done() gives {"n":3}.
    explicit JsonObject(bool versioned = true) : m_out(versioned ? "{\"v\":1" : "{"), m_first(!versioned) {}
    JsonObject &integer(const char *key, qint64 value)
    {
        appendInt(&name(key), value);
        return *this;
    }
    JsonObject &number(const char *key, double value)
    {
        appendNumber(&name(key), value);
        return *this;
    }
    JsonObject &text(const char *key, const QString &value)
    {
        appendString(&name(key), value);
        return *this;
    }
    JsonObject &boolean(const char *key, bool value)
    {
        name(key).append(boolText(value));
        return *this;
    }
    JsonObject &json(const char *key, const QByteArray &value)
    {
        name(key).append(value);
        return *this;
    }
    // The closing brace is added to a copy, so m_out itself is left without it.
    QByteArray done() { return m_out + '}'; }

private:
    // Writes the separator and the quoted key up to the colon, then returns the buffer so the
    // caller appends the value right after; keys are copied without escaping, so they must be
    // plain literals as they are here.
    QByteArray &name(const char *key)
    {
        if (!m_first)
            m_out.append(',');
        m_first = false;
        m_out.append('"');
        m_out.append(key);
        return m_out.append("\":");
    }

    QByteArray m_out;
    bool m_first;
};

} // namespace

QByteArray StatusTopic(const QString &prefix) { return prefix.toUtf8() + "/status"; }

QByteArray SensorTopicName(const QString &prefix, int sensor, SensorTopic topic)
{
    // Indexed by the SensorTopic value, so this order must match the enum: Values, Stats, Config,
    // Status. Example: prefix tavex/a, sensor 3 and Stats give tavex/a/sensor/3/stats.
    static const char *const leaf[] = {"/values", "/stats", "/config", "/status"};
    return prefix.toUtf8() + "/sensor/" + QByteArray::number(sensor) + leaf[int(topic)];
}

QByteArray StatusPayload(bool online)
{
    return online ? QByteArrayLiteral("{\"v\":1,\"online\":true}") : QByteArrayLiteral("{\"v\":1,\"online\":false}");
}

void AppendValueLine(QByteArray *lines, const RecordedLine &line)
{
    // At most about 150 characters: six integers of up to 20 digits and
    // two 16-bit values / 10 with six decimals.
    char text[256];
    char *p = text;
    // The comma goes before every line but the first, judged by whether the list already holds
    // anything.
    if (!lines->isEmpty())
        *p++ = ',';
    const ChannelValuesRecord &v = line.values;
    p = putInt(put(p, "{\"t\":"), line.msecsSinceEpoch);
    p = putInt(put(p, ",\"ch_ref\":"), v.CH_REF);
    p = std::to_chars(put(p, ",\"gf\":"), text + sizeof text, v.GF, std::chars_format::fixed, 6).ptr;
    p = std::to_chars(put(p, ",\"pp\":"), text + sizeof text, v.PP, std::chars_format::fixed, 6).ptr;
    p = putInt(put(p, ",\"vector\":"), v.VECTOR);
    p = putInt(put(p, ",\"temp\":"), v.TEMP);
    p = put(put(p, ",\"ok\":"), boolText(line.inLimits));
    *p++ = '}';
    lines->append(text, p - text);
}

QByteArray ValuesPayload(qint64 seq, const QByteArray &lines)
{
    QByteArray out;
    // Reserved up front so that the appends below rarely need to regrow the array.
    out.reserve(lines.size() + 48);
    out.append("{\"v\":1,\"seq\":");
    appendInt(&out, seq);
    out.append(",\"hist\":0,\"values\":[");
    out.append(lines);
    out.append("]}");
    return out;
}

void MarkHistorical(QByteArray *payload)
{
    // "hist" follows "seq" near the start, before any text that could
    // hold the same characters.
    const qsizetype at = payload->indexOf(",\"hist\":0,");
    if (at >= 0)
        (*payload)[at + 8] = '1';
}

bool SensorStats::operator==(const SensorStats &o) const
{
    // Every figure is compared exactly, the limits included, so Publisher hands over new stats
    // whenever any one of them differs at all.
    return count == o.count && mean == o.mean && standardDeviation == o.standardDeviation
        && outOfLimitsPercent == o.outOfLimitsPercent && setValue == o.setValue && tolerance == o.tolerance;
}

QByteArray StatsPayload(qint64 msecsSinceEpoch, const SensorStats &s)
{
    return JsonObject()
        .integer("t", msecsSinceEpoch)
        .integer("n", s.count)
        .number("mean", s.mean)
        .number("sd", s.standardDeviation)
        .number("out_pct", s.outOfLimitsPercent)
        .number("set", s.setValue)
        .number("tol", s.tolerance)
        .done();
}

QByteArray ConfigPayload(qint64 msecsSinceEpoch, const RunStart &start, int sensor)
{
    // The product parameters in use: for 1 to 5 the label is the value
    // typed on the panel, for 6 to 10 the question asked at the start.
    QByteArray parameters("[");
    // Parameters are numbered from 1 but stored from index 0; disabled ones are left out, so the
    // numbers in the list can have gaps, e.g. [{"n":1,...},{"n":4,...}].
    for (int n = 1; n <= ProductParameterCount; ++n) {
        const RunStartParameter &p = start.parameters[size_t(n - 1)];
        if (!p.enabled)
            continue;
        // A size above 1 means something already follows the opening bracket, so a comma is
        // needed.
        if (parameters.size() > 1)
            parameters.append(',');
        parameters.append(JsonObject(false).integer("n", n).text("label", p.label).text("value", p.value).done());
    }
    parameters.append(']');
    // sensor counts from 1, so it must lie between 1 and the number of entries in start.sensors.
    const RunStartSensor &s = start.sensors[size_t(sensor - 1)];
    return JsonObject()
        .integer("t", msecsSinceEpoch)
        .text("name", s.name)
        .boolean("enabled", s.enabled)
        .boolean("in_service", s.inService)
        .number("set", s.setValue)
        .number("tol", s.tolerance)
        .integer("record_mode", start.recordMode)
        .integer("interval", start.recordTimeInterval)
        .json("parameters", parameters)
        .done();
}

const char *SensorStateName(SensorRunState state)
{
    switch (state) {
    case SensorRunState::InService:
        return "in_service";
    case SensorRunState::NoResponse:
        return "no_response";
    case SensorRunState::Lost:
        return "lost";
    case SensorRunState::OutOfRun:
        // OutOfRun leaves the switch, so that it, like any value outside the listed cases, ends at
        // out_of_run and the function always returns a name.
        break;
    }
    return "out_of_run";
}

QByteArray SensorStatusPayload(qint64 msecsSinceEpoch, SensorRunState state)
{
    return JsonObject().integer("t", msecsSinceEpoch).text("state", QLatin1String(SensorStateName(state))).done();
}

} // namespace tavex
