// Opening and proving the links: every sensor in service at the start of a
// run, and the connection test of the communication set-up panel.
#pragma once

#include "config/Configuration.h"

namespace tavex {

// For each sensor in service, 1 to 8 in order: "TRY" in its status line,
// open its link, check it. A sensor that answers shows its reply text and
// stays in service with its link open. One that does not shows
// "CONNECTION FAILURE" and both no-response indicators, and the operator
// is asked whether to go on without it: yes takes it out of service and
// goes on with the next sensor, no returns 0 at once.
// Returns 1 when the run may start; the sensors in service are then exactly
// those that answered.
int ConnectAllSensors();

// The step of ConnectAllSensors after sensor k's check: when its
// outstanding byte count is 0, its reply text goes into ReplyText (taken
// from RxBuf[k] over TCP/IP; a serial check has put it there already) and
// into its status line, and the result is 1. Otherwise 0, and nothing
// changes.
int ShowSensorReply(int sensor);

// The connection test: opens the connection-test link with the settings
// on the communication set-up panel, checks it, shows "TRY" and then the
// reply text or "TIMEOUT" in the panel's reply field, and closes the
// TCP/IP conversation again. A serial port opened for the test stays open.
// No configuration field and no sensor's in-service flag changes, but
// every sensor conversation is closed first.
void TryConfConnection(const CommSettings &settings);

} // namespace tavex
