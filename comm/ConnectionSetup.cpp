#include "comm/ConnectionSetup.h"

#include "app/Panels.h"
#include "comm/Links.h"
#include "comm/com232.h"
#include "config/Configuration.h"
#include "platform/Popups.h"

namespace tavex {

namespace {

constexpr int SensorNameReadLimit = 255;

QString sensorName(int sensor)
{
    const SensorChartBlock *block = Panels.charts.block[sensor - 1];
    return block ? block->name->text().left(SensorNameReadLimit) : QString();
}

void showNoResponse(int sensor)
{
    if (SensorChartBlock *block = Panels.charts.block[sensor - 1])
        block->noResponse->setVisible(true);
    if (SensorSummaryBlock *summary = Panels.main.summary[sensor - 1])
        summary->noResponse->setVisible(true);
}

} // namespace

int ConnectAllSensors()
{
    for (int k = 1; k <= SensorCount; ++k) {
        SensorLinkRecord &link = SensorLink[k];
        if (link.inService != 1)
            continue;

        SetSensorStatus(k, QStringLiteral("TRY"));
        SelectedLink.index = k;
        SelectedLink.protocol = link.protocol;
        SelectedLink.comPort = link.comPort;
        SelectedLink.baudRateCode = link.baudRateCode;
        if (link.protocol == ProtocolRs232)
            InitRS232();
        else if (link.protocol == ProtocolTcpIp)
            InitTCP_IP();
        CheckConfComLine();

        if (link.outstandingBytes == 0) {
            // A serial check has put the reply into ReplyText already.
            if (link.protocol == ProtocolTcpIp)
                SetReplyText(RxBuf[k]);
            SetSensorStatus(k, QString::fromLatin1(ReplyText));
            continue;
        }

        SetSensorStatus(k, QStringLiteral("CONNECTION FAILURE"));
        showNoResponse(k);
        const QString question = QStringLiteral("Can not establish connection to Sensor:\n") + sensorName(k)
            + QStringLiteral("\nPlease check connection or disable sensor.\n\nDo you want to proceed anyway?");
        if (!platform::popups().confirm(QStringLiteral("ATTENTION!"), question))
            return 0;
        link.inService = 0;
    }
    return 1;
}

void TryConfConnection()
{
    const CommSetupControls &c = Panels.commSetup;
    if (!c.panel)
        return;
    c.reply->setText(QStringLiteral("TRY"));

    SelectedLink.protocol = c.protocol->code();
    SelectedLink.comPort = c.comPort->word();
    SelectedLink.baudRateCode = c.baudrate->code();
    SensorLink[ConfLink].serverName = c.ipAddress->currentText().left(IpAddressCapacity);
    SensorLink[ConfLink].tcpPort = portNumberValue(c.portNumber->text());
    SelectedLink.index = ConfLink;

    if (SelectedLink.protocol == ProtocolRs232)
        InitRS232();
    else if (SelectedLink.protocol == ProtocolTcpIp)
        InitTCP_IP();
    CheckConfComLine();

    CloseTcpLink(ConfLink);
}

int CBF_ButtonConfTryToConnect()
{
    QPushButton *button = Panels.commSetup.tryToConnect;
    if (button)
        button->setEnabled(false);
    TryConfConnection();
    if (button)
        button->setEnabled(true);
    return 0;
}

} // namespace tavex
