// Program-wide paths: the start-up configuration file in the program
// directory, and the work path, the shared record of the last file the
// station composed or the operator chose (start-up file, File menu, the
// recording files' base name, the print selection).
#pragma once

#include <QString>

namespace tavex {

inline constexpr char StartupFileName[] = "StartupFile.cfg";

// The start-up configuration file: program directory + StartupFileName,
// with the platform's separators.
QString StartupFilePath();

// The last composed or chosen file, with the platform's separators.
extern QString WorkPath;

} // namespace tavex
