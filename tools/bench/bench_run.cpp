// Measures a whole monitoring run, the station as it runs, against the
// simulator as a separate process:
//
// 1. Record mode 2 with eight TCP/IP sensors that send as fast as the
//    station takes their frames: frames recorded per second, processor
//    time per frame, every frame checked in order with none lost (the
//    simulator numbers its frames in CH_REF). In the same process, the
//    cost of a bare loop that opens a file, appends one line of the same
//    length and closes it, and the ratio of the two.
// 2. Record mode 1 with eight sensors at a 1 s interval: the share of one
//    processor core the station uses.
// 3. Run 1 again with plant publishing on, to a private mosquitto broker on
//    this machine, watched by bench_subscriber (a process of its own): the
//    frames recorded and published per second, every published line
//    checked by its message's seq and the simulator's counter, how long
//    after the run's end the last one arrived, and the station's processor
//    time per frame (the publishing thread's included) against run 1.
//
// Usage: bench_run [seconds of the mode 2 run, default 10] [seconds of the
// mode 1 run, default 20] [seconds of the run with publishing, default 10];
// 0 leaves that part out. Runs headless unless QT_QPA_PLATFORM says
// otherwise; the simulator is tavex-sim beside this program.
#include "app/Publishing.h"
#include "app/Station.h"
#include "comm/Links.h"
#include "config/Configuration.h"
#include "monitor/RecordingFiles.h"
#include "monitor/RunControl.h"
#include "monitor/RunState.h"
#include "panels/Panels.h"
#include "platform/Files.h"
#include "platform/Runtime.h"
#include "tests/support/MqttBroker.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace tavex;

namespace {

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Measured {
    double wall = 0;
    double cpu = 0;
};

// Runs the configured record mode for `seconds` from the Run menu.
Measured run(double seconds)
{
    QTimer::singleShot(int(seconds * 1000), [] { CBF_MenuBarRunDataRec(Panels.main.runStop); });
    const double wall0 = platform::secondsNow();
    const double cpu0 = processorSeconds();
    CBF_MenuBarRunDataRec(Panels.main.runStart);
    return {platform::secondsNow() - wall0, processorSeconds() - cpu0};
}

Configuration benchConfig(const test::Simulator &sim, const QString &directory, quint16 mode)
{
    // Every sensor over TCP/IP to the simulator; the interval (1 s) and the
    // count as the defaults have them.
    Configuration c = test::recordingConfig(directory, {mode});
    for (int k = 1; k <= SensorCount; ++k)
        c.sensors[size_t(k - 1)] = test::tcpSensorConfig(k, sim.tcpPort(k));
    return c;
}

// Data lines of a recording file whose CH_REF counts 0, 1, 2, ...: how
// many, and whether every one followed its predecessor. -1 when the file
// cannot be read.
qint64 countedLines(const QString &path, bool *inOrder, QByteArray *sampleLine)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 lines = 0;
    bool header = true;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (header) {
            header = !line.startsWith("Date\t");
            continue;
        }
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 3 || fields[2].toLongLong() != (lines & 0xFFFF))
            *inOrder = false;
        if (sampleLine->isEmpty())
            *sampleLine = line;
        ++lines;
    }
    return lines;
}

// Processor time of one open-append-close of `line`, plain system calls.
double bareLoopSeconds(const QString &directory, const QByteArray &line, int count)
{
    const QByteArray path = QFile::encodeName(directory + QStringLiteral("/bare.dat"));
    const double cpu0 = processorSeconds();
    for (int i = 0; i < count; ++i) {
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, line.constData(), size_t(line.size())) != line.size()) {
            std::perror("bare loop");
            return 0;
        }
        ::close(fd);
    }
    return (processorSeconds() - cpu0) / count;
}

double appendFileSeconds(const QString &directory, const QByteArray &line, int count)
{
    const platform::AppendFile file(directory + QStringLiteral("/append.dat"));
    const double cpu0 = processorSeconds();
    for (int i = 0; i < count; ++i)
        file.append(line);
    return (processorSeconds() - cpu0) / count;
}

struct AutoSendRun {
    Measured measured;
    qint64 frames = 0;
    bool inOrder = true;
    QByteArray line; // a sample line of a recording file
    double perFrame() const { return measured.cpu / double(std::max<qint64>(frames, 1)); }
};

