// A subscriber that watches what the station publishes, as a plant's
// historian would: libmosquitto with a session the broker keeps (clean
// session off), QoS 1, reconnecting on its own. The messages are collected
// on the library's thread and read from the test's thread.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <mutex>

struct mosquitto;
struct mosquitto_message;

namespace tavex::test {

struct MqttMessage {
    QString topic;
    QByteArray payload;
    bool retained = false;
    QJsonObject json() const; // the payload read as a JSON object
};

class MqttSubscriber
{
public:
    struct Options {
        quint16 port = 0;
        QString clientId = QStringLiteral("tavex-test-subscriber");
        QString topicFilter = QStringLiteral("#");
        QString user;
        QString password;
    };
    explicit MqttSubscriber(const Options &options);
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber &) = delete;
    MqttSubscriber &operator=(const MqttSubscriber &) = delete;

    // Connects and waits (processing events) until the subscription is in
    // place; false, with the reason, when it is not within 10 s.
    bool start(QString *error);
    void stop();

    // Everything received so far, in order; or that of one topic.
    QList<MqttMessage> messages() const;
    QList<MqttMessage> messages(const QString &topic) const;
    // The last message of a topic (an empty one when none came).
    MqttMessage last(const QString &topic) const;

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onSubscribe(mosquitto *, void *self, int mid, int count, const int *granted);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);

    Options m_options;
    mosquitto *m_mosq = nullptr;
    mutable std::mutex m_mutex;
    QList<MqttMessage> m_messages;
    bool m_subscribed = false;
    bool m_running = false;
};

} // namespace tavex::test
