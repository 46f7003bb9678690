// The Print menu on the running station, printed on a CUPS queue of a
// private scheduler (a real cupsd started by the test): the job goes
// through the scheduler to the queue's backend, which writes the document
// Qt sent into a file; that file is read back from the outside with the
// poppler tools. Also a queue name the scheduler does not know.
#include "app/Printing.h"
#include "app/Station.h"
#include "comm/Links.h"
#include "config/FileMenu.h"
#include "monitor/RecordingFiles.h"
#include "panels/Panels.h"
#include "platform/Runtime.h"
#include "tests/support/CupsServer.h"
#include "tests/support/PdfFile.h"
#include "tests/support/StationTestCase.h"

#include <QtTest>

#include <memory>

using namespace tavex;

namespace {

const QDateTime PrintTime(QDate(2031, 5, 17), QTime(14, 23, 45));

platform::PrinterChoice queueChoice(const QString &queue)
{
    platform::PrinterChoice choice;
    choice.printerName = queue;
    return choice;
}

// Lines of a page's text with the blanks of the layout taken out, empty
// ones left out.
QStringList linesOf(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (!line.simplified().isEmpty())
            lines << line.simplified();
    return lines;
}

} // namespace

class PrintingCupsTest : public test::FreshStationTestCase
{
    Q_OBJECT

public:
    PrintingCupsTest() : FreshStationTestCase(StationStarted) {}

private slots:
    void initTestCase()
    {
        REQUIRE_CUPS_TOOLS();
        platform::setClock([] { return PrintTime; });
        m_cups = std::make_unique<test::CupsServer>();
        QString error;
        QVERIFY2(m_cups->start(&error), qPrintable(error));
        // Before the CUPS library is first used in this process: it reads
        // the server once, and the station prints on the default one.
        m_savedServer = qgetenv("CUPS_SERVER");
        qputenv("CUPS_SERVER", QFile::encodeName(m_cups->socket()));
    }

    void cleanupTestCase()
    {
        platform::setClock({});
        m_cups.reset(); // stops cupsd
        if (m_savedServer.isNull())
            qunsetenv("CUPS_SERVER");
        else
            qputenv("CUPS_SERVER", m_savedServer);
    }

    void init()
    {
        setUpFresh();
        resetRunData();
        // Every job of the function before is done; its document goes.
        QFile::remove(m_cups->outputFile());
    }

    void cleanup()
    {
        resetRunData();
        tearDownFresh();
    }

    void configurationListingOnQueue()
    {
        REQUIRE_PDF_TOOLS();
        const QString cfg = QDir::toNativeSeparators(m_dir->filePath(QStringLiteral("line 3.cfg")));
        QVERIFY(SaveConfigFile(m_dir->filePath(QStringLiteral("line 3.cfg"))));

        m_popups->fileAnswers << cfg;
        m_popups->printerAnswers << queueChoice(test::CupsServer::queue());
        Panels.main.printConfig->trigger();
        QCOMPARE(m_popups->messages(), QStringList{QStringLiteral("Info!|Print successful!")});

        test::PdfFile pdf;
        readPrintedDocument(&pdf);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(pdf.pages > 1); // the listing is longer than a page
        QCOMPARE(pdf.pageTexts.size(), pdf.pages);
        verifyPageNumbers(pdf);
        const QStringList lines = linesOf(pdf.text());
        const int title = lines.indexOf(QStringLiteral("Configuration Data"));
        QVERIFY2(title >= 0, qPrintable(pdf.text()));
        QCOMPARE(lines.at(title + 1), QStringLiteral("Configuration Data of the file:"));
        QCOMPARE(lines.at(title + 2), cfg);
    }

    void monitoringReportOnQueue()
    {
        REQUIRE_PDF_TOOLS();
        m_popups->printerAnswers << queueChoice(test::CupsServer::queue());
        Panels.main.printMonitoring->trigger();
        QCOMPARE(m_popups->messages(), QStringList{QStringLiteral("Info!|Print successful!")});

        test::PdfFile pdf;
        readPrintedDocument(&pdf);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(pdf.pages, 1); // before any run: the head only, no pictures
        verifyPageNumbers(pdf);
        const QStringList lines = linesOf(pdf.text());
        const int title = lines.indexOf(QStringLiteral("Monitoring Data"));
        QVERIFY2(title >= 0, qPrintable(pdf.text()));
        QCOMPARE(lines.at(title + 1), QStringLiteral("Scope Version: TAVEX-Monitoring V" TAVEX_VERSION));
        QVERIFY(pdf.pictures.isEmpty());
    }

    void queueTheSchedulerDoesNotKnow()
    {
        QString before, error;
        QVERIFY2(m_cups->completedJobs(&before, &error), qPrintable(error));

        m_popups->fileAnswers << m_dir->filePath(QStringLiteral("new.cfg"));
        m_popups->printerAnswers << queueChoice(QStringLiteral("NoSuchQueue"));
        Panels.main.printConfig->trigger();
        QCOMPARE(m_popups->messages(), QStringList{QStringLiteral("Info!|Print error ")});

        // The scheduler got no job, and the real queue printed nothing.
        QString pending, after;
        QVERIFY2(m_cups->pendingJobs(&pending, &error), qPrintable(error));
        QVERIFY2(pending.isEmpty(), qPrintable(pending));
        QVERIFY2(m_cups->completedJobs(&after, &error), qPrintable(error));
        QCOMPARE(after, before);
        QVERIFY(!QFile::exists(m_cups->outputFile()));
    }

private:
    // Waits, as long as the scheduler takes, until the job has left the
    // queue (printed, or aborted when the backend failed), then reads the
    // queue's file as a PDF. The scheduler's log goes with any failure.
    void readPrintedDocument(test::PdfFile *pdf)
    {
        QString pending, error;
        auto left = [&] { return !m_cups->pendingJobs(&pending, &error) || pending.isEmpty(); };
        // QTRY waits up to three times this for the message.
        QTRY_VERIFY2_WITH_TIMEOUT(left(), qPrintable(QStringLiteral("jobs still pending: %1\n%2").arg(pending, m_cups->log())),
                                  90000);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(QFile::exists(m_cups->outputFile()),
                 qPrintable(QStringLiteral("the queue printed no document:\n") + m_cups->log()));
        QString completed;
        QVERIFY2(m_cups->completedJobs(&completed, &error), qPrintable(error));
        QVERIFY2(completed.contains(test::CupsServer::queue() + QLatin1Char('-')),
                 qPrintable(QStringLiteral("the scheduler lists no completed job:\n") + m_cups->log()));
        QVERIFY2(pdf->read(m_cups->outputFile(), &error), qPrintable(error));
    }

    // "Page n of m" ends the first line of every page.
    static void verifyPageNumbers(const test::PdfFile &pdf)
    {
        for (int page = 1; page <= pdf.pages; ++page) {
            const QString first = pdf.pageTexts.at(page - 1).trimmed().section(QLatin1Char('\n'), 0, 0);
            QVERIFY2(first.endsWith(QStringLiteral("Page %1 of %2").arg(page).arg(pdf.pages)), qPrintable(first));
        }
    }

    void resetRunData()
    {
        ProductParameterValues.fill(QString());
        OutputFileNames.fill(QString());
        for (SensorLinkRecord &link : SensorLink)
            link.inService = 0;
    }

    std::unique_ptr<test::CupsServer> m_cups;
    QByteArray m_savedServer;
};

QTEST_MAIN(PrintingCupsTest)
#include "tst_printing_cups.moc"
