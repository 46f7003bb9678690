// Controls whose callbacks reach into more than one subsystem: the
// try-to-connect button of the communication set-up panel (configuration
// and sensor communication), the product parameter panel's close box
// (configuration and the monitoring run's TCP/IP links) and the Run menu.
#pragma once

namespace tavex {

// Connects these controls to their callbacks (start-up).
void ConnectCrossSubsystemControls();

// Try-to-connect: dims the button, runs the connection test with the
// panel's settings, undims the button. Returns 0.
int CBF_ButtonConfTryToConnect();

// Close box of the product parameter panel: every TCP/IP conversation a
// finished run left open ends before the product is changed, then the
// save reminder. Returns 0.
int CBF_PRODPARAP();

} // namespace tavex
