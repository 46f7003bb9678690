// The monitoring loops: the paced cycle of record modes 0 and 1 (request,
// wait for the pacing tick, read every sensor in service, count), and the
// automatic-sending loop of record mode 2 (start frame, then take frames as
// they come until the run ends, stop frame).
//
// Both run inside the Run menu's start action and keep the station alive
// by processing events while they wait; the pause, continue and stop
// actions, the main window's close box, the pacing timer and the TCP
// callbacks talk to them only through the flags of monitor/RunState.h. A
// wait sleeps in the event loop until something arrives; an acquisition
// pass (every sensor's frame taken, evaluated and recorded) processes no
// events at all.
#pragma once

namespace tavex {

// Record modes 0 and 1. Mode 0 ends after "Select values to be recorded"
// cycles (0: after 65536), mode 1 when stopped. A record time interval of
// 0 runs cycles back to back: each waits until every sensor in service has
// answered, or for the reply time-out, instead of a pacing tick; a cycle
// in which no answer can come lasts the reply time-out.
//
// Both loops retry the sensors of the run that are out of service
// (comm/SensorRecovery.h) and take back those that answered at the start
// of a cycle or pass.
void RunPolledCycle();

// Record mode 2: the sensors send on their own; each pass takes at most one
// frame per sensor, and the loop sleeps until a frame, a timer or an
// operator action arrives when no frame is waiting.
void RunAutoSendLoop();

// Sends the frame in TxBuf to every sensor in service: a serial sensor's
// port is flushed first, a TCP/IP sensor's outstanding byte count is set to
// 36 and what is still waiting on its link is discarded first, so that its
// answer starts a new frame.
void SendRequestToSensors();

// Returns when the pacing tick has come and no pause is active, or when the
// running flag is 0.
void WaitForNextCycle();

// One acquisition pass: AcquireSensor for sensors 1 to 8 in service, with
// no event processed in between.
void AcquireSensorsInService();

} // namespace tavex
