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
//
// Usage: bench_run [seconds of the mode 2 run, default 10] [seconds of the
// mode 1 run, default 20]; 0 leaves that part out. Runs headless unless QT_QPA_PLATFORM says
// otherwise; the simulator is tavex-sim beside this program.
#include "app/Station.h"
#include "comm/Links.h"
#include "config/Configuration.h"
#include "monitor/RecordingFiles.h"
#include "monitor/RunControl.h"
#include "monitor/RunState.h"
#include "panels/Panels.h"
#include "platform/Files.h"
#include "platform/Runtime.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFile>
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

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const double autoSeconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 10.0;
    const double timedSeconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toDouble() : 20.0;

    test::ProgramDirectory programDirectory;
    QTemporaryDir recordings;
    QString error;
    if (!StartStation(&error)) {
        std::fprintf(stderr, "bench_run: %s\n", qPrintable(error));
        return 1;
    }
    test::ScriptedPopups popups; // a question would be a failure of the set-up

    // 1. Automatic sending, as fast as the station takes the frames.
    if (autoSeconds > 0) {
        test::Simulator sim;
        QStringList arguments;
        for (int k = 1; k <= SensorCount; ++k)
            arguments << QStringLiteral("--sensor") << QStringLiteral("%1:tcp,rate=max,counter").arg(k);
        if (!sim.start(arguments, &error)) {
            std::fprintf(stderr, "bench_run: %s\n", qPrintable(error));
            return 1;
        }
        test::applyConfiguration(benchConfig(sim, recordings.path(), RecordModeAutoSend));
        const Measured m = run(autoSeconds);
        qint64 frames = 0;
        bool inOrder = true;
        QByteArray line;
        for (const QString &path : OutputFileNames) {
            const qint64 lines = countedLines(path, &inOrder, &line);
            if (lines < 0)
                inOrder = false;
            frames += std::max<qint64>(lines, 0);
        }
        if (!popups.shown.isEmpty())
            std::fprintf(stderr, "bench_run: unexpected question: %s\n", qPrintable(popups.shown[0].text));
        const double bare = bareLoopSeconds(recordings.path(), line, 200000);
        const double append = appendFileSeconds(recordings.path(), line, 200000);
        const double perFrame = m.cpu / double(std::max<qint64>(frames, 1));
        std::printf("record mode 2, 8 TCP/IP sensors sending as fast as taken, %.1f s:\n", m.wall);
        std::printf("  frames recorded          %lld (%s)\n", static_cast<long long>(frames),
                    inOrder ? "every file in order, none lost" : "FRAMES OUT OF ORDER OR LOST");
        std::printf("  frames per second        %.0f\n", frames / m.wall);
        std::printf("  processor time per frame %.2f us (%.0f%% of one core)\n", perFrame * 1e6, 100 * m.cpu / m.wall);
        std::printf("  bare open-append-close   %.2f us per line of %lld bytes\n", bare * 1e6,
                    static_cast<long long>(line.size()));
        std::printf("  the station's append     %.2f us per line\n", append * 1e6);
        std::printf("  frame / bare loop        %.2f\n", bare > 0 ? perFrame / bare : 0.0);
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
    ShutdownStation();
    return 0;
}
