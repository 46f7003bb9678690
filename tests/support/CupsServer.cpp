#include "tests/support/CupsServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>

// A CUPS scheduler runs on Unix only; the parent-death signal is Linux's.
#include <pwd.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace tavex::test {

namespace {

const TestTool Cupsd{"cupsd", TAVEX_CUPSD, "cups-daemon"};
const TestTool Lpadmin{"lpadmin", TAVEX_LPADMIN, "cups-client"};
const TestTool Lpstat{"lpstat", TAVEX_LPSTAT, "cups-client"};

// cupsd starts backends through its helper cups-exec in ServerBin/daemon;
// the private ServerBin links to the installed one.
QString installedDaemonHelpers()
{
    for (const char *dir : {"/usr/lib/cups/daemon", "/usr/libexec/cups/daemon"})
        if (QFile::exists(QLatin1String(dir) + QLatin1String("/cups-exec")))
            return QLatin1String(dir);
    return QString();
}

// The queue's backend: the scheduler calls it with the job's document as
// the sixth argument (or on standard input) and the queue's device URI in
// DEVICE_URI; without arguments it is asked for devices and lists none.
// The file is written beside its final name and renamed, so it exists only
// whole. (The scheduler's own file: device would need the filter
// gziptoany, which only the package cups brings, with Ghostscript and the
// CUPS filters.)
const char BackendScript[] = R"(#!/bin/sh
[ $# -eq 0 ] && exit 0
out=${DEVICE_URI#tavexfile:}
if [ $# -ge 6 ]; then cat "$6"; else cat; fi >"$out.part" && mv "$out.part" "$out"
)";

const char BackendName[] = "tavexfile";

bool writeFile(const QString &path, const QByteArray &text, QFile::Permissions permissions, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()
        || !file.setPermissions(permissions)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QProcessEnvironment clientEnvironment(const QString &socket)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), socket);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C")); // lpstat's words are read below
    return env;
}

} // namespace

CupsServer::CupsServer() = default;

CupsServer::~CupsServer()
{
    stop();
}

QString CupsServer::missingTool()
{
    const QString missing = test::missingTool({Cupsd, Lpadmin, Lpstat});
    if (!missing.isEmpty())
        return missing + QStringLiteral(", so no private CUPS scheduler can run");
    if (installedDaemonHelpers().isEmpty())
        return QStringLiteral("cupsd's helper cups-exec is not installed (Debian package cups-daemon)");
    return QString();
}

QString CupsServer::socket() const
{
    return m_dir.filePath(QStringLiteral("cups.sock"));
}

QString CupsServer::outputFile() const
{
    return m_dir.filePath(QStringLiteral("out.prn"));
}

QString CupsServer::log() const
{
    QString text;
    for (const char *name : {"log/error_log", "log/cupsd.out"}) {
        QFile file(m_dir.filePath(QLatin1String(name)));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(file.readAll());
    }
    return text;
}

bool CupsServer::writeFiles(QString *error)
{
    const QString root = m_dir.path();
    for (const char *sub : {"bin/backend", "spool/tmp", "log", "cache", "state"})
        if (!QDir(root).mkpath(QLatin1String(sub))) {
            *error = QStringLiteral("cannot make %1 in %2").arg(QLatin1String(sub), root);
            return false;
        }
    if (!QFile::link(installedDaemonHelpers(), m_dir.filePath(QStringLiteral("bin/daemon")))) {
        *error = QStringLiteral("cannot link the scheduler's helpers into %1").arg(root);
        return false;
    }
    // Owner-only, so that a scheduler running as root runs it as root too
    // (it may write into this directory, which only its owner may).
    if (!writeFile(m_dir.filePath(QStringLiteral("bin/backend/") + QLatin1String(BackendName)), BackendScript,
                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner, error))
        return false;

    // The scheduler: only the socket, no printer sharing or discovery, no
    // web pages, everyone who reaches the socket may do everything, and a
    // job whose backend fails is aborted (not held for a retry), so that a
    // test waiting for it sees the failure at once.
    const QByteArray cupsdConf = QStringLiteral("Listen %1\n"
                                                "ErrorPolicy abort-job\n"
                                                "Browsing Off\n"
                                                "WebInterface No\n"
                                                "LogLevel info\n"
                                                "MaxLogSize 0\n"
                                                "<Policy default>\n"
                                                "<Limit All>\n"
                                                "Order Allow,Deny\n"
                                                "Allow all\n"
                                                "</Limit>\n"
                                                "</Policy>\n")
                                     .arg(socket())
                                     .toLocal8Bit();
    // Its files, all in the temporary directory.
    QString files = QStringLiteral("ServerRoot %1\n"
                                   "ServerBin %1/bin\n"
                                   "StateDir %1/state\n"
                                   "CacheDir %1/cache\n"
                                   "RequestRoot %1/spool\n"
                                   "TempDir %1/spool/tmp\n"
                                   "Printcap %1/printcap\n"
                                   "AccessLog %1/log/access_log\n"
                                   "ErrorLog %1/log/error_log\n"
                                   "PageLog %1/log/page_log\n")
                        .arg(root);
    // Run as root it starts filters as the user lp; otherwise it cannot
    // change users and is told to stay who it is.
    if (geteuid() != 0) {
        if (const passwd *me = getpwuid(geteuid()))
            files += QStringLiteral("User %1\n").arg(QString::fromLocal8Bit(me->pw_name));
    }
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    return writeFile(m_dir.filePath(QStringLiteral("cupsd.conf")), cupsdConf, readable, error)
           && writeFile(m_dir.filePath(QStringLiteral("cups-files.conf")), files.toLocal8Bit(), readable, error);
}

