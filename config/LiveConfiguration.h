// The live configuration: the values the configuration panels hold. The
// panels are the configuration's only storage; these calls carry it, or a
// part of it, between the panels and the rest of the station (files, the
// run start) as plain values.
#pragma once

#include "config/Configuration.h"

namespace tavex {

// The whole configuration as the panels hold it now.
Configuration PanelConfiguration();
// Puts a whole configuration into the panels (no panel rules are run).
void ShowConfiguration(const Configuration &config);

// Puts link settings into sensor k's communication fields.
void ShowSensorCommSettings(int sensor, const CommSettings &settings);

// The communication set-up panel's values: the settings being edited there.
CommSettings WorkingCommSettings();

} // namespace tavex
