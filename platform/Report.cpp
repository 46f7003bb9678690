/*
 * Records a report as a list of steps, each carrying a copy of the style current when it was
 * added, and lays them out only when printing. print() opens a QPrinter for a queue or a PDF file
 * and turns the steps into a QTextDocument whose page size is the printable area minus a header
 * band. It then paints each page: first the three page fields with their placeholders filled in,
 * then the slice of the document that belongs to that page. Pictures are kept as images in the
 * steps, while a temporary directory owned by the report supplies names for picture files. A
 * separate function renders a widget into a PNG file.
 */
#include "platform/Report.h"

#include "platform/Files.h"
#include "platform/Runtime.h"
#include "platform/TextCodec.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <array>
#include <vector>

namespace tavex::platform {

namespace {

// Font settings copied into each step; the family starts as the system's general font.
struct Style {
    QString family;
    double points = 10.0;
    bool bold = false;
};

// One step of the report as it was composed.
struct Item {
    enum Kind { Text, EndLine, PageBreak, Picture } kind;
    Style style;
    QString text;
    QImage picture;
};

// Text is always black, whatever the palette.
QTextCharFormat charFormat(const Style &style)
{
    QTextCharFormat format;
    format.setFontFamilies({style.family});
    format.setFontPointSize(style.points);
    format.setFontWeight(style.bold ? QFont::Bold : QFont::Normal);
    format.setForeground(Qt::black);
    return format;
}

// The text layout counts picture sizes and tab stops in pixels of the
// screen and scales them to the printer.
double screenDpi()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Rounded to whole dots; when there is no screen, 96 is assumed.
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96.0;
}

// The picture's size in the text layout: its size on the screen, made
// smaller when it is wider than the body or taller than most of a page.
QSizeF pictureSize(const QImage &picture, double printerDpi, const QSizeF &body)
{
    // Example: an 800×600 image with a 96 dpi screen and a 1200 dpi printer measures 10000×7500
    // printer pixels. With a body 9000 wide and 20000 high, the scale is min(1, 0.9, 2.4) = 0.9,
    // giving 720×540 in layout units.
    const QSizeF onPrinter = QSizeF(picture.size()) * (printerDpi / screenDpi());
    const double scale = std::min({1.0, body.width() / onPrinter.width(), 0.9 * body.height() / onPrinter.height()});
    return QSizeF(picture.size()) * scale;
}

// Fills the document with the report's items, for a page body of the given
// size on a device of the given resolution.
void compose(QTextDocument *document, const std::vector<Item> &items, double dpi, const QSizeF &body)
{
    // The document starts with one empty block, which the first line uses instead of inserting a
    // new one.
    QTextCursor cursor(document);
    bool firstLine = true;
    bool lineOpen = false;
    bool pageBreak = false;
    int pictures = 0;
    // Opens a line only when none is open, so consecutive texts share a block; a pending page
    // break is attached to the line that opens next.
    const auto openLine = [&](const Style &style) {
        if (lineOpen)
            return;
        if (!firstLine)
            cursor.insertBlock();
        firstLine = false;
        QTextBlockFormat block;
        if (pageBreak)
            block.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        pageBreak = false;
        cursor.setBlockFormat(block);
        // An empty line is as high as a line of the current style.
        cursor.setBlockCharFormat(charFormat(style));
        lineOpen = true;
    };
    for (const Item &item : items) {
        switch (item.kind) {
        case Item::Text:
            openLine(item.style);
            cursor.insertText(item.text, charFormat(item.style));
            break;
        case Item::EndLine:
            openLine(item.style);
            lineOpen = false;
            break;
        // A break only marks the next line and has no effect at the end of the items. For example,
        // Text "A", EndLine, PageBreak, Text "B" gives a block "A" followed by a block "B" that
        // starts a new page.
        case Item::PageBreak:
            lineOpen = false;
            pageBreak = true;
            break;
        case Item::Picture: {
            openLine(item.style);
            // Each picture is registered in the document's resources under a unique name, and the
            // image format refers to that name.
            const QString name = QStringLiteral("picture%1").arg(pictures++);
            document->addResource(QTextDocument::ImageResource, QUrl(name), item.picture);
            const QSizeF size = pictureSize(item.picture, dpi, body);
            QTextImageFormat format;
            format.setName(name);
            format.setWidth(size.width());
            format.setHeight(size.height());
            cursor.insertImage(format);
            break;
        }
        }
    }
}

QString fillPlaceholders(QString text, const QDateTime &now, int page, int pages)
{
    // The default locale formats the date and time, so the output follows the application's locale
    // settings.
    const QLocale locale;
    text.replace(QLatin1String(Report::ShortDate), locale.toString(now.date(), QLocale::ShortFormat));
    text.replace(QLatin1String(Report::Time), locale.toString(now.time(), QLocale::ShortFormat));
    // Example: page 2 of 5 becomes "Page 2 of 5".
    text.replace(QLatin1String(Report::PageNOfM), QStringLiteral("Page %1 of %2").arg(page).arg(pages));
    return text;
}

// A null error pointer means the caller does not want the text.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

struct Report::Data {
    // Removed together with its contents when the report is destroyed, as QTemporaryDir does by
    // default.
    QTemporaryDir pictureDirectory;
    int pictureFiles = 0;
    QString defaultFamily;
    Style style;
    // Indexed by the PageField value; entries 0, 1 and 2 are printed left, centred and right.
    std::array<QString, 3> pageFields;
    std::vector<Item> items;
};

Report::Report() : d(new Data) {}

Report::~Report() = default;

std::unique_ptr<Report> Report::create(QString *error)
{
    // Without any font family no text could be laid out, so creation fails before anything else is
    // done.
    if (QFontDatabase::families().isEmpty()) {
        setError(error, QStringLiteral("no fonts are installed"));
        return nullptr;
    }
    std::unique_ptr<Report> report(new Report);
    if (!report->d->pictureDirectory.isValid()) {
        setError(error, report->d->pictureDirectory.errorString());
        return nullptr;
    }
    // The system's general font becomes the default for both the body text and the page fields.
    report->d->defaultFamily = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    report->d->style.family = report->d->defaultFamily;
    return report;
}

void Report::setPageField(PageField field, const QString &text) { d->pageFields[size_t(field)] = text; }

void Report::setTypeface(const QString &family) { d->style.family = family; }

void Report::setTextSize(double points) { d->style.points = points; }

void Report::setBold(bool bold) { d->style.bold = bold; }

// The step stores a copy of the current style, so later style changes do not alter it.
void Report::appendText(const QString &text) { d->items.push_back({Item::Text, d->style, text, {}}); }

void Report::appendLine(const QString &text)
{
    appendText(text);
    newLine();
}

void Report::newLine() { d->items.push_back({Item::EndLine, d->style, {}, {}}); }

void Report::newPage() { d->items.push_back({Item::PageBreak, d->style, {}, {}}); }

void Report::appendFile(const QString &path)
{
    QByteArray bytes;
    if (!readWholeFile(path, &bytes))
        return;
    // Example: "a\r\nb\r\n" splits into "a\r", "b\r" and "". The empty tail is dropped and the
    // carriage returns are cut, giving the lines "a" and "b". A file that cannot be read adds
    // nothing.
    QStringList lines = decodeFileText(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the end of the last line
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        appendLine(line);
    }
}

void Report::appendImageFile(const QString &path, const QString &name)
{
    Q_UNUSED(name) // the picture is placed by its position in the report
    QByteArray bytes;
    QImage picture;
    // A picture that cannot be read or decoded is skipped without a message.
    if (!readWholeFile(path, &bytes) || !picture.loadFromData(bytes) || picture.isNull())
        return;
    d->items.push_back({Item::Picture, d->style, {}, picture});
}

QString Report::temporaryFileName()
{
    // The counter is raised first, so names run picture1.png, picture2.png and so on. Only the
    // path is built; the file is not created.
    return d->pictureDirectory.filePath(QStringLiteral("picture%1.png").arg(++d->pictureFiles));
}

bool Report::print(const PrinterChoice &choice, QString *error) const
{
    QPrinter printer(QPrinter::HighResolution);
    if (!choice.pdfFile.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(choice.pdfFile);
    } else {
        printer.setPrinterName(choice.printerName);
        // A name the printer does not take, or an invalid printer, ends printing before anything
        // is drawn.
        if (!printer.isValid() || printer.printerName() != choice.printerName) {
            setError(error, QStringLiteral("there is no printer \"%1\"").arg(choice.printerName));
            return false;
        }
    }
    if (choice.pageLayout.isValid())
        printer.setPageLayout(choice.pageLayout);
    else
        printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    // At least one copy is printed, even when the choice says zero or less.
    printer.setCopyCount(std::max(1, choice.copies));
    printer.setCreator(QStringLiteral("TAVEX-Monitoring"));
    printer.setDocName(QStringLiteral("TAVEX-Monitoring report"));

    QPainter painter;
    if (!painter.begin(&printer)) {
        setError(error, choice.pdfFile.isEmpty()
                            ? QStringLiteral("the printer \"%1\" cannot be opened").arg(choice.printerName)
                            : QStringLiteral("the file \"%1\" cannot be written").arg(choice.pdfFile));
        return false;
    }

    // The painter's origin is the top left corner inside the margins. The
    // header line of the page fields takes the top of that area.
    const QRectF area = printer.pageRect(QPrinter::DevicePixel);
    QFont fieldFont(d->defaultFamily);
    fieldFont.setPointSizeF(9);
    const double fieldHeight = QFontMetricsF(fieldFont, &printer).height();
    const double headerHeight = 2.5 * fieldHeight;
    const QSizeF body(area.width(), area.height() - headerHeight);

    QTextDocument document;
    // Laying out on the printer measures fonts at its resolution. A margin of 0 and the body as
    // page size make each document page match one printed page body.
    document.documentLayout()->setPaintDevice(&printer);
    document.setDocumentMargin(0);
    document.setPageSize(body);
    QTextOption option = document.defaultTextOption();
    option.setTabStopDistance(0.75 * screenDpi()); // three quarters of an inch
    document.setDefaultTextOption(option);
    compose(&document, d->items, printer.resolution(), body);

    // At least one page is printed, so an empty report still shows its page fields.
    const int pages = std::max(1, document.pageCount());
    // One time is taken for all pages, so every header shows the same date and time.
    const QDateTime now = currentDateTime();
    const Qt::Alignment alignment[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    bool ok = true;
    for (int page = 0; page < pages && ok; ++page) {
        // Page 0 is the page begun by painter.begin(); each further page is started here.
        if (page > 0 && !printer.newPage()) {
            ok = false;
            break;
        }
        painter.setFont(fieldFont);
        painter.setPen(Qt::black);
        for (size_t f = 0; f < d->pageFields.size(); ++f)
            painter.drawText(QRectF(0, 0, area.width(), fieldHeight), int(alignment[f] | Qt::AlignTop),
                             fillPlaceholders(d->pageFields[f], now, page + 1, pages));

        painter.save();
        // Shifts the document so that this page's slice lands under the header. Example: with a
        // header of 300, a body height of 6000 and the second page, the translation is 300 − 6000
        // = −5700, so document y 6000 appears at 300.
        painter.translate(0, headerHeight - page * body.height());
        // The layout draws every line that touches the clip; half a pixel
        // off at either end keeps the lines of the pages before and after
        // out of this page.
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, page * body.height() + 0.5, body.width(), body.height() - 1);
        context.palette.setColor(QPalette::Text, Qt::black);
        // The clip is set after the translation, so it is in document coordinates, like
        // context.clip.
        painter.setClipRect(context.clip);
        document.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    // A failed end, a failed new page or a printer in error state all report the same generic
    // failure.
    if (!painter.end() || !ok || printer.printerState() == QPrinter::Error) {
        setError(error, QStringLiteral("printing failed"));
        return false;
    }
    return true;
}

// Renders the widget into an image, encodes it as PNG in memory and writes the bytes with
// createFile(), passing error on.
bool savePanelDisplayToFile(QWidget *panel, const QString &path, QString *error)
{
    // A hidden panel has its controls placed before the picture is taken.
    panel->ensurePolished();
    if (panel->layout())
        panel->layout()->activate();
    const QImage picture = panel->grab().toImage();
    QByteArray png;
    QBuffer buffer(&png);
    if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) {
        setError(error, QStringLiteral("the panel could not be pictured"));
        return false;
    }
    return createFile(path, png, error);
}

} // namespace tavex::platform
