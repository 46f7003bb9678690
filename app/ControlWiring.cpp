#include "app/ControlWiring.h"

#include "comm/ConnectionSetup.h"
#include "config/ConfigPanels.h"
#include "config/LiveConfiguration.h"
#include "monitor/RunControl.h"
#include "panels/Panels.h"
#include "platform/PanelLoader.h"

#include <QPushButton>

namespace tavex {

int CBF_ButtonConfTryToConnect()
{
    QPushButton *button = Panels.commSetup.tryToConnect;
    button->setEnabled(false);
    TryConfConnection(WorkingCommSettings());
    button->setEnabled(true);
    return 0;
}

int CBF_PRODPARAP()
{
    CloseTcpLinks();
    return CloseWithSaveReminder(Panels.productParameters.panel);
}

void ConnectCrossSubsystemControls()
{
    QPushButton *tryToConnect = Panels.commSetup.tryToConnect;
    QObject::connect(tryToConnect, &QPushButton::clicked, tryToConnect, [] { CBF_ButtonConfTryToConnect(); });
    platform::setCloseHandler(Panels.productParameters.panel, [] {
        CBF_PRODPARAP();
        return false;
    });
}

} // namespace tavex
