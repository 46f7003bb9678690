// The publishing thread. The user-interface thread hands over the run's
// recorded lines and events (a copy into memory under a lock, nothing
// more); the thread makes the messages from them, stores them in the
// outbox and delivers them, and publishes its status for the status bar.
// It wakes at least every 50 ms, so that what is handed over is stored
// within about that time.
#pragma once

#include "monitor/RunFeed.h"
#include "publish/Delivery.h"
#include "publish/MessageMaker.h"
#include "publish/PublishingSettings.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tavex {

class PublishWorker
{
public:
    // Lines waiting to be taken in, at most; beyond, lines are counted as
    // dropped (only when the thread has fallen far behind).
    static constexpr size_t MaxWaitingLines = 1000000;

    explicit PublishWorker(const PublishingSettings &settings);
    // Stops the thread (stop()) when it still runs.
    ~PublishWorker();
    PublishWorker(const PublishWorker &) = delete;
    PublishWorker &operator=(const PublishWorker &) = delete;

    // Opens the outbox (false, with the reason, when it cannot be used)
    // and starts the thread.
    bool start(const QString &outboxPath, QString *error);

    // From the user-interface thread.
    void addLine(const RecordedLine &line);
    void addEvent(PublishEvent event);
    PublishingStatus status() const;

    // Ends the thread: the lines handed over become messages in the
    // outbox, the broker is told the station goes offline, the outbox is
    // closed. Waits at most `seconds`; false when the thread did not end
    // in that time (it is stuck in a host name look-up): the caller must
    // then leave this object alive, as the thread still uses it.
    bool stop(double seconds);

private:
    void run();

    Delivery m_delivery;   // the thread's own
    MessageMaker m_maker;  // the thread's own
    std::thread m_thread;

    mutable std::mutex m_mutex; // guards what follows
    std::condition_variable m_wake;
    std::vector<RecordedLine> m_lines;
    std::vector<PublishEvent> m_events;
    bool m_stopping = false;
    bool m_finished = false;
    qint64 m_droppedLines = 0;
    PublishingStatus m_status;
};

} // namespace tavex
