#include "publish/ConnectionTest.h"

#include "publish/MqttLink.h"

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavex {

// What an attempt's thread shares with the test. The result is handed over
// under the lock, so once the test has given the attempt up the thread
// touches nothing of the test any more and may end on its own.
struct ConnectionTest::Attempt {
    std::atomic<bool> stop{false}; // give up connecting
    std::mutex mutex;              // guards what follows
    std::condition_variable ended;
    bool givenUp = false;
    bool finished = false;
};

namespace {

// Runs one attempt to its end (or until stopped); the result in words.
QString attempt(const BrokerConnection &connection, const std::atomic<bool> &stop)
{
    MqttLink link(connection);
    link.start();
    while (!stop && link.state() == MqttLink::State::Connecting)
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
    m_running = false;
    if (!m_attempt)
        return;
    std::unique_lock<std::mutex> lock(m_attempt->mutex);
    m_attempt->givenUp = true;
    m_attempt->stop = true;
    const bool finished =
        m_attempt->ended.wait_for(lock, std::chrono::seconds(1), [this] { return m_attempt->finished; });
    lock.unlock();
    if (finished)
        m_thread.join();
    else
        m_thread.detach();
    m_attempt.reset();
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

    m_attempt = std::make_shared<Attempt>();
    m_running = true;
    const int generation = ++m_generation;
    QObject *receiver = m_receiver.get();
    m_thread = std::thread([this, c, shared = m_attempt, receiver, generation, done = std::move(done)] {
        const QString result = attempt(c, shared->stop);
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->finished = true;
        shared->ended.notify_all();
        if (shared->givenUp)
            return;
        // Handed to the receiver's thread, where it is dropped when the
        // receiver is gone or a newer attempt has started.
        QMetaObject::invokeMethod(
            receiver,
            [this, generation, done, result] {
                if (generation != m_generation)
                    return;
                m_running = false;
                done(result);
            },
            Qt::QueuedConnection);
    });
}

} // namespace tavex
