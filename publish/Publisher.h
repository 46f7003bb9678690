// Plant publishing as the station sees it: the follower of the station's
// runs, on the user-interface thread. It hands every recorded line and
// the run's start to the publishing thread, and a few times a second
// looks at how each sensor stands and (once a second) at its window's
// figures, handing over what changed. It never waits for the disk or the
// network.
#pragma once

#include "monitor/RunFeed.h"
#include "publish/PublishWorker.h"
#include "publish/PublishingSettings.h"

#include <QTimer>

#include <array>
#include <memory>

namespace tavex {

class Publisher : public RunFollower
{
public:
    // How often sensor states are looked at; window figures at most once a
    // second.
    static constexpr int PollMs = 200;

    explicit Publisher(const PublishingSettings &settings);
    ~Publisher() override;

    // Opens the outbox and starts publishing; false, with the reason, when
    // the outbox cannot be used.
    bool start(const QString &outboxPath, QString *error);
    // Stops publishing within about a second, also when the broker does
    // not answer.
    void stop();

    PublishingStatus status() const;

    void runStarted(const RunStart &start) override;
    void lineRecorded(const RecordedLine &line) override;
    void runEnded() override;

private:
    void pollStates();
    void pollStats();
    void handOverStates(const std::array<SensorRunState, SensorCount> &states);

    std::unique_ptr<PublishWorker> m_worker;
    QTimer m_timer;
    std::array<SensorRunState, SensorCount> m_states{};
    bool m_statesSent = false;
    std::array<SensorStats, SensorCount> m_stats{};
    std::array<bool, SensorCount> m_statsSent{};
    qint64 m_statsAt = 0; // when the figures were last looked at (ms since 1970)
};

} // namespace tavex