// Record mode 2 for `seconds` with eight TCP/IP sensors of the simulator
// that send as fast as the station takes the frames, recorded into
// `directory`; every recording file checked.
AutoSendRun runAutoSend(double seconds, const QString &directory, QString *error)
{
    AutoSendRun r;
    test::Simulator sim;
    QStringList arguments;
    for (int k = 1; k <= SensorCount; ++k)
        arguments << QStringLiteral("--sensor") << QStringLiteral("%1:tcp,rate=max,counter").arg(k);
    if (!sim.start(arguments, error))
        return r;
    test::applyConfiguration(benchConfig(sim, directory, RecordModeAutoSend));
    r.measured = run(seconds);
    for (const QString &path : OutputFileNames) {
        const qint64 lines = countedLines(path, &r.inOrder, &r.line);
        if (lines < 0)
            r.inOrder = false;
        r.frames += std::max<qint64>(lines, 0);
    }
    return r;
}

// Waits for a line of the subscriber's output that starts with `prefix`;
// its rest, or a null text after `ms`.
QString readLine(QProcess &process, const QString &prefix, int ms)
{
    const double until = platform::secondsNow() + ms / 1000.0;
    while (platform::secondsNow() < until) {
        while (process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(process.readLine()).trimmed();
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        }
        process.waitForReadyRead(100);
    }
    return QString();
}

