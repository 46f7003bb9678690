/*
 * Builds each named view for the layout and keyboard tests and picks out the controls an operator
 * meets in it. showPanelView first loads a configuration that enables every sensor, parameter and
 * saving option. It then either switches the main window's chart page or installs a panel as a
 * popup, and waits until the window is active and pending layout requests are processed. viewRoot
 * narrows the main window to its visible chart page, and controlsIn walks a root's descendants.
 * owningControl folds the inner parts of combo boxes and spin boxes into their owner, and
 * rectInWindow gives the geometry the tests compare.
 */
#include "tests/panels/PanelViews.h"

#include "config/ConfigPanels.h"
#include "config/LiveConfiguration.h"
#include "panels/Panels.h"
#include "platform/PanelLoader.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QtTest>

namespace tavex::test {

namespace {

// Every sensor and parameter in use, saving on with automatic file names,
// so that no rule hides a control. `fixedLimits` decides whether the set
// values and tolerances are typed on the sensor configuration panel (1) or
// on the chart pages (0).
void showEverything(qint32 fixedLimits)
{
    Configuration c = Configuration::defaults();
    for (SensorConfig &s : c.sensors) {
        s.sensorEnable = 1;
        s.enableFixedSetvalue = fixedLimits;
        s.enableFixedTolerance = fixedLimits;
        s.enableReset = 1;
    }
    // Index 1, the second sensor, switches to TCP/IP while the other sensors keep the defaults'
    // protocol.
    c.sensors[1].comm.communicationProtocol = ProtocolTcpIp;
    for (ProductParameter &p : c.productParameters)
        p.enableParameter = 1;
    c.outputFile.saveDataToFile = 1;
    c.outputFile.filenameAutomatically = 1;
    c.recordMode.selectDataRecordingMode = RecordModeCounted;
    // Dependent controls are refreshed only after the configuration is shown, so they reflect the
    // values set above.
    ShowConfiguration(c);
    RefreshConfigDependents();
}

QWidget *popUp(QWidget *panel)
{
    platform::installPopup(panel);
    return panel;
}

} // namespace

QStringList panelViews()
{
    return {QStringLiteral("main window"),
            QStringLiteral("chart page 1"),
            QStringLiteral("chart page 2"),
            QStringLiteral("sensor configuration"),
            QStringLiteral("product parameters"),
            QStringLiteral("output file"),
            QStringLiteral("record mode"),
            QStringLiteral("communication set-up, RS-232"),
            QStringLiteral("communication set-up, TCP/IP"),
            QStringLiteral("plant publishing"),
            QStringLiteral("enter password"),
            QStringLiteral("change password")};
}

QWidget *showPanelView(const QString &view)
{
    const bool chartPage = view.startsWith(QLatin1String("chart page"));
    // Chart pages get 0, so set values and tolerances are typed on the pages. Every other view
    // gets 1, which puts them on the sensor configuration panel.
    showEverything(chartPage ? 0 : 1);
    QWidget *window = nullptr;
    if (view == QLatin1String("main window")) {
        Panels.main.viewHide->trigger();
        window = Panels.main.window;
    } else if (view == QLatin1String("chart page 1")) {
        Panels.main.viewPage1->trigger();
        window = Panels.main.window;
    } else if (view == QLatin1String("chart page 2")) {
        Panels.main.viewPage2->trigger();
        window = Panels.main.window;
    } else if (view == QLatin1String("sensor configuration")) {
        window = popUp(Panels.sensorConfig.panel);
    } else if (view == QLatin1String("product parameters")) {
        window = popUp(Panels.productParameters.panel);
    } else if (view == QLatin1String("output file")) {
        window = popUp(Panels.outputFile.panel);
    } else if (view == QLatin1String("record mode")) {
        window = popUp(Panels.recordMode.panel);
    } else if (view.startsWith(QLatin1String("communication set-up"))) {
        CommSetupControls &c = Panels.commSetup;
        // Only a name ending in "TCP/IP" selects TCP/IP; any other communication set-up name, such
        // as "communication set-up, RS-232", selects RS-232.
        c.protocol->setCode(view.endsWith(QLatin1String("TCP/IP")) ? ProtocolTcpIp : ProtocolRs232);
        ApplyConfProtocol();
        // A fixed sensor label keeps the panel's text the same from run to run.
        c.sensorLabel->setText(QStringLiteral("SENSOR 1"));
        window = popUp(c.panel);
    } else if (view == QLatin1String("plant publishing")) {
        window = popUp(Panels.publishing.panel);
    } else if (view == QLatin1String("enter password")) {
        window = popUp(Panels.enterPassword.panel);
    } else if (view == QLatin1String("change password")) {
        window = popUp(Panels.changePassword.panel);
    }
    // A name matching none of the branches leaves window null.
    if (!window)
        return nullptr;
    window->show();
    window->activateWindow();
    // Gives nullptr if the window does not become active before the wait times out.
    if (!QTest::qWaitForWindowActive(window))
        return nullptr;
    // Processes pending layout requests now, so sizes and positions are settled before callers
    // measure them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return window;
}

QWidget *owningControl(QWidget *focus)
{
    // Walks from the widget itself up the parent chain. The first combo box or spin box found
    // wins, so the line edit inside an editable combo box yields the combo box. If none is found,
    // the widget comes back unchanged.
    for (QWidget *w = focus; w; w = w->parentWidget())
        if (qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w))
            return w;
    return focus;
}

QWidget *viewRoot(QWidget *window)
{
    // Only the main window is narrowed, to the first chart page shown in it; with no page shown,
    // the window itself is the root.
    if (window == Panels.main.window)
        for (QWidget *page : Panels.charts.page)
            if (page->isVisibleTo(window))
                return page;
    return window;
}

QList<QWidget *> controlsIn(QWidget *root)
{
    QWidget *window = root->window();
    QList<QWidget *> controls;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w)
            || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w);
        // Skips widgets that are not controls and the inner parts of combo boxes and spin boxes.
        if (!control || owningControl(w) != w || qobject_cast<QScrollBar *>(w))
            continue;
        // A hidden widget that keeps its layout space under a visible parent still counts, since
        // its place stays on screen.
        const bool placeKept = w->isHidden() && w->sizePolicy().retainSizeWhenHidden()
            && w->parentWidget() && w->parentWidget()->isVisibleTo(window);
        if (w->isVisibleTo(window) || placeKept)
            controls << w;
    }
    return controls;
}

QRect rectInWindow(const QWidget *w)
{
    // The window-relative origin of the widget's top-left corner, combined with its own size.
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

} // namespace tavex::test
