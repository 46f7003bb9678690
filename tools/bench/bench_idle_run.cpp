// Measures what a run costs while nothing arrives: the share of one
// processor core the station takes in each record mode, at a record time
// interval of 0, with no sensor in service, with every sensor silent, and
// with every sensor lost and being retried every 5 s. A loop that spins
// shows close to 100%; the goal is at most 5%.
//
// Usage: bench_idle_run [seconds per case, default 10]. Headless unless
// QT_QPA_PLATFORM says otherwise.
#include "app/Station.h"
#include "config/Configuration.h"
#include "monitor/RunControl.h"
#include "monitor/RunState.h"
#include "panels/Panels.h"
#include "platform/Runtime.h"
#include "tests/support/SensorPeers.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

using namespace tavex;

namespace {

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Share of one core a run of `seconds` took, from the loop's start (the
// preparation, with its connection checks, is left out).
double runShare(double seconds)
{
    double wall0 = 0, cpu0 = 0;
    QTimer start;
    QObject::connect(&start, &QTimer::timeout, [&] {
        if (Run.running != 1 || wall0 > 0)
            return;
        wall0 = platform::secondsNow();
        cpu0 = processorSeconds();
        QTimer::singleShot(int(seconds * 1000), [] { CBF_MenuBarRunDataRec(Panels.main.runStop); });
    });
    start.start(20);
    CBF_MenuBarRunDataRec(Panels.main.runStart);
    return wall0 > 0 ? (processorSeconds() - cpu0) / (platform::secondsNow() - wall0) : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 10.0;

    test::ProgramDirectory programDirectory;
    QString error;
    if (!StartStation(&error)) {
        std::fprintf(stderr, "bench_idle_run: %s\n", qPrintable(error));
        return 1;
    }
    test::ScriptedPopups popups;

    std::printf("share of one core while nothing arrives, record time interval 0, %.0f s each:\n", seconds);
    std::printf("%-8s %14s %14s %14s\n", "", "none enabled", "all silent", "all retried");
    for (quint16 mode : {quint16(RecordModeCounted), quint16(RecordModeTimed), quint16(RecordModeAutoSend)}) {
        double shares[3] = {};
        for (int kind = 0; kind < 3; ++kind) {
            // Eight sensors over TCP/IP: silent ones answer the check and
            // nothing else; retried ones cannot be reached at all.
            std::vector<std::unique_ptr<test::TcpPeer>> peers;
            QTemporaryDir recordings; // no question about files of the case before
            Configuration c = test::recordingConfig(recordings.path(), {mode, 0, 0});
            for (int k = 1; kind > 0 && k <= SensorCount; ++k) {
                peers.push_back(std::make_unique<test::TcpPeer>());
                const quint16 port = kind == 1 ? peers.back()->port() : test::closedLocalPort();
                c.sensors[size_t(k - 1)] = test::tcpSensorConfig(k, port);
                popups.confirmAnswers << true; // go on without the sensor
            }
            test::applyConfiguration(c);
            shares[kind] = runShare(seconds);
            popups.confirmAnswers.clear();
        }
        std::printf("mode %-3u %13.2f%% %13.2f%% %13.2f%%\n", unsigned(mode), 100 * shares[0], 100 * shares[1],
                    100 * shares[2]);
    }
    ShutdownStation();
    return 0;
}
