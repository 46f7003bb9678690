// The links to the sensors: one record per link, the two open operations
// (serial and TCP/IP), the TCP event callbacks that collect incoming bytes
// and report a lost conversation, and the link operations the monitoring
// loop uses.
//
// Link 0 is the connection-test link of the communication set-up panel;
// links 1 to 8 are the sensors 1 to 8. Everything runs on the user-interface
// thread; the TCP callbacks run only while that thread processes events,
// and talk to the waiting code only through the flags and counts below.
#pragma once

#include "comm/com232.h"
#include "config/Configuration.h"
#include "platform/TcpClient.h"

#include <QString>
#include <QtGlobal>

namespace tavex {

constexpr int ConfLink = 0;               // the connection-test link
constexpr int TcpConnectTimeoutMs = 3000;

// One link's state.
struct SensorLinkRecord {
    quint16 protocol = 0;       // 0 = RS-232, 1 = TCP/IP ("Communication Protocol")
    quint16 comPort = 1;        // serial port number, 1 = first ("Communication Port")
    quint16 baudRateCode = 1;   // 0..4 ("Baudrate"), see BaudRateFromCode
    QString serverName;         // host name or dotted address ("IP Address"), up to 255 characters
    qint64 tcpPort = 0;         // "Port Number" converted by portNumberValue()
    quint32 tcpHandle = 0;      // the open conversation, when tcpConnected is 1
    quint16 tcpConnected = 0;   // 1 while the TCP/IP conversation is open
    qint32 inService = 0;       // sensors only: 1 while the sensor takes part in the run
    // Bytes of the awaited 36-byte frame still missing in RxBuf[link]; 0 once
    // a whole frame is there. After a serial check: 36 minus the bytes that
    // were waiting.
    qint32 outstandingBytes = 0;
};

// Link records by link number 0..8.
extern SensorLinkRecord SensorLink[LinkCount];

// 0: 9600, 1: 19200, 2: 38400, 3: 57600, 4: 115200; any other code 19200.
qint32 BaudRateFromCode(quint16 code);

// Start-up state of the links: none is connected.
void InitLinks();

// The TCP callback of link k (CBF_TcpConfLink or CBF_TcpSensor for k).
platform::TcpCallback TcpCallbackOf(int link);

// Takes a link's settings from a sensor's (or the communication set-up
// panel's) CommSettings: protocol, serial port, baud-rate code, server name
// and the TCP port converted from the "Port Number" text.
void SetLinkSettings(int link, const CommSettings &settings);

// Opens (or reopens) link k's serial port: 8N1, no handshaking, 2.0 s
// time-out, the baud rate of its code. A failure shows only in the check
// that follows.
void InitRS232(int link);

// Opens link k's TCP/IP conversation to its server name and TCP port,
// within 3 s. The connection-test link first closes every open
// conversation, the sensors' included; a sensor closes only its own. A
// failed connect takes a sensor out of service.
void InitTCP_IP(int link);

// TCP event callbacks: of the connection-test link, and of sensor 1..8.
// Data ready: read at most the outstanding byte count into the link's
// RxBuf, after what has already arrived of the frame. Disconnect: the
// sensor shows "Sensor is Disconnected." and leaves the run (during a run
// it is then retried, comm/SensorRecovery.h); the connection-test link
// only notes that it is no longer connected (and only for its own handle).
// The conversations a retry opens report to the retry. Both return 0.
int CBF_TcpConfLink(quint32 handle, platform::TcpEvent event, int error);
int CBF_TcpSensor(int sensor, quint32 handle, platform::TcpEvent event, int error);

// Closes link k's TCP/IP conversation if it is marked connected, and marks
// it not connected.
void CloseTcpLink(int link);

// --- Link operations of the monitoring loop ---------------------------

// Sets link k's outstanding byte count to 36 and has the link collect the
// bytes that are already waiting in its conversation (with the next event
// processing, like a data-ready event). Bytes a sensor sent beyond the last
// frame taken are only announced once, when they arrive; without this call
// they would sit unread until the sensor sends again. Call it whenever a
// new frame is awaited (after taking a frame in automatic sending, or
// before sending a request).
void AwaitTcpFrame(int link);

// Reads what has arrived on link k's conversation, at most the outstanding
// byte count, into RxBuf[k] (the data-ready step of the TCP callbacks).
// Does nothing when the link is not marked connected.
void CollectTcpBytes(int link);

// Sends the 36 bytes of TxBuf on link k (a sensor or the connection-test
// link) once what waits there is thrown away, so that an old byte is never
// taken for part of the answer: a serial port's input and unsent output are
// flushed; a conversation's unread bytes are discarded when
// discardTcpInput is set. A conversation is written only while it is
// marked connected and, for a sensor, while the sensor is in service. The
// result is not examined (a lost write shows as a missing answer).
void SendTxBufAfresh(int link, bool discardTcpInput);

// Sends the 36 bytes of TxBuf on link k as SendTxBufAfresh does, for a
// sensor that is being brought back into a run: what waits on the link is
// thrown away first (a conversation's unread bytes too), the conversation
// is written whenever it is open, in service or not, and the call never
// waits for a serial device to take the bytes, so it processes no events.
void SendTxBufToRetriedSensor(int link);

// Sensor k's serial port: bytes waiting (negative when the port is not
// open), reading `count` of them into RxBuf[0] (never more than RxBuf[0]
// holds; returns the number read), or into a buffer of the caller's that
// holds `count` bytes, discarding its input.
int SensorInQueueLength(int sensor);
int ReadSensorSerial(int sensor, int count);
int ReadSensorSerialInto(int sensor, quint8 *buffer, int count);
void FlushSensorInput(int sensor);

} // namespace tavex
