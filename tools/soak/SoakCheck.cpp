/*
 * Judges a soak directory by matching what the station recorded against what the simulated sensors
 * sent. checkSoak reads frames.log and soak.log. Checker then indexes the frames per sensor, by
 * channel values and by the times of faulty frames, and walks each run: it checks the Stop answer
 * time, counts lost and rejoined sensors, identifies each recording file's lines against sent
 * frames and, in record mode 2, requires every frame that should have been recorded. Figures
 * accumulate per mode in SoakCheckResult, failures and notes as text, and report prints them as a
 * table. Checker keeps references to the read content, so it must not outlive checkSoak's locals.
 */
#include "SoakCheck.h"

#include "FrameLogReader.h"
#include "RecordingFile.h"
#include "SoakLog.h"

#include <QDateTime>
#include <QDir>
#include <QMap>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace tavexsoak {

namespace {

constexpr qint64 ServiceMarginMs = 1000;  // in the run this long before and after a frame
constexpr qint64 StopMarginMs = 1000;     // frames this close to Stop are not required
constexpr qint64 AfterPauseMs = 500;      // serial: a pause's pile is taken this long after Continue
// A line of a faulty frame is taken at most this long after the frame
// went out (the remains of a frame are taken with the next request or
// frame), and no later than the second its line names.
constexpr qint64 FaultyLineLagMs = 5000;
// After a frame that was not sent whole, up to this many whole candidate frames may go unrecorded
// before that is a failure.
constexpr int StepRecoveryFrames = 3;     // TCP/IP: frames a slip of the stream may cost
constexpr qint64 StopAnswerLimitMs = 500;
// The allowed change of resident memory between the first minute and the end, 5 MiB in kB, whether
// up or down.
constexpr qint64 RssLimitKb = 5 * 1024;
// Applies per recording file and per sensor check, to lines that cannot be placed and to lost
// frames alike.
constexpr int MaxEvidence = 10;           // lost frames shown per file

// Local time of day to the millisecond, for messages.
QString clock(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
}

class Checker
{
public:
    // Sensors outside 1 to 8 are ignored throughout. The per-sensor arrays have nine slots indexed
    // by sensor number, so slot 0 stays empty.
    Checker(const FrameLogContent &frames, const SoakLogContent &log, SoakCheckResult *result)
        : m_frames(frames)
        , m_log(log)
        , m_result(result)
        , m_recorded(size_t(frames.frames.size()), false)
    {
        for (const LoggedPhase &p : m_frames.phases)
            if (p.sensor >= 1 && p.sensor <= 8)
                m_phases[size_t(p.sensor)].append(p);
        for (int i = 0; i < m_frames.frames.size(); ++i) {
            const LoggedFrame &f = m_frames.frames[i];
            if (f.sensor < 1 || f.sensor > 8)
                continue;
            m_bySensor[size_t(f.sensor)].append(i);
            // Frames with the same channel values share one key, and their indices stay in log
            // order.
            if (f.hasValues)
                m_byValues[size_t(f.sensor)][f.values].append(i);
            // A check reply sent late can arrive after the run began in
            // record mode 2, where it is one more frame to the station (it
            // cannot tell it from data at the start of a run).
            const bool lateCheckReply = f.kind == LoggedFrame::Kind::Check && sentLate(f.sensor, f.firstMs);
            // A frame counts as faulty when it is not 36 clean bytes, has extra bytes, went out
            // over more than one millisecond, went onto a terminal with unread or unknown bytes
            // (waiting -1 also counts), or is a late check reply. Recorded values that match no
            // sent frame are excused near such frames.
            const bool faulty = !f.whole() || f.extra > 0 || f.lastMs > f.firstMs || (f.pty && f.waiting != 0) || lateCheckReply;
            if (faulty)
                m_faultyTimes[size_t(f.sensor)].push_back(f.firstMs);
        }
        // Sorted so that faultyFrameNear can use lower_bound.
        for (std::vector<qint64> &times : m_faultyTimes)
            std::sort(times.begin(), times.end());
        for (const SoakStateChange &s : m_log.states)
            if (s.sensor >= 1 && s.sensor <= 8)
                m_states[size_t(s.sensor)].append(s);
    }

