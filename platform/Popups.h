// Modal pop-ups: messages, yes/no questions, a text prompt, file and
// directory selection, the choice of a printer. The station reaches them through one interface so
// that tests can answer them from a script.
#pragma once

#include <QPageLayout>
#include <QString>

namespace tavex::platform {

struct FileRequest {
    // What the chosen file is for; the dialog's button says so ("Load" or
    // "Save"). A load may name a file that does not exist yet as well, when
    // allowNewFile is set.
    enum class Purpose { Load, Save };
    Purpose purpose = Purpose::Save;
    QString directory;    // where the dialog opens
    QString defaultName;  // proposed file name, may be empty
    QString filter;       // e.g. "*.cfg", may be empty
    QString title;
    bool allowNewFile = true;      // a name that does not exist yet may be chosen
    bool restrictExtension = false; // the chosen name gets the filter's extension
};

// Where a report goes, as chosen in the print dialog: a print queue of the
// system (CUPS on Linux) or a PDF file.
struct PrinterChoice {
    QString printerName; // the queue; empty when printing to a file
    QString pdfFile;     // the PDF file; empty when printing on a queue
    QPageLayout pageLayout; // paper, orientation and margins; invalid: the report's own
    int copies = 1;

    // Nothing chosen (the dialog was cancelled).
    bool isEmpty() const { return printerName.isEmpty() && pdfFile.isEmpty(); }
};

class Popups
{
public:
    virtual ~Popups();
    // An information or warning box with one OK button.
    virtual void message(const QString &title, const QString &text) = 0;
    // A yes/no question; true for yes.
    virtual bool confirm(const QString &title, const QString &text) = 0;
    // Asks for a text of at most maxLength characters. `answer` holds the
    // text typed; it is left as it was when the operator cancels.
    // Returns false on cancel.
    virtual bool prompt(const QString &title, const QString &text, int maxLength, QString *answer) = 0;
    // Full path of the chosen file, or an empty text when cancelled.
    virtual QString selectFile(const FileRequest &request) = 0;
    // Chosen directory, or an empty text when cancelled.
    virtual QString selectDirectory(const QString &title, const QString &defaultDirectory) = 0;
    // The system print dialog. An empty choice when cancelled.
    virtual PrinterChoice selectPrinter() = 0;
};

// The pop-ups in use: Qt dialogs unless a test installed its own.
Popups &popups();
// Installs another implementation (not owned); nullptr restores the dialogs.
void setPopups(Popups *replacement);

} // namespace tavex::platform
