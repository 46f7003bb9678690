/*
 * Drives a soak of the station against the simulator: it starts the simulator with the first
 * sensors on TCP/IP and the rest on serial links, starts the station with its files in the soak
 * directory, then runs record modes 0, 1 and 2 in turn through the station's Run menu. A 20 ms
 * timer calls tick, which sees when a run's loop begins, plans pauses, continues, a Stop and at
 * most one full disk, samples sensor states and carries out what is due. Every event goes to the
 * soak log for the later check, and a detached watchdog thread ends the process on a hang. After
 * each run the recording files are moved into the soak directory.
 */
#include "SoakDriver.h"

#include "app/Station.h"
#include "config/Configuration.h"
#include "monitor/RecordingFiles.h"
#include "monitor/RunControl.h"
#include "monitor/RunFeed.h"
#include "panels/Panels.h"
#include "platform/Files.h"
#include "platform/Popups.h"
#include "platform/Runtime.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace tavexsoak {

namespace {

// Sensors numbered up to this get a TCP/IP configuration and a tcp simulator sensor; every higher
// number gets a serial port and a pty link.
constexpr int TcpSensors = 4;          // sensors 1 to 4; 5 to 8 are serial
constexpr int TcpRate = 20;            // frames per second sent on their own
constexpr int SerialRate = 10;
// Passed as the switch= value of every sensor's schedule, only when faults are set.
constexpr char SwitchMs[] = "2000-8000";
// Also set as selectValuesToBeRecorded in modes 1 and 2.
constexpr int CountedCycles = 3000;    // record mode 0 (interval 0) ends after this many cycles
// Sets the number of runs: max(3, 3 * round(minutes / 2.5 / 3)), so a 30 minute soak gets 3 *
// round(4) = 12 runs.
constexpr double RunMinutes = 2.5;     // about this long per run in a long soak
constexpr int TickMs = 20;             // sampling and pressing
constexpr qint64 HangMs = 10000;       // no event processed, or Stop not answered, this long
// A gap between ticks of at least this is logged as a stall line with the run and the gap.
constexpr qint64 StallMs = 250;        // a tick this late is logged with its time

// The watchdog: a thread of its own that ends the soak when the station
// has processed no event, or not answered a Stop, for HangMs.
std::atomic<bool> g_watching{false};
// Written by tick on every timer firing, so it only moves while the station's thread processes
// events.
std::atomic<qint64> g_heartbeatMs{0};
// -1 while no Stop is waiting; act sets it on Stop and runOnce resets it once the run has
// returned.
std::atomic<qint64> g_stopPressedMs{-1};

// The thread checks every 0.5 s, so a hang is reported between 10 and 10.5 s after it began. When
// both conditions hold, the Stop reason wins because it is assigned last. The log is flushed
// before _exit, which skips destructors and exit handlers, so a stuck event loop cannot block the
// exit.
void startWatchdog(SoakLogWriter *log)
{
    std::thread([log]() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // Off before the station starts and after the last run, so setup and shutdown are
            // never judged as hangs.
            if (!g_watching)
                continue;
            const qint64 now = SoakLogWriter::nowMs();
            QString why;
            if (now - g_heartbeatMs.load() > HangMs)
                why = QStringLiteral("the station processed no event for %1 s").arg(HangMs / 1000);
            const qint64 stop = g_stopPressedMs.load();
            if (stop >= 0 && now - stop > HangMs)
                why = QStringLiteral("Stop not answered after %1 s").arg(HangMs / 1000);
            if (why.isEmpty())
                continue;
            log->write({QStringLiteral("hang"), QString::number(now), why});
            log->flush();
            std::fprintf(stderr, "tavex-soak: HANG: %s\n", qPrintable(why));
            std::fflush(stderr);
            ::_exit(3);
        }
    }).detach();
}

