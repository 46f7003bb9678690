// The sensor simulator tavex-sim as a child process of a test.
#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tavex::test {

class Simulator
{
public:
    ~Simulator() { stop(); }

    // Starts tavex-sim with the arguments (it ends when its input closes)
    // and waits for its "ready" line. On failure says why in *error, or as
    // a warning when error is null.
    bool start(const QStringList &arguments, QString *error = nullptr);

    quint16 tcpPort(int sensor) const { return m_ports.value(sensor); }
    QString ptyPath(int sensor) const { return m_ptys.value(sensor); }

    // Ends the process through its input; returns its exit code, -1 when it
    // had to be killed or crashed.
    int stop();

    QProcess &process() { return m_process; }

    // What it printed up to "ready".
    QStringList lines;

private:
    QProcess m_process;
    QMap<int, quint16> m_ports;
    QMap<int, QString> m_ptys;
};

} // namespace tavex::test
