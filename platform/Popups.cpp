/*
 * Implements the pop-up interface with modal Qt dialogs parented to the active window, and holds
 * the process-wide choice between that default and an implementation installed with setPopups().
 * Every dialog method first asks eventProcessingAllowed(). When that is false,
 * refuseEventProcessing() is consulted: confirm() and prompt() return its result directly, while
 * the other methods stop only when it returns false and otherwise go on to show their dialog.
 * popups() is the single access point, so installing a replacement redirects every later call
 * without the callers knowing.
 */
#include "platform/Popups.h"

#include "platform/Runtime.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace tavex::platform {

Popups::~Popups() = default;

namespace {

// Parent of every dialog is the window that has focus; when none has focus this is null and Qt
// shows the dialog as a top-level window.
QWidget *dialogParent() { return QApplication::activeWindow(); }

class QtPopups final : public Popups
{
public:
    void message(const QString &title, const QString &text) override
    {
        // When events may not be processed, the refusal's result decides: false ends the call with
        // nothing shown, true goes on to show the box.
        if (!eventProcessingAllowed() && !refuseEventProcessing("message pop-up"))
            return;
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, dialogParent());
        box.exec();
    }

    bool confirm(const QString &title, const QString &text) override
    {
        // Without event processing, the refusal's own result stands in for the operator's answer
        // and no box is shown.
        if (!eventProcessingAllowed())
            return refuseEventProcessing("question pop-up");
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, dialogParent());
        // Yes is the default button, so pressing Enter answers yes.
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes;
    }

    bool prompt(const QString &title, const QString &text, int maxLength, QString *answer) override
    {
        if (!eventProcessingAllowed())
            return refuseEventProcessing("prompt");
        QInputDialog dialog(dialogParent());
        dialog.setWindowTitle(title);
        dialog.setLabelText(text);
        dialog.setTextValue(QString());
        // QInputDialog has no length setting of its own, so its line edit child is looked up and
        // limited if it exists.
        if (auto *edit = dialog.findChild<QLineEdit *>())
            edit->setMaxLength(maxLength);
        // On cancel `answer` is not touched. Accepted text is cut to maxLength again, which also
        // covers the case where no line edit child was found.
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *answer = dialog.textValue().left(maxLength);
        return true;
    }

    QString selectFile(const FileRequest &request) override
    {
        if (!eventProcessingAllowed() && !refuseEventProcessing("file dialog"))
            return QString();
        QFileDialog dialog(dialogParent(), request.title, request.directory, request.filter);
        const bool load = request.purpose == FileRequest::Purpose::Load;
        // An open dialog in "any file" mode takes a name that does not exist
        // yet as well; its button says "Load" instead of the platform's
        // "Open", as the menu item does.
        dialog.setAcceptMode(load ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        if (load)
            dialog.setLabelText(QFileDialog::Accept, QFileDialog::tr("Load"));
        dialog.setFileMode(request.allowNewFile ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // Saving over a configuration file is what the operator asked for,
        // so no overwrite question.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (!request.defaultName.isEmpty())
            dialog.selectFile(request.defaultName);
        // A single pattern such as "*.cfg" yields the default suffix "cfg", which the dialog
        // appends when the typed name has none. "*.cfg *.txt" yields "cfg *.txt", which contains
        // '*' and so sets no suffix.
        if (request.restrictExtension && request.filter.startsWith(QLatin1String("*."))) {
            const QString suffix = request.filter.mid(2);
            if (!suffix.contains(QLatin1Char('*')))
                dialog.setDefaultSuffix(suffix);
        }
        // Cancelling, or accepting with no file selected, gives an empty text. Otherwise the first
        // selected path is returned with the platform's separators.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
    }

    QString selectDirectory(const QString &title, const QString &defaultDirectory) override
    {
        if (!eventProcessingAllowed() && !refuseEventProcessing("directory dialog"))
            return QString();
        const QString chosen = QFileDialog::getExistingDirectory(dialogParent(), title, defaultDirectory);
        // An empty result from the dialog means it was cancelled and is passed on as an empty
        // text.
        return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen);
    }

    PrinterChoice selectPrinter() override
    {
        if (!eventProcessingAllowed() && !refuseEventProcessing("print dialog"))
            return PrinterChoice();
        QPrinter printer(QPrinter::HighResolution);
        // Presets 15 mm margins so that the dialog shows them; Report::print uses the same values
        // when a choice carries no valid layout.
        printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        QPrintDialog dialog(&printer, dialogParent());
        // A report is printed whole: no page ranges or selections to offer.
        dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
        if (dialog.exec() != QDialog::Accepted)
            return PrinterChoice();
        PrinterChoice choice;
        // Printing to a file puts the printer into PDF format, so only one of pdfFile and
        // printerName is set.
        if (printer.outputFormat() == QPrinter::PdfFormat)
            choice.pdfFile = printer.outputFileName();
        else
            choice.printerName = printer.printerName();
        choice.pageLayout = printer.pageLayout();
        choice.copies = printer.copyCount();
        return choice;
    }
};

// The default implementation, a static object that lives for the whole program.
QtPopups g_qtPopups;
Popups *g_popups = nullptr;

} // namespace

// A null replacement falls back to the Qt dialogs.
Popups &popups() { return g_popups ? *g_popups : g_qtPopups; }

// The pointer is stored as is; the caller keeps the object alive until it is replaced or reset
// with nullptr.
void setPopups(Popups *replacement) { g_popups = replacement; }

} // namespace tavex::platform
