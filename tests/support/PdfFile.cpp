/*
 * Looks at a PDF through three poppler tools: pdfinfo for the page count, pdftotext for the text
 * of each page, and pdfimages -list for picture sizes per page. read fills the fields in that
 * order and stops at the first tool that fails, so later fields keep their earlier values.
 * extractPictures writes PNG files and lists them.
 */
#include "tests/support/PdfFile.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>

namespace tavex::test {

namespace {

const TestTool PdfInfo{"pdfinfo", TAVEX_PDFINFO, "poppler-utils"};
const TestTool PdfToText{"pdftotext", TAVEX_PDFTOTEXT, "poppler-utils"};
const TestTool PdfImages{"pdfimages", TAVEX_PDFIMAGES, "poppler-utils"};

} // namespace

QString missingPdfTool()
{
    return missingTool({PdfInfo, PdfToText, PdfImages});
}

platform::PrinterChoice pdfPrinterChoice(const QString &path)
{
    platform::PrinterChoice choice;
    choice.pdfFile = path;
    return choice;
}

bool PdfFile::read(const QString &path, QString *error)
{
    QString info;
    if (!runTool(PdfInfo, {path}, &info, error))
        return false;
    // (?m) lets ^ match at the start of each line, so "Pages:   3" anywhere in the output gives 3.
    const QRegularExpressionMatch pagesLine = QRegularExpression(QStringLiteral("(?m)^Pages:\\s+(\\d+)")).match(info);
    if (!pagesLine.hasMatch()) {
        *error = QStringLiteral("pdfinfo names no page count:\n") + info;
        return false;
    }
    pages = pagesLine.captured(1).toInt();

    QString text;
    if (!runTool(PdfToText, {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                         QStringLiteral("-")},
             &text, error))
        return false;
    // Ligatures such as "fi" come out as one sign; they are read as letters.
    pageTexts = text.normalized(QString::NormalizationForm_KC).split(QLatin1Char('\f'));
    // pdftotext ends every page with a form feed, so "a\fb\f" splits into "a", "b" and "", and the
    // empty tail is dropped.
    if (!pageTexts.isEmpty() && pageTexts.last().trimmed().isEmpty())
        pageTexts.removeLast(); // after the last page's form feed

    QString list;
    if (!runTool(PdfImages, {QStringLiteral("-list"), path}, &list, error))
        return false;
    pictures.clear();
    // "page num type width height ..." after a header and a line of dashes.
    for (const QString &line : list.split(QLatin1Char('\n')).mid(2)) {
        const QStringList columns = line.simplified().split(QLatin1Char(' '));
        if (columns.size() > 4 && columns.at(2) == QLatin1String("image"))
            pictures.append({columns.at(0).toInt(), QSize(columns.at(3).toInt(), columns.at(4).toInt())});
    }
    return true;
}

QStringList PdfFile::extractPictures(const QString &path, const QString &directory) const
{
    QString output, error;
    // On failure the tool's reason is dropped and an empty list comes back.
    if (!runTool(PdfImages, {QStringLiteral("-png"), path, QDir(directory).filePath(QStringLiteral("picture"))}, &output,
             &error))
        return {};
    QStringList files;
    // Every picture*.png in the directory is listed in name order, including any left there
    // earlier.
    for (const QString &name : QDir(directory).entryList({QStringLiteral("picture*.png")}, QDir::Files, QDir::Name))
        files << QDir(directory).filePath(name);
    return files;
}

} // namespace tavex::test
