#include "publish/ConnectionTest.h"

#include "publish/MqttLink.h"

#include <QMetaObject>

namespace tavex {

namespace {

// Runs one attempt to its end (or until cancelled); the result in words.
QString attempt(const BrokerConnection &connection, const std::atomic<bool> &cancel)
{
    MqttLink link(connection);
    link.start();
    while (!cancel && link.state() == MqttLink::State::Connecting)
        link.poll(50);
    if (link.state() == MqttLink::State::Connected) {
        link.close();
        return QStringLiteral("Connected to %1.").arg(connection.address());
    }
    QString words = link.failure();
    if (!words.isEmpty())
        words[0] = words[0].toUpper();
    return words + QLatin1Char('.');
}

} // namespace

ConnectionTest::ConnectionTest() : m_receiver(std::make_unique<QObject>()) {}

ConnectionTest::~ConnectionTest() { end(); }

void ConnectionTest::end()
{
    if (m_cancel)
        *m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
    m_running = false;
}

void ConnectionTest::start(const PublishingSettings &settings, std::function<void(const QString &)> done)
{
    end();
    // The test's own client id, so that the station's connection to the
    // same broker is not pushed out by it.
    BrokerConnection c;
    c.host = settings.host;
    c.port = settings.port;
    c.clientId = settings.clientId + QStringLiteral("-test");
    c.keepAlive = settings.keepAlive;
    c.user = settings.user;
    c.password = settings.password;
    c.caFile = settings.caFile;
    c.connectTimeout = TimeoutSeconds;

    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_running = true;
    QObject *receiver = m_receiver.get();
    m_thread = std::thread([this, c, cancel = m_cancel, receiver, done = std::move(done)] {
        const QString result = attempt(c, *cancel);
        if (*cancel)
            return;
        // Handed to the receiver's thread; dropped with the receiver.
        QMetaObject::invokeMethod(
            receiver,
            [this, done, result] {
                m_running = false;
                done(result);
            },
            Qt::QueuedConnection);
    });
}

} // namespace tavex
