// Program start-up, the main window's callbacks, the View menu and the
// pacing timer.
#pragma once

#include <QString>

class QAction;

namespace tavex {

// Exit codes of the program.
constexpr int ExitNormal = 0;
constexpr int ExitStartFailed = -1;

// The whole program after QApplication exists: loads the panels, starts,
// runs the event loop until the main window is closed, and cleans up.
// Returns ExitNormal, or ExitStartFailed when a panel file cannot be loaded
// (nothing is shown then; the reason goes to standard error).
int RunStation();

// Start-up without the event loop: loads the panels, sets the title, runs
// InitApplication, starts the status bar, places the chart pages and shows
// the main window with chart page 1. Returns false, with the reason, when a
// panel file cannot be loaded.
bool StartStation(QString *error);

// Ends what StartStation began: closes the links and discards the panels.
void ShutdownStation();

// Start-up initialisation: communication defaults, program directory,
// recent addresses, password, start-up configuration, panel rules.
void InitApplication();

// Main window events.
enum class MainWindowEvent { Close, Size };
int CBF_P(MainWindowEvent event);

// View menu: page 1, page 2, hide pages.
void CBF_MenuBarViewData(QAction *item);

// Pacing timer tick: the polled cycle may go on.
int CBF_TimerSlowDown();

// Right-click on the serial interface status display.
int CBF_DispStatus();

} // namespace tavex
