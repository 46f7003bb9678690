/*
 * Runs the tavex-sim program as a child process and learns, from its output, where each simulated
 * sensor can be reached. start() reads standard output line by line, storing each sensor's TCP
 * port or pseudo-terminal path, until the program prints "ready". stop() ends the program by
 * closing its input, which the added "--stdin-quit" argument makes it obey, and kills it only as a
 * last resort.
 */
#include "tests/support/Simulator.h"

#include "tests/support/TestSupport.h"

#include <QDebug>
#include <QElapsedTimer>

namespace tavex::test {

bool Simulator::start(const QStringList &arguments, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        else
            qWarning() << "tavex-sim:" << why;
        return false;
    };
    m_process.setProgram(binDirectory() + QStringLiteral("/tavex-sim"));
    m_process.setArguments(arguments + QStringList{QStringLiteral("--stdin-quit")});
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return fail(m_process.errorString());
    // The program gets 15 s in all to become ready. Each pass drains the complete lines already
    // buffered, then waits at most 100 ms for more.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        while (m_process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
            lines << line;
            if (line == QLatin1String("ready"))
                return true;
            // "sensor N tcp 127.0.0.1:PORT" or "sensor N pty PATH"
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() == 4 && parts[0] == QLatin1String("sensor")) {
                if (parts[2] == QLatin1String("tcp"))
                    m_ports[parts[1].toInt()] = quint16(parts[3].section(QLatin1Char(':'), 1).toUInt());
                else if (parts[2] == QLatin1String("pty"))
                    m_ptys[parts[1].toInt()] = parts[3];
            }
        }
        // Lines already buffered are read before this check, so a "ready" printed just before the
        // program ended is still found.
        if (m_process.state() == QProcess::NotRunning)
            return fail(QStringLiteral("ended early: ") + QString::fromLocal8Bit(m_process.readAllStandardError()));
        m_process.waitForReadyRead(100);
    }
    return fail(QStringLiteral("never became ready"));
}

int Simulator::stop()
{
    // If the program has already ended, its earlier result is reported. A crash yields -1.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.closeWriteChannel();
    // The program gets 10 s to end by itself. After that it is killed, and -1 is returned whatever
    // it does next.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

} // namespace tavex::test
