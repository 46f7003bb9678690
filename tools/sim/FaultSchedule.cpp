/*
 * Alternates one sensor between normal operation and fault phases. start() installs a normal phase
 * and arms a single-shot timer, and each timeout lets next() swap to a freshly drawn fault phase
 * or back to normal, then arm the timer again. Every random choice comes from the one seeded
 * mt19937_64, in a fixed order per switch: the fault, then its settings, then the phase length. So
 * a given seed and schedule repeat the same phases, and any added or reordered draw shifts
 * everything after it. The callback runs after m_current has changed and before the timer is
 * rearmed.
 */
#include "FaultSchedule.h"

#include "SimFrame.h"

#include <algorithm>

namespace tavexsim {

namespace {

// Settings a fault phase draws from.
constexpr int LateMinMs = 200;
constexpr int LateMaxMs = 4000;
constexpr int ExtraMin = 1;
constexpr int ExtraMax = 40;
constexpr int PiecesMin = 2;
constexpr int PiecesMax = 4;
constexpr int GapMinMs = 5;
constexpr int GapMaxMs = 200;

} // namespace

// Name and setting are tab-separated for the phase lines of the frame log; for example, a chunks
// phase cut at 12 and 30 with a 50 ms gap gives "chunks\t12+18 gap 50".
QString FaultPhase::description() const
{
    if (normal)
        return QStringLiteral("normal");
    switch (fault) {
    case ScheduledFault::Silent:
        return QStringLiteral("silent");
    case ScheduledFault::Garbage:
        return QStringLiteral("garbage");
    case ScheduledFault::Short:
        return QStringLiteral("short\t%1").arg(settings.shortLength);
    case ScheduledFault::Late:
        return QStringLiteral("late\t%1").arg(settings.lateMs);
    case ScheduledFault::Chunks: {
        QStringList sizes;
        for (int size : settings.chunks)
            sizes << QString::number(size);
        return QStringLiteral("chunks\t%1 gap %2").arg(sizes.join(QLatin1Char('+'))).arg(settings.gapMs);
    }
    case ScheduledFault::Extra:
        return QStringLiteral("extra\t%1").arg(settings.extraBytes);
    case ScheduledFault::Disconnect:
        return QStringLiteral("disconnect");
    }
    return QString();
}

FaultSchedule::FaultSchedule(const SensorSetup &setup, quint64 seed, std::function<void()> onChange,
                             QObject *parent)
    : QObject(parent)
    , m_setup(setup)
    , m_rng(seed)
    , m_onChange(std::move(onChange))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    // Single shot because every switch arms the next one itself; PreciseTimer keeps each phase
    // close to its drawn length in ms.
    connect(&m_timer, &QTimer::timeout, this, &FaultSchedule::next);
}

void FaultSchedule::start()
{
    m_current = FaultPhase();
    m_onChange();
    m_timer.start(draw(m_setup.switchMinMs, m_setup.switchMaxMs));
}

void FaultSchedule::next()
{
    m_current = m_current.normal ? drawFault() : FaultPhase();
    m_onChange();
    m_timer.start(draw(m_setup.switchMinMs, m_setup.switchMaxMs));
}

int FaultSchedule::draw(int low, int high)
{
    // Plain modulo of the generator's output: the standard distributions
    // differ between libraries and would break --seed reproducibility.
    return low + int(m_rng() % quint64(high - low + 1));
}

FaultPhase FaultSchedule::drawFault()
{
    FaultPhase phase;
    phase.normal = false;
    // Picks one schedule entry uniformly by index, so the order parseSchedule stored the names in
    // is part of what a seed reproduces, and the schedule must hold at least one fault.
    phase.fault = m_setup.schedule.at(draw(0, int(m_setup.schedule.size()) - 1));
    FaultSettings &s = phase.settings;
    switch (phase.fault) {
    case ScheduledFault::Silent:
        s.silent = true;
        break;
    case ScheduledFault::Garbage:
        s.garbage = true;
        break;
    case ScheduledFault::Short:
        s.shortLength = draw(1, FrameBytes - 1);
        break;
    case ScheduledFault::Late:
        s.lateMs = draw(LateMinMs, LateMaxMs);
        break;
    case ScheduledFault::Chunks: {
        // Cut points inside the frame, in order, none twice.
        const int pieces = draw(PiecesMin, PiecesMax);
        QVector<int> cuts;
        // Draws distinct cut points in 1..35 until pieces-1 are found; with 35 possible points and
        // at most three needed, the loop ends.
        while (cuts.size() < pieces - 1) {
            const int cut = draw(1, FrameBytes - 1);
            if (!cuts.contains(cut))
                cuts.append(cut);
        }
        std::sort(cuts.begin(), cuts.end());
        // Turns the sorted cuts into piece sizes: cuts 12 and 30 give pieces of 12 and 18, and the
        // bytes after the last cut are not listed.
        int at = 0;
        for (int cut : cuts) {
            s.chunks.append(cut - at);
            at = cut;
        }
        s.gapMs = draw(GapMinMs, GapMaxMs);
        break;
    }
    case ScheduledFault::Extra:
        s.extraBytes = draw(ExtraMin, ExtraMax);
        break;
    case ScheduledFault::Disconnect:
        break;
    }
    return phase;
}

} // namespace tavexsim
