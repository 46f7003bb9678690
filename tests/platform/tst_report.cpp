// The report layer printed into real PDF files, read back from the outside
// with the poppler tools: page fields on every page, page breaks, text,
// a file's text, pictures, and the failures it reports.
#include "platform/Report.h"
#include "platform/Runtime.h"
#include "tests/support/PdfFile.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace tavex;
using platform::Report;

namespace {

// This is installed as the platform clock, so the date and time page fields print a known value.
// The expected strings are formatted from it with the current locale.
const QDateTime PrintTime(QDate(2031, 5, 17), QTime(14, 23, 45));

// Returns true only when the file opens and every byte is written, so a short write counts as
// failure.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class ReportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { platform::setClock([] { return PrintTime; }); }
    // Passing an empty function removes the fixed clock once all tests have run.
    void cleanupTestCase() { platform::setClock({}); }

    // One temporary directory serves every test function of this object, so each test writes under
    // its own file names.
    void init() { QVERIFY(m_dir.isValid()); }

    // Each row prints pageBreaks + 1 parts of the given number of lines. With 180 lines and no
    // break, the text is expected to run past one page.
    void pageFieldsOnEveryPage_data()
    {
        QTest::addColumn<int>("pageBreaks");
        QTest::addColumn<int>("lines");
        QTest::newRow("one page") << 0 << 3;
        QTest::newRow("two page breaks") << 2 << 3;
        QTest::newRow("text running over pages") << 0 << 180;
    }

    void pageFieldsOnEveryPage()
    {
        QFETCH(int, pageBreaks);
        QFETCH(int, lines);
        REQUIRE_PDF_TOOLS();

        std::unique_ptr<Report> report = Report::create();
        QVERIFY(report);
        report->setPageField(Report::PageField::Left, QLatin1String(Report::ShortDate));
        report->setPageField(Report::PageField::Center, QLatin1String(Report::Time));
        report->setPageField(Report::PageField::Right, QLatin1String(Report::PageNOfM));
        // Only parts after the first begin with newPage. For example, two breaks give parts 0, 1
        // and 2 and so three pages.
        for (int part = 0; part <= pageBreaks; ++part) {
            if (part > 0)
                report->newPage();
            for (int n = 1; n <= lines; ++n)
                report->appendLine(QStringLiteral("part %1 line %2").arg(part).arg(n));
        }
        const QString path = m_dir.filePath(QStringLiteral("fields.pdf"));
        QString error;
        QVERIFY2(report->print(test::pdfPrinterChoice(path), &error), qPrintable(error));

        test::PdfFile pdf;
        QVERIFY2(pdf.read(path, &error), qPrintable(error));
        // The expected page count: exactly breaks + 1 with explicit breaks, more than one for over
        // 100 lines, and otherwise one.
        if (pageBreaks > 0)
            QCOMPARE(pdf.pages, pageBreaks + 1);
        else if (lines > 100)
            QVERIFY(pdf.pages > 1);
        else
            QCOMPARE(pdf.pages, 1);
        QCOMPARE(pdf.pageTexts.size(), pdf.pages);
        // Date, time and page number in this order on the first line of
        // every page.
        const QLocale locale;
        // The date and time are escaped because locale formats may hold regular expression
        // characters such as '.' or '/'. Only %1 and %2 are filled here; %3 and %4 take the page
        // number and page count inside the loop.
        const QString fields = QStringLiteral("%1\\s+%2\\s+Page %3 of %4")
                                   .arg(QRegularExpression::escape(locale.toString(PrintTime.date(), QLocale::ShortFormat)),
                                        QRegularExpression::escape(locale.toString(PrintTime.time(), QLocale::ShortFormat)));
        for (int page = 1; page <= pdf.pages; ++page) {
            // Surrounding whitespace is trimmed first, so the first line checked is the first line
            // that has text.
            const QString firstLine = pdf.pageTexts.at(page - 1).trimmed().section(QLatin1Char('\n'), 0, 0);
            QVERIFY2(QRegularExpression(fields.arg(page).arg(pdf.pages)).match(firstLine).hasMatch(),
                     qPrintable(firstLine));
        }
        // Each part starts a page of its own, and no line is lost.
        for (int part = 0; part <= pageBreaks; ++part) {
            // With explicit breaks, page index equals part index, so each part's first line must
            // be found on its own page.
            if (pageBreaks > 0)
                QVERIFY(pdf.pageTexts.at(part).contains(QStringLiteral("part %1 line 1\n").arg(part)));
            for (int n = 1; n <= lines; ++n)
                QVERIFY(pdf.text().contains(QStringLiteral("part %1 line %2\n").arg(part).arg(n)));
        }
    }

    void textFileAndPicture()
    {
        REQUIRE_PDF_TOOLS();
        const QString listing = m_dir.filePath(QStringLiteral("listing.cfg"));
        QVERIFY(writeAll(listing, "[Group]\r\nKey A = 1\r\nKey B = two\r\n"));
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkBlue);
        const QString pictureFile = m_dir.filePath(QStringLiteral("picture.png"));
        QVERIFY(picture.save(pictureFile, "PNG"));

