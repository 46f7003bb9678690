// One sensor's part of a monitoring pass: take its frame if a complete one
// is there, judge the main value GF against the set value and tolerance
// shown in its block, keep a moving window of the last 1000 values with
// mean, standard deviation and the percentage outside the limits, colour
// the displays, feed the strip chart and record the frame.
//
// The window is kept so that one evaluation costs the same whatever the
// window holds: sums are kept exactly (GF is a whole number of tenths), the
// chart's Y range comes from sliding minima and maxima, and the values
// inside the limits are counted afresh only when the limits in force
// change (the whole window is then judged again). Every figure is
// the one the window's formulas give: mean = sum / n, the sample standard
// deviation sqrt(sum of squared deviations / (n - 1)), the percentage of
// values outside [lower, upper] with both ends inside.
//
// Drawing never slows acquisition: the displays are written at most every
// DisplayRefreshMs with the newest figures, and the strip charts repaint at
// most at their own coalesced rate.
#pragma once

#include <QtGlobal>

namespace tavex {

constexpr int WindowLength = 1000;      // values per evaluation window
constexpr int PointsPerScreen = 1001;   // points per trace the strip charts show
constexpr double LowerLimitFloor = 0.0; // the lower limit never goes below
constexpr double AxisMargin = 2.0;      // added below and above the plotted range
constexpr double AxisScanStartMinimum = 10000.0;
constexpr double AxisScanStartMaximum = 0.0;
constexpr int DisplayRefreshMs = 50;
// Record mode 2: a sensor silent this long leaves the run and is retried.
constexpr int LongestSilenceSeconds = 10;

// Takes sensor k's frame if a complete one has arrived, then evaluates and
// records it and hides its no-response indicators. Without a frame: in
// record modes 0 and 1 both indicators show and a TCP/IP sensor leaves the
// run; in record mode 2 a pass without a frame is normal, but a sensor
// silent for longer than the reply time-out shows its indicators until its
// next frame, and one silent for LongestSilenceSeconds leaves the run. A
// serial sensor whose port closed itself (device failed or gone) leaves
// the run. Whoever leaves the run through such a fault is retried
// (comm/SensorRecovery.h).
//
// Record mode 2 and the frame header: a sensor marks its frames once one of
// its frames in the run began with the header. A frame of such a sensor that
// does not begin with it comes of bytes beyond a frame, a short frame or
// garbage: it is not recorded, and the bytes up to the next header are
// dropped, so that the stream is put back in step instead of every later
// frame being read across two. Over a serial port only the oldest frame
// waiting counts and what waits behind it is thrown away, except, for a
// sensor that marks its frames, the beginning of a frame that is still
// arriving, which is kept for the next pass. A sensor whose frames carry no
// header is read as it is. Processes no events.
void AcquireSensor(int sensor);

// Evaluates ChannelValues as sensor k's newest frame (after CopyDatatoVars).
void EvaluateSensor(int sensor);

// Record mode 2: the silence of every sensor (or of sensor k) is counted
// from now on (the loop's start, a continue, a sensor's return).
void StartSilenceWatch();
void RestartSilenceWatch(int sensor);

// Run start: every sensor's window, history and chart back to zero (the
// charts show flat zero traces), and the recording choices of the output
// file configuration read for the run. The displays keep the last run's
// figures until each sensor's first evaluation.
void ResetEvaluationState();

// A sensor's reset button: its window, history and chart back to zero, its
// displays at 0.0 with the in-limits colours. Nothing else changes (the
// run, the recording file, the no-response indicators).
void ClearSensorEvaluation(int sensor);

// Writes the newest figures of every sensor evaluated since the last
// refresh into its displays now (the run does at its end).
void RefreshSensorDisplays();

// Figures of sensor k's window as last evaluated, for tests and reports.
struct WindowFigures {
    int sampleCount = 0;
    double value = 0.0;
    double upper = 0.0;
    double lower = 0.0;
    double mean = 0.0;
    double standardDeviation = 0.0;
    double outOfLimitsPercent = 0.0;
    double axisMinimum = 0.0; // Y range of the chart, margins included
    double axisMaximum = 0.0;
    bool valueInLimits = true;
    bool meanInLimits = true;
};
WindowFigures SensorWindowFigures(int sensor);

} // namespace tavex
