// The Print menu: the listing of a configuration file, and the monitoring
// report with the product parameters of the last run start and a picture
// of each chart page that has a sensor in service, with the recording
// files that belong to them. Both go to a printer or a PDF file chosen in
// the system print dialog.
#pragma once

#include "platform/Popups.h"

class QAction;

namespace tavex {

// Connects the Print menu (start-up).
void ConnectPrintMenu();

// Print menu: print configuration data, print monitoring data.
void CBF_MenuBarPrintData(QAction *item);

// Asks for a configuration file and prints its text under a title.
void PrintConfigurationData();

// Prints the monitoring report of the last run start.
void PrintMonitoringData();

// The system print dialog: a choice fills `printer`; a cancel leaves it as
// it was.
void SelectPrinter(platform::PrinterChoice *printer);

inline constexpr char NoFileSelectedMessage[] = "No file was selected. \nprint will not be done!";
inline constexpr char ReportUnavailableMessage[] = "Could not initialize the report...";
inline constexpr char PrintSuccessfulMessage[] = "Print successful!";
inline constexpr char PrintErrorMessage[] = "Print error ";

} // namespace tavex
