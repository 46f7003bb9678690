// Run flags shared between the monitoring loop and the callbacks that run
// nested inside it (menu actions, the main window's close box, the pacing
// timer). The loop reads each flag again at every test.
#pragma once

#include <QtGlobal>

namespace tavex {

struct RunFlags {
    quint16 running = 0; // 1 while a monitoring loop runs
    quint16 pause = 0;   // 1 while the run is paused
    qint32 pacing = 0;   // 1 from the start of a polled cycle until the next pacing tick
};

extern RunFlags Run;

} // namespace tavex
