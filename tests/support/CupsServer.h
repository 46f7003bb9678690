// A private CUPS scheduler for the printing tests (Debian packages
// cups-daemon and cups-client): cupsd runs in the foreground as a child of
// the test with its configuration, spool, state and logs in a temporary
// directory, and is reached only through a unix socket there, so a system
// CUPS (running or not) is never asked. It has one queue that takes each
// job's document as the application sends it (Qt sends PDF) and hands it
// unchanged to a backend of its own, which writes it into a file of the
// temporary directory, whole or not at all.
//
// A process prints on it when CUPS_SERVER names socket() before the CUPS
// library is first used in that process. The destructor stops cupsd.
#pragma once

#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tavex::test {

class CupsServer
{
public:
    CupsServer();
    ~CupsServer();
    CupsServer(const CupsServer &) = delete;
    CupsServer &operator=(const CupsServer &) = delete;

    // Why no private scheduler can be run here ("cupsd is not installed
    // (Debian package cups-daemon)"), or an empty text when it can.
    static QString missingTool();

    // Starts cupsd, waits until it answers and adds the queue. False, with
    // the reason (and the scheduler's log), when any step fails.
    bool start(QString *error);
    // Stops cupsd (also done by the destructor).
    void stop();

    // The scheduler's socket: the value for CUPS_SERVER.
    QString socket() const;
    // The queue, and the file it prints into.
    static QString queue() { return QStringLiteral("TavexTest"); }
    QString outputFile() const;

    // The jobs of the queue that are not yet completed, as lpstat lists
    // them (empty when all are done); false, with the reason, when the
    // scheduler cannot be asked.
    bool pendingJobs(QString *jobs, QString *error) const;
    // The jobs of the queue that the scheduler has completed, as lpstat
    // lists them.
    bool completedJobs(QString *jobs, QString *error) const;

    // The scheduler's error log so far, for failure messages.
    QString log() const;

private:
    bool runClient(const TestTool &tool, const QStringList &arguments, QString *output, QString *error) const;
    bool writeFiles(QString *error);

    QTemporaryDir m_dir;
    QProcess m_cupsd;
};

// Skips the calling test function, saying which program is missing, when
// no private scheduler can be run here.
#define REQUIRE_CUPS_TOOLS()                                                                                 \
    do {                                                                                                     \
        const QString missing = ::tavex::test::CupsServer::missingTool();                                   \
        if (!missing.isEmpty())                                                                              \
            QSKIP(qPrintable(missing));                                                                      \
    } while (false)

} // namespace tavex::test
