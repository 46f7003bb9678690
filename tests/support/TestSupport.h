// Fixtures shared by the tests: pop-ups answered from a script, and a
// station started in a temporary program directory.
#pragma once

#include "config/Configuration.h"
#include "platform/Popups.h"

#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <initializer_list>
#include <memory>

class QSerialPort;

namespace tavex::test {

// Answers pop-ups from queues and records what was shown. A pop-up with no
// scripted answer is recorded as unexpected and answered "no"/cancel.
class ScriptedPopups : public platform::Popups
{
public:
    ScriptedPopups();  // installs itself
    ~ScriptedPopups() override; // restores the Qt dialogs

    struct Shown {
        QString kind; // "message", "confirm", "prompt", "file", "directory", "printer"
        QString title;
        QString text;
    };

    QQueue<bool> confirmAnswers;
    QQueue<QString> promptAnswers;  // a null QString cancels the prompt
    QQueue<QString> fileAnswers;    // empty: cancel
    QQueue<QString> directoryAnswers;
    QQueue<platform::PrinterChoice> printerAnswers; // an empty choice cancels
    QList<Shown> shown;
    QList<platform::FileRequest> fileRequests;
    QStringList unexpected;
    // Called whenever a pop-up is shown, before it is answered.
    std::function<void()> onShown;

    // Messages shown so far, as "title|text".
    QStringList messages() const;

    void message(const QString &title, const QString &text) override;
    bool confirm(const QString &title, const QString &text) override;
    bool prompt(const QString &title, const QString &text, int maxLength, QString *answer) override;
    QString selectFile(const platform::FileRequest &request) override;
    QString selectDirectory(const QString &title, const QString &defaultDirectory) override;
    platform::PrinterChoice selectPrinter() override;
};

// A program directory in a temporary directory holding the panel files.
class ProgramDirectory
{
public:
    ProgramDirectory();  // copies the panel files and points the station at it
    ~ProgramDirectory(); // restores the real program directory
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

// The directory of the built programs and panel files.
QString binDirectory();

// While it lives, a process run by root acts as the ordinary user nobody
// (its effective user id), so that file permissions hold for it as they do
// not for root. active() is false when the process is not root or cannot
// switch.
class ActAsOrdinaryUser
{
public:
    ActAsOrdinaryUser();
    ~ActAsOrdinaryUser();
    ActAsOrdinaryUser(const ActAsOrdinaryUser &) = delete;
    ActAsOrdinaryUser &operator=(const ActAsOrdinaryUser &) = delete;
    bool active() const { return m_active; }

private:
    bool m_active = false;
};

// Gives the directory to a group that the test process is not in
// (nogroup) with mode 2770, as the installed station's directory belongs
// to its operators' group. Needs root. Returns the group's name, empty
// when it cannot.
QString giveToForeignGroup(const QString &directory);

// The whole content of a file; "<missing>" when it cannot be read, which no
// expected content equals.
QByteArray fileContent(const QString &path);

// A program a fixture calls, as CMake found it (tavex_find_test_tool).
struct TestTool {
    const char *name;
    const char *path; // empty when it is not installed
    const char *package;
};

// "<name> is not installed (Debian package <package>)" for the first of the
// tools that is missing; empty when all are there.
QString missingTool(std::initializer_list<TestTool> tools);

// Runs a tool to its end (a minute at most). On success its standard
// output goes to *output (when given); otherwise *error says what failed,
// with the tool's standard error.
bool runTool(const TestTool &tool, const QStringList &arguments, QString *output, QString *error,
             const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// Processes events until done() holds or timeoutMs pass; true when it held.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 10000);

// Opens a serial device the way the station opens a sensor's port:
// 19200 8N1, no flow control. nullptr (with a warning) when it fails.
std::unique_ptr<QSerialPort> openStationSerial(const QString &path);

// Opens link k (0 = the connection-test link) over TCP/IP to host:port the
// way the connection set-up does; a sensor is put in service first.
void openTcpLink(int k, qint64 port, const QString &host = QStringLiteral("127.0.0.1"));

// Sets link k's protocol, serial port and baud-rate code, as the connection
// set-up does before it opens the link.
void setLink(int link, quint16 protocol, quint16 comPort = 1, quint16 baudRateCode = 1);

// Puts a configuration into the panels and runs every panel rule, as a
// load does.
void applyConfiguration(const Configuration &config);

// Sensor k enabled, over TCP/IP to 127.0.0.1:port or over serial port n,
// with a set value and tolerance.
SensorConfig tcpSensorConfig(int sensor, quint16 port, double setValue = 50.0, double tolerance = 2.0);
SensorConfig serialSensorConfig(int sensor, quint16 comPort, double setValue = 50.0, double tolerance = 2.0);

// Sensor k over serial port n as serialSensorConfig() gives it, and port n
// opened at devicePath (a peer's pseudo-terminal) instead of its real
// device until the links are reset.
SensorConfig serialSensorOnDevice(int sensor, quint16 comPort, const QString &devicePath, double setValue = 50.0,
                                  double tolerance = 2.0);

// The defaults with a run recorded into `directory`: recording on, file
// names made automatically, every data column saved, and the record mode,
// interval and count of `recordMode`.
Configuration recordingConfig(const QString &directory, const RecordModeConfig &recordMode);

// A frame as the station sends it: header 00 55, the command and, for the
// automatic-sending command, the value; 36 bytes.
QByteArray stationFrame(quint16 command, quint16 value = 0);

} // namespace tavex::test
