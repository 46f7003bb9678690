/*
 * Wires the Run menu, the chart pages' sensor reset buttons, the connection test button and the
 * product parameter panel's close box to callbacks that act on other subsystems. Each Qt
 * connection uses the control itself as its context object, so the connection ends when that
 * control is destroyed.
 */
#include "app/ControlWiring.h"

#include "comm/ConnectionSetup.h"
#include "config/ConfigPanels.h"
#include "config/LiveConfiguration.h"
#include "monitor/Evaluation.h"
#include "monitor/RunControl.h"
#include "panels/Panels.h"
#include "platform/PanelLoader.h"

#include <QAction>
#include <QPushButton>

namespace tavex {

int CBF_ButtonConfTryToConnect()
{
    QPushButton *button = Panels.commSetup.tryToConnect;
    // The button is re-enabled as soon as TryConfConnection returns, so the dimming lasts only for
    // that call.
    button->setEnabled(false);
    TryConfConnection(WorkingCommSettings());
    button->setEnabled(true);
    return 0;
}

int CBF_PRODPARAP()
{
    // The TCP/IP links close before the save reminder, and the reminder's result is returned as
    // the callback's.
    CloseTcpLinks();
    return CloseWithSaveReminder(Panels.productParameters.panel);
}

int CBF_ButtonResetSens(int sensor)
{
    ClearSensorEvaluation(sensor);
    return 0;
}

void ConnectCrossSubsystemControls()
{
    const MainWindowControls &m = Panels.main;
    for (QAction *item : {m.runStart, m.runPause, m.runContinue, m.runStop})
        QObject::connect(item, &QAction::triggered, item, [item] { CBF_MenuBarRunDataRec(item); });
    // k is captured by value, so each button resets its own sensor, 1 to SensorCount.
    for (int k = 1; k <= SensorCount; ++k) {
        QPushButton *reset = ChartBlock(k)->reset;
        QObject::connect(reset, &QPushButton::clicked, reset, [k] { CBF_ButtonResetSens(k); });
    }

    QPushButton *tryToConnect = Panels.commSetup.tryToConnect;
    QObject::connect(tryToConnect, &QPushButton::clicked, tryToConnect, [] { CBF_ButtonConfTryToConnect(); });
    platform::setCloseHandler(Panels.productParameters.panel, [] {
        CBF_PRODPARAP();
        return false;
    });
}

} // namespace tavex
