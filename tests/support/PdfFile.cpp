#include "tests/support/PdfFile.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

namespace tavex::test {

namespace {

struct Tool {
    const char *name;
    const char *path; // found by CMake, empty when missing
};

const Tool PdfInfo{"pdfinfo", TAVEX_PDFINFO};
const Tool PdfToText{"pdftotext", TAVEX_PDFTOTEXT};
const Tool PdfImages{"pdfimages", TAVEX_PDFIMAGES};

bool run(const Tool &tool, const QStringList &arguments, QString *output, QString *error)
{
    QProcess process;
    process.start(QString::fromLocal8Bit(tool.path), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 %2 failed: %3").arg(QLatin1String(tool.name), arguments.join(' '),
                                                        QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    *output = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

} // namespace

QString missingPdfTool()
{
    for (const Tool &tool : {PdfInfo, PdfToText, PdfImages})
        if (QString::fromLocal8Bit(tool.path).isEmpty())
            return QStringLiteral("%1 is not installed (Debian package poppler-utils)").arg(QLatin1String(tool.name));
    return QString();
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
    if (!run(PdfInfo, {path}, &info, error))
        return false;
    const QRegularExpressionMatch pagesLine = QRegularExpression(QStringLiteral("(?m)^Pages:\\s+(\\d+)")).match(info);
    if (!pagesLine.hasMatch()) {
        *error = QStringLiteral("pdfinfo names no page count:\n") + info;
        return false;
    }
    pages = pagesLine.captured(1).toInt();

    QString text;
    if (!run(PdfToText, {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                         QStringLiteral("-")},
             &text, error))
        return false;
    // Ligatures such as "fi" come out as one sign; they are read as letters.
    pageTexts = text.normalized(QString::NormalizationForm_KC).split(QLatin1Char('\f'));
    if (!pageTexts.isEmpty() && pageTexts.last().trimmed().isEmpty())
        pageTexts.removeLast(); // after the last page's form feed

    QString list;
    if (!run(PdfImages, {QStringLiteral("-list"), path}, &list, error))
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
    if (!run(PdfImages, {QStringLiteral("-png"), path, QDir(directory).filePath(QStringLiteral("picture"))}, &output,
             &error))
        return {};
    QStringList files;
    for (const QString &name : QDir(directory).entryList({QStringLiteral("picture*.png")}, QDir::Files, QDir::Name))
        files << QDir(directory).filePath(name);
    return files;
}

} // namespace tavex::test
