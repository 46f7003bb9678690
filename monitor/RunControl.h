// The Run menu: starting, pausing, continuing and stopping a monitoring
// run. Starting is a fixed sequence of preparation steps (settings, product
// parameters, connections, file names, files); when all succeed the loop of
// the record mode runs inside the start action until the run ends, and the
// menus are then put back as they were.
#pragma once

class QAction;

namespace tavex {

// The Run menu callback: start, pause, continue or stop (other items are
// ignored).
void CBF_MenuBarRunDataRec(QAction *item);

// Copies the run settings from the panels: the record mode, interval and
// count, then each sensor's in-service flag ("Sensor Enable") and link
// settings.
void ReadRunSettings();

// What the Run menu is doing now, for the main window's status display.
enum class RunActivity { Idle, Preparing, Running, Paused };
RunActivity CurrentRunActivity();

// Closes every open TCP/IP conversation (the connection-test link and the
// eight sensors) and marks them not connected.
void CloseTcpLinks();

// Texts of the run start.
inline constexpr char RecordingAbortedMessage[] = "Recording aborted.";
inline constexpr char NoFileNameMessage[] =
    "No file name or an existing file name was selected. \nRecording will not be done.";
inline constexpr char CannotCreateFileMessage[] = "Can not create Output File.";

} // namespace tavex
