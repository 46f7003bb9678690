#include "monitor/MonitoringCycle.h"

#include "comm/Links.h"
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

bool allAnswered()
{
    for (int k = 1; k <= SensorCount; ++k)
        if (inService(k) && !frameReadyOrImpossible(k))
            return false;
    return true;
}

// The pause: holds until continue or stop.
void waitWhilePaused()
{
    while (Run.pause == 1) {
        platform::waitForEvents(LongestSleepSeconds);
        if (Run.running == 0)
            return;
    }
}

// The loop may start unless the station is being closed.
void startRunning()
{
    CycleCounter = 0;
    Run.running = Run.closing ? 0 : 1;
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
        // No pacing tick: the cycle goes on once every answer is in.
        const double deadline = platform::secondsNow() + ReplyTimeoutSeconds;
        while (!allAnswered()) {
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
    FillTxBuf(CmdRequestData, 0);
    QTimer *timer = Panels.main.pacingTimer;
    if (RunSettings.recordTimeInterval > 0) {
        // The timer runs freely from here on; it is not restarted per cycle.
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(int(RunSettings.recordTimeInterval) * 1000);
        timer->start();
    }
    while (Run.running == 1) {
        Run.pacing = 1;
        SendRequestToSensors();
        WaitForNextCycle();
        AcquireSensorsInService();
        ++CycleCounter;
        if (RunSettings.recordMode == RecordModeCounted && CycleCounter == RunSettings.valuesToBeRecorded)
            Run.running = 0;
    }
    timer->stop();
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
        waitWhilePaused();
        if (Run.running == 0)
            break;
        // Other callbacks run here once per pass; when no frame is waiting,
        // the loop sleeps until one arrives (or anything else happens).
        if (anyFrameReady())
            platform::processPendingEvents();
        else
            platform::waitForEvents(LongestSleepSeconds);
    }
    FillTxBuf(CmdAutoSend, 0);
    SendRequestToSensors();
    RefreshSensorDisplays();
}

} // namespace tavex
