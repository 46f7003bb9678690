// The Print menu on the running station, printed into real PDF files and
// read back from the outside with the poppler tools: the configuration
// listing of a real .cfg file, the monitoring report before a run and with
// sensors in service on one or both chart pages, and every refusal.
#include "app/Printing.h"
#include "app/Station.h"
#include "comm/Links.h"
#include "config/FileMenu.h"
#include "config/ProgramPaths.h"
#include "monitor/RecordingFiles.h"
#include "monitor/RunControl.h"
#include "panels/Panels.h"
#include "platform/Runtime.h"
#include "tests/support/PdfFile.h"
#include "tests/support/SensorPeers.h"
#include "tests/support/StationTestCase.h"

#include <QImage>
#include <QTimer>
#include <QtTest>

#include <set>

using namespace tavex;

namespace {

// A fixed moment that initTestCase installs as the station clock, so the date and time printed at
// the top of each page can be predicted in advance.
const QDateTime PrintTime(QDate(2031, 5, 17), QTime(14, 23, 45));

// Formatted with the default locale's short format, the same way the expected header is built, so
// the checks hold whatever locale the test runs under.
QString shortDate() { return QLocale().toString(PrintTime.date(), QLocale::ShortFormat); }
QString shortTime() { return QLocale().toString(PrintTime.time(), QLocale::ShortFormat); }

// The first line of every page: the date, the time (when asked for) and
// "Page n of m".
void verifyPageFields(const test::PdfFile &pdf, bool withTime)
{
    // Pages are counted from 1, as "Page n of m" prints them, while pageTexts is indexed from 0.
    for (int page = 1; page <= pdf.pages; ++page) {
        const QString first = pdf.pageTexts.at(page - 1).trimmed().section(QLatin1Char('\n'), 0, 0);
        // The date and time are escaped because short formats can hold regex characters such as
        // dots, and \s+ accepts whatever spacing the layout leaves between the fields.
        QString expected = QRegularExpression::escape(shortDate()) + QStringLiteral("\\s+");
        if (withTime)
            expected += QRegularExpression::escape(shortTime()) + QStringLiteral("\\s+");
        // The $ pins the page counter to the end of the line, so on page 2 of 3 the line must end
        // with "Page 2 of 3".
        expected += QStringLiteral("Page %1 of %2$").arg(page).arg(pdf.pages);
        QVERIFY2(QRegularExpression(expected).match(first).hasMatch(), qPrintable(first));
        // The pattern has no start anchor, so a time printed before the date would still match;
        // this check rules that out for the configuration listing.
        if (!withTime)
            QVERIFY2(!first.contains(shortTime()), qPrintable(first));
    }
}

// Lines of a page's text with the blanks of the layout taken out.
QStringList linesOf(const QString &text)
{
    // simplified trims and collapses inner whitespace, so lines compare equal whatever column
    // spacing the extraction keeps. Blank lines stay as empty strings, which the monitoring head
    // check counts on.
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n')))
        lines << line.simplified();
    return lines;
}

} // namespace

// Each test function gets a freshly started station, scripted popups in m_popups and a temporary
// directory in m_dir.
class PrintingTest : public test::FreshStationTestCase
{
    Q_OBJECT

public:
    PrintingTest() : FreshStationTestCase(StationStarted) {}

private slots:
    // The clock override lasts for every function and is undone in cleanupTestCase by passing an
    // empty function.
    void initTestCase() { platform::setClock([] { return PrintTime; }); }
    void cleanupTestCase() { platform::setClock({}); }

    void init()
    {
        setUpFresh();
        // ProductParameterValues, OutputFileNames and the SensorLink flags are globals that
        // outlive a function, so they are cleared both before and after each one.
        resetRunData();
        // Every function prints to this name inside its own fresh directory, and
        // refusalsAndCancels checks that it never appears.
        m_pdf = m_dir->filePath(QStringLiteral("report.pdf"));
    }

