// Run-time services the station relies on: the program directory, a seconds
// clock for time-outs, the wall clock for recording files, and waits that
// keep the user interface alive.
//
// Everything runs on the user-interface thread. A wait processes events, so
// that menu actions, timer ticks and socket callbacks run while a check or a
// monitoring cycle waits for its answer; between events it sleeps in the
// event dispatcher instead of spinning.
//
// Every place where the station processes events, and so may run other
// callbacks in the middle of its own work:
//   - the event loop itself (the station's main loop);
//   - the waits below: processPendingEvents, waitForEvents, waitUntil and
//     pause, used by the connection check's settle pause and reply wait,
//     the monitoring cycle's waits for the pacing tick, for a pause to end
//     and for the next automatic frame;
//   - the serial port calls of platform/SerialPorts.h that wait: a read of
//     more bytes than are waiting, and a write the device does not take at
//     once (up to their 2 s time-out), unless told not to wait;
//   - the waiting TCP/IP connect of platform/TcpClient.h (up to its
//     time-out); startTcpConnect does not wait;
//   - every modal pop-up of platform/Popups.h, which runs its own loop.
// A monitoring pass (taking one sensor's frame, evaluating and recording
// it) must run none of them: the pass runs inside a NoEventsSection, where
// each of them dispatches nothing (see below).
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

// The directory of the station's own files (start-up file, address list,
// password file, serial port map): the program directory unless another
// one is set.
QString stationDirectory();
void setStationDirectory(const QString &directory); // empty: the program directory
// The station directory joined with a bare file name.
QString stationFilePath(const QString &fileName);

// Seconds since an arbitrary origin, monotonic, for time-outs.
double secondsNow();

// The local date and time used for recorded lines. Replaceable in tests.
QDateTime currentDateTime();
void setClock(std::function<QDateTime()> clock); // empty function: the system clock
// The same clock as milliseconds since 1970 (UTC); cheap to ask often.
qint64 currentMSecsSinceEpoch();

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

// A stretch of work that no other callback may interrupt. While one is
// open, every wait of this layer (and the serial, TCP and pop-up calls that
// wait) returns without dispatching a single event, as if its time were up
// or its dialog cancelled. Such a refusal is a fault of the caller: it is
// counted and reported once per section with a warning, so that tests can
// fail on it.
class NoEventsSection
{
public:
    NoEventsSection();
    ~NoEventsSection();
    NoEventsSection(const NoEventsSection &) = delete;
    NoEventsSection &operator=(const NoEventsSection &) = delete;
};

// Whether events may be processed now (no NoEventsSection is open).
bool eventProcessingAllowed();

// Called by a wait that found a NoEventsSection open: counts the refusal
// and warns. Returns false, for the caller to return at once.
bool refuseEventProcessing(const char *where);

// Refusals since the program started.
int eventProcessingRefusals();

} // namespace tavex::platform