// The station's questions are answered as an operator on a line would:
// yes, go on without the sensor that does not answer; everything it says
// goes to the soak log.
class SoakPopups : public tavex::platform::Popups
{
public:
    // Installed as the platform's popup handler for as long as the object lives; in run it lives
    // until after ShutdownStation.
    explicit SoakPopups(SoakLogWriter *log) : m_log(log) { tavex::platform::setPopups(this); }
    ~SoakPopups() override { tavex::platform::setPopups(nullptr); }

    void message(const QString &title, const QString &text) override { note(QStringLiteral("message"), title, text); }
    bool confirm(const QString &title, const QString &text) override
    {
        note(QStringLiteral("confirm"), title, text);
        // Always yes, so the station goes on without a sensor that does not answer.
        return true;
    }
    bool prompt(const QString &title, const QString &text, int, QString *) override
    {
        note(QStringLiteral("prompt"), title, text);
        // Always declines, leaving the text untouched.
        return false;
    }
    QString selectFile(const tavex::platform::FileRequest &request) override
    {
        note(QStringLiteral("file"), request.title, QString());
        // Returns an empty path; selectDirectory and selectPrinter likewise give empty results.
        return QString();
    }
    QString selectDirectory(const QString &title, const QString &) override
    {
        note(QStringLiteral("directory"), title, QString());
        return QString();
    }
    tavex::platform::PrinterChoice selectPrinter() override { return {}; }

private:
    void note(const QString &kind, const QString &title, const QString &text)
    {
        m_log->write({QStringLiteral("popup"), QString::number(SoakLogWriter::nowMs()), kind, title + QLatin1Char('|') + text});
    }

    SoakLogWriter *m_log;
};

// Used both for the simulator's pty link and for the station's SerialPorts.ini, so both name the
// same path for sensor k.
QString linkPath(const QString &directory, int sensor)
{
    return QDir(directory).filePath(QStringLiteral("serial/sensor%1").arg(sensor));
}

tavex::Configuration soakConfiguration(const tavex::test::Simulator &sim, const QString &recordings, int mode,
                                       const QString &parameter)
{
    tavex::RecordModeConfig recordMode;
    recordMode.selectDataRecordingMode = quint16(mode);
    // Mode 0 back to back (interval 0) for a fixed count, mode 1 paced.
    recordMode.selectRecordTimeInterval = mode == 0 ? 0 : 1;
    recordMode.selectValuesToBeRecorded = CountedCycles;
    tavex::Configuration c = tavex::test::recordingConfig(recordings, recordMode);
    // TCP/IP sensor k gets the port the simulator opened for it; serial sensor k gets port number
    // k, which SerialPorts.ini maps to its link.
    for (int k = 1; k <= tavex::SensorCount; ++k)
        c.sensors[size_t(k - 1)] = k <= TcpSensors ? tavex::test::tcpSensorConfig(k, sim.tcpPort(k))
                                                   : tavex::test::serialSensorConfig(k, quint16(k));
    // Every run's files get names of their own through parameter 1.
    c.productParameters[0].enableParameter = 1;
    c.productParameters[0].parameter = parameter;
    c.outputFile.enableProductParameter[0] = 1;
    return c;
}

// The final return covers values outside the listed enumerators.
SensorState stateOf(tavex::SensorRunState state)
{
    switch (state) {
    case tavex::SensorRunState::OutOfRun:
        return SensorState::Out;
    case tavex::SensorRunState::InService:
        return SensorState::In;
    case tavex::SensorRunState::NoResponse:
        return SensorState::NoResponse;
    case tavex::SensorRunState::Lost:
        return SensorState::Lost;
    }
    return SensorState::Out;
}

} // namespace

// Reads VmRSS from /proc/self/status: "VmRSS:    12345 kB" becomes "12345 kB" after mid(6) and
// trim, then 12345. Gives -1 when the file cannot be opened or has no such line.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The seed is XORed with a fixed constant; the same seed always gives the same plan.
SoakDriver::SoakDriver(const SoakSettings &settings, SoakLogWriter *log)
    : m_settings(settings)
    , m_log(log)
    , m_rng(settings.seed ^ 0x736f616b5f72756eull)
{
    m_tick.setInterval(TickMs);
    connect(&m_tick, &QTimer::timeout, this, &SoakDriver::tick);
}

