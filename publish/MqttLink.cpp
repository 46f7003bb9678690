/*
 * Wraps one libmosquitto client. start() builds and configures it and begins an asynchronous
 * connect, and poll() drives the library loop on the calling thread. The static callbacks, which
 * get the link as their user pointer, move the state from Connecting to Connected or Failed and
 * collect acknowledged message ids. Errors funnel through fail(), which keeps only the first
 * reason, and describe() turns library codes plus errno into operator wording.
 */
#include "publish/MqttLink.h"

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace tavex {

namespace {

void initLibrary()
{
    // Once per process; the library is left initialised until the end.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

double SteadySeconds()
{
    // Seconds since the steady clock's epoch as a double, so only differences between two calls
    // mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QString ConnackText(int code)
{
    // Codes 4 and 5 share one text; any other code, such as 6, gives "refused (code 6)".
    switch (code) {
    case 1:
        return QStringLiteral("refused: MQTT version not accepted");
    case 2:
        return QStringLiteral("refused: client id not accepted");
    case 3:
        return QStringLiteral("refused: broker unavailable");
    case 4:
    case 5:
        return QStringLiteral("refused: not authorized");
    default:
        return QStringLiteral("refused (code %1)").arg(code);
    }
}

MqttLink::MqttLink(const BrokerConnection &connection) : m_connection(connection) {}

MqttLink::~MqttLink()
{
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

void MqttLink::fail(const QString &why)
{
    // Only the first failure is kept, and a closed link never becomes failed, so errors reported
    // afterwards, for example by a later disconnect callback, do not overwrite the reason.
    if (m_state == State::Failed || m_state == State::Closed)
        return;
    m_state = State::Failed;
    m_failure = why;
}

void MqttLink::start()
{
    initLibrary();
    m_state = State::Connecting;
    m_startedAt = SteadySeconds();
    // The link itself is the callbacks' user pointer, so it must stay where it is while the client
    // exists; the session is a clean one.
    m_mosq = mosquitto_new(m_connection.clientId.toUtf8().constData(), true, this);
    if (!m_mosq) {
        fail(QStringLiteral("the MQTT client could not be made (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    mosquitto_connect_callback_set(m_mosq, &MqttLink::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttLink::onDisconnect);
    mosquitto_publish_callback_set(m_mosq, &MqttLink::onPublish);
    mosquitto_log_callback_set(m_mosq, &MqttLink::onLog);
    // The caller keeps its own window of messages in flight; the library
    // sends whatever it is handed at once.
    mosquitto_max_inflight_messages_set(m_mosq, 0);

    const BrokerConnection &c = m_connection;
    if (!c.user.isEmpty()) {
        const QByteArray user = c.user.toUtf8(), password = c.password.toUtf8();
        // A user without a password sends a null password rather than an empty one.
        mosquitto_username_pw_set(m_mosq, user.constData(), c.password.isEmpty() ? nullptr : password.constData());
    }
    if (!c.caFile.isEmpty()) {
        const QByteArray caFile = c.caFile.toLocal8Bit();
        if (mosquitto_tls_set(m_mosq, caFile.constData(), nullptr, nullptr, nullptr, nullptr) != MOSQ_ERR_SUCCESS) {
            fail(QStringLiteral("CA file %1 cannot be read").arg(c.caFile));
            return;
        }
    }
    if (!c.willTopic.isEmpty())
        mosquitto_will_set(m_mosq, c.willTopic.constData(), int(c.willPayload.size()), c.willPayload.constData(), 1, true);

    // errno is cleared first so that a MOSQ_ERR_ERRNO result is described by this call's error and
    // not by a leftover one.
    errno = 0;
    const int rc = mosquitto_connect_async(m_mosq, c.host.toUtf8().constData(), c.port, c.keepAlive);
    if (rc != MOSQ_ERR_SUCCESS)
        fail(describe(rc, errno));
}

void MqttLink::poll(int timeoutMs)
{
    if (m_state != State::Connecting && m_state != State::Connected)
        return;
    errno = 0;
    const int rc = mosquitto_loop(m_mosq, timeoutMs, 1);
    // errno is copied at once, before fail() and its string work run.
    const int error = errno;
    if (rc != MOSQ_ERR_SUCCESS)
        fail(describe(rc, error));
    // The time-out is checked after each loop, so it fires at the first poll past connectTimeout,
    // e.g. at about 10.05 s with a 10 s limit and 50 ms polls.
    if (m_state == State::Connecting && SteadySeconds() - m_startedAt > m_connection.connectTimeout)
        fail(QStringLiteral("time-out: no answer from %1").arg(m_connection.address()));
}

void MqttLink::close()
{
    // DISCONNECT goes out only on an established connection; a link still connecting is just
    // marked Closed, and a failed one stays Failed.
    if (m_mosq && m_state == State::Connected)
        mosquitto_disconnect(m_mosq);
    if (m_state == State::Connecting || m_state == State::Connected)
        m_state = State::Closed;
}

int MqttLink::publish(const QByteArray &topic, const QByteArray &payload, bool retain)
{
    if (m_state != State::Connected)
        return -1;
    int mid = 0;
    // QoS 1: onPublish reports this mid once the broker has acknowledged it.
    const int rc = mosquitto_publish(m_mosq, &mid, topic.constData(), int(payload.size()), payload.constData(), 1, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        fail(describe(rc, errno));
        return -1;
    }
    return mid;
}

std::vector<int> MqttLink::takeAcknowledged()
{
    std::vector<int> acknowledged;
    acknowledged.swap(m_acknowledged);
    return acknowledged;
}

void MqttLink::onConnect(mosquitto *, void *self, int rc)
{
    auto *link = static_cast<MqttLink *>(self);
    if (rc == 0) {
        if (link->m_state == State::Connecting)
            link->m_state = State::Connected;
    } else {
        link->fail(ConnackText(rc));
    }
}

void MqttLink::onDisconnect(mosquitto *, void *self, int rc)
{
    auto *link = static_cast<MqttLink *>(self);
    // Code 0 is described as a lost connection too; after close() the state is Closed, so fail()
    // ignores it.
    link->fail(link->describe(rc == 0 ? MOSQ_ERR_CONN_LOST : rc, errno));
}

void MqttLink::onPublish(mosquitto *, void *self, int mid) { static_cast<MqttLink *>(self)->m_acknowledged.push_back(mid); }

void MqttLink::onLog(mosquitto *, void *self, int level, const char *text)
{
    auto *link = static_cast<MqttLink *>(self);
    // Only error-level lines are kept: the last one feeds describe() for TLS errors, and a failed
    // certificate check is flagged for its own text.
    if (level != MOSQ_LOG_ERR || !text)
        return;
    link->m_lastError = QString::fromUtf8(text);
    if (std::strstr(text, "certificate verify failed"))
        link->m_certificateRejected = true;
}

QString MqttLink::describe(int rc, int error) const
{
    const QString address = m_connection.address();
    // The same code reads differently while connecting (no broker reachable) and after being
    // connected (connection lost).
    const bool connecting = m_state == State::Connecting;
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        if (error == ECONNREFUSED)
            return QStringLiteral("no broker at %1").arg(address);
        if (error == ETIMEDOUT && connecting)
            return QStringLiteral("time-out: no answer from %1").arg(address);
        return (connecting ? QStringLiteral("no broker at %1 (%2)").arg(address)
                           : QStringLiteral("connection lost (%1)"))
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    case MOSQ_ERR_EAI:
        return QStringLiteral("no broker at %1 (unknown host)").arg(address);
    case MOSQ_ERR_TLS:
        if (m_certificateRejected)
            return QStringLiteral("TLS certificate not trusted");
        return m_lastError.isEmpty() ? QStringLiteral("TLS error") : QStringLiteral("TLS error: %1").arg(m_lastError);
    case MOSQ_ERR_KEEPALIVE:
        return connecting ? QStringLiteral("time-out: no answer from %1").arg(address)
                          : QStringLiteral("connection lost (no answer within the keep-alive time)");
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_NO_CONN:
    case MOSQ_ERR_PROTOCOL:
        return connecting ? QStringLiteral("no broker at %1 (the connection was closed)").arg(address)
                          : QStringLiteral("connection lost");
    default:
        return QString::fromUtf8(mosquitto_strerror(rc));
    }
}

} // namespace tavex
