/*
 * Keeps one SensorLinkRecord per link and drives each link's serial port or TCP/IP conversation
 * through the platform layer. SetLinkSettings copies panel settings into a record, which InitRS232
 * or InitTCP_IP then open. Sends always use the shared TxBuf of FrameBytes bytes. A TCP/IP reply
 * is gathered into RxBuf[link] by counting outstandingBytes down from FrameBytes, which
 * AwaitTcpFrame arms and CollectTcpBytes advances on every DataReady event. Disconnect and
 * Connected events keep tcpConnected and inService current, and a sensor being retried has those
 * events passed to the recovery code.
 */
#include "comm/Links.h"

#include "comm/SensorRecovery.h"
#include "panels/Panels.h"
#include "platform/Runtime.h"
#include "platform/SerialPorts.h"

#include <QCoreApplication>

namespace tavex {

// Indexed by link number 0 to LinkCount-1; sensor k uses entry k, and ConfLink is the connection
// test's entry.
SensorLinkRecord SensorLink[LinkCount];

namespace {

bool isLink(int link) { return link >= 0 && link < LinkCount; }
bool isSensor(int sensor) { return sensor >= 1 && sensor <= SensorCount; }

// Throws away what waits on link k, then sends TxBuf; a conversation only
// when `writeConversation` allows it.
void sendTxBuf(int link, bool discardTcpInput, bool writeConversation, bool waitForSerialDevice)
{
    const SensorLinkRecord &l = SensorLink[link];
    if (l.protocol == ProtocolRs232) {
        platform::flushSerialInput(l.comPort);
        platform::flushSerialOutput(l.comPort);
        platform::writeSerial(l.comPort, TxBuf, FrameBytes, waitForSerialDevice);
    } else if (l.protocol == ProtocolTcpIp && l.tcpConnected == 1 && writeConversation) {
        if (discardTcpInput)
            platform::tcpDiscardInput(l.tcpHandle);
        platform::tcpWrite(l.tcpHandle, TxBuf, FrameBytes);
    }
}

} // namespace

// The connection-test link gets its own handler; every other link's handler carries its link
// number, so one callback serves all sensors.
platform::TcpCallback TcpCallbackOf(int link)
{
    if (link == ConfLink)
        return [](quint32 handle, platform::TcpEvent event, int error) { CBF_TcpConfLink(handle, event, error); };
    return [link](quint32 handle, platform::TcpEvent event, int error) { CBF_TcpSensor(link, handle, event, error); };
}

// Maps the panel's code to a rate, e.g. code 3 gives 57600; any code outside 0 to 4 falls back to
// 19200, the same as code 1.
qint32 BaudRateFromCode(quint16 code)
{
    switch (code) {
    case 0:
        return 9600;
    case 1:
        return 19200;
    case 2:
        return 38400;
    case 3:
        return 57600;
    case 4:
        return 115200;
    default:
        return 19200;
    }
}

// Only the connection flags are cleared; the other fields keep what they held.
void InitLinks()
{
    for (SensorLinkRecord &link : SensorLink)
        link.tcpConnected = 0;
}

void SetLinkSettings(int link, const CommSettings &settings)
{
    if (!isLink(link))
        return;
    SensorLinkRecord &l = SensorLink[link];
    l.protocol = settings.communicationProtocol;
    l.comPort = settings.communicationPort;
    l.baudRateCode = settings.baudrate;
    // A server name longer than IpAddressCapacity characters is cut to that length.
    l.serverName = settings.ipAddress.left(IpAddressCapacity);
    l.tcpPort = portNumberValue(settings.portNumber);
}

void InitRS232(int link)
{
    if (!isLink(link))
        return;
    const int port = SensorLink[link].comPort;
    // A port that is open already is reopened with the new settings.
    platform::closeSerialPort(port);
    // A failed open returns without flushing.
    if (platform::openSerialPort(port, BaudRateFromCode(SensorLink[link].baudRateCode)) != platform::SerialOk)
        return; // seen by the check that follows, which gets no answer
    platform::flushSerialInput(port);
    platform::flushSerialOutput(port);
}

void InitTCP_IP(int index)
{
    if (!isLink(index))
        return;
    if (index == ConfLink) {
        // The connection test talks to one sensor at a time: every other
        // conversation ends first.
        for (int link = 0; link < LinkCount; ++link)
            CloseTcpLink(link);
    } else {
        CloseTcpLink(index);
    }

    SensorLinkRecord &link = SensorLink[index];
    platform::setWaitCursor(true);
    quint32 handle = 0;
    const int result = platform::connectToTcpServer(&handle, link.serverName, link.tcpPort, TcpCallbackOf(index),
                                                    TcpConnectTimeoutMs);
    platform::setWaitCursor(false);

    // A failed connect leaves the conversation marked closed; only a sensor, never the test link,
    // loses its in-service flag.
    if (result != platform::TcpOk) {
        link.tcpConnected = 0;
        if (index != ConfLink)
            link.inService = 0; // the sensor takes no part in the run
        return;
    }
    link.tcpHandle = handle;
    link.tcpConnected = 1;
}

void CollectTcpBytes(int link)
{
    if (!isLink(link))
        return;
    SensorLinkRecord &l = SensorLink[link];
    if (l.tcpConnected != 1)
        return;
    // Only a count within one frame places bytes inside the buffer.
    if (l.outstandingBytes <= 0 || l.outstandingBytes > FrameBytes)
        return;
    // Bytes land after those already received: if 5 of a frame arrived, the next read starts at
    // offset 5 and asks for the rest. A result of 0 or less leaves the count alone; reaching 0
    // marks the frame whole for ShowSensorReply.
    const int got = platform::tcpRead(l.tcpHandle, RxBuf[link] + (FrameBytes - l.outstandingBytes), l.outstandingBytes);
    if (got > 0)
        l.outstandingBytes -= got;
}

int CBF_TcpConfLink(quint32 handle, platform::TcpEvent event, int /*error*/)
{
    SensorLinkRecord &l = SensorLink[ConfLink];
    switch (event) {
    case platform::TcpEvent::Disconnect:
        // The handle check keeps the end of an older conversation from clearing the flag of the
        // current one.
        if (handle == l.tcpHandle)
            l.tcpConnected = 0;
        break;
    case platform::TcpEvent::DataReady:
        CollectTcpBytes(ConfLink);
        break;
    case platform::TcpEvent::Connected:
        break; // the connection test opens its conversation waiting
    }
    return 0;
}

int CBF_TcpSensor(int sensor, quint32 handle, platform::TcpEvent event, int /*error*/)
{
    if (!isSensor(sensor))
        return 0;
    SensorLinkRecord &l = SensorLink[sensor];
    switch (event) {
    case platform::TcpEvent::Disconnect:
        l.tcpConnected = 0;
        // A retried sensor's lost conversation goes to the recovery code; any other sensor is
        // taken out of service and reported lost.
        if (SensorBeingRetried(sensor)) {
            RetriedSensorTcpEvent(sensor, handle, event); // the retry's conversation failed
            break;
        }
        SetSensorStatus(sensor, QStringLiteral("Sensor is Disconnected."));
        l.inService = 0;
        SensorLost(sensor, QStringLiteral("disconnected"));
        break;
    case platform::TcpEvent::DataReady:
        CollectTcpBytes(sensor);
        break;
    case platform::TcpEvent::Connected:
        // The flag is set only for the current conversation, but the event is forwarded to the
        // recovery code in either case.
        if (handle == l.tcpHandle)
            l.tcpConnected = 1;
        RetriedSensorTcpEvent(sensor, handle, event);
        break;
    }
    return 0;
}

void CloseTcpLink(int link)
{
    // A link not marked connected needs no disconnect; tcpHandle keeps its old value.
    if (!isLink(link) || SensorLink[link].tcpConnected == 0)
        return;
    platform::disconnectFromTcpServer(SensorLink[link].tcpHandle);
    SensorLink[link].tcpConnected = 0;
}

void AwaitTcpFrame(int link)
{
    if (!isLink(link))
        return;
    // Arms a full frame before any byte is read; the queued call makes a first read once the event
    // loop runs, in addition to the reads DataReady triggers.
    SensorLink[link].outstandingBytes = FrameBytes;
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [link] { CollectTcpBytes(link); }, Qt::QueuedConnection);
}

