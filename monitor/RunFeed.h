// What a monitoring run hands on to a follower outside the station's own
// displays and files (plant publishing): the run's start with its settings,
// every line recorded, and the run's end. The follower also asks, on its
// own time, how each sensor stands (SensorRunState) and what its window
// shows (SensorWindowFigures in monitor/Evaluation.h).
//
// lineRecorded is called from inside the acquisition pass, where no event
// may be processed: a follower only takes note (copies the line into
// memory) and returns; disk and network work happen later, elsewhere.
#pragma once

#include "comm/com232.h"
#include "panels/StationSize.h"

#include <QString>
#include <QtGlobal>

#include <array>

namespace tavex {

// One evaluated frame of one sensor, as its recording line holds it.
struct RecordedLine {
    int sensor = 0;             // 1..8
    qint64 msecsSinceEpoch = 0; // the moment the line's date and time were taken (UTC)
    ChannelValuesRecord values; // all nine channels, whichever the file holds
    bool inLimits = true;       // GF within set value ± tolerance when evaluated
};

struct RunStartSensor {
    bool enabled = false;  // "Sensor Enable"
    bool inService = false; // answered at the start
    QString name;
    double setValue = 0.0;  // as the chart page's block shows them at the start
    double tolerance = 0.0;
};

struct RunStartParameter {
    bool enabled = false;
    QString label; // "Parameter n" text; for 1 to 5 the label is the value
    QString value;
};

struct RunStart {
    int recordMode = 0;
    int recordTimeInterval = 0;
    std::array<RunStartSensor, SensorCount> sensors{};             // by sensor - 1
    std::array<RunStartParameter, ProductParameterCount> parameters{}; // by parameter - 1
};

class RunFollower
{
public:
    virtual ~RunFollower() = default;
    // The run's loop is about to start (every preparation step succeeded).
    virtual void runStarted(const RunStart &start) = 0;
    // A line was recorded for a sensor (also when data saving is off: the
    // line is what would have gone into its file). Called inside the pass.
    virtual void lineRecorded(const RecordedLine &line) = 0;
    // The run's loop has returned.
    virtual void runEnded() = 0;
};

// The one follower of the station's runs; nullptr for none. Not owned.
void SetRunFollower(RunFollower *follower);
RunFollower *CurrentRunFollower();

// How sensor k (1..8) stands in the current run.
enum class SensorRunState {
    OutOfRun,   // no run, or the sensor is not enabled for it
    InService,  // delivering frames
    NoResponse, // in service, but its answer is missing (indicators shown)
    Lost,       // left the run through a fault; being retried
};
SensorRunState CurrentSensorRunState(int sensor);

// The set value and tolerance sensor k (1..8) is judged against now, as
// its chart page block shows them.
struct SensorLimits {
    double setValue = 0.0;
    double tolerance = 0.0;
};
SensorLimits CurrentSensorLimits(int sensor);

// Called by the run itself.
void FeedRunStarted();
void FeedLineRecorded(int sensor, qint64 msecsSinceEpoch, bool inLimits);
void FeedRunEnded();

} // namespace tavex