    void run()
    {
        // Hangs fail the check whatever the runs show.
        for (const SoakRun &run : m_log.runs)
            checkRun(run);
        for (const QString &hang : m_log.hangs)
            fail(QStringLiteral("hang: ") + hang);
    }

private:
    void fail(const QString &text) { m_result->failures << text; }

    // Whether sensor k was in the run (in service or silent) all the time
    // from `from` to `to`.
    bool inRun(int sensor, qint64 from, qint64 to) const
    {
        // The state starts as Out, so a sensor with no change at or before `from` counts as not in
        // the run. A change exactly at `from` sets the starting state. Changes are taken in time
        // order, so the loop stops at the first one after `to`. Any change to Out or Lost inside
        // the window makes the answer false.
        SensorState at = SensorState::Out;
        for (const SoakStateChange &s : m_states[size_t(sensor)]) {
            if (s.ms <= from) {
                at = s.state;
                continue;
            }
            if (s.ms > to)
                break;
            if (s.state == SensorState::Out || s.state == SensorState::Lost)
                return false;
        }
        return at == SensorState::In || at == SensorState::NoResponse;
    }

    // Whether sensor k sent a faulty frame (short, garbage, cut, in pieces,
    // with extra bytes, or onto a terminal holding unread bytes) that a
    // line of the second starting at `second` can come from.
    bool faultyFrameNear(int sensor, qint64 second) const
    {
        const std::vector<qint64> &times = m_faultyTimes[size_t(sensor)];
        // The earliest faulty frame at or after second minus 5000 ms must start before the end of
        // that second. For example, a line stamped 12:00:10 is excused by a faulty frame sent from
        // 12:00:05.000 up to 12:00:10.999.
        const auto first = std::lower_bound(times.begin(), times.end(), second - FaultyLineLagMs);
        return first != times.end() && *first < second + 1000;
    }

    bool diskFullAt(qint64 ms) const
    {
        // Each pair is a start and an end. A negative end means the disk stayed full.
        for (const auto &full : m_log.diskFull)
            if (full.first <= ms && (full.second < 0 || ms <= full.second))
                return true;
        return false;
    }

    // Whether a frame of sensor k sent at `ms` may have been held back by a
    // late phase: one that was on then, or had ended less than its delay
    // before.
    bool sentLate(int sensor, qint64 ms) const
    {
        const QVector<LoggedPhase> &phases = m_phases[size_t(sensor)];
        for (int i = 0; i < phases.size(); ++i) {
            if (phases[i].name != QLatin1String("late") || phases[i].ms > ms)
                continue;
            // A late phase lasts until the sensor's next phase begins. The last one is taken to
            // last beyond ms. setting is its delay, which is 0 when empty. For example, "late 300"
            // from 10000 to 20000 covers frames sent up to 20299.
            const qint64 end = i + 1 < phases.size() ? phases[i + 1].ms : ms + 1;
            if (ms < end + phases[i].setting.toLongLong())
                return true;
        }
        return false;
    }

    QString phaseAt(int sensor, qint64 ms) const
    {
        // "?" when no phase began by ms. Later phases overwrite earlier ones, so the last one that
        // began by ms is named.
        QString name = QStringLiteral("?");
        for (const LoggedPhase &p : m_phases[size_t(sensor)])
            if (p.ms <= ms)
                name = p.setting.isEmpty() ? p.name : p.name + QLatin1Char(' ') + p.setting;
        return name;
    }

    void checkRun(const SoakRun &run)
    {
        // The mode is clamped, so a mode below 0 is counted with 0 and one above 2 with 2.
        ModeFigures &figures = m_result->modes[size_t(std::clamp(run.mode, 0, 2))];
        ++figures.runs;
        figures.pauses += int(run.pauses.size());
        figures.longestTickGapMs = std::max(figures.longestTickGapMs, run.longestTickGapMs);
        // A run without an end fails and is not checked further. A run whose loop never started
        // (loopMs < 0) also has no files checked.
        if (run.endMs < 0) {
            fail(QStringLiteral("run %1 (mode %2) never ended").arg(run.number).arg(run.mode));
            return;
        }
        if (run.stopMs >= 0) {
            ++figures.stops;
            figures.worstStopMs = std::max(figures.worstStopMs, run.answerMs);
            if (run.answerMs > StopAnswerLimitMs)
                fail(QStringLiteral("run %1 (mode %2): Stop answered after %3 ms").arg(run.number).arg(run.mode).arg(run.answerMs));
        }
        if (run.loopMs < 0)
            return;
        // Seconds from the start of the loop to the end of the run.
        figures.loopSeconds += (run.endMs - run.loopMs) / 1000.0;
        countLostAndRejoined(run, &figures);
        for (const SoakFile &file : m_log.files)
            if (file.run == run.number)
                checkFile(run, file, &figures);
    }

