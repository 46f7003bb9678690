/*
 * Subscribes through libmosquitto, which runs its own network thread. start creates a client with
 * this object as callback context, connects, starts the loop and waits for onSubscribe. onConnect
 * subscribes again on every accepted connection, so a reconnect restores the subscription.
 * onMessage and the readers share m_mutex, and messages() hands the test thread a copy. stop
 * disconnects, waits for the loop thread and destroys the client.
 */
#include "tests/support/MqttSubscriber.h"

#include "tests/support/TestSupport.h"

#include <QJsonDocument>

#include <mosquitto.h>

namespace tavex::test {

QJsonObject MqttMessage::json() const { return QJsonDocument::fromJson(payload).object(); }

MqttSubscriber::MqttSubscriber(const Options &options) : m_options(options) {}

MqttSubscriber::~MqttSubscriber() { stop(); }

bool MqttSubscriber::start(QString *error)
{
    mosquitto_lib_init();
    // false turns clean session off, so the broker keeps the subscription and queued QoS 1
    // messages under this client id while the subscriber is away.
    m_mosq = mosquitto_new(m_options.clientId.toUtf8().constData(), false, this);
    if (!m_mosq) {
        *error = QStringLiteral("mosquitto_new failed");
        return false;
    }
    mosquitto_connect_callback_set(m_mosq, &MqttSubscriber::onConnect);
    mosquitto_subscribe_callback_set(m_mosq, &MqttSubscriber::onSubscribe);
    mosquitto_message_callback_set(m_mosq, &MqttSubscriber::onMessage);
    // Back at once when the broker is back.
    mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
    if (!m_options.user.isEmpty())
        mosquitto_username_pw_set(m_mosq, m_options.user.toUtf8().constData(), m_options.password.toUtf8().constData());
    int rc = mosquitto_connect(m_mosq, "127.0.0.1", m_options.port, 10);
    // The network thread starts only after a successful connect, and either failure is reported
    // with mosquitto_strerror.
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop_start(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = QStringLiteral("subscriber: %1").arg(QString::fromUtf8(mosquitto_strerror(rc)));
        return false;
    }
    m_running = true;
    if (!waitFor([this] {
            // The flag is read under the mutex because onSubscribe sets it on the library's
            // thread.
            const std::lock_guard<std::mutex> lock(m_mutex);
            return m_subscribed;
        })) {
        *error = QStringLiteral("subscriber: no subscription within 10 s");
        return false;
    }
    return true;
}

void MqttSubscriber::stop()
{
    if (!m_mosq)
        return;
    if (m_running) {
        // Disconnecting first lets the loop thread end by itself, and loop_stop without force
        // waits for that.
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
        m_running = false;
    }
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
}

QList<MqttMessage> MqttSubscriber::messages() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

QList<MqttMessage> MqttSubscriber::messages(const QString &topic) const
{
    QList<MqttMessage> found;
    for (const MqttMessage &m : messages())
        if (m.topic == topic)
            found << m;
    return found;
}

MqttMessage MqttSubscriber::last(const QString &topic) const
{
    const QList<MqttMessage> found = messages(topic);
    // When nothing came on that topic, an empty message is returned, its topic empty and retained
    // false.
    return found.isEmpty() ? MqttMessage() : found.last();
}

void MqttSubscriber::onConnect(mosquitto *mosq, void *self, int rc)
{
    auto *s = static_cast<MqttSubscriber *>(self);
    // Subscribes at QoS 1, and only when the broker accepted the connection (rc 0).
    if (rc == 0)
        mosquitto_subscribe(mosq, nullptr, s->m_options.topicFilter.toUtf8().constData(), 1);
}

void MqttSubscriber::onSubscribe(mosquitto *, void *self, int, int, const int *)
{
    auto *s = static_cast<MqttSubscriber *>(self);
    const std::lock_guard<std::mutex> lock(s->m_mutex);
    s->m_subscribed = true;
}

void MqttSubscriber::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *s = static_cast<MqttSubscriber *>(self);
    MqttMessage m;
    m.topic = QString::fromUtf8(message->topic);
    // The payload is copied because the library owns the message buffer beyond the callback.
    m.payload = QByteArray(static_cast<const char *>(message->payload), message->payloadlen);
    m.retained = message->retain;
    const std::lock_guard<std::mutex> lock(s->m_mutex);
    s->m_messages << m;
}

} // namespace tavex::test
