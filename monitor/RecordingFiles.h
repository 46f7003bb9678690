// The recording files of a run: one tab-separated text file per sensor in
// service, a header block written when the run starts and one line per
// evaluated frame. Also the product parameter values of the run, which the
// file names, the headers and the monitoring report use.
#pragma once

#include "panels/StationSize.h"

#include <QString>

#include <array>

namespace tavex {

// The product parameter values of the last run start, index 0 = parameter 1
// (empty for a parameter that was not enabled, and before the first run).
extern std::array<QString, ProductParameterCount> ProductParameterValues;

// The recording file of each sensor as the last run start named it,
// index 0 = sensor 1 ("Data saving is disabled" when nothing is recorded;
// empty before the first run).
extern std::array<QString, SensorCount> OutputFileNames;

} // namespace tavex
