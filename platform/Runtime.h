// Run-time services the station relies on: the program directory, a seconds
// clock for time-outs, the wall clock for recording files, and waits that
// keep the user interface alive.
//
// Everything runs on the user-interface thread. A wait processes events, so
// that menu actions, timer ticks and socket callbacks run while a check or a
// monitoring cycle waits for its answer; between events it sleeps in the
// event dispatcher instead of spinning.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace tavex::platform {

// The directory that holds the program (start-up file, address list,
// password file, panel files). Tests point it at a temporary directory.
QString programDirectory();
void setProgramDirectory(const QString &directory); // empty: back to the executable's directory
// The program directory joined with a bare file name.
QString programFilePath(const QString &fileName);

// Seconds since an arbitrary origin, monotonic, for time-outs.
double secondsNow();

// The local date and time used for recorded lines. Replaceable in tests.
QDateTime currentDateTime();
void setClock(std::function<QDateTime()> clock); // empty function: the system clock

// Dispatches the events that are pending and returns at once.
void processPendingEvents();

// Dispatches events, sleeping until at least one arrives or until
// maxSeconds have passed. Returns after one batch of events.
void waitForEvents(double maxSeconds);

// Dispatches events until done() is true or timeoutSeconds have passed.
// Returns done()'s last value. A negative time-out waits without limit.
bool waitUntil(const std::function<bool()> &done, double timeoutSeconds);

// Dispatches events for the given number of seconds.
void pause(double seconds);

// Shows the busy cursor while true (nested calls are counted).
void setWaitCursor(bool on);

} // namespace tavex::platform
