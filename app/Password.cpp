/*
 * Keeps the operator password and protection state in the global Protection, loaded once at
 * start-up from the password file and rewritten only by a successful save. Protection on dims the
 * File and Configure menus, and entering the right password undims them. The change-password panel
 * undims its new-password controls only after the current password checks out. Every comparison
 * takes the field's first 20 characters and matches them against the stored bytes read as Latin-1.
 */
#include "app/Password.h"

#include "app/PasswordFile.h"
#include "panels/Panels.h"
#include "platform/Controls.h"
#include "platform/Files.h"
#include "platform/PanelLoader.h"
#include "platform/Popups.h"
#include "platform/Runtime.h"

#include <QDir>

namespace tavex {

// Shared with other units through the header; password and state change only in LoadPasswordFile
// and SavePasswordFile.
PasswordProtection Protection;

namespace {

const QString Attention = QStringLiteral("ATTENTION!");

// The field's text as typed, at most 20 characters.
QString typed(const QLineEdit *field) { return field->text().left(PasswordMaxLength); }

// Compares the whole text: a stored password of 'abc' is matched neither by 'ab' nor by 'abcd'.
bool isStoredPassword(const QString &text) { return text == QString::fromLatin1(Protection.password); }

void setConfigurationMenusEnabled(bool enabled)
{
    // Dimming the menu's action dims the whole menu in the menu bar.
    Panels.main.menuFile->menuAction()->setEnabled(enabled);
    Panels.main.menuConfigure->menuAction()->setEnabled(enabled);
}

// The new and confirm fields, the check box and the save button: usable
// only after the current password was entered correctly.
void setChangeControlsEnabled(bool enabled)
{
    const ChangePasswordControls &c = Panels.changePassword;
    for (QWidget *w : {static_cast<QWidget *>(c.newPassword), static_cast<QWidget *>(c.confirmPassword),
                       static_cast<QWidget *>(c.enableProtection), static_cast<QWidget *>(c.save)})
        w->setEnabled(enabled);
}

void applyStoredState()
{
    // Any state other than exactly OFF, the empty one included, turns protection on.
    const bool on = Protection.state != StateOff;
    Panels.changePassword.enableProtection->setChecked(on);
    ApplyProtectionMenus(on);
}

} // namespace

void ApplyProtectionMenus(bool on)
{
    setConfigurationMenusEnabled(!on);
    Panels.main.lock->setEnabled(on);
    Panels.main.enterPassword->setEnabled(on);
}

void LoadPasswordFile()
{
    // The path is fixed at load time; later saves go to the same file.
    Protection.filePath = platform::stationFilePath(QLatin1String(PasswordFileName));
    const ChangePasswordControls &c = Panels.changePassword;
    for (QLineEdit *field : {Panels.enterPassword.password, c.currentPassword, c.newPassword, c.confirmPassword})
        platform::makePasswordField(field, PasswordMaxLength);

    // Without a file nothing is written here; the defaults live only in memory until the first
    // save.
    if (!platform::fileExists(Protection.filePath)) {
        Protection.password = DefaultPassword;
        Protection.state = StateOff;
        ApplyProtectionMenus(false);
        return;
    }
    // An unreadable file reads as an empty one: protection on, and the
    // default password unlocks.
    QByteArray content;
    platform::readWholeFile(Protection.filePath, &content);
    const StoredProtection stored = ParsePasswordFile(content);
    Protection.password = stored.password;
    Protection.state = stored.state;
    // The check box and the menus both follow the stored state, so the change panel opens showing
    // what the file says.
    applyStoredState();
}

void CBF_MenuBarPassword(QAction *item)
{
    const MainWindowControls &m = Panels.main;
    if (item == m.lock) {
        // Lock only dims the menus; Protection.state and the file stay as they are, and a correct
        // entry in Enter password undims the menus again.
        setConfigurationMenusEnabled(false);
    } else if (item == m.enterPassword) {
        Panels.enterPassword.password->clear();
        platform::installPopup(Panels.enterPassword.panel);
    } else if (item == m.changePassword) {
        const ChangePasswordControls &c = Panels.changePassword;
        c.currentPassword->clear();
        c.newPassword->clear();
        c.confirmPassword->clear();
        // The panel always opens with the new-password controls dimmed; only CheckCurrentPassword
        // undims them.
        setChangeControlsEnabled(false);
        platform::installPopup(c.panel);
    }
}

int CBF_StringEnterPW()
{
    if (isStoredPassword(typed(Panels.enterPassword.password))) {
        setConfigurationMenusEnabled(true);
        platform::removePopup(Panels.enterPassword.panel);
    } else {
        // A wrong entry leaves the panel open and the text in the field.
        platform::popups().message(Attention, QLatin1String(WrongPasswordMessage));
    }
    return 0;
}

void CheckCurrentPassword()
{
    const ChangePasswordControls &c = Panels.changePassword;
    if (isStoredPassword(typed(c.currentPassword))) {
        setChangeControlsEnabled(true);
        return;
    }
    // A failed check wipes all three fields and dims the controls again, even if an earlier check
    // had undimmed them.
    c.currentPassword->clear();
    c.newPassword->clear();
    c.confirmPassword->clear();
    setChangeControlsEnabled(false);
    platform::popups().message(Attention, QLatin1String(WrongPasswordMessage));
}

int CBF_StringEnterChgPW()
{
    CheckCurrentPassword();
    return 0;
}

// Enter in these fields does nothing; their values are read only by SavePasswordFile.
int CBF_SringNewPW() { return 0; }

int CBF_SringConfirmPW() { return 0; }

int CBF_CheckBoxEnaPwProtecion()
{
    // The menus follow the box at once, before any save; the file keeps the old state until the
    // save button succeeds.
    ApplyProtectionMenus(Panels.changePassword.enableProtection->isChecked());
    return 0;
}

void SavePasswordFile()
{
    const ChangePasswordControls &c = Panels.changePassword;
    const QString current = typed(c.currentPassword);
    const QString newPassword = typed(c.newPassword);
    const QString confirm = typed(c.confirmPassword);
    Protection.state = c.enableProtection->isChecked() ? StateOn : StateOff;

    // The current field is checked again here, because it stays editable after
    // CheckCurrentPassword undimmed the controls; a mismatch returns without a message.
    if (!isStoredPassword(current))
        return;
    // The cut texts are compared, so two entries that agree in their first 20 characters count as
    // confirmed.
    if (newPassword != confirm) {
        c.newPassword->clear();
        c.confirmPassword->clear();
        platform::popups().message(Attention, QLatin1String(ConfirmFailedMessage));
        return;
    }
    // The fields take printable ASCII only; a text that came in some other
    // way would break the file's lines.
    if (!newPassword.isEmpty() && !IsStorablePassword(newPassword)) {
        c.newPassword->clear();
        c.confirmPassword->clear();
        platform::popups().message(Attention,
                                   QStringLiteral("A password may hold printable ASCII characters only. \n"
                                                  "Please try again."));
        return;
    }

    // When both fields are empty the stored password is kept, so the save then changes only the
    // protection state.
    const QByteArray password = newPassword.isEmpty() ? Protection.password : newPassword.toLatin1();
    // The filler only has to vary; its seed is the seconds clock.
    const QByteArray file = ComposePasswordFile(password, Protection.state, quint32(platform::secondsNow()));
    QString error;
    if (!platform::replaceFile(Protection.filePath, file, &error, platform::FileAccess::Confidential)) {
        // The old file is still in place, and so the old password stays
        // the one that unlocks, now and after a restart.
        platform::popups().message(Attention, QStringLiteral("The password could not be saved to\n%1\n\n%2")
                                                  .arg(QDir::toNativeSeparators(Protection.filePath), error));
        return;
    }
    // Protection.password is updated only after the file was written, so memory and file agree on
    // either outcome.
    Protection.password = password;
    platform::removePopup(c.panel);
}

int CBF_ButtonSavePwChange()
{
    SavePasswordFile();
    return 0;
}

int CBF_PASSWORDP()
{
    platform::removePopup(Panels.enterPassword.panel);
    return 0;
}

int CBF_CHANGEPWP()
{
    platform::removePopup(Panels.changePassword.panel);
    return 0;
}

void ConnectPasswordControls()
{
    const MainWindowControls &m = Panels.main;
    // Each connection takes its control as context object, so it is dropped together with that
    // control.
    for (QAction *item : {m.lock, m.enterPassword, m.changePassword})
        QObject::connect(item, &QAction::triggered, item, [item] { CBF_MenuBarPassword(item); });

    // A password field commits when the operator presses Enter in it.
    QLineEdit *enter = Panels.enterPassword.password;
    QObject::connect(enter, &QLineEdit::returnPressed, enter, [] { CBF_StringEnterPW(); });
    const ChangePasswordControls &c = Panels.changePassword;
    QObject::connect(c.currentPassword, &QLineEdit::returnPressed, c.currentPassword, [] { CBF_StringEnterChgPW(); });
    QObject::connect(c.newPassword, &QLineEdit::returnPressed, c.newPassword, [] { CBF_SringNewPW(); });
    QObject::connect(c.confirmPassword, &QLineEdit::returnPressed, c.confirmPassword, [] { CBF_SringConfirmPW(); });
    QObject::connect(c.enableProtection, &QCheckBox::clicked, c.enableProtection, [] { CBF_CheckBoxEnaPwProtecion(); });
    QObject::connect(c.save, &QPushButton::clicked, c.save, [] { CBF_ButtonSavePwChange(); });

    // The close boxes only remove their popups; the typed text stays in the fields until the next
    // menu opening clears it.
    platform::setCloseHandler(Panels.enterPassword.panel, [] {
        CBF_PASSWORDP();
        return false;
    });
    platform::setCloseHandler(Panels.changePassword.panel, [] {
        CBF_CHANGEPWP();
        return false;
    });
}

} // namespace tavex
