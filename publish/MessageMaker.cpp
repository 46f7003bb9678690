/*
 * Collects recorded lines per sensor and turns them and run events into messages. addLine only
 * buffers; addEvent emits retained config, status and stats messages at once. takeValues flushes
 * each sensor's buffer into one non-retained values message tagged with its sensor, pacing every
 * sensor separately by the time of its last flush.
 */
#include "publish/MessageMaker.h"

namespace tavex {

void MessageMaker::addLine(const RecordedLine &line)
{
    // Sensors outside 1..SensorCount are dropped silently, which keeps the index sensor-1 inside
    // m_pending.
    if (line.sensor < 1 || line.sensor > SensorCount)
        return;
    AppendValueLine(&m_pending[size_t(line.sensor - 1)].lines, line);
}

void MessageMaker::addEvent(const PublishEvent &event, std::vector<MadeMessage> *out)
{
    const qint64 t = event.msecsSinceEpoch;
    switch (event.kind) {
    case PublishEvent::Kind::RunStarted:
        for (int k = 1; k <= SensorCount; ++k)
            out->push_back({SensorTopicName(m_prefix, k, SensorTopic::Config), ConfigPayload(t, event.start, k), true, 0});
        break;
    case PublishEvent::Kind::SensorState:
        out->push_back({SensorTopicName(m_prefix, event.sensor, SensorTopic::Status),
                        SensorStatusPayload(t, event.state), true, 0});
        break;
    case PublishEvent::Kind::Stats:
        out->push_back({SensorTopicName(m_prefix, event.sensor, SensorTopic::Stats), StatsPayload(t, event.stats), true, 0});
        break;
    }
}

void MessageMaker::takeValues(double now, bool all, std::vector<MadeMessage> *out)
{
    for (int k = 1; k <= SensorCount; ++k) {
        Pending &p = m_pending[size_t(k - 1)];
        if (p.lines.isEmpty() || (!all && now - p.lastMessageAt < ValuesInterval))
            continue;
        out->push_back({SensorTopicName(m_prefix, k, SensorTopic::Values), p.lines, false, k});
        p.lines = QByteArray();
        p.lastMessageAt = now;
    }
}

} // namespace tavex