// Both ends are included: draw(300, 3000) takes the generator's value modulo 2701 and adds 300.
int SoakDriver::draw(int low, int high)
{
    // Plain modulo: the standard distributions differ between libraries.
    return low + int(m_rng() % quint64(high - low + 1));
}

void SoakDriver::logLine(const QStringList &fields) { m_log->write(fields); }

// Order matters: directories, settings lines, simulator, SerialPorts.ini, station, watchdog, runs,
// then shutdown in reverse. An error before the runs returns false with *error set.
bool SoakDriver::run(QString *error)
{
    const QDir dir(m_settings.directory);
    for (const char *sub : {"station", "serial", "recordings"})
        if (!dir.mkpath(QLatin1String(sub))) {
            *error = QStringLiteral("cannot create %1").arg(dir.filePath(QLatin1String(sub)));
            return false;
        }
    logLine({QStringLiteral("setting"), QStringLiteral("seed"), QString::number(m_settings.seed)});
    logLine({QStringLiteral("setting"), QStringLiteral("minutes"), QString::number(m_settings.minutes)});
    logLine({QStringLiteral("setting"), QStringLiteral("faults"), m_settings.faults.isEmpty() ? QStringLiteral("none") : m_settings.faults});
    logLine({QStringLiteral("setting"), QStringLiteral("full-disk"), m_settings.fillDisk ? QStringLiteral("yes") : QStringLiteral("no")});
    logLine({QStringLiteral("setting"), QStringLiteral("memory-judged"), m_settings.memoryJudged ? QStringLiteral("yes") : QStringLiteral("no")});

    // The sensors.
    QStringList arguments{QStringLiteral("--seed"), QString::number(m_settings.seed), QStringLiteral("--frame-log"),
                          dir.filePath(QStringLiteral("frames.log"))};
    // Gets one line per serial sensor, e.g. "5 = <directory>/serial/sensor5".
    QByteArray serialPorts = "; the soak's serial sensors, through the simulator's links\n";
    for (int k = 1; k <= tavex::SensorCount; ++k) {
        const bool tcp = k <= TcpSensors;
        const QString schedule = m_settings.faults.isEmpty()
            ? QStringLiteral("counter")
            : QStringLiteral("counter,faults=%1,switch=%2").arg(m_settings.faults, QLatin1String(SwitchMs));
        arguments << QStringLiteral("--sensor")
                  << (tcp ? QStringLiteral("%1:tcp,rate=%2,%3").arg(k).arg(TcpRate).arg(schedule)
                          : QStringLiteral("%1:pty,link=%2,rate=%3,%4").arg(k).arg(linkPath(m_settings.directory, k)).arg(SerialRate).arg(schedule));
        if (!tcp)
            serialPorts += QByteArray::number(k) + " = " + QFile::encodeName(linkPath(m_settings.directory, k)) + "\n";
        logLine({QStringLiteral("sensor"), QString::number(k), tcp ? QStringLiteral("tcp") : QStringLiteral("pty"),
                 QString::number(tcp ? TcpRate : SerialRate)});
    }
    // What the simulator says goes to a file of the soak; TAVEX_SOAK_VERBOSE
    // has it say what it sends and receives as well.
    if (qEnvironmentVariableIntValue("TAVEX_SOAK_VERBOSE") > 0)
        arguments << QStringLiteral("--verbose");
    // m_sim points at this local object while the runs use it and is reset to null before
    // returning.
    tavex::test::Simulator sim;
    sim.process().setStandardErrorFile(dir.filePath(QStringLiteral("simulator.log")));
    if (!sim.start(arguments, error))
        return false;
    m_sim = &sim;

    // The station, with its own files in the soak's directory.
    tavex::test::ProgramDirectory program;
    tavex::platform::setStationDirectory(dir.filePath(QStringLiteral("station")));
    if (!tavex::platform::createFile(dir.filePath(QStringLiteral("station/SerialPorts.ini")), serialPorts, error))
        return false;
    SoakPopups popups(m_log);
    if (!tavex::StartStation(error))
        return false;

    // The heartbeat is set before watching starts, so the first watchdog check does not compare
    // against 0.
    m_startMs = SoakLogWriter::nowMs();
    g_heartbeatMs = m_startMs;
    g_watching = true;
    startWatchdog(m_log);
    m_tick.start();

    // Record modes 0, 1 and 2 in turn, at least once each. Each run gets
    // its share of the time left, so that a run that ends early (mode 0
    // ends by itself after its count) leaves its time to the others.
    const qint64 endMs = m_startMs + qint64(m_settings.minutes * 60000.0);
    // The first memory sample comes at one minute, or at half the soak if that is shorter: a 1
    // minute soak samples at 30 s.
    m_firstMeasureMs = m_startMs + std::min<qint64>(60000, (endMs - m_startMs) / 2);
    const int runs = std::max(3, 3 * int(std::lround(m_settings.minutes / RunMinutes / 3.0)));
    for (int r = 1; r <= runs; ++r) {
        // Each run gets the time left divided by the runs left, at least 1 s: with 28 minutes left
        // before run 2 of 12, that is 1680000 / 11, about 152700 ms.
        m_runMs = std::max<qint64>(1000, (endMs - SoakLogWriter::nowMs()) / (runs - r + 1));
        // Modes cycle 0, 1, 2 by run number.
        runOnce(r, (r - 1) % 3);
        // The first minute may end between runs.
        tick();
    }
    // Watching stops before the station shuts down, since shutdown processes no timer events.
    g_watching = false;
    m_tick.stop();
    logLine({QStringLiteral("rss"), QString::number(SoakLogWriter::nowMs()), QString::number(residentKb()),
             QStringLiteral("end")});

    tavex::ShutdownStation();
    tavex::platform::setStationDirectory(QString());
    sim.stop();
    m_sim = nullptr;
    return true;
}

