// Delivers the outbox to the broker. Made messages are stored first (the
// values messages numbered per sensor in the same step), then sent from
// the outbox in the order they were made, with a bounded number in flight
// and at a bounded rate, and removed once the broker has acknowledged
// them. The connection is kept up: after a failure the next attempt comes
// 1 s later, then 2, 4, 8, 16 and 30 s later; a connection that held for
// a while starts the count afresh. After every (re)connect the station is
// announced online and everything not yet acknowledged is sent again from
// the oldest on; a message made before that connection came up goes out
// with "hist":1.
//
// Runs on the publishing thread only.
#pragma once

#include "publish/MessageMaker.h"
#include "publish/MqttLink.h"
#include "publish/Outbox.h"
#include "publish/PublishingSettings.h"

#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace tavex {

struct PublishingStatus {
    enum class State { Off, Connecting, Connected, NotConnected };
    State state = State::Off;
    QString broker;             // host:port
    QString reason;             // why it is not connected, or why it is off
    QString outboxProblem;      // the last failed outbox write, until one works again
    qint64 waiting = 0;         // messages in the outbox, not yet acknowledged
    qint64 droppedMessages = 0; // taken out of a full outbox, or never stored
    qint64 droppedLines = 0;    // lines that could not be taken in (publishing fell far behind)
};

class Delivery
{
public:
    // Messages handed to the broker and not yet acknowledged, at most.
    static constexpr int Window = 64;
    static constexpr qint64 WindowBytes = 16 * 1024 * 1024;
    // Messages sent a second, at most (a backlog is sent at this rate).
    static constexpr double MessagesPerSecond = 1000.0;
    // Back-off between connection attempts, in seconds.
    static constexpr double FirstRetry = 1.0;
    static constexpr double LastRetry = 30.0;
    // A connection that held this long starts the back-off afresh.
    static constexpr double StableConnection = 10.0;

    explicit Delivery(const PublishingSettings &settings);
    ~Delivery();

    bool open(const QString &outboxPath, QString *error);
    // Stores the messages, and removes those acknowledged since the last
    // call, in one step. `messages` is emptied.
    void store(std::vector<MadeMessage> *messages);
    // Keeps the connection and sends; waits at most waitMs for the
    // network when there is a connection (attempt). `now` in seconds on
    // any monotonic clock.
    void service(double now, int waitMs);
    bool hasLink() const { return m_link != nullptr; }
    // The end: what waits is sent for at most `seconds`, then the station
    // announced offline (waiting a quarter of a second more at most) and
    // disconnected; the outbox closed with whatever is left in it.
    void finish(double seconds);

    PublishingStatus status() const;

private:
    void connected(double now);
    void linkEnded(double now);
    void send(double now);
    void takeAcknowledged();
    void appendUnsent(const OutboxMessage &message);

    BrokerConnection m_connection;
    QByteArray m_statusTopic;
    Outbox m_outbox;
    qint64 m_outboxMaxBytes = 0;
    std::unique_ptr<MqttLink> m_link;
    bool m_linkUp = false;         // m_link has been connected
    double m_nextAttemptAt = 0.0;
    double m_retryDelay = FirstRetry;
    double m_connectedAt = 0.0;
    QString m_reason;
    bool m_everFailed = false;
    qint64 m_liveFrom = 0;          // messages from this id on were made during the connection
    int m_onlineMid = -1;
    // The outbox's messages after the last one sent, read ahead while
    // connected: every message with an id up to m_bufferedUpTo that is
    // not yet sent is here, in order.
    std::deque<OutboxMessage> m_unsent;
    qint64 m_bufferedUpTo = 0;
    qint64 m_sentUpTo = 0; // the last message handed to the link
    qint64 m_bufferedBytes = 0;
    struct InFlight {
        qint64 id = 0;
        qint64 bytes = 0;
    };
    std::map<int, InFlight> m_inFlight; // by message id of the link
    qint64 m_inFlightBytes = 0;
    std::vector<qint64> m_acknowledged; // outbox ids to remove
    double m_tokens = 0.0;
    double m_tokensAt = 0.0;
    qint64 m_failedWrites = 0;
    QString m_outboxProblem;
};

} // namespace tavex
