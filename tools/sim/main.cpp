// tavex-sim: plays up to eight TAVEX measuring sensors over TCP and
// pseudo-terminals. See --help (SimOptions.cpp) for the command line.
#include "FrameLog.h"
#include "SimLog.h"
#include "SimOptions.h"
#include "SimSensor.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Raised by the signal handler, which may only write a volatile sig_atomic_t. The quit watch timer
// in the event loop reads it.
volatile std::sig_atomic_t g_quitSignal = 0;
// Raised by the detached input thread when its reading ends. It is atomic because the main thread
// polls it from a timer.
std::atomic<bool> g_stdinClosed{false};

extern "C" void onQuitSignal(int)
{
    g_quitSignal = 1;
}

void printLine(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

// Reads standard input until end of file on a thread of its own (there is
// no portable way to watch it from the event loop) and raises a flag.
void watchStandardInput()
{
    // The thread is detached and never joined, so it may still be blocked in read when main
    // returns. The flag is raised on end of file, on a read error, and also when descriptor 0
    // cannot be opened at all.
    std::thread([]() {
        QFile input;
        if (input.open(0, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            char buffer[256];
            while (input.read(buffer, sizeof buffer) > 0) {
            }
        }
        g_stdinClosed = true;
    }).detach();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavex-sim"));

    using namespace tavexsim;

    SimOptions options;
    QString error;
    // Exit codes: 0 after --help, 2 for a command line that cannot be parsed, 1 when the frame log
    // or a sensor cannot be opened.
    switch (parseSimOptions(QCoreApplication::arguments(), &options, &error)) {
    case ParseOutcome::Help:
        std::fputs(simHelpText().toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        return 0;
    case ParseOutcome::Error:
        errorLine(error);
        errorLine(QStringLiteral("try 'tavex-sim --help'"));
        return 2;
    case ParseOutcome::Run:
        break;
    }

    setLogEnabled(options.verbose);
    // Without --seed a fresh seed is drawn. It is written with logLine so that the same frames can
    // be played again by passing it back.
    const quint64 seed = options.seedGiven ? options.seed : QRandomGenerator::system()->generate64();
    logLine(QStringLiteral("seed %1").arg(seed));

    std::unique_ptr<FrameLog> frameLog;
    if (!options.frameLogPath.isEmpty()) {
        frameLog = std::make_unique<FrameLog>();
        if (!frameLog->open(options.frameLogPath, &error)) {
            errorLine(error);
            return 1;
        }
    }

    std::vector<std::unique_ptr<SimSensor>> sensors;
    // Each sensor is started before the next is made. The first one that fails ends the program,
    // and those already started are destroyed with the vector.
    for (const SensorSetup &setup : std::as_const(options.sensors)) {
        auto sensor = std::make_unique<SimSensor>(setup, options.rate, seed, frameLog.get());
        if (!sensor->start(&error)) {
            errorLine(error);
            return 1;
        }
        sensors.push_back(std::move(sensor));
    }
    // The endpoint lines are printed only once every sensor has started, and "ready" comes after
    // all of them. A reader of stdout has therefore seen each endpoint before "ready".
    for (const auto &sensor : sensors) {
        for (const QString &line : sensor->endpointLines())
            printLine(line);
    }
    printLine(QStringLiteral("ready"));

    std::signal(SIGINT, onQuitSignal);
    std::signal(SIGTERM, onQuitSignal);
    if (options.stdinQuit)
        watchStandardInput();

    // Signal handlers and the input thread only raise flags; the event
    // loop looks at them here.
    QTimer quitWatch;
    QObject::connect(&quitWatch, &QTimer::timeout, &app, [&]() {
        if (g_quitSignal) {
            logLine(QStringLiteral("signal received, quitting"));
            app.quit();
        } else if (options.stdinQuit && g_stdinClosed) {
            logLine(QStringLiteral("standard input closed, quitting"));
            app.quit();
        }
    });
    // The flags are polled every 50 ms, so quitting after a signal or end of input lags by up to
    // that much.
    quitWatch.start(50);

    if (options.duration > 0.0) {
        const qint64 ms = qint64(options.duration * 1000.0);
        // The duration is given in seconds and singleShot takes an int of milliseconds, so it is
        // capped at INT_MAX. For example, 3.5 gives 3500 ms.
        QTimer::singleShot(int(std::min<qint64>(ms, std::numeric_limits<int>::max())), &app, [&]() {
            logLine(QStringLiteral("duration over, quitting"));
            app.quit();
        });
    }

    app.exec();
    // Destroys the sensors while the application object and the frame log, which they hold a raw
    // pointer to, still exist.
    sensors.clear();
    return 0;
}
