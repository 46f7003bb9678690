/*
 * Connects the File menu, the start-up load and the server address combo box to the configuration
 * files. Loads go from a chosen or start-up path through ReadConfigurationFile into the panels
 * with ShowConfiguration. Saves take PanelConfiguration to WriteConfigurationFile and report a
 * failure in a popup. Every menu action that gets a path records it in the shared WorkPath. The
 * address list is read from the station directory into the combo box and written back when an
 * address is remembered.
 */
#include "config/FileMenu.h"

#include "config/ConfigFile.h"
#include "config/ConfigPanels.h"
#include "config/IpAddressList.h"
#include "config/LiveConfiguration.h"
#include "config/ProgramPaths.h"
#include "panels/Panels.h"
#include "platform/Files.h"
#include "platform/Popups.h"
#include "platform/Runtime.h"

#include <QDir>

namespace tavex {

namespace {

QString ipAddressFilePath() { return platform::stationFilePath(QLatin1String(IpAddressFileName)); }

// The load and the save dialog differ in their button only: a load may
// name a new file too, which resets the configuration to its defaults.
platform::FileRequest configFileRequest(platform::FileRequest::Purpose purpose)
{
    platform::FileRequest request;
    request.purpose = purpose;
    request.directory = platform::stationDirectory();
    request.defaultName = QStringLiteral("config.cfg");
    request.filter = QStringLiteral("*.cfg");
    request.title = QStringLiteral("config");
    // A load may name a file that does not exist yet; the dialog keeps the name to the .cfg
    // extension.
    request.allowNewFile = true;
    request.restrictExtension = true;
    return request;
}

// A save that did not reach the disk is reported: the operator must not
// believe a configuration was kept when it was not.
void reportFailedSave(const QString &path, const QString &error)
{
    platform::popups().message(QStringLiteral("ATTENTION!"),
                               QStringLiteral("The configuration could not be saved to\n%1\n\n%2")
                                   .arg(QDir::toNativeSeparators(path), error));
}

} // namespace

void LoadConfigFile(const QString &path)
{
    // Replaces every panel value but does not call RefreshConfigDependents; only the menu load
    // below does that.
    ShowConfiguration(ReadConfigurationFile(path));
}

bool SaveConfigFile(const QString &path, QString *error)
{
    return WriteConfigurationFile(path, PanelConfiguration(), error);
}

void LoadStartupConfiguration()
{
    WorkPath = StartupFilePath();
    // Defaults are shown first, so the panels hold them whenever the start-up file is absent.
    ShowConfiguration(Configuration::defaults());
    // The path is turned into '/' form before it is checked and read, as the dialog paths are.
    if (platform::fileExists(QDir::fromNativeSeparators(WorkPath)))
        LoadConfigFile(QDir::fromNativeSeparators(WorkPath));
}

void CBF_MenuBarFile(QAction *item)
{
    const MainWindowControls &m = Panels.main;
    if (item == m.loadConfig) {
        const QString path = platform::popups().selectFile(configFileRequest(platform::FileRequest::Purpose::Load));
        // An empty path means the dialog was cancelled: WorkPath and the panels stay as they were.
        if (path.isEmpty())
            return;
        WorkPath = path;
        LoadConfigFile(QDir::fromNativeSeparators(path));
        // Needed after a load, which leaves the dependents of the configuration to the caller.
        RefreshConfigDependents();
    } else if (item == m.saveConfig) {
        const QString path = platform::popups().selectFile(configFileRequest(platform::FileRequest::Purpose::Save));
        if (path.isEmpty())
            return;
        // WorkPath takes the new path even when the save then fails.
        WorkPath = path;
        QString error;
        if (!SaveConfigFile(QDir::fromNativeSeparators(path), &error))
            reportFailedSave(path, error);
    } else if (item == m.saveStartup) {
        WorkPath = StartupFilePath();
        QString error;
        if (SaveConfigFile(QDir::fromNativeSeparators(WorkPath), &error))
            platform::popups().message(QStringLiteral("INFO!"), QLatin1String(StartupSavedMessage));
        else
            reportFailedSave(WorkPath, error);
    }
}

void LoadIpAddressList()
{
    QComboBox *combo = Panels.commSetup.ipAddress;
    combo->clear();
    combo->addItems(ReadIpAddressFile(ipAddressFilePath()));
    // No index and an empty edit text, so no address is preselected after the refill.
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
}

void RememberIpAddress()
{
    QComboBox *combo = Panels.commSetup.ipAddress;
    const QString text = combo->currentText();
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list << combo->itemText(i);
    // The committed text is moved to the top of the list, as the header describes.
    PutAddressFirst(list, text);
    // Blocks the combo box's signals while it is cleared and refilled, until the end of the
    // function.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(list);
    combo->setCurrentIndex(0);
    // Index 0 selects the first entry; the edit text then shows exactly what was committed.
    combo->setEditText(text);
    QString error;
    WriteIpAddressFile(ipAddressFilePath(), list, &error);
}

} // namespace tavex
