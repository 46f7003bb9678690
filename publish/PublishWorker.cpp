/*
 * Runs the publishing thread. The user-interface thread appends lines and events to shared vectors
 * under m_mutex. Each round, run() swaps them out, feeds them in order to the message maker,
 * stores the made messages through the delivery, then lets the delivery work and copies its status
 * back under the lock. stop() and run() share m_wake: stop sets m_stopping and waits for
 * m_finished, while run waits on it only when there is no link.
 */
#include "publish/PublishWorker.h"

#include <chrono>


#ifdef __linux__
#include <pthread.h>
#endif

namespace tavex {

namespace {

constexpr int WakeMs = 50;

} // namespace

PublishWorker::PublishWorker(const PublishingSettings &settings)
    : m_delivery(settings), m_maker(settings.topicPrefix)
{
    // Set before start(), so status() names the broker even when the outbox cannot be opened.
    m_status.broker = QStringLiteral("%1:%2").arg(settings.host).arg(settings.port);
}

PublishWorker::~PublishWorker()
{
    if (m_thread.joinable())
        stop(2.0);
}

bool PublishWorker::start(const QString &outboxPath, QString *error)
{
    // The outbox is opened before the thread exists, so a failure is reported to the caller and no
    // thread is left to stop.
    if (!m_delivery.open(outboxPath, error))
        return false;
    m_status = m_delivery.status();
    m_thread = std::thread([this] { run(); });
    return true;
}

void PublishWorker::addLine(const RecordedLine &line)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lines.size() < MaxWaitingLines)
        m_lines.push_back(line);
    else
        ++m_droppedLines;
}

void PublishWorker::addEvent(PublishEvent event)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Records how many lines were waiting when the event came, so run() places the event after
    // exactly those lines; e.g. an event with index 2 follows the first two lines of the batch it
    // is taken in with.
    event.lineIndex = m_lines.size();
    m_events.push_back(std::move(event));
}

PublishingStatus PublishWorker::status() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    PublishingStatus s = m_status;
    s.droppedLines = m_droppedLines;
    return s;
}

bool PublishWorker::stop(double seconds)
{
    if (!m_thread.joinable())
        return true;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    // The predicate is checked under the lock, so an m_finished that was set before this wait
    // began is still seen.
    if (!m_wake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_finished; })) {
        lock.unlock();
        m_thread.detach();
        return false;
    }
    lock.unlock();
    m_thread.join();
    return true;
}

void PublishWorker::run()
{
#ifdef __linux__
    // Named for top -H, perf and gdb.
    pthread_setname_np(pthread_self(), "tavex-publish");
#endif
    std::vector<RecordedLine> lines;
    std::vector<PublishEvent> events;
    std::vector<MadeMessage> made;
    bool stopping = false;
    while (!stopping) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            // Swapping holds the lock only briefly and hands back the emptied local vectors, whose
            // capacity is reused; stopping is read under the same lock, so everything handed over
            // before stop() is processed in this last round.
            lines.swap(m_lines);
            events.swap(m_events);
            stopping = m_stopping;
        }
        // Lines and events in the order they were handed over.
        size_t next = 0;
        for (const PublishEvent &event : events) {
            for (; next < event.lineIndex && next < lines.size(); ++next)
                m_maker.addLine(lines[next]);
            m_maker.addEvent(event, &made);
        }
        for (; next < lines.size(); ++next)
            m_maker.addLine(lines[next]);
        lines.clear();
        events.clear();
        // The maker is told whether this is the last round.
        m_maker.takeValues(SteadySeconds(), stopping, &made);
        m_delivery.store(&made);
        if (stopping)
            break;

        m_delivery.service(SteadySeconds(), WakeMs);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_status = m_delivery.status();
        if (!m_delivery.hasLink())
            m_wake.wait_for(lock, std::chrono::milliseconds(WakeMs), [this] { return m_stopping; });
    }
    // Half a second for what waits, a quarter more for the goodbye: well
    // inside the caller's wait.
    m_delivery.finish(0.5);
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_status = m_delivery.status();
    // State is forced to Off after the final status copy, and m_finished is set under the lock
    // before the notify, so the waiting stop() sees it.
    m_status.state = PublishingStatus::State::Off;
    m_finished = true;
    m_wake.notify_all();
}

} // namespace tavex
