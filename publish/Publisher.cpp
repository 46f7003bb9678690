/*
 * Links the station's run to the publishing worker on the user-interface thread. The run's start,
 * its lines and polled changes of state and stats become events handed to the worker, which does
 * all the storing and sending. A timer ticks every PollMs and compares each sensor's state and
 * window figures with what was last handed over, passing on only changes. Once stop() has run,
 * m_worker is null and every entry point does nothing.
 */
#include "publish/Publisher.h"

#include "monitor/Evaluation.h"
#include "platform/Runtime.h"

#include <cstdio>

namespace tavex {

namespace {

// Publishing threads stuck in a host name look-up at their end: the thread
// still uses its worker, so the worker is kept, never destroyed (not even
// at the program's exit), until the process ends.
void abandon(std::unique_ptr<PublishWorker> worker)
{
    // Allocated with new and never freed, so no destructor runs for it at program exit while
    // abandoned threads may still use their workers.
    static auto *abandoned = new std::vector<std::unique_ptr<PublishWorker>>;
    abandoned->push_back(std::move(worker));
}

} // namespace

Publisher::Publisher(const PublishingSettings &settings) : m_worker(std::make_unique<PublishWorker>(settings))
{
    m_timer.setInterval(PollMs);
    // The timer runs only from start(), so no polling happens before the worker runs.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        pollStates();
        pollStats();
    });
}

Publisher::~Publisher() { stop(); }

bool Publisher::start(const QString &outboxPath, QString *error)
{
    if (!m_worker || !m_worker->start(outboxPath, error))
        return false;
    m_timer.start();
    pollStates();
    return true;
}

void Publisher::stop()
{
    // The timer stops first so that no poll adds events while the worker is ending.
    m_timer.stop();
    if (!m_worker)
        return;
    if (!m_worker->stop(1.5)) {
        std::fprintf(stderr, "TAVEX-Monitoring: publishing did not end in time (host name look-up)\n");
        abandon(std::move(m_worker));
    }
    // After abandon() the pointer is already empty, so this reset ends the worker only after a
    // clean stop.
    m_worker.reset();
}

PublishingStatus Publisher::status() const { return m_worker ? m_worker->status() : PublishingStatus(); }

void Publisher::runStarted(const RunStart &start)
{
    if (!m_worker)
        return;
    PublishEvent event;
    event.kind = PublishEvent::Kind::RunStarted;
    event.msecsSinceEpoch = platform::currentMSecsSinceEpoch();
    event.start = start;
    m_worker->addEvent(std::move(event));
    // How the sensors stand as the loop begins (the run itself shows it only
    // once its loop runs, and a short run may be over before the next look).
    std::array<SensorRunState, SensorCount> states{};
    for (int k = 1; k <= SensorCount; ++k) {
        const RunStartSensor &s = start.sensors[size_t(k - 1)];
        // Taken from the start itself rather than polled: not enabled is out_of_run, enabled and
        // answering is in_service, enabled without an answer is lost.
        states[size_t(k - 1)] = !s.enabled ? SensorRunState::OutOfRun
            : s.inService                  ? SensorRunState::InService
                                           : SensorRunState::Lost;
    }
    handOverStates(states);
}

void Publisher::lineRecorded(const RecordedLine &line)
{
    if (m_worker)
        m_worker->addLine(line);
}

void Publisher::runEnded() { pollStates(); }

void Publisher::pollStates()
{
    std::array<SensorRunState, SensorCount> states{};
    for (int k = 1; k <= SensorCount; ++k)
        states[size_t(k - 1)] = CurrentSensorRunState(k);
    handOverStates(states);
}

void Publisher::handOverStates(const std::array<SensorRunState, SensorCount> &states)
{
    if (!m_worker)
        return;
    for (int k = 1; k <= SensorCount; ++k) {
        const SensorRunState state = states[size_t(k - 1)];
        // The first hand-over sends every sensor's state; later ones send only those that differ
        // from the last sent.
        if (m_statesSent && state == m_states[size_t(k - 1)])
            continue;
        m_states[size_t(k - 1)] = state;
        PublishEvent event;
        event.kind = PublishEvent::Kind::SensorState;
        event.msecsSinceEpoch = platform::currentMSecsSinceEpoch();
        event.sensor = k;
        event.state = state;
        m_worker->addEvent(std::move(event));
    }
    m_statesSent = true;
}

void Publisher::pollStats()
{
    const qint64 now = platform::currentMSecsSinceEpoch();
    // Figures are looked at once a second has passed since the last look, or at once when the
    // clock has gone back; e.g. after a look at 10000 ms, 10800 skips and 11000 looks.
    if (!m_worker || (now >= m_statsAt && now - m_statsAt < 1000))
        return;
    m_statsAt = now;
    for (int k = 1; k <= SensorCount; ++k) {
        const WindowFigures f = SensorWindowFigures(k);
        const SensorLimits limits = CurrentSensorLimits(k);
        const SensorStats stats{f.sampleCount, f.mean, f.standardDeviation, f.outOfLimitsPercent, limits.setValue,
                                limits.tolerance};
        bool &sent = m_statsSent[size_t(k - 1)];
        // A sensor with no samples is skipped until its first stats go out; after that every
        // change is sent, a drop back to zero samples included.
        if ((!sent && stats.count == 0) || (sent && stats == m_stats[size_t(k - 1)]))
            continue;
        sent = true;
        m_stats[size_t(k - 1)] = stats;
        PublishEvent event;
        event.kind = PublishEvent::Kind::Stats;
        event.msecsSinceEpoch = now;
        event.sensor = k;
        event.stats = stats;
        m_worker->addEvent(std::move(event));
    }
}

} // namespace tavex
