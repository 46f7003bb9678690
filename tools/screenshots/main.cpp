// Takes the pictures of the README's user guide: starts the station in this
// process on the demo (the simulator plays the demo's sensors), puts it in
// each state an operator meets and saves each window as a PNG file.
//
// Usage: tavex-screenshots <output directory> <demo directory>
// Runs on the display Qt is given (scripts/screenshots.sh starts a virtual
// X server for it). The simulator is tavex-sim beside this program.
#include "app/Password.h"
#include "app/PasswordFile.h"
#include "app/Station.h"
#include "config/ConfigPanels.h"
#include "monitor/Evaluation.h"
#include "monitor/RunControl.h"
#include "panels/Panels.h"
#include "platform/PanelLoader.h"
#include "tests/support/DemoSetup.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

using namespace tavex;

namespace {

// The demo's sensors send faster than in the demo, so that the charts'
// windows fill within seconds; a fixed seed gives the same values each time.
const QStringList ExtraSimulatorArguments{QStringLiteral("--rate"), QStringLiteral("100"), QStringLiteral("--seed"),
                                          QStringLiteral("11"), QStringLiteral("--sensor"),
                                          QStringLiteral("8:tcp,fault=silent")};
constexpr int DemoSensors = 6;
constexpr int SilentSensor = 8;
// The main window at the smallest screen the station is made for.
constexpr QSize MainWindowSize(1280, 800);

QString g_output;
QStringList g_saved;
bool g_failed = false;

void fail(const QString &why)
{
    std::fprintf(stderr, "tavex-screenshots: %s\n", qPrintable(why));
    g_failed = true;
}

// Lets the station run for a while: repaints, the status bar's ticks.
void settle(int ms = 400)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Saves what the window shows, at the strongest PNG compression.
void shoot(QWidget *window, const QString &name)
{
    settle();
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString path = QDir(g_output).filePath(name + QStringLiteral(".png"));
    if (image.isNull() || !image.save(path, "PNG", 0))
        return fail(QStringLiteral("cannot save ") + path);
    g_saved << path;
}

bool windowsFull()
{
    for (int k = 1; k <= DemoSensors; ++k)
        if (SensorWindowFigures(k).sampleCount < WindowLength)
            return false;
    return true;
}

// The main window while the demo runs: chart page 1, chart page 2 and the
// overview of all sensors. Called inside the run, which then stops.
void shootRunningMainWindow()
{
    const MainWindowControls &m = Panels.main;
    m.viewPage1->trigger();
    shoot(m.window, QStringLiteral("main-window-page-1"));
    m.viewPage2->trigger();
    shoot(m.window, QStringLiteral("main-window-page-2"));
    m.viewHide->trigger();
    shoot(m.window, QStringLiteral("main-window-overview"));
    m.viewPage1->trigger();
}

void runDemo()
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        if (!windowsFull())
            return;
        poll.stop();
        shootRunningMainWindow();
        CBF_MenuBarRunDataRec(Panels.main.runStop);
    });
    poll.start(100);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        fail(QStringLiteral("the demo's sensors did not fill their charts within a minute"));
        CBF_MenuBarRunDataRec(Panels.main.runStop);
    });
    watchdog.start(60000);
    // Returns when the run has stopped.
    Panels.main.runStart->trigger();
}

void shootPopup(QWidget *panel, const QString &name)
{
    platform::installPopup(panel);
    shoot(panel, name);
    platform::removePopup(panel);
}

void shootConfigurationPanels()
{
    shootPopup(Panels.sensorConfig.panel, QStringLiteral("sensor-configuration"));
    shootPopup(Panels.productParameters.panel, QStringLiteral("product-parameters"));
    shootPopup(Panels.outputFile.panel, QStringLiteral("output-files"));
    // The record mode panel in record mode 0, which shows all its fields
    // (the demo's mode 2 needs neither interval nor count).
    const RecordModeControls &r = Panels.recordMode;
    const quint16 demoMode = r.mode->code();
    r.mode->setCode(RecordModeCounted);
    ApplyRecordMode();
    shootPopup(r.panel, QStringLiteral("record-mode"));
    r.mode->setCode(demoMode);
    ApplyRecordMode();
}

// The communication set-up of sensor 1 over TCP/IP: a check against the
// simulated sensor, then against one that never answers.
void shootCommunicationSetup(const test::Simulator &simulator)
{
    platform::installPopup(Panels.sensorConfig.panel);
    CBF_ButtonSelComSens(1);
    CommSetupControls &c = Panels.commSetup;
    c.protocol->setCode(ProtocolTcpIp);
    ApplyConfProtocol();
    c.ipAddress->setCurrentText(QStringLiteral("127.0.0.1"));
    c.portNumber->setText(QString::number(simulator.tcpPort(1)));
    c.tryToConnect->click(); // returns with the reply in the field
    shoot(c.panel, QStringLiteral("communication-setup-reply"));
    c.portNumber->setText(QString::number(simulator.tcpPort(SilentSensor)));
    c.tryToConnect->click(); // returns after the reply time-out
    shoot(c.panel, QStringLiteral("communication-setup-timeout"));
    platform::removePopup(c.panel);
    platform::removePopup(Panels.sensorConfig.panel);
}

void shootPasswordPanels()
{
    const MainWindowControls &m = Panels.main;
    CBF_MenuBarPassword(m.enterPassword);
    Panels.enterPassword.password->setText(QStringLiteral("secret"));
    shoot(Panels.enterPassword.panel, QStringLiteral("enter-password"));
    platform::removePopup(Panels.enterPassword.panel);

    // Change password after the current one was accepted: the other fields
    // are open then.
    CBF_MenuBarPassword(m.changePassword);
    const ChangePasswordControls &c = Panels.changePassword;
    c.currentPassword->setText(QLatin1String(DefaultPassword));
    CheckCurrentPassword();
    c.newPassword->setText(QStringLiteral("line 1 shift"));
    c.confirmPassword->setText(QStringLiteral("line 1 shift"));
    c.newPassword->setFocus();
    shoot(c.panel, QStringLiteral("change-password"));
    platform::removePopup(c.panel);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tavex-screenshots <output directory> <demo directory>\n");
        return 2;
    }
    g_output = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(g_output)) {
        std::fprintf(stderr, "tavex-screenshots: cannot create %s\n", argv[1]);
        return 1;
    }

    test::DemoSetup demo;
    QString error;
    if (!demo.start(QString::fromLocal8Bit(argv[2]), ExtraSimulatorArguments, &error)
        || !StartStation(&error)) {
        std::fprintf(stderr, "tavex-screenshots: %s\n", qPrintable(error));
        return 1;
    }
    // Any question of the station would be a fault of the set-up.
    test::ScriptedPopups popups;
    Panels.main.window->resize(MainWindowSize);
    settle();

    runDemo();
    shootConfigurationPanels();
    shootCommunicationSetup(demo.simulator());
    shootPasswordPanels();
    if (!popups.shown.isEmpty())
        fail(QStringLiteral("the station asked: ") + popups.shown.first().text);
    ShutdownStation();

    for (const QString &path : std::as_const(g_saved))
        std::printf("%s\n", qPrintable(path));
    return g_failed ? 1 : 0;
}
