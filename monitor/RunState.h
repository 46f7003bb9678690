// The state of a monitoring run that the loop shares with the callbacks
// running nested inside it (the Run menu's pause, continue and stop, the
// main window's close box, the pacing timer, the TCP callbacks). The loop
// reads every flag again at each of its tests; there are no locks, as all
// of it runs on the user-interface thread.
#pragma once

#include "panels/StationSize.h"

#include <QtGlobal>

#include <array>

namespace tavex {

struct RunFlags {
    quint16 running = 0; // 1 while a monitoring loop runs
    quint16 pause = 0;   // 1 while the run is paused
    qint32 pacing = 0;   // 1 from the start of a polled cycle until the next pacing tick
    // 1 once the main window is being closed: a run that is still being
    // prepared then does not start its loop.
    quint16 closing = 0;
};

extern RunFlags Run;

// Copied from the record mode configuration panel at run start
// (ReadRunSettings) and constant during the run.
struct RunSettingsRecord {
    quint16 recordMode = 0;         // "Select data recording mode": 0, 1 or 2
    quint16 recordTimeInterval = 1; // "Select record time interval", seconds
    quint16 valuesToBeRecorded = 0; // "Select values to be recorded"
};

extern RunSettingsRecord RunSettings;

// Per sensor (index sensor - 1): whether "Sensor Enable" put it into the
// current run, whatever became of it since. Set by ReadRunSettings.
extern std::array<bool, SensorCount> SensorEnabledForRun;

// Polled cycles completed in this run; wraps from 65535 to 0.
extern quint16 CycleCounter;

} // namespace tavex