// While the station call below runs, m_tick keeps firing tick, which does all the pressing, so
// every per-run field must be reset before that call.
void SoakDriver::runOnce(int number, int mode)
{
    m_run = number;
    m_mode = mode;
    const QString parameter = QStringLiteral("run%1-mode%2").arg(number).arg(mode);
    tavex::test::applyConfiguration(soakConfiguration(*m_sim, m_settings.recordings, mode, parameter));
    logLine({QStringLiteral("run"), QString::number(SoakLogWriter::nowMs()), QString::number(number),
             QStringLiteral("prepare"), QString::number(mode), QString::number(mode == 0 ? 0 : 1),
             QString::number(CountedCycles)});
    m_plan.clear();
    m_loopSeen = false;
    m_stopPressedMs = -1;
    m_runActive = true;
    m_longestTickGapMs = 0;
    m_lastTickMs = SoakLogWriter::nowMs();
    // Returns when the run has ended.
    tavex::CBF_MenuBarRunDataRec(tavex::Panels.main.runStart);
    const qint64 end = SoakLogWriter::nowMs();
    m_runActive = false;
    g_stopPressedMs = -1;
    // A Stop that came while the filler file was held leaves it in place; it is removed here so
    // that keepFiles and the next run have room.
    if (m_diskFull)
        freeDisk();
    // With running false every sensor is logged as Out, closing its state for the check.
    sampleStates(false);
    // The Stop answer is the time from pressing Stop to the run's return, or -1 when the run ended
    // by itself, as mode 0 does after its count.
    logLine({QStringLiteral("run"), QString::number(end), QString::number(number), QStringLiteral("end"),
             QString::number(m_stopPressedMs >= 0 ? end - m_stopPressedMs : -1), QString::number(m_longestTickGapMs)});
    keepFiles(number, parameter);
}