    void countLostAndRejoined(const SoakRun &run, ModeFigures *figures) const
    {
        // Only changes inside the loop window count, and those outside are skipped without
        // updating previous. A sensor that was Lost before loopMs and comes back inside the window
        // is therefore not counted as rejoined.
        for (int k = 1; k <= 8; ++k) {
            SensorState previous = SensorState::Out;
            for (const SoakStateChange &s : m_states[size_t(k)]) {
                if (s.ms < run.loopMs || s.ms > run.endMs)
                    continue;
                const bool wasIn = previous == SensorState::In || previous == SensorState::NoResponse;
                const bool isIn = s.state == SensorState::In || s.state == SensorState::NoResponse;
                if (wasIn && s.state == SensorState::Lost)
                    ++figures->sensorsLost;
                if (previous == SensorState::Lost && isIn)
                    ++figures->sensorsRejoined;
                previous = s.state;
            }
        }
    }

    void checkFile(const SoakRun &run, const SoakFile &file, ModeFigures *figures)
    {
        const int k = file.sensor;
        const QString where = QStringLiteral("run %1 (mode %2) sensor %3").arg(run.number).arg(run.mode).arg(k);
        const RecordingFileContent content =
            readRecordingFile(file.path, expectedHeader(QStringLiteral("S%1").arg(k), file.parameter));
        for (const QString &fault : content.faults)
            fail(where + QStringLiteral(": ") + fault);

        // Counts whole data frames of this sensor whose first byte went out between prepareMs and
        // endMs.
        for (int i : m_bySensor[size_t(k)]) {
            const LoggedFrame &f = m_frames.frames[i];
            if (f.isData() && f.whole() && f.firstMs >= run.prepareMs && f.firstMs <= run.endMs)
                ++figures->framesSent;
        }

        // Identify every line; counters only go up.
        figures->lines += content.lines.size();
        qint64 lastCounter = -1;
        int shownFaults = 0;
        const auto lineFault = [&](const RecordingLine &line, const QString &why) {
            if (++shownFaults <= MaxEvidence)
                fail(QStringLiteral("%1 line %2: %3").arg(where).arg(line.lineNumber).arg(why));
        };
        for (const RecordingLine &line : content.lines) {
            const auto found = m_byValues[size_t(k)].find(line.values);
            if (found == m_byValues[size_t(k)].end()) {
                ++figures->unidentified;
                if (!faultyFrameNear(k, line.ms))
                    lineFault(line, QStringLiteral("values the sensor never sent, and no faulty frame of it before %1")
                                        .arg(clock(line.ms + 999)));
                continue;
            }
            // Among the frames with these values, the first in log order whose counter is above
            // the last identified one is taken, which keeps counters rising through the file. For
            // example, with the same values sent as frames 5 and 900, a line after frame 7 is
            // matched to 900.
            int chosen = -1;
            for (int index : found->second) {
                if (m_frames.frames[index].counter > lastCounter) {
                    chosen = index;
                    break;
                }
            }
            // No frame fits. The first frame with these values is compared to lastCounter: an
            // equal counter means a repeated line, any other means it came out of order.
            if (chosen < 0) {
                const qint64 counter = m_frames.frames[found->second.first()].counter;
                lineFault(line, counter == lastCounter ? QStringLiteral("frame %1 recorded twice").arg(counter)
                                                       : QStringLiteral("frame %1 after frame %2: out of order")
                                                             .arg(counter).arg(lastCounter));
                continue;
            }
            const LoggedFrame &f = m_frames.frames[chosen];
            lastCounter = f.counter;
            ++figures->identified;
            // m_recorded spans every file checked so far in every run, so the same frame matched
            // in a second file is reported there.
            if (m_recorded[size_t(chosen)])
                lineFault(line, QStringLiteral("frame %1 recorded in another file as well").arg(f.counter));
            m_recorded[size_t(chosen)] = true;
            // A frame sent up to a second before prepareMs still counts as inside the run.
            if (f.firstMs < run.prepareMs - 1000 || f.firstMs > run.endMs)
                lineFault(line, QStringLiteral("frame %1 was sent at %2, outside the run").arg(f.counter).arg(clock(f.firstMs)));
        }

        // Only record mode 2 requires every frame to be recorded.
        if (run.mode == 2)
            checkEveryRequiredFrame(run, k, where, figures);
    }

