// Plant publishing in the station: started at start-up from
// Publishing.ini, followed by the runs, shown in the status bar, set up in
// the Plant Publishing panel (Configure menu), stopped at the end.
#pragma once

#include "publish/PublishingSettings.h"

#include <QString>

namespace tavex {

// Reads Publishing.ini and starts publishing when it is enabled. A file
// that cannot be used leaves publishing off and says why in the status bar
// (and on standard error); the station starts in every case.
void StartPublishing();
// Ends publishing (within about a second, whatever the broker does).
void StopPublishing();

// The settings in force (the defaults while the file is missing or unusable).
const PublishingSettings &CurrentPublishingSettings();

// The status bar's text: "Publishing: off", "Publishing: connected to
// host:port", "Publishing: not connected (no broker at host:port), 12
// messages waiting", with dropped messages counted when there were any.
QString PublishingStatusText();

// The Configure menu's entry and the panel's controls.
void ConnectPublishingPanel();

// The panel's controls: filled from settings, and read back.
void ShowPublishingSettings(const PublishingSettings &settings);
PublishingSettings PublishingSettingsFromPanel();

// The panel's buttons: "Save" (checks, writes Publishing.ini with owner-only
// access and publishes with the new settings at once) and "Test
// connection".
void CBF_ButtonSavePublishing();
void CBF_ButtonTestConnection();

} // namespace tavex