// Times are absolute ms from the loop's start. With loopMs 0 and m_runMs 150000: a first pause at
// 3 to 10 s, lasting 0.3 to 3 s, then 4 to 15 s until the next; no pause starts within 1 s of Stop
// at 150000, and a pause reaching past Stop gets no Continue.
void SoakDriver::planRun(qint64 loopMs)
{
    const qint64 stopMs = loopMs + m_runMs;
    // Pauses of 0.3 to 3 s, 4 to 15 s apart; one may still last when Stop
    // comes, which then ends a paused run.
    qint64 t = loopMs + draw(3000, 10000);
    while (t < stopMs - 1000) {
        m_plan.push_back({t, Action::Pause});
        t += draw(300, 3000);
        if (t >= stopMs)
            break;
        m_plan.push_back({t, Action::Continue});
        t += draw(4000, 15000);
    }
    m_plan.push_back({stopMs, Action::Stop});
    // The recording file system fills up once, in the first mode 2 run,
    // and is freed 3 to 8 s later, well before Stop.
    if (m_mode == 2 && !m_diskFilled && m_settings.fillDisk) {
        const qint64 hold = draw(3000, 8000);
        // Keeps the freeing at least 5 s before Stop: at + hold <= stopMs - 5000. The fill is
        // meant 25 to 45 % into the run; if even the latest time is not after loopMs, the run is
        // too short and no fill is planned.
        const qint64 latest = stopMs - 5000 - hold;
        const qint64 at = std::min<qint64>(loopMs + m_runMs * draw(25, 45) / 100, latest);
        if (at > loopMs) {
            m_plan.push_back({at, Action::DiskFull});
            m_plan.push_back({at + hold, Action::DiskFree});
        }
    }
    // A stable sort keeps equal due times in the order they were added while placing the disk
    // actions among the pauses.
    std::stable_sort(m_plan.begin(), m_plan.end(), [](const Planned &a, const Planned &b) { return a.dueMs < b.dueMs; });
}

void SoakDriver::tick()
{
    const qint64 now = SoakLogWriter::nowMs();
    g_heartbeatMs = now;
    // m_lastTickMs is 0 only before any run, so no gap is measured from the soak's start.
    if (m_runActive && m_lastTickMs > 0) {
        const qint64 gap = now - m_lastTickMs;
        m_longestTickGapMs = std::max(m_longestTickGapMs, gap);
        if (gap >= StallMs)
            logLine({QStringLiteral("stall"), QString::number(now), QString::number(m_run), QString::number(gap)});
    }
    m_lastTickMs = now;
    if (!m_firstMinuteMeasured && now >= m_firstMeasureMs) {
        m_firstMinuteMeasured = true;
        logLine({QStringLiteral("rss"), QString::number(now), QString::number(residentKb()), QStringLiteral("first-minute")});
    }
    if (!m_runActive)
        return;
    const tavex::RunActivity activity = tavex::CurrentRunActivity();
    const bool looping = activity == tavex::RunActivity::Running || activity == tavex::RunActivity::Paused;
    // The plan is made once per run, from the first tick that sees the loop running or paused.
    if (!m_loopSeen && looping) {
        m_loopSeen = true;
        logLine({QStringLiteral("run"), QString::number(now), QString::number(m_run), QStringLiteral("loop")});
        planRun(now);
    }
    sampleStates(looping);
    // Once Stop is pressed nothing more is done; what remains of the plan is cleared by the next
    // runOnce, and a full disk is freed by runOnce.
    while (!m_plan.empty() && m_plan.front().dueMs <= now && m_stopPressedMs < 0) {
        const Action action = m_plan.front().action;
        m_plan.erase(m_plan.begin());
        act(action);
    }
    // The driver's own work (the filler file) is not the station's wait.
    m_lastTickMs = SoakLogWriter::nowMs();
}

