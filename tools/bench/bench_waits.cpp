// Measures what the station's waits cost while nothing happens: the
// processor time spent per second of waiting, for a plain wait and for a
// connection check against a sensor that never answers (0.1 s settle pause
// plus the 3 s reply time-out). A wait that spins would show close to 100%.
//
// Prints one line per case: wall time, processor time, and their ratio.
#include "comm/Links.h"
#include "comm/com232.h"
#include "config/Configuration.h"
#include "platform/Runtime.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <ctime>

namespace {

double processorSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

template <class F>
void measure(const char *name, F &&work)
{
    const double wall0 = tavex::platform::secondsNow();
    const double cpu0 = processorSeconds();
    work();
    const double wall = tavex::platform::secondsNow() - wall0;
    const double cpu = processorSeconds() - cpu0;
    std::printf("%-40s wall %6.3f s  cpu %6.3f s  cpu/wall %5.2f%%\n", name, wall, cpu, 100.0 * cpu / wall);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    using namespace tavex;
    InitFrameConstants();
    InitLinks();

    measure("wait 3 s, no events", [] { platform::pause(3.0); });

    // A sensor that accepts the connection and never answers.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost);
    CommSettings settings;
    settings.communicationProtocol = ProtocolTcpIp;
    settings.ipAddress = QStringLiteral("127.0.0.1");
    settings.portNumber = QString::number(silent.serverPort());
    SetLinkSettings(1, settings);
    SensorLink[1].inService = 1;
    InitTCP_IP(1);
    measure("check of a silent TCP/IP sensor", [] { CheckConfComLine(1); });
    std::printf("check result: outstanding bytes %d (36 = no answer)\n", SensorLink[1].outstandingBytes);
    CloseTcpLink(1);
    return 0;
}