        std::unique_ptr<Report> report = Report::create();
        QVERIFY(report);
        // The appended pieces join on one line until appendLine ends it, giving "first half and
        // the end".
        report->appendText(QStringLiteral("first "));
        report->appendText(QStringLiteral("half"));
        report->appendLine(QStringLiteral(" and the end"));
        report->appendFile(listing);
        // The missing file and the non-picture add nothing and do not fail the print, so exactly
        // one picture is expected below.
        report->appendFile(m_dir.filePath(QStringLiteral("missing.cfg"))); // nothing, no failure
        report->appendImageFile(listing, QStringLiteral("NotAPicture"));  // nothing either
        report->appendImageFile(pictureFile, QStringLiteral("Page1"));
        report->newLine();
        report->appendLine(QStringLiteral("after"));
        const QString path = m_dir.filePath(QStringLiteral("content.pdf"));
        QString error;
        QVERIFY2(report->print(test::pdfPrinterChoice(path), &error), qPrintable(error));

        test::PdfFile pdf;
        QVERIFY2(pdf.read(path, &error), qPrintable(error));
        QCOMPARE(pdf.pages, 1);
        // Lines may begin with whitespace, and any blank lines from newLine may come before
        // "after".
        QVERIFY2(QRegularExpression(QStringLiteral("first half and the end\\n\\s*\\[Group\\]\\n\\s*Key A = 1\\n"
                                                   "\\s*Key B = two\\n(\\s*\\n)*\\s*after"))
                     .match(pdf.text())
                     .hasMatch(),
                 qPrintable(pdf.text()));
        QCOMPARE(pdf.pictures.size(), 1);
        QCOMPARE(pdf.pictures.first().page, 1);
        // The picture is expected on page 1 at its saved 300 by 200 size.
        QCOMPARE(pdf.pictures.first().size, QSize(300, 200));
    }

    void printFailuresAreReported_data()
    {
        QTest::addColumn<QString>("printerName");
        QTest::addColumn<QString>("pdfFile");
        QTest::newRow("PDF file in a missing directory") << QString() << "missing/report.pdf";
        QTest::newRow("no such print queue") << "no-such-queue-here" << QString();
    }

    void printFailuresAreReported()
    {
        QFETCH(QString, printerName);
        QFETCH(QString, pdfFile);
        std::unique_ptr<Report> report = Report::create();
        QVERIFY(report);
        report->appendLine(QStringLiteral("text"));
        platform::PrinterChoice choice;
        choice.printerName = printerName;
        // A relative name is placed in the temporary directory, so "missing/report.pdf" points
        // into a directory that does not exist. An empty name leaves pdfFile empty, so the named
        // print queue is used.
        choice.pdfFile = pdfFile.isEmpty() ? QString() : m_dir.filePath(pdfFile);
        QString error;
        QVERIFY(!report->print(choice, &error));
        QVERIFY(!error.isEmpty());
    }

    void noReportWithoutTemporaryDirectory()
    {
        // A temporary directory that is a plain file stops even root.
        const QString notADirectory = m_dir.filePath(QStringLiteral("plain-file"));
        QVERIFY(writeAll(notADirectory, "x"));
        const QByteArray saved = qgetenv("TMPDIR");
        // TMPDIR now names a plain file, so the report cannot create its temporary directory, and
        // create must return null and fill in the error.
        qputenv("TMPDIR", QFile::encodeName(notADirectory));
        QString error;
        std::unique_ptr<Report> report = Report::create(&error);
        // The environment is restored before any check, so a failing QVERIFY cannot leave TMPDIR
        // changed for later tests.
        qputenv("TMPDIR", saved);
        // A null value means TMPDIR was unset before, so it is removed rather than left set to an
        // empty value.
        if (saved.isNull())
            qunsetenv("TMPDIR");
        QVERIFY(!report);
        QVERIFY(!error.isEmpty());
        // Its picture files go with the report.
        report = Report::create();
        QVERIFY(report);
        // The file name lies in the report's own temporary area, and destroying the report must
        // delete the file written there.
        const QString picture = report->temporaryFileName();
        QVERIFY(writeAll(picture, "x"));
        report.reset();
        QVERIFY(!QFile::exists(picture));
    }

    void hiddenPanelPicturedWhole()
    {
        QWidget panel;
        panel.resize(240, 160);
        auto *layout = new QVBoxLayout(&panel);
        auto *label = new QLabel(QStringLiteral("block"));
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, Qt::red);
        label->setPalette(palette);
        layout->addWidget(label);
        // The panel is never shown, and it must still be saved at its full resized size.
        QVERIFY(!panel.isVisible());

        const QString path = m_dir.filePath(QStringLiteral("panel.png"));
        QString error;
        QVERIFY2(platform::savePanelDisplayToFile(&panel, path, &error), qPrintable(error));
        QImage picture(path);
        QCOMPARE(picture.size(), QSize(240, 160));
        // The label fills the panel within the layout's margins.
        QCOMPARE(picture.pixelColor(120, 80), QColor(Qt::red));
        QVERIFY(picture.pixelColor(1, 1) != QColor(Qt::red));
    }

private:
    QTemporaryDir m_dir;
};

// This test needs the full application object because it builds and renders widgets.
QTEST_MAIN(ReportTest)
#include "tst_report.moc"
