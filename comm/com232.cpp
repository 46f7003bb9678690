#include "comm/com232.h"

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

} // namespace tavex
