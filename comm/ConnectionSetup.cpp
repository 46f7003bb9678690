/*
 * Opens and proves the links to the sensors before a run, and the one link the communication
 * set-up panel tests. ConnectAllSensors walks sensors 1 to SensorCount, opens each in-service link
 * by its protocol, runs CheckConfComLine on it and asks ShowSensorReply whether a whole reply came
 * back. TryConfConnection does the same for ConfLink with the panel's settings, then ends its
 * TCP/IP conversation.
 */
#include "comm/ConnectionSetup.h"

#include "comm/Links.h"
#include "comm/com232.h"
#include "panels/Panels.h"
#include "platform/Popups.h"

namespace tavex {

namespace {

// Caps the sensor name quoted in the failure question at 255 characters.
constexpr int SensorNameReadLimit = 255;

QString sensorName(int sensor)
{
    const SensorChartBlock *block = ChartBlock(sensor);
    return block ? block->name->text().left(SensorNameReadLimit) : QString();
}

} // namespace

int ShowSensorReply(int sensor)
{
    // A non-zero outstanding byte count means the reply frame is incomplete, so nothing is shown
    // and 0 is returned.
    if (sensor < 1 || sensor > SensorCount || SensorLink[sensor].outstandingBytes != 0)
        return 0;
    // A serial check has put the reply into ReplyText already.
    if (SensorLink[sensor].protocol == ProtocolTcpIp)
        SetReplyText(RxBuf[sensor]);
    SetSensorStatus(sensor, QString::fromLatin1(ReplyText));
    return 1;
}

int ConnectAllSensors()
{
    for (int k = 1; k <= SensorCount; ++k) {
        SensorLinkRecord &link = SensorLink[k];
        if (link.inService != 1)
            continue;

        SetSensorStatus(k, QStringLiteral("TRY"));
        if (link.protocol == ProtocolRs232)
            InitRS232(k);
        else if (link.protocol == ProtocolTcpIp)
            InitTCP_IP(k);
        CheckConfComLine(k);

        // A sensor that answered keeps its link open and stays in service.
        if (ShowSensorReply(k))
            continue;

        SetSensorStatus(k, QStringLiteral("CONNECTION FAILURE"));
        SetNoResponseVisible(k, true);
        const QString question = QStringLiteral("Can not establish connection to Sensor:\n") + sensorName(k)
            + QStringLiteral("\nPlease check connection or disable sensor.\n\nDo you want to proceed anyway?");
        // "No" ends at once: the sensors after this one are not opened or checked.
        if (!platform::popups().confirm(QStringLiteral("ATTENTION!"), question))
            return 0;
        // "Yes" takes the silent sensor out of the run and goes on with the next one.
        link.inService = 0;
    }
    return 1;
}

void TryConfConnection(const CommSettings &settings)
{
    if (QLineEdit *reply = Panels.commSetup.reply)
        reply->setText(QLatin1String(CheckTryingText));

    SetLinkSettings(ConfLink, settings);
    const quint16 protocol = SensorLink[ConfLink].protocol;
    if (protocol == ProtocolRs232)
        InitRS232(ConfLink);
    else if (protocol == ProtocolTcpIp)
        InitTCP_IP(ConfLink);
    CheckConfComLine(ConfLink);

    // Only a TCP/IP conversation is closed here; a serial port opened for the test stays open.
    CloseTcpLink(ConfLink);
}

} // namespace tavex