void SendTxBufAfresh(int link, bool discardTcpInput)
{
    if (!isLink(link))
        return;
    // The test link is always written, a sensor only while in service; the serial write waits for
    // the device.
    sendTxBuf(link, discardTcpInput, link == ConfLink || SensorLink[link].inService == 1, true);
}

void SendTxBufToRetriedSensor(int link)
{
    // A retried sensor is written although out of service, its TCP input is discarded first, and
    // the serial write does not wait.
    if (isSensor(link))
        sendTxBuf(link, true, true, false);
}

int SensorInQueueLength(int sensor)
{
    return isSensor(sensor) ? platform::serialInputQueueLength(SensorLink[sensor].comPort) : platform::SerialNotOpen;
}

int ReadSensorSerial(int sensor, int count)
{
    if (!isSensor(sensor))
        return platform::SerialNotOpen;
    // Reads at most RxBufSize bytes, into RxBuf[0] rather than the sensor's own buffer.
    if (count > RxBufSize)
        count = RxBufSize;
    return platform::readSerial(SensorLink[sensor].comPort, RxBuf[0], count);
}

int ReadSensorSerialInto(int sensor, quint8 *buffer, int count)
{
    if (!isSensor(sensor))
        return platform::SerialNotOpen;
    // No limit is applied here: the caller's buffer must hold count bytes.
    return platform::readSerial(SensorLink[sensor].comPort, buffer, count);
}

void FlushSensorInput(int sensor)
{
    if (isSensor(sensor))
        platform::flushSerialInput(SensorLink[sensor].comPort);
}

} // namespace tavex