bool CupsServer::runClient(const TestTool &tool, const QStringList &arguments, QString *output, QString *error) const
{
    return runTool(tool, QStringList{QStringLiteral("-h"), socket()} + arguments, output, error,
                   clientEnvironment(socket()));
}

bool CupsServer::start(QString *error)
{
    const QString missing = missingTool();
    if (!missing.isEmpty()) {
        *error = missing;
        return false;
    }
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary directory: ") + m_dir.errorString();
        return false;
    }
    // A unix socket's path has room for 107 bytes.
    if (QFile::encodeName(socket()).size() > 100) {
        *error = QStringLiteral("the socket path %1 is too long; set TMPDIR to a shorter directory").arg(socket());
        return false;
    }
    if (!writeFiles(error))
        return false;

    m_cupsd.setProcessEnvironment(clientEnvironment(socket()));
    m_cupsd.setStandardOutputFile(m_dir.filePath(QStringLiteral("log/cupsd.out")));
    m_cupsd.setStandardErrorFile(m_dir.filePath(QStringLiteral("log/cupsd.out")), QIODevice::Append);
    // Should the test end without its destructors (a crash, QtTest's
    // watchdog), cupsd is told to end with it.
#ifdef Q_OS_LINUX
    m_cupsd.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    m_cupsd.start(QString::fromLocal8Bit(Cupsd.path),
                  {QStringLiteral("-f"), QStringLiteral("-c"), m_dir.filePath(QStringLiteral("cupsd.conf")),
                   QStringLiteral("-s"), m_dir.filePath(QStringLiteral("cups-files.conf"))});
    if (!m_cupsd.waitForStarted(60000)) {
        *error = QStringLiteral("cupsd did not start: ") + m_cupsd.errorString();
        return false;
    }

    // It answers once it has read its files and listens; a generous bound
    // only against a scheduler that never comes up.
    QDeadlineTimer deadline(120000);
    QString answer;
    QString lastError;
    for (;;) {
        if (m_cupsd.state() == QProcess::NotRunning) {
            *error = QStringLiteral("cupsd ended at start (exit code %1):\n%2").arg(m_cupsd.exitCode()).arg(log());
            return false;
        }
        if (QFile::exists(socket()) && runClient(Lpstat, {QStringLiteral("-r")}, &answer, &lastError)
            && answer.trimmed() == QLatin1String("scheduler is running"))
            break;
        if (deadline.hasExpired()) {
            *error = QStringLiteral("cupsd does not answer on %1 (%2):\n%3").arg(socket(), lastError, log());
            return false;
        }
        QThread::msleep(50);
    }

    // The queue: enabled, accepting, no driver, so the document reaches the
    // backend as the application sent it.
    if (!runClient(Lpadmin,
                   {QStringLiteral("-p"), queue(), QStringLiteral("-E"), QStringLiteral("-v"),
                    QLatin1String(BackendName) + QLatin1Char(':') + outputFile(), QStringLiteral("-m"),
                    QStringLiteral("raw")},
                   nullptr, error)) {
        error->append(QLatin1Char('\n') + log());
        return false;
    }
    return true;
}

void CupsServer::stop()
{
    if (m_cupsd.state() == QProcess::NotRunning)
        return;
    m_cupsd.terminate();
    if (!m_cupsd.waitForFinished(60000)) {
        m_cupsd.kill();
        m_cupsd.waitForFinished(-1);
    }
}

bool CupsServer::pendingJobs(QString *jobs, QString *error) const
{
    return runClient(Lpstat, {QStringLiteral("-o"), queue()}, jobs, error);
}

bool CupsServer::completedJobs(QString *jobs, QString *error) const
{
    return runClient(Lpstat,
                     {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"), queue()}, jobs, error);
}

} // namespace tavex::test
