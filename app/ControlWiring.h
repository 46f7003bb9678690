// Controls whose callbacks reach into other subsystems than the panel they
// sit on: the try-to-connect button of the communication set-up panel
// (configuration and sensor communication), the product parameter panel's
// close box (configuration and the monitoring run's TCP/IP links), the Run
// menu and the sensors' reset buttons on the chart pages (the monitoring
// run's evaluation).
#pragma once

namespace tavex {

// Connects these controls to their callbacks (start-up).
void ConnectCrossSubsystemControls();

// Try-to-connect: dims the button, runs the connection test with the
// panel's settings, undims the button. Returns 0.
int CBF_ButtonConfTryToConnect();

// Reset button of sensor k (1..8): its window, history and chart back to
// zero, its displays at 0 with the in-limits colours, before, during or
// after a run. Usable only while "Enable Reset" is on. Returns 0.
int CBF_ButtonResetSens(int sensor);

// Close box of the product parameter panel: every TCP/IP conversation a
// finished run left open ends before the product is changed, then the
// save reminder. Returns 0.
int CBF_PRODPARAP();

} // namespace tavex
