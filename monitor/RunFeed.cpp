/*
 * Forwards a monitoring run's start, its recorded lines and its end to the single registered
 * follower, and answers that follower's questions about how each sensor stands and which limits
 * apply to it. Every Feed function returns at once when no follower is set. The state and limit
 * queries read the run flags, the link table and the chart page blocks as they are at the moment
 * of the call.
 */
#include "monitor/RunFeed.h"

#include "comm/Links.h"
#include "monitor/RecordingFiles.h"
#include "monitor/RunState.h"
#include "panels/Panels.h"

namespace tavex {

namespace {

// Not owned. SetRunFollower sets it, and every Feed call reads it afresh.
RunFollower *g_follower = nullptr;

bool isSensor(int sensor) { return sensor >= 1 && sensor <= SensorCount; }

} // namespace

void SetRunFollower(RunFollower *follower) { g_follower = follower; }

RunFollower *CurrentRunFollower() { return g_follower; }

SensorRunState CurrentSensorRunState(int sensor)
{
    // The order of tests matters. A sensor that was not enabled at the start stays OutOfRun even
    // after its link drops. A link out of service outranks the no-response indicator.
    if (!isSensor(sensor) || Run.running != 1 || !SensorEnabledForRun[size_t(sensor - 1)])
        return SensorRunState::OutOfRun;
    if (SensorLink[sensor].inService != 1)
        return SensorRunState::Lost;
    // A sensor whose chart block is not bound counts as InService as long as its link is in
    // service.
    const SensorChartBlock *block = ChartBlock(sensor);
    if (block && !block->noResponse->isHidden())
        return SensorRunState::NoResponse;
    return SensorRunState::InService;
}

SensorLimits CurrentSensorLimits(int sensor)
{
    const SensorChartBlock *block = isSensor(sensor) ? ChartBlock(sensor) : nullptr;
    // An out-of-range sensor number or a missing block gives both limits as zero.
    if (!block)
        return {};
    return {block->setValue->value(), block->tolerance->value()};
}

void FeedRunStarted()
{
    if (!g_follower)
        return;
    RunStart start;
    start.recordMode = RunSettings.recordMode;
    start.recordTimeInterval = RunSettings.recordTimeInterval;
    for (int k = 1; k <= SensorCount; ++k) {
        RunStartSensor &s = start.sensors[size_t(k - 1)];
        s.enabled = SensorEnabledForRun[size_t(k - 1)];
        s.inService = SensorLink[k].inService == 1;
        // Without a chart block the sensor's name stays empty and its set value and tolerance stay
        // zero.
        if (const SensorChartBlock *block = ChartBlock(k)) {
            s.name = block->name->text();
            s.setValue = block->setValue->value();
            s.tolerance = block->tolerance->value();
        }
    }
    for (int n = 1; n <= ProductParameterCount; ++n) {
        RunStartParameter &p = start.parameters[size_t(n - 1)];
        p.enabled = Panels.productParameters.enable[size_t(n - 1)]->value() != 0;
        p.label = Panels.productParameters.text[size_t(n - 1)]->text();
        p.value = ProductParameterValues[size_t(n - 1)];
    }
    g_follower->runStarted(start);
}

void FeedLineRecorded(int sensor, qint64 msecsSinceEpoch, bool inLimits)
{
    if (!g_follower)
        return;
    RecordedLine line;
    line.sensor = sensor;
    line.msecsSinceEpoch = msecsSinceEpoch;
    // Takes the shared ChannelValues as they stand when called, so the caller must still hold this
    // sensor's frame in them.
    line.values = ChannelValues;
    line.inLimits = inLimits;
    g_follower->lineRecorded(line);
}

void FeedRunEnded()
{
    if (g_follower)
        g_follower->runEnded();
}

} // namespace tavex
