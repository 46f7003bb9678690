// Sensor frames: every exchange with a sensor is one frame of 18 big-endian
// unsigned 16-bit words (36 bytes), over a serial port or TCP/IP alike.
//
// The buffers are program-wide, one set for the whole station, as every
// sensor is read and evaluated in turn on the user-interface thread.
#pragma once

#include <QtGlobal>

namespace tavex {

constexpr int LinkCount = 9;          // link 0: connection test, 1..8: sensors
constexpr int RxBufSize = 1024;       // one serial input queue
constexpr int MaxFrameWords = 18;
constexpr int FrameBytes = 2 * MaxFrameWords;

// Command codes (word 1 of a transmitted frame).
constexpr quint16 CmdRequestData = 5;
constexpr quint16 CmdCheckLine = 7;
constexpr quint16 CmdAutoSend = 50;

// Words per frame and the header word; set at start-up.
extern int FrameWordCount;
extern quint16 FrameHeader;

// The frame to send; only FillTxBuf writes it.
extern quint8 TxBuf[FrameBytes];
// Receive buffers by link number. RxBuf[0] is also the common buffer that
// every serial read lands in and that GetRxBufData unpacks.
extern quint8 RxBuf[LinkCount][RxBufSize];
// The last frame unpacked from RxBuf[0].
extern quint16 SensorWords[MaxFrameWords];
// The text of the last check reply: up to 36 characters, zero-terminated.
extern char ReplyText[FrameBytes + 1];

// The nine channels of one data frame, in recording order.
struct ChannelValuesRecord {
    quint16 CH_REF = 0;
    quint16 CH_DIR = 0;
    quint16 CH_DIF = 0;
    quint16 NORM = 0;
    quint16 INT = 0;
    double GF = 0.0;
    double PP = 0.0;
    quint16 VECTOR = 0;
    quint16 TEMP = 0;
};
// The channel values of the sensor just read.
extern ChannelValuesRecord ChannelValues;

// Sets the frame constants (start-up).
void InitFrameConstants();

// Builds the transmit frame: header, command and, for CmdAutoSend only,
// the value; every other word is zero.
void FillTxBuf(quint16 command, quint16 value);

// Unpacks RxBuf[0] into SensorWords.
void GetRxBufData();

// Converts SensorWords into ChannelValues.
void CopyDatatoVars();

// Copies the first 36 bytes of `source` into ReplyText as text: the bytes
// up to the first zero byte, at most 36.
void SetReplyText(const quint8 *source);

// --- The check exchange on one link (comm/Links.h) ---------------------

constexpr double SettlePauseSeconds = 0.1;   // after the stop frame
constexpr double ReplyTimeoutSeconds = 3.0;  // for the whole 36-byte reply

// Tells the sensor on link k to stop sending on its own (frame
// 00 55 00 32 00 00 ...). Over RS-232 whatever waits in the port is
// discarded first; a TCP/IP sensor is written to only while in service.
void StopAutoSend(int link);

// Proves that the sensor on link k answers: StopAutoSend, a 0.1 s
// pause, the check frame (00 55 00 07 ...), then up to 3.0 s for a 36-byte
// reply. Whatever arrived before the check frame is discarded on either
// link type (frames a sensor sent on its own before it took the stop frame
// are no reply). The outcome is the outstanding byte count of the
// connection-test link and of the checked sensor (0 = the check
// succeeded; over TCP/IP only the checked link's count), with the reply
// in RxBuf. For the connection-test link and for any serial link the
// reply field of the communication set-up panel shows the reply text or
// "TIMEOUT".
void CheckConfComLine(int link);

// The steps of CheckConfComLine that handle the link's bytes, in the order
// it runs them after the stop frame and the pause; none of them waits.
//
// Sends the check frame on link k after throwing away what arrived before
// it: a serial port's input is flushed; over TCP/IP every link's
// outstanding byte count becomes 36 and the link's unread bytes are
// discarded (when it is connected and, for a sensor, in service).
void SendCheckFrame(int link);
// Over RS-232, once the reply wait is over: reads the `waiting` bytes the
// last look at the input queue saw (never more than RxBuf[0] holds) into
// RxBuf[0], and sets the outstanding byte count of the connection-test
// link and of link k to 36 minus that number, which is negative when more
// than one frame was waiting.
void TakeSerialCheckReply(int link, int waiting);
// For the connection-test link and any serial link: the reply text (when
// the connection-test link's count is 0) or "TIMEOUT" in the reply field.
void ShowCheckResult(int link);

} // namespace tavex
