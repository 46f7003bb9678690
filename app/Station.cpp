#include "app/Station.h"

#include "app/ControlWiring.h"
#include "app/Password.h"
#include "app/Printing.h"
#include "app/Publishing.h"
#include "app/RunStatus.h"
#include "comm/Links.h"
#include "comm/com232.h"
#include "config/ConfigPanels.h"
#include "config/FileMenu.h"
#include "monitor/RunControl.h"
#include "monitor/RunState.h"
#include "panels/Panels.h"
#include "platform/Files.h"
#include "platform/PanelLoader.h"
#include "platform/Popups.h"
#include "platform/ProcessSignals.h"
#include "platform/Runtime.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QResizeEvent>
#include <QTimer>

#include <cstdio>

namespace tavex {

namespace {

// Keeps the chart pages covering the main window's own controls, as the
// central area changes size.
class PageGeometry : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            const QSize size = static_cast<QResizeEvent *>(event)->size();
            for (QWidget *page : Panels.charts.page)
                page->setGeometry(0, 0, size.width(), size.height());
        }
        return QObject::eventFilter(watched, event);
    }
};

// Forwards the main window's size changes to CBF_P.
class MainWindowEvents : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            CBF_P(MainWindowEvent::Size);
        return QObject::eventFilter(watched, event);
    }
};

void connectMainWindow()
{
    MainWindowControls &m = Panels.main;
    platform::setCloseHandler(m.window, [] {
        CBF_P(MainWindowEvent::Close);
        return true;
    });
    m.window->installEventFilter(new MainWindowEvents(m.window));
    m.window->centralWidget()->installEventFilter(new PageGeometry(m.window));

    for (QAction *item : {m.loadConfig, m.saveConfig, m.saveStartup})
        QObject::connect(item, &QAction::triggered, item, [item] { CBF_MenuBarFile(item); });
    for (QAction *item : {m.viewPage1, m.viewPage2, m.viewHide})
        QObject::connect(item, &QAction::triggered, item, [item] { CBF_MenuBarViewData(item); });

    QObject::connect(m.pacingTimer, &QTimer::timeout, m.pacingTimer, [] { CBF_TimerSlowDown(); });
    QObject::connect(m.serialStatus, &QWidget::customContextMenuRequested, m.serialStatus,
                     [](const QPoint &) { CBF_DispStatus(); });
}

// The station directory, before anything in it is read. In a directory
// shared by its group (the installed station's) every file the station
// makes stays usable to the other members. A directory that is missing, or
// that only a group the user is not in may write in, is reported once the
// main window is up.
void useStationDirectory()
{
    const QString directory = platform::stationDirectory();
    if (platform::isGroupSharedDirectory(directory))
        platform::shareNewFilesWithGroup();
    QString problem;
    if (!platform::directoryExists(directory))
        problem = QStringLiteral("The station directory\n%1\ndoes not exist.")
                      .arg(QDir::toNativeSeparators(directory));
    else
        problem = platform::missingGroupNote(directory);
    if (problem.isEmpty())
        return;
    problem += QStringLiteral("\n\nThe station cannot save its configuration or password there, and "
                              "starts with the default configuration if it cannot read its start-up file.");
    const QString oneLine = QString(problem).replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "TAVEX-Monitoring: %s\n", qPrintable(oneLine));
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [problem] { platform::popups().message(QStringLiteral("ATTENTION!"), problem); });
}

} // namespace

void InitApplication()
{
    // Communication defaults. The station directory (start-up file, address
    // list, password file) is the platform's, asked for where it is used.
    useStationDirectory();
    InitFrameConstants();
    InitLinks();

    LoadIpAddressList();
    LoadPasswordFile();

    // The start-up configuration, when there is one, then every panel rule
    // in either case.
    LoadStartupConfiguration();
    RefreshConfigDependents();
}

bool StartStation(QString *error)
{
    Run = RunFlags();
    if (!LoadStationPanels(error))
        return false;
    MainWindowControls &m = Panels.main;
    m.window->setWindowTitle(QLatin1String(WindowTitle));
    connectMainWindow();
    ConnectConfigPanels();
    ConnectCrossSubsystemControls();
    ConnectPasswordControls();
    ConnectPrintMenu();
    ConnectPublishingPanel();

    InitApplication();
    StartPublishing();
    StartRunStatus();

    QWidget *central = m.window->centralWidget();
    for (QWidget *page : Panels.charts.page) {
        page->setGeometry(0, 0, central->width(), central->height());
        page->hide();
    }
    // Page 1 on top and visible once the main window is up; page 2 hidden.
    Panels.charts.page[0]->show();
    m.window->show();
    Panels.charts.page[0]->show();
    Panels.charts.page[0]->raise();
    return true;
}

void ShutdownStation()
{
    Run.running = 0;
    CloseTcpLinks();
    StopPublishing();
    DiscardStationPanels();
}

int RunStation()
{
    QApplication::setQuitOnLastWindowClosed(false);
    // A termination request (logout, kill, Ctrl+C in a terminal) ends the
    // station the way its close box does.
    platform::installTerminationHandler([] {
        if (Panels.main.window)
            Panels.main.window->close();
        else
            QCoreApplication::exit(0);
    });
    QString error;
    if (!StartStation(&error)) {
        std::fprintf(stderr, "TAVEX-Monitoring: %s\n", qPrintable(error));
        DiscardStationPanels();
        return ExitStartFailed;
    }
    QApplication::exec();
    StopPublishing();
    DiscardStationPanels();
    return ExitNormal;
}

int CBF_P(MainWindowEvent event)
{
    switch (event) {
    case MainWindowEvent::Close:
        // A run in progress ends at its next test of the running flag; one
        // still being prepared does not start.
        Run.running = 0;
        Run.closing = 1;
        CloseTcpLinks();
        QCoreApplication::exit(0);
        break;
    case MainWindowEvent::Size:
        // Every trace of every strip chart stays shown after a resize.
        for (SensorChartBlock *block : Panels.charts.block)
            for (int trace = 0; trace < platform::StripChart::TraceCount; ++trace)
                block->chart->setTraceVisible(trace, true);
        break;
    }
    return 0;
}

void CBF_MenuBarViewData(QAction *item)
{
    const MainWindowControls &m = Panels.main;
    QWidget *page1 = Panels.charts.page[0];
    QWidget *page2 = Panels.charts.page[1];
    if (item == m.viewPage1) {
        page1->show();
        page1->raise();
        page2->hide();
    } else if (item == m.viewPage2) {
        page2->show();
        page2->raise();
        page1->hide();
    } else if (item == m.viewHide) {
        page1->hide();
        page2->hide();
    }
}

int CBF_TimerSlowDown()
{
    Run.pacing = 0;
    return 0;
}

int CBF_DispStatus()
{
    platform::popups().message(QStringLiteral("INFO!"), QStringLiteral(" Displays serial interface status messages."));
    return 0;
}

} // namespace tavex
