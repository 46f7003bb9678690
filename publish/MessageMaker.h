// Turns what the run hands over into the messages to publish: the
// recorded lines of each sensor are collected and go out together, at most
// ten messages a second per sensor (every line in exactly one message, in
// the order recorded); the run's start gives each sensor's config message,
// and sensor states and window figures give status and stats messages.
//
// The values messages get their sequence numbers when they are stored in
// the outbox, so a made values message carries its lines only.
#pragma once

#include "monitor/RunFeed.h"
#include "publish/Payloads.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

namespace tavex {

// Something that happened in the run besides a recorded line, in the
// order of the lines: `lineIndex` lines were handed over before it.
struct PublishEvent {
    enum class Kind { RunStarted, SensorState, Stats };
    Kind kind = Kind::SensorState;
    size_t lineIndex = 0;
    qint64 msecsSinceEpoch = 0;
    int sensor = 0;                                   // SensorState, Stats
    RunStart start;                                   // RunStarted
    SensorRunState state = SensorRunState::OutOfRun;  // SensorState
    SensorStats stats;                                // Stats
};

struct MadeMessage {
    QByteArray topic;
    QByteArray payload; // for a values message: its lines, joined
    bool retain = false;
    int valuesSensor = 0; // 1..8 for a values message, else 0
};

class MessageMaker
{
public:
    // Shortest time between two values messages of one sensor.
    static constexpr double ValuesInterval = 0.1;

    explicit MessageMaker(const QString &topicPrefix) : m_prefix(topicPrefix) {}

    void addLine(const RecordedLine &line);
    void addEvent(const PublishEvent &event, std::vector<MadeMessage> *out);
    // Appends the values messages that are due at `now` (seconds, any
    // monotonic origin): every sensor with lines whose last message is at
    // least ValuesInterval old. With `all`, every sensor with lines.
    void takeValues(double now, bool all, std::vector<MadeMessage> *out);

private:
    struct Pending {
        QByteArray lines;
        double lastMessageAt = -1e9;
    };
    QString m_prefix;
    std::array<Pending, SensorCount> m_pending;
};

} // namespace tavex