    // When the station takes a frame that arrived at `ms`: then, or when
    // the pause it arrived in ends.
    static qint64 takenBy(const SoakRun &run, qint64 ms)
    {
        // A pause that never ended (toMs < 0) holds its frames until the end of the run.
        for (const SoakRun::Pause &p : run.pauses)
            if (p.fromMs <= ms && (p.toMs < 0 || ms <= p.toMs))
                return p.toMs < 0 ? run.endMs : p.toMs;
        return ms;
    }

    bool pausedAt(const SoakRun &run, qint64 from, qint64 to, bool serial) const
    {
        for (const SoakRun::Pause &p : run.pauses) {
            // On a serial link, any pause overlapping the frame excuses it, with the pause
            // stretched by AfterPauseMs past its end. Over TCP, only a pause that Stop ended and
            // that began by the frame's last byte excuses it.
            if (serial) {
                const qint64 end = (p.toMs >= 0 ? p.toMs : run.endMs) + AfterPauseMs;
                if (p.fromMs <= to && end >= from)
                    return true;
            } else if (p.toMs < 0 && p.fromMs <= to) {
                return true; // a pause that Stop ended
            }
        }
        return false;
    }

    void checkEveryRequiredFrame(const SoakRun &run, int k, const QString &where, ModeFigures *figures)
    {
        // Frames whose last byte goes out within StopMarginMs of Stop, or of the end when there
        // was no Stop, are not required.
        const qint64 spanEnd = (run.stopMs >= 0 ? run.stopMs : run.endMs) - StopMarginMs;
        // Whether this sensor's link was the pseudo-terminal. value gives false for a sensor with
        // no entry.
        const bool serial = m_log.pty.value(k);
        // Frames in the order they went out, one connection or terminal at
        // a time.
        QMap<int, QVector<int>> byGeneration;
        for (int i : m_bySensor[size_t(k)])
            byGeneration[m_frames.frames[i].generation].append(i);

        int shown = 0;
        for (const QVector<int> &frames : std::as_const(byGeneration)) {
            bool inStep = true;
            int sinceSlip = 0;
            bool previousRecorded = false;
            for (int i : frames) {
                const LoggedFrame &f = m_frames.frames[i];
                const bool recorded = m_recorded[size_t(i)];
                // A frame that is not 36 clean bytes puts the stream out of step and clears the
                // slip count and the record of the previous frame. Such a frame is never required.
                if (f.form != LoggedFrame::Form::Clean || f.sent != 36) {
                    inStep = false;
                    sinceSlip = 0;
                    previousRecorded = false;
                    continue;
                }
                // A candidate is an automatic frame sent between the start of the loop and
                // spanEnd, with the sensor in the run from a second before its first byte to a
                // second after the station takes it. It must not fall in a pause, and on a
                // terminal nothing may be left unread.
                const bool candidate = f.kind == LoggedFrame::Kind::Auto && f.firstMs >= run.loopMs
                    && f.lastMs <= spanEnd
                    && inRun(k, f.firstMs - ServiceMarginMs, takenBy(run, f.lastMs) + ServiceMarginMs)
                    && !pausedAt(run, f.firstMs, f.lastMs, serial) && (!serial || f.waiting == 0);
                const bool wasInStep = inStep;
                // A recorded frame brings the stream back in step for the frames after it, whether
                // or not it is a candidate itself.
                if (recorded)
                    inStep = true;
                const bool predecessorRecorded = previousRecorded;
                previousRecorded = recorded;
                if (!candidate)
                    continue;
                // Out-of-step candidates are not required. sinceSlip counts only the unrecorded
                // ones and is not reset by non-candidates, so the failure is raised once, at the
                // fourth such frame when StepRecoveryFrames is 3.
                if (!wasInStep) {
                    ++figures->outOfStep;
                    if (!recorded && ++sinceSlip == StepRecoveryFrames + 1)
                        fail(QStringLiteral("%1: frames %2 and the %3 before it went out whole after a slip of the "
                                            "stream, and none was recorded")
                                 .arg(where).arg(f.counter).arg(StepRecoveryFrames));
                    continue;
                }
                ++figures->required;
                if (recorded) {
                    ++figures->requiredRecorded;
                    continue;
                }
                // On a terminal, an unrecorded frame right after a recorded frame of the same
                // generation counts as thrown away rather than lost. The previous frame need not
                // have been a candidate.
                if (serial && predecessorRecorded) {
                    ++figures->thrownAway;
                    continue;
                }
                ++figures->lost;
                // Only the first MaxEvidence lost frames of this sensor check get a line each,
                // then one summary line. The figures count every lost frame.
                if (++shown <= MaxEvidence)
                    fail(QStringLiteral("%1: frame %2 lost (sent %3 to %4 on %5#%6, %7%8)")
                             .arg(where).arg(f.counter).arg(clock(f.firstMs), clock(f.lastMs))
                             .arg(serial ? QStringLiteral("pty") : QStringLiteral("tcp")).arg(f.generation)
                             .arg(phaseAt(k, f.firstMs), diskFullAt(f.firstMs) ? QStringLiteral(", disk full") : QString()));
                else if (shown == MaxEvidence + 1)
                    fail(QStringLiteral("%1: more frames lost (see the figures)").arg(where));
            }
        }
    }

