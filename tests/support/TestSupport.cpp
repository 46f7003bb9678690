/*
 * Implements the shared test fixtures. ScriptedPopups records each pop-up in `shown` and answers
 * it from its queue; a pop-up with an empty queue is noted in `unexpected` and refused. Free
 * helpers run external tools, wait while processing events, open serial devices, set link records
 * and build sensor, recording and frame data. Two classes act for as long as they live:
 * ActAsOrdinaryUser switches the effective user, and ProgramDirectory points the station at a
 * temporary copy of the panel files.
 */
#include "tests/support/TestSupport.h"

#include "comm/Links.h"
#include "config/ConfigPanels.h"
#include "config/Configuration.h"
#include "config/LiveConfiguration.h"
#include "platform/Runtime.h"
#include "platform/SerialPorts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QSerialPort>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QFile>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavex::test {

// Installing goes through platform::setPopups. The destructor passes nullptr so that the station's
// own dialogs come back.
ScriptedPopups::ScriptedPopups() { platform::setPopups(this); }

ScriptedPopups::~ScriptedPopups() { platform::setPopups(nullptr); }

QStringList ScriptedPopups::messages() const
{
    QStringList list;
    for (const Shown &s : shown)
        if (s.kind == QLatin1String("message"))
            list << s.title + QLatin1Char('|') + s.text;
    return list;
}

void ScriptedPopups::message(const QString &title, const QString &text)
{
    shown.append({QStringLiteral("message"), title, text});
    if (onShown)
        onShown();
}

bool ScriptedPopups::confirm(const QString &title, const QString &text)
{
    shown.append({QStringLiteral("confirm"), title, text});
    if (onShown)
        onShown();
    // With no scripted answer the confirmation is declined. The entry in `unexpected` is what the
    // fresh-station tear-down fails on.
    if (confirmAnswers.isEmpty()) {
        unexpected << QStringLiteral("confirm: ") + text;
        return false;
    }
    return confirmAnswers.dequeue();
}

bool ScriptedPopups::prompt(const QString &title, const QString &text, int maxLength, QString *answer)
{
    shown.append({QStringLiteral("prompt"), title, text});
    if (onShown)
        onShown();
    if (promptAnswers.isEmpty()) {
        unexpected << QStringLiteral("prompt: ") + text;
        return false;
    }
    const QString next = promptAnswers.dequeue();
    // A null string in the queue cancels the prompt and leaves *answer untouched. Any other answer
    // is cut to maxLength, so "ABCDEF" with maxLength 4 gives "ABCD".
    if (next.isNull())
        return false;
    *answer = next.left(maxLength);
    return true;
}

QString ScriptedPopups::selectFile(const platform::FileRequest &request)
{
    shown.append({QStringLiteral("file"), request.title, request.defaultName});
    if (onShown)
        onShown();
    // The request is kept even when no answer is queued, so a test can inspect what was asked for.
    fileRequests.append(request);
    if (fileAnswers.isEmpty()) {
        unexpected << QStringLiteral("file: ") + request.title;
        return QString();
    }
    return fileAnswers.dequeue();
}

QString ScriptedPopups::selectDirectory(const QString &title, const QString &defaultDirectory)
{
    shown.append({QStringLiteral("directory"), title, defaultDirectory});
    if (onShown)
        onShown();
    if (directoryAnswers.isEmpty()) {
        unexpected << QStringLiteral("directory: ") + title;
        return QString();
    }
    return directoryAnswers.dequeue();
}

platform::PrinterChoice ScriptedPopups::selectPrinter()
{
    shown.append({QStringLiteral("printer"), QString(), QString()});
    if (printerAnswers.isEmpty()) {
        unexpected << QStringLiteral("printer");
        return platform::PrinterChoice();
    }
    return printerAnswers.dequeue();
}

QString binDirectory()
{
    // An empty TAVEX_BIN_DIR counts as unset, and the test program's own directory is used
    // instead.
    const QByteArray fromEnv = qgetenv("TAVEX_BIN_DIR");
    return fromEnv.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(fromEnv);
}

QByteArray fileContent(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString missingTool(std::initializer_list<TestTool> tools)
{
    // Only the first tool with an empty path is reported. An empty return means every listed tool
    // was found.
    for (const TestTool &tool : tools)
        if (QString::fromLocal8Bit(tool.path).isEmpty())
            return QStringLiteral("%1 is not installed (Debian package %2)")
                .arg(QLatin1String(tool.name), QLatin1String(tool.package));
    return QString();
}

bool runTool(const TestTool &tool, const QStringList &arguments, QString *output, QString *error,
             const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromLocal8Bit(tool.path), arguments);
    // Three cases count as failure: no end within 60 s, a crash, or a nonzero exit code. error is
    // written without a null check, so callers must pass one. output is filled only on success.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 %2 failed: %3%4")
                     .arg(QLatin1String(tool.name), arguments.join(QLatin1Char(' ')),
                          QString::fromLocal8Bit(process.readAllStandardError()), process.errorString());
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

// done() is checked before the timeout, so a condition that already holds returns true at once.
// QTest::qWait processes events for about 5 ms between checks, which lets the station's sockets
// and timers make progress.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

std::unique_ptr<QSerialPort> openStationSerial(const QString &path)
{
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(path);
    port->setBaudRate(QSerialPort::Baud19200);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        qWarning() << "cannot open" << path << port->errorString();
        return nullptr;
    }
    return port;
}

