#include "monitor/RunControl.h"

#include "comm/ConnectionSetup.h"
#include "comm/Links.h"
#include "config/LiveConfiguration.h"
#include "monitor/Evaluation.h"
#include "monitor/MonitoringCycle.h"
#include "monitor/RecordingFiles.h"
#include "monitor/RunFeed.h"
#include "monitor/RunState.h"
#include "panels/Panels.h"
#include "platform/Popups.h"

#include <QAction>
#include <QMenu>

#include <array>

namespace tavex {

namespace {

bool g_starting = false; // inside the start action

// Whole menus are dimmed as units, through the menu's own entry in the bar.
void setMenuDimmed(QMenu *menu, bool dimmed) { menu->menuAction()->setEnabled(!dimmed); }
bool isMenuDimmed(const QMenu *menu) { return !menu->menuAction()->isEnabled(); }

void setRunItems(bool start, bool pause, bool resume, bool stop)
{
    const MainWindowControls &m = Panels.main;
    m.runStart->setEnabled(start);
    m.runPause->setEnabled(pause);
    m.runContinue->setEnabled(resume);
    m.runStop->setEnabled(stop);
}

// The menus a run dims, in this order: File, Configure, Password, Print.
std::array<QMenu *, 4> runDimmedMenus()
{
    const MainWindowControls &m = Panels.main;
    return {m.menuFile, m.menuConfigure, m.menuPassword, m.menuPrint};
}

// Steps 6 to 9 of the start: 1 when the loop may run.
bool prepareRun()
{
    if (CheckProductParameters() != 1)
        return false; // its own warning has been shown
    if (ConnectAllSensors() != 1) {
        platform::popups().message(QStringLiteral("INFO!"), QLatin1String(RecordingAbortedMessage));
        return false;
    }
    if (BuildOutputFileNames() != 1) {
        platform::popups().message(QStringLiteral("ATTENTION!"), QLatin1String(NoFileNameMessage));
        return false;
    }
    if (CreateOutputFiles() != 1) {
        platform::popups().message(QStringLiteral("ATTENTION!"), QLatin1String(CannotCreateFileMessage));
        return false;
    }
    return true;
}

// Lines still held when the run ends are tried once more; the operator is
// told plainly which files are missing how many lines.
void reportMissingLines()
{
    const QStringList missing = FinishRecording();
    if (missing.isEmpty())
        return;
    platform::popups().message(QStringLiteral("ATTENTION!"),
                               QStringLiteral("Recording is incomplete. These files are missing lines:\n")
                                   + missing.join(QLatin1Char('\n')));
}

void startRun()
{
    g_starting = true;
    setRunItems(false, true, false, true);
    // The dimmed states as found (a password lock dims File and Configure),
    // put back when the run ends.
    const std::array<QMenu *, 4> menus = runDimmedMenus();
    std::array<bool, 4> saved{};
    for (size_t i = 0; i < menus.size(); ++i) {
        saved[i] = isMenuDimmed(menus[i]);
        setMenuDimmed(menus[i], true);
    }
    Run.pause = 0;
    ReadRunSettings();
    ResetEvaluationState();
    if (prepareRun()) {
        FeedRunStarted();
        if (RunSettings.recordMode == RecordModeAutoSend)
            RunAutoSendLoop();
        else
            RunPolledCycle();
        FeedRunEnded();
        reportMissingLines();
    }
    setRunItems(true, false, false, false);
    for (size_t i = 0; i < menus.size(); ++i)
        setMenuDimmed(menus[i], saved[i]);
    g_starting = false;
}

} // namespace

RunActivity CurrentRunActivity()
{
    if (!g_starting)
        return RunActivity::Idle;
    if (Run.running != 1)
        return RunActivity::Preparing;
    return Run.pause == 1 ? RunActivity::Paused : RunActivity::Running;
}

void ReadRunSettings()
{
    const Configuration config = PanelConfiguration();
    RunSettings.recordMode = config.recordMode.selectDataRecordingMode;
    RunSettings.recordTimeInterval = config.recordMode.selectRecordTimeInterval;
    RunSettings.valuesToBeRecorded = config.recordMode.selectValuesToBeRecorded;
    for (int k = 1; k <= SensorCount; ++k) {
        const SensorConfig &sensor = config.sensors[size_t(k - 1)];
        // In service as the panel shows it: any flag but 0 is a ticked box.
        SensorLink[k].inService = sensor.sensorEnable != 0 ? 1 : 0;
        SensorEnabledForRun[size_t(k - 1)] = sensor.sensorEnable != 0;
        SetLinkSettings(k, sensor.comm);
    }
}

void CBF_MenuBarRunDataRec(QAction *item)
{
    const MainWindowControls &m = Panels.main;
    if (item == m.runStart) {
        startRun();
    } else if (item == m.runPause) {
        setRunItems(false, false, true, true);
        // The monitoring report may be printed while the run holds.
        setMenuDimmed(m.menuPrint, false);
        Run.pause = 1;
    } else if (item == m.runContinue) {
        setRunItems(false, true, false, true);
        setMenuDimmed(m.menuPrint, true);
        Run.pause = 0;
    } else if (item == m.runStop) {
        CloseTcpLinks();
        Run.pause = 0;
        Run.running = 0;
    }
}

void CloseTcpLinks()
{
    // The connection-test link first, then the sensors.
    for (int link = 0; link < LinkCount; ++link)
        CloseTcpLink(link);
}

} // namespace tavex