    const FrameLogContent &m_frames;
    const SoakLogContent &m_log;
    SoakCheckResult *m_result;
    std::vector<bool> m_recorded; // by frame index
    std::array<QVector<int>, 9> m_bySensor;
    std::array<std::map<ChannelWords, QVector<int>>, 9> m_byValues;
    std::array<QVector<SoakStateChange>, 9> m_states;
    std::array<QVector<LoggedPhase>, 9> m_phases;
    std::array<std::vector<qint64>, 9> m_faultyTimes; // first bytes of faulty frames, in order
};

} // namespace

// If either log cannot be read, its error is the only failure. frames.log is read first, and
// soak.log is not read when it fails.
SoakCheckResult checkSoak(const QString &directory)
{
    SoakCheckResult result;
    const QDir dir(directory);
    FrameLogContent frames;
    SoakLogContent log;
    QString error;
    if (!readFrameLog(dir.filePath(QStringLiteral("frames.log")), &frames, &error)
        || !readSoakLog(dir.filePath(QStringLiteral("soak.log")), &log, &error)) {
        result.failures << error;
        return result;
    }
    Checker(frames, log, &result).run();

    // The last entry with each label wins. A negative value is taken below as not measured.
    for (const auto &rss : std::as_const(log.rss)) {
        if (rss.first == QLatin1String("first-minute"))
            result.rssAfterFirstMinuteKb = rss.second;
        else if (rss.first == QLatin1String("end"))
            result.rssAtEndKb = rss.second;
    }
    if (result.rssAfterFirstMinuteKb < 0 || result.rssAtEndKb < 0) {
        result.failures << QStringLiteral("the resident memory was not measured after the first minute and at the end");
    } else if (std::abs(result.rssAtEndKb - result.rssAfterFirstMinuteKb) > RssLimitKb) {
        const QString text = QStringLiteral("resident memory %1 kB at the end, %2 kB after the first minute")
                                 .arg(result.rssAtEndKb).arg(result.rssAfterFirstMinuteKb);
        if (!log.settings.contains(QStringLiteral("memory-judged no")))
            result.failures << text;
        else
            result.notes << text + QStringLiteral(" (not judged under AddressSanitizer)");
    }
    for (const auto &stall : std::as_const(log.stalls))
        result.notes << QStringLiteral("no event for %1 ms before %2").arg(stall.second).arg(clock(stall.first));
    // Identical popup texts are counted together and listed in key order.
    QMap<QString, int> popups;
    for (const QString &p : std::as_const(log.popups))
        ++popups[p];
    for (auto it = popups.cbegin(); it != popups.cend(); ++it)
        result.notes << QStringLiteral("the station said %1 time(s): %2").arg(it.value()).arg(it.key());
    return result;
}

