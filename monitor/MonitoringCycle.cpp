#include "monitor/MonitoringCycle.h"

#include "comm/Links.h"
#include "comm/SensorRecovery.h"
#include "comm/com232.h"
#include "monitor/Evaluation.h"
#include "monitor/RunState.h"
#include "panels/Panels.h"
#include "platform/Runtime.h"

#include <QTimer>

namespace tavex {

namespace {

// A wait that nothing else ends returns at least this often, so that the
// loop's own tests run.
constexpr double LongestSleepSeconds = 0.5;

bool inService(int sensor) { return SensorLink[sensor].inService == 1; }

// Whether sensor k's frame is complete (or can never come), so that
// waiting for it is pointless.
bool frameReadyOrImpossible(int sensor)
{
    const SensorLinkRecord &link = SensorLink[sensor];
    if (link.protocol == ProtocolRs232) {
        const int waiting = SensorInQueueLength(sensor);
        return waiting < 0 || waiting >= FrameBytes;
    }
    return link.outstandingBytes <= 0 || link.tcpConnected != 1;
}

bool anyFrameReady()
{
    for (int k = 1; k <= SensorCount; ++k) {
        if (!inService(k))
            continue;
        const SensorLinkRecord &link = SensorLink[k];
        if (link.protocol == ProtocolRs232 ? SensorInQueueLength(k) >= FrameBytes : link.outstandingBytes == 0)
            return true;
    }
    return false;
}

// Record time interval 0: the cycle is over once every sensor in service
// has answered (or cannot answer any more) and at least one answer came.
// A cycle that no answer can end waits for the reply time-out instead, so
// that a run without a working sensor neither spins nor races through its
// count.
bool cycleAnswered()
{
    bool anyFrame = false;
    for (int k = 1; k <= SensorCount; ++k) {
        if (!inService(k))
            continue;
        if (!frameReadyOrImpossible(k))
            return false;
        const SensorLinkRecord &link = SensorLink[k];
        anyFrame = anyFrame
            || (link.protocol == ProtocolRs232 ? SensorInQueueLength(k) >= FrameBytes : link.outstandingBytes == 0);
    }
    return anyFrame;
}

// The pause: holds until continue or stop. True when it held.
bool waitWhilePaused()
{
    const bool paused = Run.pause == 1;
    while (Run.pause == 1) {
        platform::waitForEvents(LongestSleepSeconds);
        if (Run.running == 0)
            break;
    }
    return paused;
}

// The loop may start unless the station is being closed. Every sensor of
// the run that is not in service now (the operator chose to go on without
// it) is retried from the start.
void startRunning()
{
    CycleCounter = 0;
    Run.running = Run.closing ? 0 : 1;
    if (Run.running == 0)
        return;
    StartSensorRecovery();
    for (int k = 1; k <= SensorCount; ++k)
        if (SensorEnabledForRun[size_t(k - 1)] && !inService(k))
            SensorLost(k, QStringLiteral("not connected at the start"));
}

// Sensors that answered their retry join the run again where it stands:
// in automatic sending they are told to send again and their silence is
// counted afresh; in the polled modes the next request reaches them.
void rejoinRecoveredSensors()
{
    for (int k = 1; k <= SensorCount; ++k) {
        if (!SensorEnabledForRun[size_t(k - 1)] || !TakeRecoveredSensor(k))
            continue;
        SensorLink[k].inService = 1;
        if (RunSettings.recordMode == RecordModeAutoSend) {
            FillTxBuf(CmdAutoSend, 1);
            SendTxBufAfresh(k, true);
            if (SensorLink[k].protocol == ProtocolTcpIp)
                AwaitTcpFrame(k);
            RestartSilenceWatch(k);
        }
    }
}

} // namespace

void SendRequestToSensors()
{
    for (int k = 1; k <= SensorCount; ++k) {
        if (!inService(k))
            continue;
        if (SensorLink[k].protocol == ProtocolTcpIp)
            SensorLink[k].outstandingBytes = FrameBytes;
        // A late or unread answer of the previous cycle goes: over TCP/IP,
        // bytes left over from a sensor that sent more than a frame would
        // otherwise shift every later frame.
        SendTxBufAfresh(k, true);
    }
}

void WaitForNextCycle()
{
    if (RunSettings.recordTimeInterval == 0) {
        // No pacing tick: the cycle goes on once the answers are in.
        const double deadline = platform::secondsNow() + ReplyTimeoutSeconds;
        while (!cycleAnswered()) {
            const double left = deadline - platform::secondsNow();
            if (left <= 0)
                break;
            platform::waitForEvents(left);
            if (Run.running == 0)
                return;
        }
        Run.pacing = 0;
    }
    while (Run.pacing == 1) {
        platform::waitForEvents(LongestSleepSeconds);
        if (Run.running == 0)
            return;
    }
    waitWhilePaused();
}

void AcquireSensorsInService()
{
    const platform::NoEventsSection pass;
    for (int k = 1; k <= SensorCount; ++k)
        if (inService(k))
            AcquireSensor(k);
}

void RunPolledCycle()
{
    startRunning();
    QTimer *timer = Panels.main.pacingTimer;
    if (RunSettings.recordTimeInterval > 0) {
        // The timer runs freely from here on; it is not restarted per cycle.
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(int(RunSettings.recordTimeInterval) * 1000);
        timer->start();
    }
    while (Run.running == 1) {
        Run.pacing = 1;
        rejoinRecoveredSensors();
        // Built afresh every cycle: a sensor's retry sends frames of its own
        // between the cycles.
        FillTxBuf(CmdRequestData, 0);
        SendRequestToSensors();
        WaitForNextCycle();
        AcquireSensorsInService();
        ++CycleCounter;
        if (RunSettings.recordMode == RecordModeCounted && CycleCounter == RunSettings.valuesToBeRecorded)
            Run.running = 0;
    }
    timer->stop();
    StopSensorRecovery();
    RefreshSensorDisplays();
}

void RunAutoSendLoop()
{
    startRunning();
    FillTxBuf(CmdAutoSend, 1);
    SendRequestToSensors();
    StartSilenceWatch();
    while (Run.running == 1) {
        AcquireSensorsInService();
        // After a pause the sensors' silence is counted from the continue.
        if (waitWhilePaused())
            StartSilenceWatch();
        if (Run.running == 0)
            break;
        // Other callbacks run here once per pass; when no frame is waiting,
        // the loop sleeps until one arrives (or anything else happens).
        if (anyFrameReady())
            platform::processPendingEvents();
        else
            platform::waitForEvents(LongestSleepSeconds);
        rejoinRecoveredSensors();
    }
    StopSensorRecovery();
    FillTxBuf(CmdAutoSend, 0);
    SendRequestToSensors();
    RefreshSensorDisplays();
}

} // namespace tavex