    void cleanup()
    {
        test::resetLinks();
        resetRunData();
        tearDownFresh();
    }

    void configurationListingOfRealFile()
    {
        REQUIRE_PDF_TOOLS();
        // A real configuration file, as the File menu saves it.
        Panels.productParameters.text[6]->setText(QStringLiteral("Batch"));
        // The name has a space and uses native separators, the form a file dialog answer takes and
        // the form the listing must print verbatim.
        const QString cfg = QDir::toNativeSeparators(m_dir->filePath(QStringLiteral("line 3.cfg")));
        QVERIFY(SaveConfigFile(m_dir->filePath(QStringLiteral("line 3.cfg"))));
        QFile file(cfg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The saved file ends its lines with CRLF. SkipEmptyParts drops blank lines, matching the
        // removal of empty lines from the PDF text below.
        const QStringList cfgLines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QVERIFY(cfgLines.size() > 60); // long enough for more than one page

        // Scripted answers are consumed in order: the file request gets cfg, and the printer
        // dialog gets a PDF target.
        m_popups->fileAnswers << cfg;
        m_popups->printerAnswers << test::pdfPrinterChoice(m_pdf);
        Panels.main.printConfig->trigger();
        QCOMPARE(m_popups->messages(), QStringList{QStringLiteral("Info!|Print successful!")});
        QCOMPARE(m_popups->fileRequests.size(), 1);
        const platform::FileRequest &request = m_popups->fileRequests.first();
        // The file dialog proposes its own default name and opens in m_dir, not at the file just
        // saved.
        QCOMPARE(request.title, QStringLiteral("StartupFile.cfg"));
        QCOMPARE(request.defaultName, QStringLiteral("StartupFile.cfg"));
        QCOMPARE(request.filter, QStringLiteral("*.cfg"));
        QCOMPARE(request.directory, m_dir->path());
        // The chosen file becomes the global WorkPath.
        QCOMPARE(WorkPath, cfg);

        test::PdfFile pdf;
        QString error;
        QVERIFY2(pdf.read(m_pdf, &error), qPrintable(error));
        QVERIFY(pdf.pages > 1);
        QCOMPARE(pdf.pageTexts.size(), pdf.pages);
        verifyPageFields(pdf, false);
        QVERIFY(pdf.pictures.isEmpty());
        // Title, the empty line after it, the file's name, then every line
        // of the file in its order.
        QStringList lines = linesOf(pdf.text());
        // Blank lines are dropped because page breaks and layout blanks can fall anywhere, so only
        // the order of the lines that have text is compared.
        lines.removeAll(QString());
        const int title = lines.indexOf(QStringLiteral("Configuration Data"));
        QVERIFY(title >= 0);
        QCOMPARE(lines.at(title + 1), QStringLiteral("Configuration Data of the file:"));
        QCOMPARE(lines.at(title + 2), cfg);
        int at = title + 3;
        for (const QString &cfgLine : cfgLines) {
            // Each configuration line is searched forward from the last match. Page headers
            // between lines are therefore tolerated, but a line that is missing or out of order
            // runs the index off the end.
            while (at < lines.size() && lines.at(at) != cfgLine.simplified())
                ++at;
            QVERIFY2(at < lines.size(), qPrintable(QStringLiteral("missing or out of order: ") + cfgLine));
        }
    }

    // Each row chooses the menu item, how the file and printer dialogs answer, and the exact
    // popups expected. An empty printer means the printer dialog must not be shown at all.
    void refusalsAndCancels_data()
    {
        QTest::addColumn<QString>("report");     // "configuration" or "monitoring"
        QTest::addColumn<bool>("chooseFile");    // a .cfg file is chosen
        QTest::addColumn<QString>("printer");    // "pdf", "unwritable pdf", "cancel" or "" (not asked)
        QTest::addColumn<bool>("noReport");      // no report can be made
        QTest::addColumn<QStringList>("messages");

        // With no file chosen, the listing is refused before the printer dialog would be asked.
        QTest::newRow("no file chosen") << "configuration" << false << "" << false
                                        << QStringList{"ATTENTION!|No file was selected. \nprint will not be done!"};
        // Cancelling the printer dialog ends the print silently, with no message.
        QTest::newRow("configuration, dialog cancelled") << "configuration" << true << "cancel" << false << QStringList{};
        QTest::newRow("monitoring, dialog cancelled") << "monitoring" << false << "cancel" << false << QStringList{};
        // The directory "missing" does not exist, so the PDF cannot be created and the print
        // reports an error.
        QTest::newRow("configuration, file cannot be written")
            << "configuration" << true << "unwritable pdf" << false << QStringList{"Info!|Print error "};
        QTest::newRow("monitoring, file cannot be written")
            << "monitoring" << false << "unwritable pdf" << false << QStringList{"Info!|Print error "};
        // When the report cannot be set up, the printer dialog is never reached, so no printer
        // answer is queued.
        QTest::newRow("configuration, no report") << "configuration" << true << "" << true
                                                  << QStringList{"ERROR|Could not initialize the report..."};
        QTest::newRow("monitoring, no report") << "monitoring" << false << "" << true
                                               << QStringList{"ERROR|Could not initialize the report..."};
    }

    void refusalsAndCancels()
    {
        QFETCH(QString, report);
        QFETCH(bool, chooseFile);
        QFETCH(QString, printer);
        QFETCH(bool, noReport);
        QFETCH(QStringList, messages);

        if (report == QLatin1String("configuration"))
            m_popups->fileAnswers << (chooseFile ? m_dir->filePath(QStringLiteral("new.cfg")) : QString());
        // A default-constructed PrinterChoice is the scripted dialog's answer for Cancel.
        if (printer == QLatin1String("cancel"))
            m_popups->printerAnswers << platform::PrinterChoice();
        else if (printer == QLatin1String("unwritable pdf"))
            m_popups->printerAnswers << test::pdfPrinterChoice(m_dir->filePath(QStringLiteral("missing/report.pdf")));

        // Without a temporary directory no report can be made.
        const QString notADirectory = m_dir->filePath(QStringLiteral("plain-file"));
        // isNull tells an unset TMPDIR from an empty one, so the environment can be restored
        // exactly as it was.
        const QByteArray savedTmp = qgetenv("TMPDIR");
        if (noReport) {
            // Creating a plain file at this path makes TMPDIR name something that is not a
            // directory, so the report's temporary files cannot be made.
            QFile plain(notADirectory);
            QVERIFY(plain.open(QIODevice::WriteOnly));
            qputenv("TMPDIR", QFile::encodeName(notADirectory));
        }
        (report == QLatin1String("configuration") ? Panels.main.printConfig : Panels.main.printMonitoring)->trigger();
        // The environment is restored right after the trigger, before any QCOMPARE can return
        // early and leave TMPDIR changed for later functions.
        if (noReport) {
            if (savedTmp.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", savedTmp);
        }

        QCOMPARE(m_popups->messages(), messages);
        // An answer left in the queue would mean the printer dialog was expected but never shown.
        QVERIFY(m_popups->printerAnswers.isEmpty()); // the dialog came when it was to come...
        int printerDialogs = 0;
        // Counts only the printer dialogs among all the popups shown.
        for (const test::ScriptedPopups::Shown &shown : m_popups->shown)
            printerDialogs += shown.kind == QLatin1String("printer");
        QCOMPARE(printerDialogs, printer.isEmpty() ? 0 : 1); // ...and only then
        QVERIFY(!QFile::exists(m_pdf));
    }

    // Sensors 1 to 4 belong to chart page 1 and the rest to chart page 2. picturePages gives the
    // PDF page of each picture in order. For example, sensors 2 and 7 put both chart pages in the
    // report, one picture on each of two PDF pages.
    void monitoringReport_data()
    {
        QTest::addColumn<QList<int>>("inService");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QList<int>>("picturePages");

        QTest::newRow("before any run") << QList<int>{} << 1 << QList<int>{};
        QTest::newRow("only sensor 6") << QList<int>{6} << 1 << QList<int>{1};
        QTest::newRow("sensors 2 and 7") << QList<int>{2, 7} << 2 << QList<int>{1, 2};
    }

    void monitoringReport()
    {
        QFETCH(QList<int>, inService);
        QFETCH(int, pages);
        QFETCH(QList<int>, picturePages);
        REQUIRE_PDF_TOOLS();

        // Parameters 1, 3 and 7 enabled (7 with its label); values only
        // once a run has started.
        const ProductParameterControls &p = Panels.productParameters;
        // The enable and text controls are indexed from 0, so parameter k sits at k - 1.
        for (int k : {1, 3, 7})
            p.enable[k - 1]->setValue(1);
        p.text[6]->setText(QStringLiteral("Batch"));
        // Parameter values are filled in only for rows with sensors in service, which stand for a
        // run that has started.
        const bool afterRun = !inService.isEmpty();
        if (afterRun) {
            ProductParameterValues[0] = QStringLiteral("Steel 42");
            ProductParameterValues[2] = QStringLiteral("Shift B");
            ProductParameterValues[6] = QStringLiteral("A-17");
            // Parameter 2 has a value but is not enabled, and further down the test checks that it
            // is never printed.
            ProductParameterValues[1] = QStringLiteral("not enabled");
        }
        // Every sensor gets a file name, but only the names of sensors in service may appear in
        // the report.
        for (int k = 1; k <= SensorCount; ++k)
            OutputFileNames[k - 1] = QStringLiteral("/data/run_S%1.dat").arg(k);
        for (int k : inService)
            SensorLink[k].inService = 1;
        // Page 1 is shown, page 2 hidden: both are pictured whole.
        QVERIFY(Panels.charts.page[0]->isVisible());
        // With page 2 hidden, the test shows that a hidden chart page is still pictured at its
        // widget size and is left hidden afterwards.
        QVERIFY(!Panels.charts.page[1]->isVisible());

        m_popups->printerAnswers << test::pdfPrinterChoice(m_pdf);
        Panels.main.printMonitoring->trigger();
        QCOMPARE(m_popups->messages(), QStringList{QStringLiteral("Info!|Print successful!")});

        test::PdfFile pdf;
        QString error;
        QVERIFY2(pdf.read(m_pdf, &error), qPrintable(error));
        QCOMPARE(pdf.pages, pages);
        QCOMPARE(pdf.pageTexts.size(), pages);
        verifyPageFields(pdf, true);

        // The head: title, version, an empty line, the enabled parameters,
        // two empty lines.
        const QStringList lines = linesOf(pdf.pageTexts.at(0));
        const int title = lines.indexOf(QStringLiteral("Monitoring Data"));
        QVERIFY(title >= 0);
        // A set, so two sensors on one chart page give one section, and iteration yields the chart
        // pages in ascending order.
        std::set<int> pagesInService;
        for (int k : inService)
            pagesInService.insert(k <= 4 ? 1 : 2);
        // Empty strings stand for the blank lines that linesOf keeps.
        QStringList expectedHead{
            QStringLiteral("Scope Version: TAVEX-Monitoring V4.8"),
            QString(),
            afterRun ? QStringLiteral("Parameter 1: Steel 42") : QStringLiteral("Parameter 1:"),
            afterRun ? QStringLiteral("Parameter 3: Shift B") : QStringLiteral("Parameter 3:"),
            afterRun ? QStringLiteral("Parameter 7: Batch = A-17") : QStringLiteral("Parameter 7: Batch ="),
            QString(),
            QString(),
        };
        // One line more than the head is taken. It is the first screenshot heading, or whatever
        // follows when no sensor is in service.
        QStringList head = lines.mid(title + 1, expectedHead.size() + 1);
        // Before any run the report ends with the head, so trailing blanks are trimmed from both
        // lists: the seven expected entries become five.
        if (pagesInService.empty()) {
            // The report ends here; the text of a page ends with its last
            // printed line.
            while (!expectedHead.isEmpty() && expectedHead.last().isEmpty())
                expectedHead.removeLast();
            while (!head.isEmpty() && head.last().isEmpty())
                head.removeLast();
        } else {
            // The line after the head must be the heading of the lowest chart page with a sensor
            // in service.
            expectedHead << QStringLiteral("Screenshot of Page%1:").arg(*pagesInService.begin());
        }
        QCOMPARE(head, expectedHead);
        QVERIFY(!pdf.text().contains(QStringLiteral("Parameter 2")));

        // One section per chart page with a sensor in service, each with
        // its picture and the files of its sensors in service.
        QCOMPARE(pdf.pictures.size(), picturePages.size());
        // Pictures are matched to chart pages in ascending order, so picture i belongs to the i-th
        // chart page in service.
        int pictureIndex = 0;
        for (int chartPage = 1; chartPage <= 2; ++chartPage) {
            const QString heading = QStringLiteral("Screenshot of Page%1:").arg(chartPage);
            if (!pagesInService.count(chartPage)) {
                QVERIFY(!pdf.text().contains(heading));
                continue;
            }
            const test::PdfPicture &picture = pdf.pictures.at(pictureIndex);
            QCOMPARE(picture.page, picturePages.at(pictureIndex));
            QCOMPARE(picture.size, Panels.charts.page[chartPage - 1]->size());
            ++pictureIndex;
            const QStringList pageLines = linesOf(pdf.pageTexts.at(picture.page - 1));
            const int at = pageLines.indexOf(heading);
            QVERIFY2(at >= 0, qPrintable(pdf.pageTexts.at(picture.page - 1)));
            // The search starts at this page's heading, so a file list belonging to the other
            // chart page cannot be taken for this one.
            const int files = pageLines.indexOf(QStringLiteral("Corresponding Files are:"), at);
            QVERIFY(files > at);
            QStringList expectedFiles;
            for (int k : inService)
                if ((k <= 4 ? 1 : 2) == chartPage)
                    expectedFiles << OutputFileNames[k - 1];
            // The files follow the order of inService, which the data rows give in ascending
            // order.
            QCOMPARE(pageLines.mid(files + 1, expectedFiles.size()), expectedFiles);
        }
        // A name that is printed for a sensor out of service fails here, as does a missing name
        // for one in service.
        for (int k = 1; k <= SensorCount; ++k)
            QCOMPARE(pdf.text().contains(OutputFileNames[k - 1]), inService.contains(k));

        // The pictures show the pages' controls, not an empty area.
        QTemporaryDir extracted;
        for (const QString &file : pdf.extractPictures(m_pdf, extracted.path())) {
            const QImage image(file);
            QSet<QRgb> colours;
            // Every fourth pixel in each direction is sampled. The mask keeps the high four bits
            // of each channel, so slight shading counts as one colour. More than three colours
            // means controls were drawn rather than a flat area.
            for (int y = 0; y < image.height(); y += 4)
                for (int x = 0; x < image.width(); x += 4)
                    colours.insert(image.pixel(x, y) & 0xF0F0F0);
            QVERIFY2(colours.size() > 3, qPrintable(file));
        }
        QVERIFY(!Panels.charts.page[1]->isVisible()); // printing shows no page
    }

    // A real run over loopback TCP with sensors 2 and 7, paused, and the
    // report printed in the pause: the run's own parameter values, file
    // names and in-service flags.
    void monitoringReportPrintedDuringPausedRun()
    {
        REQUIRE_PDF_TOOLS();
        QTemporaryDir out;
        QVERIFY(out.isValid());
        // Two loopback peers, one per configured sensor, each send one data frame.
        test::TcpPeer sensor2, sensor7;
        test::FrameValues values;
        values.gf = 500;
        sensor2.dataFrames = {test::dataFrame(values, 1)};
        sensor7.dataFrames = {test::dataFrame(values, 1)};
        // A timed run with automatic file names in out. Only sensors 2 and 7, at indices 1 and 6,
        // are configured, and only parameter 7 is enabled, labelled Batch.
        Configuration c = Configuration::defaults();
        c.outputFile.saveDataToFile = 1;
        c.outputFile.filenameAutomatically = 1;
        c.outputFile.outputDirectory = out.path();
        c.recordMode.selectDataRecordingMode = RecordModeTimed;
        c.recordMode.selectRecordTimeInterval = 1;
        c.sensors[1] = test::tcpSensorConfig(2, sensor2.port());
        c.sensors[6] = test::tcpSensorConfig(7, sensor7.port());
        c.productParameters[6].enableParameter = 1;
        c.productParameters[6].parameter = QStringLiteral("Batch");
        test::applyConfiguration(c);
        // The prompt for parameter 7's value at run start is answered with A-17.
        m_popups->promptAnswers << QStringLiteral("A-17");
        m_popups->printerAnswers << test::pdfPrinterChoice(m_pdf);

        bool printUsable = false;
        QStringList messagesInPause;
        QTimer pauseAndPrint;
        pauseAndPrint.setSingleShot(true);
        // The run is started last and its checks come only after runStart returns, so pausing,
        // printing and stopping all happen from this timer while the run is active.
        QObject::connect(&pauseAndPrint, &QTimer::timeout, [&] {
            CBF_MenuBarRunDataRec(Panels.main.runPause);
            printUsable = Panels.main.menuPrint->menuAction()->isEnabled();
            Panels.main.printMonitoring->trigger();
            // The messages are copied here, so the comparison covers what was shown up to and
            // including the print.
            messagesInPause = m_popups->messages();
            CBF_MenuBarRunDataRec(Panels.main.runStop);
        });
        pauseAndPrint.start(1500);
        QTimer watchdog; // a run that does not stop is stopped here
        watchdog.setSingleShot(true);
        // Stops a run that does not stop by itself, so runStart cannot block the test forever.
        QObject::connect(&watchdog, &QTimer::timeout, [] { CBF_MenuBarRunDataRec(Panels.main.runStop); });
        watchdog.start(60000);
        CBF_MenuBarRunDataRec(Panels.main.runStart);

        QVERIFY(printUsable);
        QCOMPARE(messagesInPause, QStringList{QStringLiteral("Info!|Print successful!")});
        // Automatic naming has filled in the names of the two sensors in service.
        QVERIFY(!OutputFileNames[1].isEmpty());
        QVERIFY(!OutputFileNames[6].isEmpty());
        test::PdfFile pdf;
        QString error;
        QVERIFY2(pdf.read(m_pdf, &error), qPrintable(error));
        // Sensors 2 and 7 sit on different chart pages, so each page gets its own section, picture
        // and PDF page.
        QCOMPARE(pdf.pages, 2);
        verifyPageFields(pdf, true);
        QVERIFY(linesOf(pdf.pageTexts.at(0)).contains(QStringLiteral("Parameter 7: Batch = A-17")));
        QCOMPARE(pdf.pictures.size(), 2);
        QCOMPARE(pdf.pictures.at(0).page, 1);
        QCOMPARE(pdf.pictures.at(1).page, 2);
        QVERIFY(linesOf(pdf.pageTexts.at(0)).contains(OutputFileNames[1]));
        QVERIFY(linesOf(pdf.pageTexts.at(1)).contains(OutputFileNames[6]));
        QVERIFY(!pdf.text().contains(QStringLiteral("_S1.")));
    }

private:
    void resetRunData()
    {
        // Clears the globals that runs and earlier functions fill in, leaving every sensor out of
        // service.
        ProductParameterValues.fill(QString());
        OutputFileNames.fill(QString());
        for (SensorLinkRecord &link : SensorLink)
            link.inService = 0;
    }

    QString m_pdf;
};

QTEST_MAIN(PrintingTest)
#include "tst_printing.moc"
