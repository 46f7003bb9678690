// The station's fixed sizes: what the panels have room for and every other
// part of the station counts on.
#pragma once

namespace tavex {

constexpr int SensorCount = 8;            // sensors 1 to 8, four per chart page
constexpr int ProductParameterCount = 10; // product parameters 1 to 10
constexpr int DataColumnCount = 9;        // the nine channels a recording file may hold

} // namespace tavex
