/*
 * Runs mosquitto as a child of the test. start checks the tools and writes the configuration into
 * the temporary directory on the first start only: ports, optional certificates, password file,
 * persistence and log. It then launches the broker and polls its ports until they accept
 * connections. A restart reuses the same files and ports, so clients reconnect to the same
 * addresses and a persisted session can survive. stop resumes a paused process before terminating
 * it, and pause and resume signal the process directly.
 */
#include "tests/support/MqttBroker.h"

#include "tests/support/SensorPeers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace tavex::test {

namespace {

const TestTool Mosquitto{"mosquitto", TAVEX_MOSQUITTO, "mosquitto"};
const TestTool MosquittoPasswd{"mosquitto_passwd", TAVEX_MOSQUITTO_PASSWD, "mosquitto"};
const TestTool OpenSsl{"openssl", TAVEX_OPENSSL, "openssl"};

// Truncates any earlier content, and a short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &text, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// A connection to the loopback port within 200 ms counts as taking connections; the socket closes
// when it goes out of scope.
bool takesConnections(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(200);
}

} // namespace

MqttBroker::MqttBroker(const Options &options) : m_options(options) {}

MqttBroker::~MqttBroker() { stop(); }

QString MqttBroker::missingTool()
{
    // The skip reason gets its suffix only when a tool is missing; an empty text means every tool
    // is there.
    const QString missing = test::missingTool({Mosquitto, MosquittoPasswd, OpenSsl});
    return missing.isEmpty() ? missing : missing + QStringLiteral(", so no private MQTT broker can run");
}

QString MqttBroker::log() const
{
    QString text;
    // The early output comes first and then the log; any file that fileContent reports as
    // "<missing>" is left out.
    for (const char *name : {"mosquitto.out", "mosquitto.log"}) {
        const QByteArray content = fileContent(m_dir.filePath(QLatin1String(name)));
        if (content != "<missing>")
            text += QString::fromLocal8Bit(content);
    }
    return text;
}

bool MqttBroker::makeCertificates(QString *error)
{
    const QString dir = m_dir.path();
    const QStringList key{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const auto file = [&dir](const char *name) { return dir + QLatin1Char('/') + QLatin1String(name); };
    return runTool(OpenSsl,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key
                       + QStringList{QStringLiteral("-keyout"), file("ca.key"), QStringLiteral("-out"), file("ca.crt"),
                                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                     QStringLiteral("/CN=TAVEX test CA")},
                   nullptr, error)
        && runTool(OpenSsl,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key
                       + QStringList{QStringLiteral("-keyout"), file("other-ca.key"), QStringLiteral("-out"),
                                     file("other-ca.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                                     QStringLiteral("-subj"), QStringLiteral("/CN=Some other CA")},
                   nullptr, error)
        && runTool(OpenSsl,
                   QStringList{QStringLiteral("req")} + key
                       + QStringList{QStringLiteral("-keyout"), file("server.key"), QStringLiteral("-out"),
                                     file("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
                   nullptr, error)
        && writeFile(file("server.ext"), "subjectAltName=IP:127.0.0.1,DNS:localhost\n", error)
        && runTool(OpenSsl,
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), file("server.csr"),
                    QStringLiteral("-CA"), file("ca.crt"), QStringLiteral("-CAkey"), file("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), file("server.crt"),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), file("server.ext")},
                   nullptr, error);
}

bool MqttBroker::writeFiles(QString *error)
{
    const QString dir = m_dir.path();
    // closedLocalPort returns a port that was free a moment ago. The TLS port is drawn again until
    // it differs from the plain one, since two listeners cannot share a port.
    m_port = closedLocalPort();
    QString conf = QStringLiteral("listener %1 127.0.0.1\n").arg(m_port);
    if (m_options.tls) {
        if (!makeCertificates(error))
            return false;
        do
            m_tlsPort = closedLocalPort();
        while (m_tlsPort == m_port);
        conf += QStringLiteral("listener %1 127.0.0.1\ncafile %2/ca.crt\ncertfile %2/server.crt\nkeyfile %2/server.key\n")
                    .arg(m_tlsPort)
                    .arg(dir);
    }
    // With a user, mosquitto_passwd -c writes a fresh password file holding that one user, and
    // anonymous access is switched off.
    if (m_options.user.isEmpty()) {
        conf += QStringLiteral("allow_anonymous true\n");
    } else {
        const QString passwords = dir + QStringLiteral("/passwords");
        if (!runTool(MosquittoPasswd, {QStringLiteral("-c"), QStringLiteral("-b"), passwords, m_options.user, m_options.password},
                     nullptr, error))
            return false;
        conf += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords);
    }
    if (m_options.persistence)
        conf += QStringLiteral("persistence true\npersistence_location %1/\n").arg(dir);
    conf += QStringLiteral("log_dest file %1/mosquitto.log\nlog_type all\n").arg(dir);
    // Run by root, mosquitto changes to its own user unless told otherwise,
    // and could then not read the files here.
    if (geteuid() == 0)
        conf += QStringLiteral("user root\n");
    return writeFile(dir + QStringLiteral("/mosquitto.conf"), conf.toLocal8Bit(), error);
}

bool MqttBroker::start(QString *error)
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
    // Because of this flag, a start after stop reuses the earlier configuration, ports and
    // persistence location instead of making new ones.
    if (!m_filesWritten && !writeFiles(error))
        return false;
    m_filesWritten = true;
    m_process.setProgram(QString::fromLocal8Bit(Mosquitto.path));
    m_process.setArguments({QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf"))});
    // What it says before its log file is open (a warning about running
    // as root) goes beside the log.
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("mosquitto.out")), QIODevice::Append);
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("mosquitto.out")), QIODevice::Append);
    // Should the test end without its destructors, the broker ends too.
#ifdef Q_OS_LINUX
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("mosquitto did not start: ") + m_process.errorString();
        return false;
    }
    // For up to 15 s, checked every 50 ms: a process that has exited fails at once with its log.
    // The broker is ready once the plain port, and with TLS also the TLS port, accepts a
    // connection. On timeout the broker is stopped before start returns false.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running) {
            *error = QStringLiteral("mosquitto ended at once:\n") + log();
            return false;
        }
        if (takesConnections(m_port) && (!m_options.tls || takesConnections(m_tlsPort)))
            return true;
        QThread::msleep(50);
    }
    *error = QStringLiteral("mosquitto takes no connections on port %1:\n%2").arg(m_port).arg(log());
    stop();
    return false;
}

void MqttBroker::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A process stopped by pause would not act on SIGTERM until continued, so it is resumed first.
    // If it has not ended within 10 s, it is killed and given 5 s more.
    resume();
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// SIGSTOP freezes the process while the kernel still completes TCP handshakes on its listening
// ports, so clients connect but get no MQTT answer.
void MqttBroker::pause()
{
    if (m_process.state() == QProcess::Running)
        ::kill(pid_t(m_process.processId()), SIGSTOP);
}

void MqttBroker::resume()
{
    if (m_process.state() == QProcess::Running)
        ::kill(pid_t(m_process.processId()), SIGCONT);
}

} // namespace tavex::test
