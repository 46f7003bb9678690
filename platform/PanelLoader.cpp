/*
 * Builds panels from Designer files with a loader that first looks up a process-wide registry of
 * custom-widget factories by class name and otherwise falls back to the stock Qt loader. Panels
 * are lifted out of the loaded root by object name and reparented. Pop-ups are shown
 * application-modal, and a close handler is attached as an event filter parented to its panel, so
 * it is deleted with it.
 */
#include "platform/PanelLoader.h"

#include "platform/Runtime.h"

#include <QFile>
#include <QHash>
#include <QUiLoader>

namespace tavex::platform {

namespace {

QHash<QString, WidgetFactory> &factories()
{
    // A function-local static made on first use; a class must be registered before loadPanelFile
    // for its factory to be used, and registering a name again replaces the earlier factory.
    static QHash<QString, WidgetFactory> registry;
    return registry;
}

class PanelUiLoader : public QUiLoader
{
public:
    QWidget *createWidget(const QString &className, QWidget *parent, const QString &name) override
    {
        const auto it = factories().constFind(className);
        if (it == factories().constEnd())
            return QUiLoader::createWidget(className, parent, name);
        QWidget *widget = (*it)(parent);
        // The factory gets only the parent, so the name from the file is set here for findChild
        // lookups in takePanel and ControlFinder.
        widget->setObjectName(name);
        return widget;
    }
};

} // namespace

void registerPanelWidget(const QString &className, WidgetFactory factory)
{
    factories().insert(className, std::move(factory));
}

QWidget *loadPanelFile(const QString &fileName, QString *error)
{
    QFile file(panelFilePath(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open %1: %2").arg(file.fileName(), file.errorString());
        return nullptr;
    }
    PanelUiLoader loader;
    QWidget *root = loader.load(&file);
    if (!root) {
        *error = QStringLiteral("cannot load %1: %2").arg(file.fileName(), loader.errorString());
        return nullptr;
    }
    return root;
}

QWidget *takePanel(QWidget *root, const QString &objectName, QWidget *newParent)
{
    QWidget *panel = root ? root->findChild<QWidget *>(objectName, Qt::FindDirectChildrenOnly) : nullptr;
    if (!panel)
        return nullptr;
    // Read before setParent, which drops the window type, so that a panel left without a parent
    // becomes a window and keeps its other flags.
    const Qt::WindowFlags flags = panel->windowFlags();
    panel->setParent(newParent);
    if (!newParent)
        panel->setWindowFlags(flags | Qt::Window);
    return panel;
}

} // namespace tavex::platform

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>

namespace tavex::platform {

namespace {

class CloseFilter : public QObject
{
public:
    CloseFilter(QWidget *panel, std::function<bool()> handler)
        : QObject(panel), m_handler(std::move(handler))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *panel = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Close) {
            if (!m_handler())
                event->ignore();
            else
                event->accept();
            // Stops the event only when the handler refused; an accepted close goes on to the
            // panel.
            return !event->isAccepted();
        }
        // Escape counts only on application-modal panels (pop-ups); the handler's result is
        // ignored because pop-up handlers remove the pop-up themselves.
        if (event->type() == QEvent::KeyPress && panel->windowModality() == Qt::ApplicationModal
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            m_handler();
            return true;
        }
        return false;
    }

private:
    std::function<bool()> m_handler;
};

} // namespace

void installPopup(QWidget *panel)
{
    // A child panel becomes its own dialog window before it is made modal and shown.
    if (!panel->isWindow())
        panel->setWindowFlags(panel->windowFlags() | Qt::Dialog);
    panel->setWindowModality(Qt::ApplicationModal);
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void removePopup(QWidget *panel) { panel->hide(); }

void setCloseHandler(QWidget *panel, std::function<bool()> handler)
{
    // Each call adds another filter; all of them run on every close.
    panel->installEventFilter(new CloseFilter(panel, std::move(handler)));
}

} // namespace tavex::platform
