// The File menu (load, save, save as start-up file), the start-up
// configuration and the list of recent server addresses of the
// communication set-up panel.
#pragma once

#include <QString>

class QAction;

namespace tavex {

// Replaces the whole configuration in the panels from the file at path (a
// missing or unreadable file gives the defaults). The caller runs
// RefreshConfigDependents afterwards.
void LoadConfigFile(const QString &path);
// Writes the panels' configuration to path. Returns false, with the reason,
// when the file could not be written; the old file is then left intact.
bool SaveConfigFile(const QString &path, QString *error = nullptr);

// Start-up: loads "StartupFile.cfg" from the program directory when it
// exists (the panels keep their defaults otherwise).
void LoadStartupConfiguration();

// File menu callback.
void CBF_MenuBarFile(QAction *item);

// Fills the IP address combo box from "IPComboBox.ini" (start-up).
void LoadIpAddressList();
// The committed IP address goes to the top of the list, which is saved.
void RememberIpAddress();

inline constexpr char StartupSavedMessage[] = "File has been saved as \nstartup configuration file.";

} // namespace tavex
