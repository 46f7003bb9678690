/*
 * Carries stored measurement messages from a persistent outbox to an MQTT broker over one link at
 * a time, so that nothing made while the broker is away is lost. `store` writes new messages and
 * removes acknowledged ones in one outbox transaction. `service`, called repeatedly, opens the
 * link when a retry is due, paces publishing with a token bucket and an in-flight window, and
 * collects acknowledgements for the next `store`. An in-memory read-ahead (`m_unsent`) mirrors the
 * outbox from `m_bufferedUpTo` backwards. `finish` drains what it can before the deadline and
 * announces offline.
 */
#include "publish/Delivery.h"

#include "publish/Payloads.h"

#include <algorithm>

namespace tavex {

namespace {

// Read ahead from the outbox at most this much while connected.
constexpr qint64 BufferBytes = 32 * 1024 * 1024;
// Messages fetched from the outbox per refill of an empty read-ahead.
constexpr int FetchCount = 64;

} // namespace

Delivery::Delivery(const PublishingSettings &s)
{
    m_connection.host = s.host;
    m_connection.port = s.port;
    m_connection.clientId = s.clientId;
    m_connection.keepAlive = s.keepAlive;
    m_connection.user = s.user;
    m_connection.password = s.password;
    m_connection.caFile = s.caFile;
    m_statusTopic = StatusTopic(s.topicPrefix);
    // The broker publishes the retained offline status as the last will if the link dies, so
    // subscribers see the station go offline without a clean end.
    m_connection.willTopic = m_statusTopic;
    m_connection.willPayload = StatusPayload(false);
    m_outboxMaxBytes = qint64(s.outboxMaxMB) * 1024 * 1024;
}

Delivery::~Delivery() = default;

bool Delivery::open(const QString &outboxPath, QString *error)
{
    return m_outbox.open(outboxPath, m_outboxMaxBytes, error);
}

void Delivery::appendUnsent(const OutboxMessage &message)
{
    m_unsent.push_back(message);
    m_bufferedBytes += message.size();
    m_bufferedUpTo = message.id;
}

// Acknowledged ids are removed here rather than when the acknowledgement arrives, so a removal and
// new messages share one commit or one rollback. With both lists empty there is nothing to write.
void Delivery::store(std::vector<MadeMessage> *messages)
{
    if (messages->empty() && m_acknowledged.empty())
        return;
    // New messages follow the read-ahead directly only when it holds
    // everything stored so far.
    bool follow = m_linkUp && m_bufferedUpTo >= m_outbox.lastId();
    std::vector<OutboxMessage> added;
    qint64 droppedInStep = 0; // the newest message dropped to make room
    QString error;
    bool ok = m_outbox.begin(&error);
    for (size_t i = 0; ok && i < m_acknowledged.size(); ++i)
        ok = m_outbox.remove(m_acknowledged[i], &error);
    for (size_t i = 0; ok && i < messages->size(); ++i) {
        MadeMessage &made = (*messages)[i];
        OutboxMessage m;
        m.topic = made.topic;
        m.retain = made.retain;
        if (made.valuesSensor > 0) {
            // The per-sensor sequence is taken and saved inside the transaction, so a rolled-back
            // step does not consume numbers.
            const qint64 seq = m_outbox.nextSequence(made.valuesSensor);
            m.payload = ValuesPayload(seq, made.payload);
            m_outbox.setSequence(made.valuesSensor, seq, &error);
        } else {
            m.payload = made.payload;
        }
        qint64 droppedUpTo = 0;
        ok = error.isEmpty() && m_outbox.add(&m, &droppedUpTo, &error);
        if (droppedUpTo > 0) {
            // The oldest went to make room; what was read ahead of them goes too.
            while (!m_unsent.empty() && m_unsent.front().id <= droppedUpTo) {
                m_bufferedBytes -= m_unsent.front().size();
                m_unsent.pop_front();
            }
            m_bufferedUpTo = std::max(m_bufferedUpTo, droppedUpTo);
            droppedInStep = droppedUpTo;
        }
        added.push_back(std::move(m));
    }
    const qint64 count = qint64(messages->size());
    // The caller's messages are consumed whether or not the commit succeeds.
    messages->clear();
    if (ok && m_outbox.commit(&error)) {
        m_acknowledged.clear();
        m_outboxProblem.clear();
        for (const OutboxMessage &m : added) {
            // Once the read-ahead reaches BufferBytes, `follow` stays false for the rest of the
            // batch. The remaining messages are later fetched from the outbox after
            // `m_bufferedUpTo`, which keeps order intact.
            follow = follow && m_bufferedBytes < BufferBytes;
            // A message added earlier in this batch may itself have been dropped by a later add.
            // Ids up to `droppedInStep` are therefore skipped.
            if (follow && m.id > droppedInStep)
                appendUnsent(m);
        }
        return;
    }
    if (ok)
        error = error.isEmpty() ? QStringLiteral("commit failed") : error;
    else
        m_outbox.rollback();
    // Nothing of this step was stored: the messages are lost (and counted),
    // the removals are tried again next time, and the read-ahead starts
    // afresh from what the outbox holds.
    m_failedWrites += count;
    m_outboxProblem = error;
    m_unsent.clear();
    m_bufferedBytes = 0;
    // Sent but unacknowledged messages stay in flight, so the refill resumes just after the last
    // one sent.
    m_bufferedUpTo = m_sentUpTo;
}

void Delivery::connected(double now)
{
    m_linkUp = true;
    m_connectedAt = now;
    m_reason.clear();
    // Everything in the outbox now was made before this connection.
    m_liveFrom = m_outbox.lastId() + 1;
    // The online status is retained. Its mid is not entered in `m_inFlight`, so its
    // acknowledgement removes nothing from the outbox.
    m_onlineMid = m_link->publish(m_statusTopic, StatusPayload(true), true);
    // Start from the oldest message not acknowledged.
    m_unsent.clear();
    m_bufferedBytes = 0;
    // Zero makes the next refill read from the oldest message. Anything left unacknowledged by the
    // previous link is therefore sent again.
    m_bufferedUpTo = 0;
    m_sentUpTo = 0;
    // Starting at zero tokens, a reconnect begins publishing only as time accrues tokens.
    m_tokens = 0.0;
    m_tokensAt = now;
}

void Delivery::linkEnded(double now)
{
    const bool wasUp = m_linkUp;
    m_reason = m_link->failure();
    m_everFailed = true;
    m_link.reset();
    m_linkUp = false;
    m_inFlight.clear();
    m_inFlightBytes = 0;
    m_unsent.clear();
    m_bufferedBytes = 0;
    m_onlineMid = -1;
    // Only a connection that held for StableConnection resets the back-off. Otherwise the delay
    // keeps doubling: a delay d waits d now and 2d next time, up to LastRetry.
    if (wasUp && now - m_connectedAt >= StableConnection)
        m_retryDelay = FirstRetry;
    m_nextAttemptAt = now + m_retryDelay;
    m_retryDelay = std::min(m_retryDelay * 2, LastRetry);
}

void Delivery::takeAcknowledged()
{
    for (const int mid : m_link->takeAcknowledged()) {
        const auto it = m_inFlight.find(mid);
        if (it == m_inFlight.end())
            continue; // the online announcement
        m_acknowledged.push_back(it->second.id);
        m_inFlightBytes -= it->second.bytes;
        m_inFlight.erase(it);
    }
}

void Delivery::send(double now)
{
    // Tokens grow by MessagesPerSecond per elapsed second, capped at Window. This allows short
    // bursts after an idle spell.
    m_tokens = std::min(m_tokens + (now - m_tokensAt) * MessagesPerSecond, double(Window));
    m_tokensAt = now;
    while (m_link->state() == MqttLink::State::Connected && int(m_inFlight.size()) < Window
           && m_inFlightBytes < WindowBytes && m_tokens >= 1.0) {
        if (m_unsent.empty() && m_bufferedUpTo < m_outbox.lastId()) {
            QString error;
            const std::vector<OutboxMessage> more = m_outbox.after(m_bufferedUpTo, FetchCount, &error);
            for (const OutboxMessage &m : more)
                appendUnsent(m);
            // A short, error-free fetch means the outbox holds nothing newer, so the read-ahead
            // covers everything up to lastId.
            if (int(more.size()) < FetchCount && error.isEmpty())
                m_bufferedUpTo = m_outbox.lastId();
        }
        if (m_unsent.empty())
            break;
        OutboxMessage m = std::move(m_unsent.front());
        m_unsent.pop_front();
        m_bufferedBytes -= m.size();
        // Messages stored before this connection was made are flagged as historical in their
        // payload when sent.
        if (m.id < m_liveFrom)
            MarkHistorical(&m.payload);
        const int mid = m_link->publish(m.topic, m.payload, m.retain);
        if (mid < 0)
            break;
        // `m_sentUpTo` is updated only after a successful publish. A failed `store` restarts the
        // read-ahead from it.
        m_sentUpTo = m.id;
        m_inFlight[mid] = {m.id, m.size()};
        m_inFlightBytes += m.size();
        m_tokens -= 1.0;
    }
}

void Delivery::service(double now, int waitMs)
{
    if (!m_link && now >= m_nextAttemptAt) {
        m_link = std::make_unique<MqttLink>(m_connection);
        m_link->start();
    }
    if (!m_link)
        return;
    // Publishing before `poll` lets the poll push these messages out in the same call.
    if (m_link->state() == MqttLink::State::Connected && !m_linkUp)
        connected(now);
    if (m_linkUp)
        send(now);
    m_link->poll(waitMs);
    // `poll` may wait up to waitMs, so the steps after it use a fresh time.
    const double after = SteadySeconds();
    if (m_link->state() == MqttLink::State::Connected) {
        if (!m_linkUp)
            connected(after);
        takeAcknowledged();
        send(after);
    } else if (m_link->state() == MqttLink::State::Failed || m_link->state() == MqttLink::State::Closed) {
        linkEnded(after);
    }
}

void Delivery::finish(double seconds)
{
    const double deadline = SteadySeconds() + seconds;
    const auto connected = [this] { return m_link && m_link->state() == MqttLink::State::Connected; };
    // What waits goes out while the time allows; the rest stays in the
    // outbox for the next start.
    std::vector<MadeMessage> none;
    // `store(&none)` commits the removals for acknowledgements taken in the previous pass. The
    // loop ends early once nothing waits, nothing is in flight and the outbox holds nothing beyond
    // the read-ahead.
    for (double now = SteadySeconds(); connected() && m_linkUp && now < deadline; now = SteadySeconds()) {
        store(&none);
        send(now);
        if (m_inFlight.empty() && m_unsent.empty() && m_bufferedUpTo >= m_outbox.lastId())
            break;
        m_link->poll(20);
        takeAcknowledged();
    }
    if (connected()) {
        // Offline on a normal end, as the last will says it otherwise.
        const int mid = m_link->publish(m_statusTopic, StatusPayload(false), true);
        // A failed publish counts as acknowledged, so there is no wait.
        bool acknowledged = mid < 0;
        while (!acknowledged && connected() && SteadySeconds() < deadline + 0.25) {
            m_link->poll(20);
            for (const int done : m_link->takeAcknowledged())
                acknowledged = acknowledged || done == mid;
        }
        m_link->close();
    }
    m_link.reset();
    m_linkUp = false;
    // Removes the messages acknowledged during the final waits before the outbox is closed.
    store(&none);
    m_outbox.close();
}

PublishingStatus Delivery::status() const
{
    PublishingStatus s;
    s.broker = m_connection.address();
    if (m_linkUp) {
        s.state = PublishingStatus::State::Connected;
    } else if (!m_everFailed) {
        s.state = PublishingStatus::State::Connecting;
    } else {
        s.state = PublishingStatus::State::NotConnected;
        s.reason = m_reason;
    }
    s.waiting = m_outbox.count();
    s.droppedMessages = m_outbox.dropped() + m_failedWrites;
    s.outboxProblem = m_outboxProblem;
    return s;
}

} // namespace tavex
