#include "comm/com232.h"

#include "panels/Panels.h"
#include "comm/Links.h"
#include "platform/Runtime.h"
#include "platform/SerialPorts.h"

#include <algorithm>
#include <cstring>

namespace tavex {

int FrameWordCount = MaxFrameWords;
quint16 FrameHeader = 0x0055;

quint8 TxBuf[FrameBytes];
quint8 RxBuf[LinkCount][RxBufSize];
quint16 SensorWords[MaxFrameWords];
char ReplyText[FrameBytes + 1];
ChannelValuesRecord ChannelValues;

void InitFrameConstants()
{
    FrameWordCount = MaxFrameWords;
    FrameHeader = 0x0055;
}

void FillTxBuf(quint16 command, quint16 value)
{
    TxBuf[0] = quint8(FrameHeader >> 8);
    TxBuf[1] = quint8(FrameHeader & 0xFF);
    TxBuf[2] = quint8(command >> 8);
    TxBuf[3] = quint8(command & 0xFF);
    if (command == CmdAutoSend) {
        TxBuf[4] = quint8(value >> 8);
        TxBuf[5] = quint8(value & 0xFF);
        // Words 3..17 are zero already: no frame ever writes there. Clearing
        // them anyway keeps the frame right whatever came before.
        std::memset(TxBuf + 6, 0, FrameBytes - 6);
    } else {
        std::memset(TxBuf + 4, 0, FrameBytes - 4);
    }
}

void GetRxBufData()
{
    for (int i = 0; i < MaxFrameWords; ++i)
        SensorWords[i] = quint16(RxBuf[0][2 * i] * 256 + RxBuf[0][2 * i + 1]);
}

void CopyDatatoVars()
{
    ChannelValues.CH_REF = SensorWords[2];
    ChannelValues.CH_DIR = SensorWords[3];
    ChannelValues.CH_DIF = SensorWords[4];
    ChannelValues.NORM = SensorWords[5];
    ChannelValues.INT = SensorWords[6];
    ChannelValues.GF = double(SensorWords[7]) / 10.0;
    ChannelValues.VECTOR = SensorWords[8];
    ChannelValues.TEMP = SensorWords[9];
    ChannelValues.PP = double(SensorWords[11]) / 10.0;
}

void SetReplyText(const quint8 *source)
{
    std::memcpy(ReplyText, source, FrameBytes);
    ReplyText[FrameBytes] = '\0';
}

namespace {

bool isLink(int link) { return link >= 0 && link < LinkCount; }

void showReply(const QString &text)
{
    if (QLineEdit *reply = Panels.commSetup.reply)
        reply->setText(text);
}

} // namespace

void StopAutoSend(int link)
{
    if (!isLink(link))
        return;
    FillTxBuf(CmdAutoSend, 0);
    // Frames a serial sensor sent on its own and anything still unsent are
    // of no use any more; what a conversation holds is left for the next
    // frame's sender to throw away.
    SendTxBufAfresh(link, false);
}

void SendCheckFrame(int link)
{
    if (!isLink(link))
        return;
    const quint16 protocol = SensorLink[link].protocol;
    FillTxBuf(CmdCheckLine, 0);
    if (protocol == ProtocolRs232) {
        SendTxBufAfresh(link, true);
    } else if (protocol == ProtocolTcpIp) {
        for (SensorLinkRecord &l : SensorLink)
            l.outstandingBytes = FrameBytes;
        // Frames the sensor sent on its own before it took the stop frame
        // would otherwise be taken for the reply.
        SendTxBufAfresh(link, true);
    } else {
        // A protocol code without a link: nothing was opened or sent, so
        // nothing can answer.
        SensorLink[ConfLink].outstandingBytes = FrameBytes;
        SensorLink[link].outstandingBytes = FrameBytes;
    }
}

void TakeSerialCheckReply(int link, int waiting)
{
    if (!isLink(link))
        return;
    // Everything that was waiting is read (a port that is not open has
    // nothing waiting). More than one frame leaves a negative count: a
    // sensor that keeps talking fails the check as well.
    const int seen = waiting > 0 ? std::min(waiting, RxBufSize) : 0;
    if (seen > 0)
        platform::readSerial(SensorLink[link].comPort, RxBuf[0], seen);
    SensorLink[ConfLink].outstandingBytes = FrameBytes - seen;
    SensorLink[link].outstandingBytes = FrameBytes - seen;
}

void ShowCheckResult(int link)
{
    if (!isLink(link) || (link != ConfLink && SensorLink[link].protocol != ProtocolRs232))
        return;
    if (SensorLink[ConfLink].outstandingBytes == 0) {
        SetReplyText(RxBuf[0]);
        showReply(QString::fromLatin1(ReplyText));
    } else {
        showReply(QLatin1String(CheckTimeoutText));
    }
}

void CheckConfComLine(int link)
{
    if (!isLink(link))
        return;
    const quint16 protocol = SensorLink[link].protocol;

    StopAutoSend(link);
    platform::pause(SettlePauseSeconds);

    // Over TCP/IP the time-out covers the write of the check frame as well;
    // over RS-232 it starts once the frame is written.
    const double start = platform::secondsNow();
    SendCheckFrame(link);
    if (protocol == ProtocolRs232) {
        const int port = SensorLink[link].comPort;
        int waiting = 0;
        platform::waitUntil(
            [&] {
                waiting = platform::serialInputQueueLength(port);
                return waiting >= FrameBytes;
            },
            ReplyTimeoutSeconds);
        TakeSerialCheckReply(link, waiting);
    } else if (protocol == ProtocolTcpIp) {
        SensorLinkRecord &l = SensorLink[link];
        if (link == ConfLink || l.inService == 1)
            platform::waitUntil([&l] { return l.outstandingBytes <= 0; },
                                ReplyTimeoutSeconds - (platform::secondsNow() - start));
    }
    ShowCheckResult(link);
}

} // namespace tavex
