// One connection to an MQTT broker through libmosquitto, driven by the
// thread that owns the link: poll() does the network work (connecting,
// reading, writing, keep-alive) for a short while and returns. The library
// runs no thread of its own, so its callbacks arrive inside poll() on that
// same thread.
//
// A link serves one connection only. Once it has failed or been closed it
// is thrown away and a new one made for the next attempt, so the library
// never sends a message again by itself: what is sent again after a
// reconnect is decided by the outbox.
//
// What went wrong is kept in words an operator understands ("no broker at
// 10.1.2.3:1883", "refused: not authorized", "TLS certificate not trusted").
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

struct mosquitto;

namespace tavex {

struct BrokerConnection {
    QString host;
    int port = 1883;
    QString clientId;
    int keepAlive = 10; // seconds
    QString user;       // empty: none
    QString password;
    QString caFile;     // empty: plain TCP
    QByteArray willTopic; // empty: no last will
    QByteArray willPayload;
    double connectTimeout = 10.0; // seconds until a connection that gets no answer is given up

    QString address() const { return QStringLiteral("%1:%2").arg(host).arg(port); }
};

class MqttLink
{
public:
    enum class State { Connecting, Connected, Failed, Closed };

    explicit MqttLink(const BrokerConnection &connection);
    ~MqttLink();
    MqttLink(const MqttLink &) = delete;
    MqttLink &operator=(const MqttLink &) = delete;

    // Starts connecting without waiting (the host name is looked up here).
    void start();
    // Network work for at most timeoutMs; returns early when something
    // arrived.
    void poll(int timeoutMs);
    // Sends DISCONNECT (so the broker does not send the last will) and
    // closes the connection.
    void close();

    State state() const { return m_state; }
    // Why the link failed, in words; empty while it has not.
    const QString &failure() const { return m_failure; }

    // Hands a QoS 1 message to the broker; its message id, or -1 when the
    // link is not connected or the library refused it.
    int publish(const QByteArray &topic, const QByteArray &payload, bool retain);
    // The message ids the broker has acknowledged since the last call.
    std::vector<int> takeAcknowledged();

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onPublish(mosquitto *, void *self, int mid);
    static void onLog(mosquitto *, void *self, int level, const char *text);
    void fail(const QString &why);
    QString describe(int rc, int error) const;

    BrokerConnection m_connection;
    mosquitto *m_mosq = nullptr;
    State m_state = State::Closed;
    QString m_failure;
    double m_startedAt = 0.0;
    bool m_certificateRejected = false; // the library's log said so during the handshake
    QString m_lastError;                // its last error log line
    std::vector<int> m_acknowledged;
};

// Reading a CONNACK code in words.
QString ConnackText(int code);

// Seconds on a monotonic clock (any origin), for the publishing thread's
// time-outs and pacing.
double SteadySeconds();

} // namespace tavex