QString SoakCheckResult::report() const
{
    QStringList out;
    // The name is left-aligned in 36 columns (a negative width in arg), and each mode's value is
    // right-aligned in 12.
    const auto row = [&](const QString &name, const std::array<QString, 3> &values) {
        out << QStringLiteral("%1%2%3%4")
                   .arg(name, -36)
                   .arg(values[0], 12)
                   .arg(values[1], 12)
                   .arg(values[2], 12);
    };
    // field is a lambda that turns one mode's figures into text, applied to modes 0, 1 and 2 in
    // turn.
    const auto numbers = [&](auto field) {
        std::array<QString, 3> v;
        for (int m = 0; m < 3; ++m)
            v[size_t(m)] = field(modes[size_t(m)]);
        return v;
    };
    row(QStringLiteral("record mode"), {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    row(QStringLiteral("runs"), numbers([](const ModeFigures &f) { return QString::number(f.runs); }));
    row(QStringLiteral("seconds running"), numbers([](const ModeFigures &f) { return QString::number(f.loopSeconds, 'f', 0); }));
    row(QStringLiteral("data frames sent whole"), numbers([](const ModeFigures &f) { return QString::number(f.framesSent); }));
    row(QStringLiteral("lines recorded"), numbers([](const ModeFigures &f) { return QString::number(f.lines); }));
    row(QStringLiteral("  frames sent"), numbers([](const ModeFigures &f) { return QString::number(f.identified); }));
    row(QStringLiteral("  lines of faulty frames"), numbers([](const ModeFigures &f) { return QString::number(f.unidentified); }));
    row(QStringLiteral("required (mode 2)"), numbers([](const ModeFigures &f) { return QString::number(f.required); }));
    row(QStringLiteral("  recorded"), numbers([](const ModeFigures &f) { return QString::number(f.requiredRecorded); }));
    row(QStringLiteral("  serial, taken with the one before"), numbers([](const ModeFigures &f) { return QString::number(f.thrownAway); }));
    row(QStringLiteral("  lost"), numbers([](const ModeFigures &f) { return QString::number(f.lost); }));
    row(QStringLiteral("  after a slip of the stream"), numbers([](const ModeFigures &f) { return QString::number(f.outOfStep); }));
    row(QStringLiteral("pauses"), numbers([](const ModeFigures &f) { return QString::number(f.pauses); }));
    row(QStringLiteral("stops"), numbers([](const ModeFigures &f) { return QString::number(f.stops); }));
    row(QStringLiteral("  worst answer, ms"), numbers([](const ModeFigures &f) { return QString::number(f.worstStopMs); }));
    row(QStringLiteral("longest wait of a 20 ms timer, ms"), numbers([](const ModeFigures &f) { return QString::number(f.longestTickGapMs); }));
    row(QStringLiteral("sensors lost"), numbers([](const ModeFigures &f) { return QString::number(f.sensorsLost); }));
    row(QStringLiteral("sensors rejoined"), numbers([](const ModeFigures &f) { return QString::number(f.sensorsRejoined); }));
    out << QStringLiteral("resident memory: %1 kB after the first minute, %2 kB at the end")
               .arg(rssAfterFirstMinuteKb).arg(rssAtEndKb);
    for (const QString &note : notes)
        out << QStringLiteral("note: ") + note;
    for (const QString &failure : failures)
        out << QStringLiteral("FAILED: ") + failure;
    out << (passed() ? QStringLiteral("soak check passed") : QStringLiteral("soak check FAILED: %1 failure(s)").arg(failures.size()));
    return out.join(QLatin1Char('\n'));
}

} // namespace tavexsoak
