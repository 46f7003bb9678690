// The main window's status bar: what the run is doing (idle, preparing,
// running or paused, with the record mode and the cycle count), how many
// sensors take part, where the recording files go, and how plant
// publishing stands. A timer of a few ticks a second brings it up to date
// and rewrites a display only when its text changed; nothing of it runs on
// the acquisition path.
#pragma once

#include <QString>

namespace tavex {

// How often the status bar is brought up to date.
constexpr int RunStatusIntervalMs = 250;

// The four texts of the status bar.
struct RunStatusTexts {
    QString activity;   // "Idle", "Running, record mode 0: cycle 3 of 10", ...
    QString sensors;    // "Sensors enabled: 6", "Sensors in service: 5 of 6"
    QString recording;  // "Recording files: /data", "Data saving is disabled"
    QString publishing; // "Publishing: off", "Publishing: connected to broker:1883", ...

    bool operator==(const RunStatusTexts &o) const
    {
        return activity == o.activity && sensors == o.sensors && recording == o.recording
            && publishing == o.publishing;
    }
};

// The texts for the station's present state.
RunStatusTexts CurrentRunStatus();

// Writes the present texts into the status bar, where they changed.
void RefreshRunStatus();

// Start-up: shows the texts and starts the timer that keeps them current.
void StartRunStatus();

} // namespace tavex
