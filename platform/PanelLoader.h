// Loads the station's panels from the Qt Designer files in the panel
// directory (beside the program, or installed in share/tavex-monitoring)
// and finds their controls by object name.
//
// Each panel file holds one root widget whose children are the panels; the
// caller takes the panels out of the root. Repeated blocks are custom
// widgets; their classes are registered here so that the loader can create
// them.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace tavex::platform {

using WidgetFactory = std::function<QWidget *(QWidget *parent)>;

// Makes `className` known to the panel loader.
void registerPanelWidget(const QString &className, WidgetFactory factory);

// Loads the panel file `fileName` from the panel directory. Returns the
// root widget, or nullptr with a reason in *error.
QWidget *loadPanelFile(const QString &fileName, QString *error);

// Takes the panel `objectName` out of a loaded root: top-level panels lose
// their parent, child panels are given `newParent`. nullptr when absent.
QWidget *takePanel(QWidget *root, const QString &objectName, QWidget *newParent = nullptr);

// Looks controls up by object name and remembers the ones that are missing,
// so that a broken panel file is reported as a whole at start-up.
class ControlFinder
{
public:
    explicit ControlFinder(QString panelFile) : m_panelFile(std::move(panelFile)) {}

    template <class T>
    T *find(QWidget *panel, const QString &name)
    {
        T *control = panel ? panel->findChild<T *>(name) : nullptr;
        if (!control)
            m_missing << QStringLiteral("%1: %2 \"%3\"")
                             .arg(m_panelFile, panel ? panel->objectName() : QStringLiteral("(no panel)"), name);
        return control;
    }
    template <class T>
    T *find(QObject *parent, const QString &name)
    {
        T *object = parent ? parent->findChild<T *>(name) : nullptr;
        if (!object)
            m_missing << QStringLiteral("%1: %2 \"%3\"").arg(m_panelFile, QStringLiteral("object"), name);
        return object;
    }

    bool ok() const { return m_missing.isEmpty(); }
    const QStringList &missing() const { return m_missing; }

private:
    QString m_panelFile;
    QStringList m_missing;
};

} // namespace tavex::platform

namespace tavex::platform {

// Shows a panel as a modal pop-up over the station's windows. Returns at
// once; the panel stays up until removePopup.
void installPopup(QWidget *panel);
// Takes a pop-up panel down again (it is hidden, never destroyed).
void removePopup(QWidget *panel);

// Calls `handler` when the operator closes the panel with its close box (or
// Escape for a pop-up). The handler returns whether the window may close;
// pop-up handlers return false and remove the pop-up themselves.
void setCloseHandler(QWidget *panel, std::function<bool()> handler);

} // namespace tavex::platform
