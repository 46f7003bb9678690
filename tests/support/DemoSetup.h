// The demo of scripts/run.sh inside the calling process: the simulator plays
// the sensors of demo/simulator-sensors.txt, the TCP/IP ones on free ports
// instead of the fixed ones (a demo may be running on this machine), and a
// program directory holds the demo configuration pointing at them,
// SerialPorts.ini for the serial ones and a recordings directory.
#pragma once

#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tavex::test {

class DemoSetup
{
public:
    // demoDirectory: the repository's demo/ folder. extra: further
    // simulator arguments, such as sensors the demo configuration leaves
    // unused or a --rate. On failure says why in *error.
    bool start(const QString &demoDirectory, const QStringList &extra, QString *error);
    // The demo's Publishing.ini, pointing at a broker on 127.0.0.1:port
    // instead of the demo's fixed one, as scripts/run.sh writes it.
    bool publishTo(quint16 brokerPort, QString *error);

    // The simulator's --sensor arguments for the demo's sensors, as played.
    const QStringList &sensorArguments() const { return m_sensorArguments; }
    Simulator &simulator() { return m_simulator; }
    const ProgramDirectory &programDirectory() const { return m_programDirectory; }
    // "recordings" in a temporary directory, as the demo has one.
    QString recordingsPath() const { return m_work.filePath(QStringLiteral("recordings")); }

private:
    ProgramDirectory m_programDirectory;
    QTemporaryDir m_work;
    Simulator m_simulator;
    QStringList m_sensorArguments;
    QString m_demoDirectory;
};

} // namespace tavex::test
