// The operator password: the Password menu, the enter-password and
// change-password panels, and the password file beside the program. While
// protection is on, the File and Configure menus stay dimmed until the
// password is entered. This keeps operators out of the configuration; it
// is no security barrier.
#pragma once

#include <QByteArray>
#include <QString>

class QAction;

namespace tavex {

// The protection state of the running station.
struct PasswordProtection {
    QByteArray password; // the operator password, plain
    QByteArray state;    // "ON" or "OFF"; anything but "OFF" counts as on
    QString filePath;    // the password file: program directory + "pwprt.zip"
};
extern PasswordProtection Protection;

// Connects the Password menu and the controls of both password panels
// (start-up, before InitApplication).
void ConnectPasswordControls();

// Start-up: makes the four password fields masked, reads the password file
// (defaults without one: "5724906183", protection off) and applies the
// protection to the menus and the check box.
void LoadPasswordFile();

// Menu states of protection on (File and Configure dimmed; lock and enter
// password usable) and off (the reverse).
void ApplyProtectionMenus(bool on);

// Password menu: lock, enter password, change password.
void CBF_MenuBarPassword(QAction *item);

// Enter in the enter-password field: the right password undims File and
// Configure and closes the panel; a wrong one is refused.
int CBF_StringEnterPW();

// Enter in the change-password panel's current-password field.
int CBF_StringEnterChgPW();
// The new and confirm fields act only through the save button.
int CBF_SringNewPW();
int CBF_SringConfirmPW();
// The protection check box: the menus follow it at once, the file on save.
int CBF_CheckBoxEnaPwProtecion();
// The save button.
int CBF_ButtonSavePwChange();

// A correct current password undims the new and confirm fields, the check
// box and the save button; a wrong one clears the three fields, dims those
// controls and is refused.
void CheckCurrentPassword();

// Saves the new password (or the old one when the new field is empty) and
// the check box's state, after checking the current password and the
// confirmation. The file is replaced whole, so a failed save keeps the old
// file; the operator is told when it failed.
void SavePasswordFile();

// Close boxes of the two password panels.
int CBF_PASSWORDP();
int CBF_CHANGEPWP();

inline constexpr char WrongPasswordMessage[] = "Wrong password. \nPlease try again.";
inline constexpr char ConfirmFailedMessage[] = "Confirm password failed. \nPlease try again.";

} // namespace tavex
