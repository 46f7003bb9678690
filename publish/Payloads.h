// The topics and the UTF-8 JSON payloads the station publishes. Every
// payload carries "v":1, the version of its form. With P the topic prefix:
//
//   P/status                {"v":1,"online":true}                 retained
//   P/sensor/<n>/values     {"v":1,"seq":S,"hist":H,"values":[line, ...]}
//   P/sensor/<n>/stats      {"v":1,"t":T,"n":..,"mean":..,"sd":..,"out_pct":..,"set":..,"tol":..}  retained
//   P/sensor/<n>/config     {"v":1,"t":T,"name":..,"enabled":..,...}   retained
//   P/sensor/<n>/status     {"v":1,"t":T,"state":"in_service"}        retained
//
// A line is {"t":T,"ch_ref":..,"gf":..,"pp":..,"vector":..,"temp":..,"ok":true}
// with T in milliseconds since 1970 (UTC) and the numbers written as the
// recording file writes them (GF and PP with six decimals).
#pragma once

#include "monitor/RunFeed.h"

#include <QByteArray>
#include <QString>

namespace tavex {

enum class SensorTopic { Values, Stats, Config, Status };

QByteArray StatusTopic(const QString &prefix);
QByteArray SensorTopicName(const QString &prefix, int sensor, SensorTopic topic);

QByteArray StatusPayload(bool online);

// Appends one line's object to a values message's list (with the comma
// before it unless it is the first).
void AppendValueLine(QByteArray *lines, const RecordedLine &line);
// The whole values message around the lines AppendValueLine collected;
// "hist" is 0 here and set by MarkHistorical when the message goes out
// later than it was made.
QByteArray ValuesPayload(qint64 seq, const QByteArray &lines);
void MarkHistorical(QByteArray *valuesPayload);

// What a sensor's displays show of its window, with the limits in force.
struct SensorStats {
    int count = 0;
    double mean = 0.0;
    double standardDeviation = 0.0;
    double outOfLimitsPercent = 0.0;
    double setValue = 0.0;
    double tolerance = 0.0;

    bool operator==(const SensorStats &o) const;
    bool operator!=(const SensorStats &o) const { return !(*this == o); }
};
QByteArray StatsPayload(qint64 msecsSinceEpoch, const SensorStats &stats);

// Sensor k's part of the run's start: its name, set value, tolerance,
// whether it is enabled and answered, the record mode and the product
// parameters in use.
QByteArray ConfigPayload(qint64 msecsSinceEpoch, const RunStart &start, int sensor);

// "in_service", "no_response", "lost" or "out_of_run".
const char *SensorStateName(SensorRunState state);
QByteArray SensorStatusPayload(qint64 msecsSinceEpoch, SensorRunState state);

} // namespace tavex
