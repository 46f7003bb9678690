// Printed reports: lines of styled text, the text of a file, pictures and
// page breaks, with the date, the time and "Page n of m" in the header of
// every page. A report is composed first and laid out when it is printed,
// on a print queue of the system or into a PDF file.
#pragma once

#include "platform/Popups.h"

#include <QString>

#include <memory>

class QWidget;

namespace tavex::platform {

class Report
{
public:
    // The three places of the header line, left to right.
    enum class PageField { Left, Center, Right };

    // Placeholders in a page field's text, filled in on every page.
    static inline constexpr char ShortDate[] = "<shortdate>"; // the locale's short date
    static inline constexpr char Time[] = "<time>";           // the locale's short time
    static inline constexpr char PageNOfM[] = "<pagenofm>";   // "Page 2 of 3"

    // A new, empty report; nullptr, with the reason, when none can be made
    // here (no fonts to print with, or no place for its pictures).
    static std::unique_ptr<Report> create(QString *error = nullptr);
    // Discards the report, with the picture files in its own directory.
    ~Report();
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    void setPageField(PageField field, const QString &text);

    // The style of the text appended from now on.
    void setTypeface(const QString &family);
    void setTextSize(double points);
    void setBold(bool bold);

    // Text on the current line (tabs kept); text that ends the line; the
    // end of the current line, an empty line when nothing is on it.
    void appendText(const QString &text);
    void appendLine(const QString &text);
    void newLine();
    // What follows starts on a new page.
    void newPage();
    // The file's text, line by line; nothing when it cannot be read.
    void appendFile(const QString &path);
    // The picture in the image file, on the current line, made smaller when
    // it does not fit a page; nothing when the file holds no picture.
    void appendImageFile(const QString &path, const QString &name);

    // A new file name in the report's own temporary directory, for the
    // pictures it prints; the files go with the report.
    QString temporaryFileName();

    // Lays the report out for the chosen printer and prints it. Returns
    // false, with the reason, when the queue or the file cannot be opened
    // or the printing fails.
    bool print(const PrinterChoice &printer, QString *error = nullptr) const;

private:
    Report();
    struct Data;
    std::unique_ptr<Data> d;
};

// Saves a picture of the whole panel at its size, as the panel draws itself
// (also while it is hidden), as a PNG file. Returns false, with the reason,
// when the file cannot be written.
bool savePanelDisplayToFile(QWidget *panel, const QString &path, QString *error = nullptr);

} // namespace tavex::platform