void openTcpLink(int k, qint64 port, const QString &host)
{
    SensorLink[k].protocol = ProtocolTcpIp;
    SensorLink[k].serverName = host;
    SensorLink[k].tcpPort = port;
    // Link 0 is the connection-test link and is not put in service. Any other link must be in
    // service before InitTCP_IP opens it.
    if (k > 0)
        SensorLink[k].inService = 1;
    InitTCP_IP(k);
}

// Only the record is changed here; nothing is opened.
void setLink(int link, quint16 protocol, quint16 comPort, quint16 baudRateCode)
{
    SensorLink[link].protocol = protocol;
    SensorLink[link].comPort = comPort;
    SensorLink[link].baudRateCode = baudRateCode;
}

void applyConfiguration(const Configuration &config)
{
    // The panels must hold the new values first, because the panel rules then run on what was just
    // shown.
    ShowConfiguration(config);
    RefreshConfigDependents();
}

namespace {
SensorConfig enabledSensor(int sensor, double setValue, double tolerance)
{
    SensorConfig s = defaultSensorConfig(sensor);
    // Sensor 3, for example, is named "S3". The fixed set value, fixed tolerance and reset flags
    // are all enabled together with the given values.
    s.sensorname = QStringLiteral("S%1").arg(sensor);
    s.sensorEnable = 1;
    s.enableFixedSetvalue = 1;
    s.enableFixedTolerance = 1;
    s.enableReset = 1;
    s.sensorSetvalue = setValue;
    s.sensorTolerance = tolerance;
    return s;
}
} // namespace

SensorConfig tcpSensorConfig(int sensor, quint16 port, double setValue, double tolerance)
{
    SensorConfig s = enabledSensor(sensor, setValue, tolerance);
    s.comm.communicationProtocol = ProtocolTcpIp;
    s.comm.ipAddress = QStringLiteral("127.0.0.1");
    // The port is stored as decimal text, so 40123 becomes "40123".
    s.comm.portNumber = QString::number(port);
    return s;
}

SensorConfig serialSensorConfig(int sensor, quint16 comPort, double setValue, double tolerance)
{
    SensorConfig s = enabledSensor(sensor, setValue, tolerance);
    s.comm.communicationProtocol = ProtocolRs232;
    s.comm.communicationPort = comPort;
    return s;
}

SensorConfig serialSensorOnDevice(int sensor, quint16 comPort, const QString &devicePath, double setValue,
                                  double tolerance)
{
    // The override is in place before the configuration is handed back, so the station opens the
    // pseudo-terminal when it opens that port.
    platform::setSerialDeviceOverride(comPort, devicePath);
    return serialSensorConfig(sensor, comPort, setValue, tolerance);
}

Configuration recordingConfig(const QString &directory, const RecordModeConfig &recordMode)
{
    Configuration c = Configuration::defaults();
    c.outputFile.saveDataToFile = 1;
    c.outputFile.filenameAutomatically = 1;
    c.outputFile.outputDirectory = directory;
    for (qint32 &column : c.outputFile.saveData)
        column = 1;
    c.recordMode = recordMode;
    return c;
}

QByteArray stationFrame(quint16 command, quint16 value)
{
    // Byte 0 stays zero and the command is big-endian in bytes 2–3. stationFrame(50, 1), for
    // example, gives 00 55 00 32 00 01 followed by thirty zero bytes. Every other command leaves
    // bytes 4 and up as zeros.
    QByteArray frame(36, '\0');
    frame[1] = 0x55;
    frame[2] = char(command >> 8);
    frame[3] = char(command & 0xFF);
    if (command == 50) {
        frame[4] = char(value >> 8);
        frame[5] = char(value & 0xFF);
    }
    return frame;
}

ActAsOrdinaryUser::ActAsOrdinaryUser()
{
    // The switch happens only when the effective user is root and seteuid(65534) succeeds.
    // Otherwise nothing changes and active() stays false.
    m_active = ::geteuid() == 0 && ::seteuid(65534) == 0;
}

ActAsOrdinaryUser::~ActAsOrdinaryUser()
{
    // If root cannot be regained, the process stops rather than running the remaining tests
    // without root.
    if (m_active && ::seteuid(0) != 0)
        qFatal("cannot act as root again");
}

QString giveToForeignGroup(const QString &directory)
{
    const group *foreign = ::getgrnam("nogroup");
    const QByteArray path = QFile::encodeName(directory);
    // An empty name comes back when the process is not root, "nogroup" does not exist, or chown or
    // chmod fails. Mode 02770 sets the set-group-ID bit and gives full access to owner and group
    // and none to others.
    if (::geteuid() != 0 || !foreign || ::chown(path.constData(), 0, foreign->gr_gid) != 0
        || ::chmod(path.constData(), 02770) != 0)
        return QString();
    return QString::fromLocal8Bit(foreign->gr_name);
}

ProgramDirectory::ProgramDirectory()
{
    const QDir bin(binDirectory());
    // Every *.uir file in the binary directory is copied into the temporary directory before the
    // station is pointed at it.
    for (const QString &name : bin.entryList({QStringLiteral("*.uir")}, QDir::Files))
        QFile::copy(bin.filePath(name), m_dir.filePath(name));
    platform::setProgramDirectory(m_dir.path());
}

// An empty path restores the real program directory.
ProgramDirectory::~ProgramDirectory() { platform::setProgramDirectory(QString()); }

} // namespace tavex::test
