// A PDF file looked at from the outside, with the poppler tools
// (Debian package poppler-utils): its text page by page, its page count
// and the pictures on each page.
#pragma once

#include "platform/Popups.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace tavex::test {

// Why the PDF tools cannot be used here ("pdftotext is not installed
// (Debian package poppler-utils)"), or an empty text when they can.
QString missingPdfTool();

// Skips the calling test function, saying which tool is missing, when the
// PDF tools cannot be used here.
#define REQUIRE_PDF_TOOLS()                                                                                  \
    do {                                                                                                     \
        const QString missing = ::tavex::test::missingPdfTool();                                             \
        if (!missing.isEmpty())                                                                              \
            QSKIP(qPrintable(missing));                                                                      \
    } while (false)

// The print dialog's answer that prints into the PDF file at `path`.
platform::PrinterChoice pdfPrinterChoice(const QString &path);

struct PdfPicture {
    int page = 0; // from 1
    QSize size;   // in pixels
};

struct PdfFile {
    int pages = 0;          // as pdfinfo counts them
    QStringList pageTexts;  // pdftotext -layout, one text per page
    QList<PdfPicture> pictures;

    // Reads the file with the tools; false, with the reason, on failure.
    bool read(const QString &path, QString *error);
    // The pictures themselves, as pdfimages extracts them into `directory`.
    QStringList extractPictures(const QString &path, const QString &directory) const;
    // All the text, pages joined.
    QString text() const { return pageTexts.join(QLatin1Char('\f')); }
};

} // namespace tavex::test
