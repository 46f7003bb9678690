/*
 * Defines the single instances of the run state shared by the loop and its callbacks.
 */
#include "monitor/RunState.h"

namespace tavex {

RunFlags Run;
RunSettingsRecord RunSettings;
quint16 CycleCounter = 0;
std::array<bool, SensorCount> SensorEnabledForRun{};

} // namespace tavex
