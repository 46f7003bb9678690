#include "app/RunStatus.h"

#include "comm/Links.h"
#include "comm/SensorRecovery.h"
#include "monitor/RecordingFiles.h"
#include "monitor/RunControl.h"
#include "monitor/RunState.h"
#include "panels/Panels.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace tavex {

namespace {

// "record mode 0: cycle 3 of 10", "record mode 1: cycle 3", "record mode 2:
// sensors send on their own" (there are no cycles to count then).
QString modeAndCycles()
{
    const QString mode = QStringLiteral("record mode %1").arg(RunSettings.recordMode);
    switch (RunSettings.recordMode) {
    case RecordModeCounted: {
        // A count of 0 runs 65536 cycles.
        const int cycles = RunSettings.valuesToBeRecorded == 0 ? 65536 : RunSettings.valuesToBeRecorded;
        return QStringLiteral("%1: cycle %2 of %3").arg(mode).arg(CycleCounter).arg(cycles);
    }
    case RecordModeAutoSend:
        return mode + QStringLiteral(": sensors send on their own");
    default:
        return QStringLiteral("%1: cycle %2").arg(mode).arg(CycleCounter);
    }
}

QString activityText(RunActivity activity)
{
    switch (activity) {
    case RunActivity::Preparing:
        return QStringLiteral("Preparing the run");
    case RunActivity::Running:
        return QStringLiteral("Running, ") + modeAndCycles();
    case RunActivity::Paused:
        return QStringLiteral("Paused, ") + modeAndCycles();
    case RunActivity::Idle:
        break;
    }
    return QStringLiteral("Idle");
}

int sensorsEnabled()
{
    int enabled = 0;
    for (const SensorConfigColumn *column : Panels.sensorConfig.column)
        enabled += column && column->enable->value() != 0 ? 1 : 0;
    return enabled;
}

QString sensorsText(RunActivity activity)
{
    if (activity == RunActivity::Idle)
        return QStringLiteral("Sensors enabled: %1").arg(sensorsEnabled());
    int inService = 0, retried = 0;
    for (int k = 1; k <= SensorCount; ++k) {
        inService += SensorLink[k].inService == 1 ? 1 : 0;
        retried += SensorBeingRetried(k) ? 1 : 0;
    }
    QString text = QStringLiteral("Sensors in service: %1 of %2").arg(inService).arg(sensorsEnabled());
    if (retried > 0)
        text += QStringLiteral(", %1 being retried").arg(retried);
    return text;
}

QString directoryText(const QString &directory)
{
    return QStringLiteral("Recording files: ") + QDir::toNativeSeparators(directory);
}

// Where the output file panel sends the files of the next run.
QString configuredRecording()
{
    const OutputFileControls &o = Panels.outputFile;
    if (o.saveDataToFile->value() == 0)
        return QLatin1String(DataSavingDisabled);
    if (o.filenameManually->value() == 1)
        return QStringLiteral("Recording files: named at the start of the run");
    // An empty output directory is the working directory.
    return directoryText(QDir(o.outputDirectory->text()).absolutePath());
}

// Where the files of the run in progress go: the directory of the first
// sensor's file that the run's start named. While lines cannot be written,
// that they are held and how many wait.
QString runRecording()
{
    const RecordingHold hold = CurrentRecordingHold();
    if (hold.sensors > 0) {
        QString text = QStringLiteral("Recording held: %1 line(s) wait").arg(hold.lines);
        if (hold.dropped > 0)
            text += QStringLiteral(", %1 dropped").arg(hold.dropped);
        return text;
    }
    for (int k = 1; k <= SensorCount; ++k) {
        const QString &name = OutputFileNames[size_t(k - 1)];
        if (name.isEmpty() || (SensorLink[k].inService != 1 && !SensorBeingRetried(k)))
            continue;
        if (name == QLatin1String(DataSavingDisabled))
            return name;
        return directoryText(QFileInfo(name).absolutePath());
    }
    return configuredRecording();
}

void show(platform::StatusText *display, const QString &text)
{
    if (display && display->text() != text)
        display->setText(text);
}

} // namespace

RunStatusTexts CurrentRunStatus()
{
    const RunActivity activity = CurrentRunActivity();
    // While the run is being prepared its files are not named yet.
    const bool running = activity == RunActivity::Running || activity == RunActivity::Paused;
    return {activityText(activity), sensorsText(activity), running ? runRecording() : configuredRecording()};
}

void RefreshRunStatus()
{
    const MainWindowControls &m = Panels.main;
    if (!m.window)
        return;
    const RunStatusTexts texts = CurrentRunStatus();
    show(m.runActivity, texts.activity);
    show(m.sensorsInService, texts.sensors);
    show(m.recordingTarget, texts.recording);
}

void StartRunStatus()
{
    QWidget *window = Panels.main.window;
    if (!window)
        return;
    auto *timer = new QTimer(window);
    timer->setObjectName(QStringLiteral("runStatusTimer"));
    timer->setInterval(RunStatusIntervalMs);
    QObject::connect(timer, &QTimer::timeout, window, [] { RefreshRunStatus(); });
    timer->start();
    RefreshRunStatus();
}

} // namespace tavex
