// A sensor's fault schedule: normal operation and its faults in turn, each
// phase lasting a time drawn from the seed, and each fault phase with
// settings of its own drawn from the seed as well. The schedule only says
// what holds when; the sensor acts on it.
#pragma once

#include "SimOptions.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <random>

namespace tavexsim {

struct FaultPhase
{
    bool normal = true;
    ScheduledFault fault = ScheduledFault::Silent; // when not normal
    FaultSettings settings;                        // what the phase does to frames

    bool disconnected() const { return !normal && fault == ScheduledFault::Disconnect; }
    // "normal", "short\t20", "disconnect", ... as the frame log writes it.
    QString description() const;
};

class FaultSchedule : public QObject
{
    Q_OBJECT

public:
    // onChange is called at every switch, after current() has changed.
    FaultSchedule(const SensorSetup &setup, quint64 seed, std::function<void()> onChange,
                  QObject *parent = nullptr);

    // Begins with a normal phase.
    void start();
    const FaultPhase &current() const { return m_current; }

private:
    void next();
    int draw(int low, int high); // uniform in [low, high]
    FaultPhase drawFault();

    SensorSetup m_setup;
    std::mt19937_64 m_rng;
    std::function<void()> m_onChange;
    FaultPhase m_current;
    QTimer m_timer;
};

} // namespace tavexsim