// Only changes are logged, against m_states indexed by sensor number from 1.
void SoakDriver::sampleStates(bool running)
{
    const qint64 now = SoakLogWriter::nowMs();
    for (int k = 1; k <= tavex::SensorCount; ++k) {
        const SensorState state = running ? stateOf(tavex::CurrentSensorRunState(k)) : SensorState::Out;
        if (int(state) == m_states[k])
            continue;
        m_states[k] = int(state);
        logLine({QStringLiteral("state"), QString::number(now), QString::number(k), sensorStateName(state)});
    }
}

void SoakDriver::act(Action action)
{
    const tavex::MainWindowControls &m = tavex::Panels.main;
    const QString now = QString::number(SoakLogWriter::nowMs());
    const QString run = QString::number(m_run);
    switch (action) {
    case Action::Pause:
        logLine({QStringLiteral("pause"), now, run});
        tavex::CBF_MenuBarRunDataRec(m.runPause);
        break;
    case Action::Continue:
        logLine({QStringLiteral("continue"), now, run});
        tavex::CBF_MenuBarRunDataRec(m.runContinue);
        break;
    case Action::Stop:
        // The watchdog's Stop deadline and the run's Stop answer both start from this moment.
        m_stopPressedMs = SoakLogWriter::nowMs();
        g_stopPressedMs = m_stopPressedMs;
        logLine({QStringLiteral("stop"), now, run});
        tavex::CBF_MenuBarRunDataRec(m.runStop);
        break;
    case Action::DiskFull:
        fillDisk();
        break;
    case Action::DiskFree:
        freeDisk();
        break;
    }
}

// Writes 64 KiB blocks until write returns 0 or fails with anything but EINTR, such as a full file
// system; partial writes are counted. If open fails, nothing is written but the disk is still
// marked full and logged with 0 bytes.
void SoakDriver::fillDisk()
{
    // Written until the file system says no more.
    m_diskFilled = true;
    m_diskFull = true;
    m_fillerPath = QDir(m_settings.recordings).filePath(QStringLiteral("filler"));
    const QByteArray name = QFile::encodeName(m_fillerPath);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    qint64 written = 0;
    if (fd >= 0) {
        const QByteArray block(64 * 1024, 'F');
        for (;;) {
            const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
            if (n <= 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += n;
        }
        ::close(fd);
    }
    logLine({QStringLiteral("disk"), QString::number(SoakLogWriter::nowMs()), QStringLiteral("full"), QString::number(written)});
}

void SoakDriver::freeDisk()
{
    QFile::remove(m_fillerPath);
    m_diskFull = false;
    logLine({QStringLiteral("disk"), QString::number(SoakLogWriter::nowMs()), QStringLiteral("free")});
}

// Each sensor's output file is copied to recordings/run<number>-S<k>.dat in the soak directory,
// then removed; the file line ties run, sensor, path and parameter together for the check. A
// failed copy is logged as a popup of kind soak and the original stays.
void SoakDriver::keepFiles(int number, const QString &parameter)
{
    // Off the small file system, so that the next run has room.
    for (int k = 1; k <= tavex::SensorCount; ++k) {
        const QString from = tavex::OutputFileNames[size_t(k - 1)];
        if (!QFileInfo(from).isFile())
            continue;
        const QString to = QDir(m_settings.directory).filePath(QStringLiteral("recordings/run%1-S%2.dat").arg(number).arg(k));
        // QFile::copy does not overwrite, so an older copy with this name is removed first.
        QFile::remove(to);
        if (!QFile::copy(from, to)) {
            logLine({QStringLiteral("popup"), QString::number(SoakLogWriter::nowMs()), QStringLiteral("soak"),
                     QStringLiteral("cannot keep ") + from});
            continue;
        }
        QFile::remove(from);
        logLine({QStringLiteral("file"), QString::number(number), QString::number(k), to, parameter});
    }
}

} // namespace tavexsoak
