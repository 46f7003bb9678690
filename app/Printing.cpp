/*
 * Builds reports through platform::Report and hands them to a printer the operator picks; a report
 * that cannot be created is announced, and nothing is printed. The configuration listing first
 * asks for a .cfg file in the station directory. The monitoring report walks the enabled product
 * parameters and then each chart page that has a sensor in service. Both set WorkPath along the
 * way: to the chosen file, or to the last chart picture's temporary path.
 */
#include "app/Printing.h"

#include "comm/Links.h"
#include "config/ProgramPaths.h"
#include "monitor/RecordingFiles.h"
#include "panels/Panels.h"
#include "platform/Popups.h"
#include "platform/Report.h"
#include "platform/Runtime.h"

#include <QDir>

#include <memory>

namespace tavex {

namespace {

using platform::Report;

// Sensors 1 to 4 are pictured on chart page 1, 5 to 8 on chart page 2.
constexpr int SensorsPerPage = 4;

std::unique_ptr<Report> newReport()
{
    std::unique_ptr<Report> report = Report::create();
    if (!report)
        platform::popups().message(QStringLiteral("ERROR"), QLatin1String(ReportUnavailableMessage));
    return report;
}

void titleStyle(Report &report)
{
    report.setTextSize(20);
    report.setBold(true);
}

void bodyStyle(Report &report)
{
    report.setTypeface(QStringLiteral("Arial"));
    report.setTextSize(10);
    // Bold is switched off explicitly because the title style left it on.
    report.setBold(false);
}

// Lets the operator choose the printer and prints; a cancelled dialog
// prints nothing and says nothing.
void printOnChosenPrinter(const Report &report)
{
    // The choice starts empty and SelectPrinter fills it only on a pick, so an empty choice means
    // the dialog was cancelled.
    platform::PrinterChoice printer;
    SelectPrinter(&printer);
    if (printer.isEmpty())
        return;
    const bool printed = report.print(printer);
    platform::popups().message(QStringLiteral("Info!"),
                               QLatin1String(printed ? PrintSuccessfulMessage : PrintErrorMessage));
}

bool pageHasSensorInService(int page)
{
    // Page 1 covers sensors 1 to 4 and page 2 sensors 5 to 8; only an inService value of exactly 1
    // counts.
    for (int k = (page - 1) * SensorsPerPage + 1; k <= page * SensorsPerPage; ++k)
        if (SensorLink[k].inService == 1)
            return true;
    return false;
}

// Chart page 1 or 2: a picture of the page as it is drawn, then the
// recording files of its sensors in service.
void appendChartPage(Report &report, int page)
{
    const QString pageName = QStringLiteral("Page%1").arg(page);
    report.appendLine(QStringLiteral("Screenshot of %1:").arg(pageName));
    report.newLine();
    const QString picture = report.temporaryFileName();
    WorkPath = QDir::toNativeSeparators(picture);
    // When the picture cannot be saved, the heading stays and the image is left out.
    if (platform::savePanelDisplayToFile(Panels.charts.page[page - 1], picture))
        report.appendImageFile(picture, pageName);
    report.newLine();
    report.appendLine(QStringLiteral("Corresponding Files are:"));
    for (int k = (page - 1) * SensorsPerPage + 1; k <= page * SensorsPerPage; ++k)
        if (SensorLink[k].inService == 1)
            report.appendLine(OutputFileNames[k - 1]);
}

} // namespace

void SelectPrinter(platform::PrinterChoice *printer)
{
    const platform::PrinterChoice chosen = platform::popups().selectPrinter();
    if (!chosen.isEmpty())
        *printer = chosen;
}

void PrintConfigurationData()
{
    platform::FileRequest request;
    request.directory = platform::stationDirectory();
    request.defaultName = QLatin1String(StartupFileName);
    request.filter = QStringLiteral("*.cfg");
    request.title = QLatin1String(StartupFileName);
    request.allowNewFile = true;
    request.restrictExtension = true;
    const QString path = platform::popups().selectFile(request);
    // A cancelled file dialog is reported, unlike a cancelled print dialog.
    if (path.isEmpty()) {
        platform::popups().message(QStringLiteral("ATTENTION!"), QLatin1String(NoFileSelectedMessage));
        return;
    }
    WorkPath = path;

    const std::unique_ptr<Report> report = newReport();
    if (!report)
        return;
    // The date goes on the left of each page, page n of m on the right.
    report->setPageField(Report::PageField::Left, QLatin1String(Report::ShortDate));
    report->setPageField(Report::PageField::Right, QLatin1String(Report::PageNOfM));
    titleStyle(*report);
    report->appendLine(QStringLiteral("Configuration Data"));
    report->newLine();
    bodyStyle(*report);
    report->appendLine(QStringLiteral("Configuration Data of the file:"));
    report->appendLine(path);
    report->newLine();
    // A file that cannot be read (or a new name) leaves the listing empty.
    report->appendFile(QDir::fromNativeSeparators(path));
    printOnChosenPrinter(*report);
}

void PrintMonitoringData()
{
    const std::unique_ptr<Report> report = newReport();
    if (!report)
        return;
    report->setPageField(Report::PageField::Left, QLatin1String(Report::ShortDate));
    report->setPageField(Report::PageField::Center, QLatin1String(Report::Time));
    report->setPageField(Report::PageField::Right, QLatin1String(Report::PageNOfM));
    titleStyle(*report);
    report->appendLine(QStringLiteral("Monitoring Data"));
    bodyStyle(*report);
    report->appendLine(QStringLiteral("Scope Version: ") + QLatin1String(WindowTitle));
    report->newLine();

    // The enabled product parameters with their values of the last run
    // start; parameters 6 to 10 also with their labels.
    const ProductParameterControls &p = Panels.productParameters;
    for (int k = 1; k <= ProductParameterCount; ++k) {
        // A parameter whose enable control reads 0 is skipped; parameters above 5 print their
        // label before the value, the first five only their number.
        if (p.enable[k - 1]->value() == 0)
            continue;
        report->appendText(QStringLiteral("Parameter %1:\t").arg(k));
        if (k > 5) {
            report->appendText(p.text[k - 1]->text());
            report->appendText(QStringLiteral(" = "));
        }
        report->appendLine(ProductParameterValues[k - 1]);
    }
    report->newLine();
    report->newLine();

    const bool page1 = pageHasSensorInService(1);
    if (page1)
        appendChartPage(*report, 1);
    // A page break goes only between two chart pages; with no sensor in service on either page,
    // the report ends after the parameters.
    if (pageHasSensorInService(2)) {
        if (page1)
            report->newPage();
        appendChartPage(*report, 2);
    }
    printOnChosenPrinter(*report);
}

void CBF_MenuBarPrintData(QAction *item)
{
    // Any other action is ignored.
    if (item == Panels.main.printConfig)
        PrintConfigurationData();
    else if (item == Panels.main.printMonitoring)
        PrintMonitoringData();
}

void ConnectPrintMenu()
{
    const MainWindowControls &m = Panels.main;
    // Each item is captured, so the shared callback can tell the two apart.
    for (QAction *item : {m.printConfig, m.printMonitoring})
        QObject::connect(item, &QAction::triggered, item, [item] { CBF_MenuBarPrintData(item); });
}

} // namespace tavex