// Processor seconds of a process (the threads of the task whose name is
// `thread`, or all when it is empty), from /proc.
double procSeconds(qint64 pid, const QByteArray &thread = QByteArray())
{
    double seconds = 0;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(base + QLatin1Char('/') + task + QStringLiteral("/comm"));
        QFile stat(base + QLatin1Char('/') + task + QStringLiteral("/stat"));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        if (!thread.isEmpty() && comm.readAll().trimmed() != thread)
            continue;
        // The fields after the name in parentheses: state is the first,
        // user and system time the 12th and 13th, in clock ticks.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            seconds += double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

// 3. Record mode 2 as in part 1, publishing to a private broker.
int benchPublishing(double seconds, const QString &directory, const AutoSendRun &plain)
{
    QString error;
    test::MqttBroker broker;
    if (!broker.start(&error)) {
        std::fprintf(stderr, "bench_run: %s\n", qPrintable(error));
        return 1;
    }
    const QString prefix = QStringLiteral("bench/station");
    QProcess subscriber;
    subscriber.start(test::binDirectory() + QStringLiteral("/bench_subscriber"),
                     {QString::number(broker.port()), prefix});
    if (readLine(subscriber, QStringLiteral("ready"), 10000).isNull()) {
        std::fprintf(stderr, "bench_run: bench_subscriber did not start\n");
        return 1;
    }
    PublishingSettings settings = PublishingSettings::defaults();
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    settings.topicPrefix = prefix;
    settings.clientId = QStringLiteral("bench-station");
    StopPublishing();
    if (!SavePublishingSettings(PublishingFilePath(), settings, &error)) {
        std::fprintf(stderr, "bench_run: %s\n", qPrintable(error));
        return 1;
    }
    StartPublishing();
    if (!platform::waitUntil([] { return PublishingStatusText().startsWith(QLatin1String("Publishing: connected")); }, 10)) {
        std::fprintf(stderr, "bench_run: %s\n", qPrintable(PublishingStatusText()));
        return 1;
    }

    const qint64 self = QCoreApplication::applicationPid();
    const double cpu0 = processorSeconds();
    const double thread0 = procSeconds(self, "tavex-publish");
    const double broker0 = procSeconds(broker.processId());
    const AutoSendRun r = runAutoSend(seconds, directory, &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "bench_run: %s\n", qPrintable(error));
        return 1;
    }
    // Until the subscriber has every line (at most two minutes).
    const double ended = platform::secondsNow();
    qint64 received = 0;
    while (received < r.frames && platform::secondsNow() - ended < 120) {
        const QString lines = readLine(subscriber, QStringLiteral("lines "), 1000);
        if (!lines.isNull())
            received = lines.toLongLong();
        platform::processPendingEvents();
    }
    const double delivered = platform::secondsNow() - ended;
    const double cpuUntilDelivered = processorSeconds() - cpu0;
    const double thread = procSeconds(self, "tavex-publish") - thread0;
    const double brokerSeconds = procSeconds(broker.processId()) - broker0;
    subscriber.closeWriteChannel();
    qint64 published = 0;
    bool unbroken = true;
    for (int k = 1; k <= SensorCount; ++k) {
        const QString summary = readLine(subscriber, QStringLiteral("sensor %1 ").arg(k), 10000);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("lines (\\d+) seq 1-\\d+ gaps 0 repeats \\d+ order ok")).match(summary);
        unbroken = unbroken && m.hasMatch();
        published += m.hasMatch() ? m.captured(1).toLongLong() : 0;
    }
    subscriber.waitForFinished(5000);
    StopPublishing();

    std::printf("record mode 2 as above, publishing to a local mosquitto, %.1f s:\n", r.measured.wall);
    std::printf("  frames recorded          %lld (%s)\n", static_cast<long long>(r.frames),
                r.inOrder ? "every file in order, none lost" : "FRAMES OUT OF ORDER OR LOST");
    std::printf("  frames per second        %.0f\n", r.frames / r.measured.wall);
    std::printf("  frames published        %lld of %lld (%s), the last %.1f s after the run's end\n",
                static_cast<long long>(published), static_cast<long long>(r.frames),
                unbroken && published == r.frames ? "every sensor's seq unbroken, lines in order" : "LINES MISSING OR OUT OF ORDER",
                delivered);
    const double frames = double(std::max<qint64>(r.frames, 1));
    std::printf("  processor time per frame %.2f us during the run (%.0f%% of one core), %.2f us until all were delivered\n",
                r.perFrame() * 1e6, 100 * r.measured.cpu / r.measured.wall, cpuUntilDelivered / frames * 1e6);
    std::printf("  of which publishing      %.2f us per frame on its own thread\n", thread / frames * 1e6);
    if (plain.frames > 0)
        std::printf("  against run 1            %+.2f us per frame (run 1: %.2f us)\n",
                    cpuUntilDelivered / frames * 1e6 - plain.perFrame() * 1e6, plain.perFrame() * 1e6);
    std::printf("  the broker (mosquitto)   %.2f us per frame\n", brokerSeconds / frames * 1e6);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const double autoSeconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 10.0;
    const double timedSeconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toDouble() : 20.0;
    const double publishingSeconds = argc > 3 ? QString::fromLocal8Bit(argv[3]).toDouble() : 10.0;

    test::ProgramDirectory programDirectory;
    QTemporaryDir recordings;
    QString error;
    if (!StartStation(&error)) {
        std::fprintf(stderr, "bench_run: %s\n", qPrintable(error));
        return 1;
    }
    test::ScriptedPopups popups; // a question would be a failure of the set-up

    // 1. Automatic sending, as fast as the station takes the frames.
    AutoSendRun plain;
    if (autoSeconds > 0) {
        plain = runAutoSend(autoSeconds, recordings.path(), &error);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "bench_run: %s\n", qPrintable(error));
            return 1;
        }
        if (!popups.shown.isEmpty())
            std::fprintf(stderr, "bench_run: unexpected question: %s\n", qPrintable(popups.shown[0].text));
        const double bare = bareLoopSeconds(recordings.path(), plain.line, 200000);
        const double append = appendFileSeconds(recordings.path(), plain.line, 200000);
        std::printf("record mode 2, 8 TCP/IP sensors sending as fast as taken, %.1f s:\n", plain.measured.wall);
        std::printf("  frames recorded          %lld (%s)\n", static_cast<long long>(plain.frames),
                    plain.inOrder ? "every file in order, none lost" : "FRAMES OUT OF ORDER OR LOST");
        std::printf("  frames per second        %.0f\n", plain.frames / plain.measured.wall);
        std::printf("  processor time per frame %.2f us (%.0f%% of one core)\n", plain.perFrame() * 1e6,
                    100 * plain.measured.cpu / plain.measured.wall);
        std::printf("  bare open-append-close   %.2f us per line of %lld bytes\n", bare * 1e6,
                    static_cast<long long>(plain.line.size()));
        std::printf("  the station's append     %.2f us per line\n", append * 1e6);
        std::printf("  frame / bare loop        %.2f\n", bare > 0 ? plain.perFrame() / bare : 0.0);
    }

    // 2. Polled, one cycle a second, eight sensors.
    if (timedSeconds > 0) {
        test::Simulator sim;
        QStringList arguments;
        for (int k = 1; k <= SensorCount; ++k)
            arguments << QStringLiteral("--sensor") << QStringLiteral("%1:tcp").arg(k);
        if (!sim.start(arguments, &error)) {
            std::fprintf(stderr, "bench_run: %s\n", qPrintable(error));
            return 1;
        }
        // A directory of its own: emptying the first part's large files
        // would count as this run's work.
        QTemporaryDir timedRecordings;
        test::applyConfiguration(benchConfig(sim, timedRecordings.path(), RecordModeTimed));
        const Measured m = run(timedSeconds);
        std::printf("record mode 1, 8 TCP/IP sensors, 1 s interval, %.1f s, %u cycles:\n", m.wall,
                    unsigned(CycleCounter));
        std::printf("  processor time           %.3f s = %.2f%% of one core\n", m.cpu, 100 * m.cpu / m.wall);
    }
    // 3. Part 1 again, publishing.
    if (publishingSeconds > 0) {
        const QString missing = test::MqttBroker::missingTool();
        if (!missing.isEmpty()) {
            std::printf("record mode 2 with publishing left out: %s\n", qPrintable(missing));
        } else {
            QTemporaryDir publishedRecordings;
            if (benchPublishing(publishingSeconds, publishedRecordings.path(), plain) != 0)
                return 1;
        }
    }
    ShutdownStation();
    return 0;
}
