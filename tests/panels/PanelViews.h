// The panels as an operator meets them, for the tests of layout and
// keyboard use: a started station whose configuration shows every control
// the view can show, with the view's window up and active.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tavex::test {

// The views: the main window without chart pages and with each page, the
// five configuration panels (the communication set-up once per protocol),
// the plant publishing panel and the two password panels.
QStringList panelViews();

// Sets the view up on a started station and returns its window, shown and
// active; nullptr for an unknown name.
QWidget *showPanelView(const QString &view);

// What the operator sees of a view's window: the chart page shown on the
// main window (it covers the window's own controls), else the window.
QWidget *viewRoot(QWidget *window);

// The controls under `root` that an operator can see, or whose place stays
// kept while they are hidden: buttons, check boxes, text fields, selectors,
// spin boxes. The text fields inside selectors and spin boxes and the
// scroll bars of scroll areas are parts of their owners, not controls.
QList<QWidget *> controlsIn(QWidget *root);

// The control a focus widget belongs to (a selector for its text field).
QWidget *owningControl(QWidget *focus);

// A widget's rectangle in its window's coordinates.
QRect rectInWindow(const QWidget *w);

} // namespace tavex::test
