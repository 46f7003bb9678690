// Serial ports by number, as the sensors' "Communication Port" names them.
//
// Port n is the device COMn on Windows and /dev/ttyS<n-1> elsewhere, unless
// the file "SerialPorts.ini" in the program directory names another device
// for it, one port a line:
//
//     ; USB adapters of the line 2 sensors
//     3 = /dev/ttyUSB0
//     4 = /dev/ttyUSB1
//
// Blank lines and lines starting with ';' or '#' are ignored, and so is any
// line that is not "number = device". The file is read each time a port is
// opened, so an edit takes effect at the next connection set-up.
//
// Every port is opened 8N1 without handshaking, with an input queue of
// 1024 bytes (what arrives beyond that waits in the device) and a read and
// write time-out of 2.0 seconds. A port stays open until it is closed or
// opened again; a device that disappears or fails (unplugged adapter,
// hung-up terminal, read or write errors) closes its port.
//
// Everything runs on the user-interface thread; the only waits (a read
// that has to wait for bytes, a write the device does not take at once)
// process events.
#pragma once

#include <QString>
#include <QtGlobal>

namespace tavex::platform {

inline constexpr char SerialPortsFileName[] = "SerialPorts.ini";

constexpr int SerialQueueSize = 1024;
constexpr double SerialTimeoutSeconds = 2.0;

// Results of the serial operations; 0 or above is success.
enum SerialResult : int {
    SerialOk = 0,
    SerialNoSuchDevice = -1,   // the device does not exist
    SerialBusy = -2,           // in use by another program, or not permitted
    SerialOpenFailed = -3,     // any other refusal to open or configure
    SerialNotOpen = -4,        // the port has not been opened (or was closed)
    SerialBadPortNumber = -5,  // port numbers start at 1
    SerialIoError = -6,        // the device failed a read or write
};

// The device behind port n (see above).
QString serialDeviceName(int portNumber);

// Points port n at a device for this process only, ahead of the file and
// the default; an empty device removes the override. For tests.
void setSerialDeviceOverride(int portNumber, const QString &device);
void clearSerialDeviceOverrides();

// Opens port n with the given baud rate (8N1, no handshaking). A port that
// is open already is closed first. Returns SerialOk or a negative result.
int openSerialPort(int portNumber, qint32 baudRate);

// Closes port n; nothing happens when it is not open.
void closeSerialPort(int portNumber);

// Closes every open port (end of the program, between tests).
void closeAllSerialPorts();

bool isSerialPortOpen(int portNumber);

// The baud rate port n was opened with, 0 when it is not open.
qint32 serialBaudRate(int portNumber);

// Bytes waiting in port n's input queue (0 to SerialQueueSize), or
// SerialNotOpen.
int serialInputQueueLength(int portNumber);

// Reads `count` bytes (at most SerialQueueSize) into `buffer`, waiting up
// to the time-out for them to arrive. Returns the number of bytes read,
// which is fewer than asked after a time-out, or a negative result.
int readSerial(int portNumber, void *buffer, int count);

// Writes `count` bytes. Returns the number of bytes the port accepted or a
// negative result. Bytes the device has not taken after the time-out are
// discarded. Without waitForDevice the call never waits (and so processes
// no events): what the device does not take at once goes out as it can,
// until the port's output is flushed.
int writeSerial(int portNumber, const void *data, int count, bool waitForDevice = true);

// Why port n closed by itself (its device failed or vanished), as the
// system said it; empty when it did not.
QString serialPortFailure(int portNumber);

// Discard everything waiting in the input queue (including what the
// device holds), or everything not yet sent.
void flushSerialInput(int portNumber);
void flushSerialOutput(int portNumber);

// --- In-memory ports, for tests and fuzzers ----------------------------
//
// While port n is marked here, opening it opens a port without a device,
// whose far end is the caller and which never waits; every operation above
// acts on it as on a device's port. Bytes handed to memorySerialArrive are
// what the device sent: the input queue shows up to SerialQueueSize of
// them (the rest waits as in the device), a read takes them in order at
// once (fewer than asked when fewer have arrived), and a flush of the
// input throws all of them away. Bytes for a port that is not open are
// lost.
void setMemorySerialPort(int portNumber, bool inMemory);
void clearMemorySerialPorts();
void memorySerialArrive(int portNumber, const void *data, int count);
// The bytes written to the port since the last call.
QByteArray memorySerialTakeWritten(int portNumber);
// Bytes that arrived since the port was opened, and of those the bytes
// read or flushed: the position in the device's stream of the next byte a
// read returns.
qint64 memorySerialArrived(int portNumber);
qint64 memorySerialConsumed(int portNumber);

} // namespace tavex::platform
