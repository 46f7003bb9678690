// The sensor links: serial ports by number, opening serial and TCP/IP
// links, the TCP callbacks that collect a frame, lost conversations, and
// link settings that must fail cleanly.
#include "panels/Panels.h"
#include "app/Station.h"
#include "comm/Links.h"
#include "config/Configuration.h"
#include "monitor/RunControl.h"
#include "platform/Runtime.h"
#include "platform/SerialPorts.h"
#include "tests/support/SensorPeers.h"
#include "tests/support/StationTestCase.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QSerialPort>
#include <QTimer>
#include <QtTest>

#include <cstring>

using namespace tavex;
using test::TcpPeer;

namespace {

// Copies count bytes of receive buffer link, starting at byte from; serial reads land in RxBuf[0]
// and TCP frames in the link's own RxBuf, as the checks below show.
QByteArray rxBytes(int link, int from, int count)
{
    return QByteArray(reinterpret_cast<const char *>(RxBuf[link]) + from, count);
}

QString statusOf(int sensor) { return Panels.charts.block[sensor - 1]->status->text(); }

} // namespace

class LinksTest : public test::StationTestCase
{
    Q_OBJECT

private slots:
    void portNumbersNameDevices()
    {
#if defined(Q_OS_WIN)
        // On Windows, port n is COMn.
        QCOMPARE(platform::serialDeviceName(3), QStringLiteral("COM3"));
#else
        // Elsewhere, port n is /dev/ttyS(n-1), so port 1 is ttyS0 and port 3 is ttyS2.
        QCOMPARE(platform::serialDeviceName(1), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(platform::serialDeviceName(3), QStringLiteral("/dev/ttyS2"));
#endif
        // A serial ports file in the test directory maps port numbers to device paths and takes
        // precedence over the default names.
        QFile file(m_dir.filePath(QLatin1String(platform::SerialPortsFileName)));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
        // Lines starting with ';' or '#', blank lines, a non-numeric key, an empty device and a
        // line without '=' are all skipped; spaces around the key and the device are trimmed.
        file.write("; adapters\n"
                   "# also a comment\n"
                   "\n"
                   "  3 = /dev/ttyUSB0  \n"
                   "4=/dev/ttyACM1\n"
                   "x = /dev/nothing\n"
                   "5 =\n"
                   "just text\n"
                   "4 = /dev/ttyACM2\n");
        file.close();
        QCOMPARE(platform::serialDeviceName(3), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(platform::serialDeviceName(4), QStringLiteral("/dev/ttyACM2")); // the later line wins
#if defined(Q_OS_WIN)
        QCOMPARE(platform::serialDeviceName(5), QStringLiteral("COM5")); // an empty device is no device
#else
        // Port 5 has only an empty entry, so it keeps its default name.
        QCOMPARE(platform::serialDeviceName(5), QStringLiteral("/dev/ttyS4"));
#endif
        // An override wins over the file, and an empty override removes it, so the file's device
        // is used again.
        platform::setSerialDeviceOverride(3, QStringLiteral("/dev/pts/99"));
        QCOMPARE(platform::serialDeviceName(3), QStringLiteral("/dev/pts/99"));
        platform::setSerialDeviceOverride(3, QString());
        QCOMPARE(platform::serialDeviceName(3), QStringLiteral("/dev/ttyUSB0"));
        QVERIFY(file.remove());
    }

    void serialPortOpensWithBaudRateOfItsCode_data()
    {
        QTest::addColumn<quint16>("code");
        QTest::addColumn<qint32>("baud");
        // Codes 0 to 4 select 9600, 19200, 38400, 57600 and 115200; any other code, such as 7 or
        // 65535, gives 19200.
        QTest::newRow("0") << quint16(0) << 9600;
        QTest::newRow("1") << quint16(1) << 19200;
        QTest::newRow("2") << quint16(2) << 38400;
        QTest::newRow("3") << quint16(3) << 57600;
        QTest::newRow("4") << quint16(4) << 115200;
        QTest::newRow("7") << quint16(7) << 19200;
        QTest::newRow("65535") << quint16(65535) << 19200;
    }

    void serialPortOpensWithBaudRateOfItsCode()
    {
        QFETCH(quint16, code);
        QFETCH(qint32, baud);
        test::PtyPeer sensor;
        QVERIFY(sensor.isOpen());
        platform::setSerialDeviceOverride(3, sensor.path());
        // Open at another rate first: InitRS232 reopens an open port.
        test::setLink(1, ProtocolRs232, 3, quint16(code == 0 ? 4 : 0));
        InitRS232(1);
        SensorLink[1].baudRateCode = code;
        // Trace for code 2: the first open is at code 0, or 9600, and this reopen must move port 3
        // to 38400; code 0 starts from code 4 instead, because starting at 9600 would pass without
        // any reopen.
        InitRS232(1);
        QCOMPARE(platform::serialBaudRate(3), baud);

        // The port carries bytes both ways, unchanged.
        SensorLink[1].protocol = ProtocolRs232;
        SensorLink[1].comPort = 3;
        // One full frame of FrameBytes bytes, nine listed bytes and 27 of 0x03, with zero, 0xFF
        // and line-end bytes among them, all of which must pass unaltered.
        const QByteArray binary = QByteArray::fromHex("00ff0d0a1113557f80") + QByteArray(27, '\x03');
        std::memcpy(TxBuf, binary.constData(), FrameBytes);
        // Writes the FrameBytes bytes of TxBuf to link 1's serial port.
        SendTxBufAfresh(1, false);
        QTRY_COMPARE(sensor.received, binary);
        sensor.send(binary);
        // SensorInQueueLength counts the bytes received and not yet read, and ReadSensorSerial
        // returns how many bytes it read.
        QTRY_COMPARE(SensorInQueueLength(1), FrameBytes);
        QCOMPARE(ReadSensorSerial(1, FrameBytes), FrameBytes);
        // The serial read fills RxBuf[0], not the link's own buffer.
        QCOMPARE(rxBytes(0, 0, FrameBytes), binary);
    }

    void serialPortThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("missing device") << "missing";
        QTest::newRow("busy device") << "busy";
        // Port number 0 maps to no device at all.
        QTest::newRow("port number 0") << "zero";
    }

    // Nothing is shown and nothing breaks; the port simply is not open,
    // and the link operations on it do nothing.
    void serialPortThatCannotBeOpened()
    {
        QFETCH(QString, fault);
        test::PtyPeer sensor;
        // holder is opened only for the "busy" fault, so that it takes the device first.
        QSerialPort holder(sensor.path());
        quint16 port = 3;
        if (fault == QLatin1String("missing")) {
            platform::setSerialDeviceOverride(port, m_dir.filePath(QStringLiteral("no-such-tty")));
        } else if (fault == QLatin1String("busy")) {
            QVERIFY(holder.open(QIODevice::ReadWrite));
            platform::setSerialDeviceOverride(port, sensor.path());
        } else {
            port = 0;
        }
        test::setLink(2, ProtocolRs232, port, 1);
        InitRS232(2);
        // The failure shows no popup and no status; the port is simply not open.
        QVERIFY(!platform::isSerialPortOpen(port));

        SensorLink[2].protocol = ProtocolRs232;
        SensorLink[2].comPort = port;
        // A port that is not open gives a negative queue length and a negative read count.
        QVERIFY(SensorInQueueLength(2) < 0);
        QVERIFY(ReadSensorSerial(2, FrameBytes) < 0);
        FillTxBuf(CmdRequestData, 0);
        SendTxBufAfresh(2, true);
        FlushSensorInput(2);
        // The pause gives any stray write time to reach the peer before the check that it received
        // nothing.
        platform::pause(0.1);
        QVERIFY(sensor.received.isEmpty());
        if (fault == QLatin1String("busy")) {
            // The other program keeps its port.
            QVERIFY(holder.isOpen());
            QCOMPARE(holder.write("ok"), qint64(2));
            QVERIFY(holder.waitForBytesWritten(1000) || holder.bytesToWrite() == 0);
            QTRY_COMPARE(sensor.received, QByteArray("ok"));
        }
        // The sensor's status stays at "-".
        QCOMPARE(statusOf(2), QStringLiteral("-"));
    }

    // A sensor that floods the port: the input queue holds one receive
    // buffer, a read never fills more than that, and the queue keeps
    // taking bytes after a read or a flush.
    void serialInputQueueHoldsOneBuffer()
    {
        test::PtyPeer sensor;
        platform::setSerialDeviceOverride(2, sensor.path());
        test::setLink(1, ProtocolRs232, 2, 4);
        InitRS232(1);
        SensorLink[1].protocol = ProtocolRs232;
        SensorLink[1].comPort = 2;
        QByteArray flood;
        // The pattern repeats every 251 bytes, so a slice taken from the wrong place compares
        // unequal.
        for (int i = 0; i < 3000; ++i)
            flood += char(i % 251);
        sensor.send(flood);
        // The queue fills up to RxBufSize and no further, even after a pause, although 3000 bytes
        // were sent.
        QTRY_COMPARE(SensorInQueueLength(1), RxBufSize);
        platform::pause(0.1);
        QCOMPARE(SensorInQueueLength(1), RxBufSize);

        // A frame taken from the full queue makes room for what waits
        // behind it, in order.
        QCOMPARE(ReadSensorSerial(1, FrameBytes), FrameBytes);
        QCOMPARE(rxBytes(0, 0, FrameBytes), flood.left(FrameBytes));
        // Reading FrameBytes bytes frees room, which the waiting bytes fill again.
        QTRY_COMPARE(SensorInQueueLength(1), RxBufSize);

        // A marker in RxBuf[1] shows whether a read longer than one buffer spills over.
        std::memset(RxBuf[1], 0xEE, 8);
        // Asking for 5000 bytes returns at most RxBufSize bytes, namely those that directly follow
        // the first frame.
        QCOMPARE(ReadSensorSerial(1, 5000), RxBufSize);
        QCOMPARE(rxBytes(0, 0, RxBufSize), flood.mid(FrameBytes, RxBufSize));
        QCOMPARE(rxBytes(1, 0, 8), QByteArray(8, '\xEE'));

        // Full again; a flush empties it and it takes new bytes.
        QTRY_COMPARE(SensorInQueueLength(1), RxBufSize);
        // A flush empties this queue and, as the pause below shows, the pending device input too;
        // new bytes are queued again afterwards.
        FlushSensorInput(1);
        QCOMPARE(SensorInQueueLength(1), 0);
        platform::pause(0.1);
        QCOMPARE(SensorInQueueLength(1), 0); // the device's own queue went too
        sensor.send("after");
        QTRY_COMPARE(SensorInQueueLength(1), 5);
    }

    // A device that goes away (a hung-up terminal, an unplugged adapter)
    // closes its port instead of leaving a dead one behind.
    void vanishedSerialDeviceClosesItsPort()
    {
        // Allocated on the heap so that it can be destroyed while the port is still open, which
        // makes the device vanish.
        auto *sensor = new test::PtyPeer;
        platform::setSerialDeviceOverride(4, sensor->path());
        test::setLink(4, ProtocolRs232, 4, 1);
        InitRS232(4);
        QVERIFY(platform::isSerialPortOpen(4));
        delete sensor;
        // The port closes on its own, with no call on the link.
        QTRY_VERIFY(!platform::isSerialPortOpen(4));
        SensorLink[4].comPort = 4;
        // A closed port reports a negative queue length.
        QVERIFY(SensorInQueueLength(4) < 0);
    }

    void tcpFrameIsCollectedPieceByPiece_data()
    {
        QTest::addColumn<QVector<int>>("pieces");
        QTest::addColumn<QVector<int>>("counts"); // outstanding after each piece
        // For 10+20+6, outstandingBytes goes 36, then 26, then 6, then 0, one step per piece.
        QTest::newRow("10+20+6") << QVector<int>{10, 20, 6} << QVector<int>{26, 6, 0};
        QTest::newRow("whole frame") << QVector<int>{36} << QVector<int>{0};
        QTest::newRow("1+34+1") << QVector<int>{1, 34, 1} << QVector<int>{35, 1, 0};
    }

    void tcpFrameIsCollectedPieceByPiece()
    {
        QFETCH(QVector<int>, pieces);
        QFETCH(QVector<int>, counts);
        TcpPeer sensor;
        test::openTcpLink(2, sensor.port());
        QCOMPARE(SensorLink[2].tcpConnected, quint16(1));
        QTRY_COMPARE(sensor.openConversations(), 1);

        QByteArray frame;
        // Every byte of the frame differs from the others, so a byte written at the wrong offset
        // shows.
        for (int i = 0; i < FrameBytes; ++i)
            frame += char(0xA0 + i);
        // The marker past the frame proves that nothing is written beyond FrameBytes.
        std::memset(RxBuf[2], 0xEE, RxBufSize);
        // A nonzero outstandingBytes is what makes the TCP callback collect bytes into RxBuf[2].
        SensorLink[2].outstandingBytes = FrameBytes;
        int at = 0;
        for (int i = 0; i < pieces.size(); ++i) {
            sensor.send(frame.mid(at, pieces[i]));
            at += pieces[i];
            QTRY_COMPARE(SensorLink[2].outstandingBytes, counts[i]);
            // After each piece, the received bytes sit at the start of the buffer in order.
            QCOMPARE(rxBytes(2, 0, at), frame.left(at));
        }
        QCOMPARE(rxBytes(2, 0, FrameBytes), frame);
        QCOMPARE(rxBytes(2, FrameBytes, 4), QByteArray(4, '\xEE'));
        // The other links saw nothing.
        QCOMPARE(SensorLink[1].outstandingBytes, 0);
    }

    // Bytes beyond the awaited frame stay in the conversation and are
    // collected when the next frame is awaited, even when the sensor sends
    // nothing more.
    void tcpBytesBeyondTheFrameWaitForTheNextOne()
    {
        TcpPeer sensor;
        test::openTcpLink(5, sensor.port());
        QTRY_COMPARE(sensor.openConversations(), 1);
        // Each text reply is one whole frame, which the comparisons of FrameBytes bytes below rely
        // on.
        const QByteArray first = test::textReply("FIRST FRAME");
        const QByteArray second = test::textReply("SECOND FRAME");
        const QByteArray extra("\x01\x02\x03\x04", 4);

        std::memset(RxBuf[5], 0xEE, RxBufSize);
        SensorLink[5].outstandingBytes = FrameBytes;
        // 76 bytes arrive in one write, two frames and four extra bytes, but only the first 36 are
        // taken now.
        sensor.send(first + second + extra);
        QTRY_COMPARE(SensorLink[5].outstandingBytes, 0);
        platform::pause(0.1);
        QCOMPARE(rxBytes(5, 0, FrameBytes), first);
        QCOMPARE(rxBytes(5, FrameBytes, 8), QByteArray(8, '\xEE')); // never past the frame

        // AwaitTcpFrame sets outstandingBytes back to FrameBytes at once and then takes bytes
        // already waiting in the conversation, with no new data from the sensor.
        AwaitTcpFrame(5);
        QCOMPARE(SensorLink[5].outstandingBytes, FrameBytes);
        QTRY_COMPARE(SensorLink[5].outstandingBytes, 0);
        QCOMPARE(rxBytes(5, 0, FrameBytes), second);

        AwaitTcpFrame(5);
        // Only the four extra bytes remain, so 36 - 4 = 32 are still awaited.
        QTRY_COMPARE(SensorLink[5].outstandingBytes, FrameBytes - 4);
        QCOMPARE(rxBytes(5, 0, 4), extra);
        // More than the rest of the frame at once: only the rest is taken.
        sensor.send(first + extra);
        QTRY_COMPARE(SensorLink[5].outstandingBytes, 0);
        platform::pause(0.1);
        QCOMPARE(SensorLink[5].outstandingBytes, 0);
        // Of the 40 bytes sent, 32 fill offsets 4 to 35; the last 4 bytes of first and the 4 extra
        // bytes wait.
        QCOMPARE(rxBytes(5, 4, 32), first.left(32));
        QCOMPARE(rxBytes(5, FrameBytes, 8), QByteArray(8, '\xEE'));
        AwaitTcpFrame(5);
        // The 8 waiting bytes start the next frame, leaving 36 - 8 = 28 awaited.
        QTRY_COMPARE(SensorLink[5].outstandingBytes, FrameBytes - 8);
        QCOMPARE(rxBytes(5, 0, 8), first.mid(32) + extra);
    }

    void floodingSensorIsHeldBackNotBuffered()
    {
        TcpPeer sensor;
        test::openTcpLink(4, sensor.port());
        QTRY_COMPARE(sensor.openConversations(), 1);
        SensorLink[4].outstandingBytes = 0; // nothing awaited
        // 8 MiB are sent while no frame is awaited.
        QByteArray flood(8 * 1024 * 1024, '\0');
        for (int i = 0; i < flood.size(); ++i)
            flood[i] = char(i % 251);
        sensor.send(flood);
        platform::pause(1.0);
        // The bytes read from the conversation stay within TcpReadBufferSize, so the rest is held
        // back by the connection rather than buffered by the program.
        const qint64 held = platform::tcpBytesAvailable(SensorLink[4].tcpHandle);
        QVERIFY2(held > 0 && held <= platform::TcpReadBufferSize, qPrintable(QString::number(held)));
        // The next frame is still collected, in order.
        AwaitTcpFrame(4);
        QTRY_COMPARE(SensorLink[4].outstandingBytes, 0);
        // The frame is the flood's first 36 bytes, so nothing was dropped from its front.
        QCOMPARE(rxBytes(4, 0, FrameBytes), flood.left(FrameBytes));
    }

    void dataReadyIsIgnoredWhileNotMarkedConnected()
    {
        TcpPeer sensor;
        test::openTcpLink(6, sensor.port());
        QTRY_COMPARE(sensor.openConversations(), 1);
        // With tcpConnected at 0, the data-ready callback must not take bytes, so outstandingBytes
        // stays at FrameBytes.
        SensorLink[6].tcpConnected = 0;
        SensorLink[6].outstandingBytes = FrameBytes;
        sensor.send(test::textReply("IGNORED"));
        platform::pause(0.2);
        QCOMPARE(SensorLink[6].outstandingBytes, FrameBytes);
        SensorLink[6].tcpConnected = 1; // so that cleanup closes it
    }

    void lostConversationTakesSensorOutOfService()
    {
        TcpPeer sensor1, sensor3, confPeer;
        test::openTcpLink(1, sensor1.port());
        test::openTcpLink(3, sensor3.port());
        QTRY_COMPARE(sensor3.openConversations(), 1);

        // The peer closes its end of sensor 3's conversation.
        sensor3.dropConversation();
        // The callback runs from the event loop, hence the wait; it shows the message and takes
        // sensor 3 out of service.
        QTRY_COMPARE(statusOf(3), QStringLiteral("Sensor is Disconnected."));
        QCOMPARE(SensorLink[3].inService, 0);
        QCOMPARE(SensorLink[3].tcpConnected, quint16(0));
        // The other sensor goes on.
        QCOMPARE(statusOf(1), QStringLiteral("-"));
        QCOMPARE(SensorLink[1].inService, 1);
        QCOMPARE(SensorLink[1].tcpConnected, quint16(1));
        QCOMPARE(sensor1.openConversations(), 1);

        // The connection-test link only notes it; nothing is shown.
        test::openTcpLink(ConfLink, confPeer.port());
        QTRY_COMPARE(confPeer.openConversations(), 1);
        confPeer.dropConversation();
        QTRY_COMPARE(SensorLink[ConfLink].tcpConnected, quint16(0));
        // Only sensor 3 may show anything, and what it shows is its earlier message.
        for (int k = 1; k <= SensorCount; ++k)
            QVERIFY(statusOf(k) == QLatin1String("-") || k == 3);
    }

    void disconnectOfAnotherHandleLeavesConnectionTestLink()
    {
        TcpPeer confPeer;
        test::openTcpLink(ConfLink, confPeer.port());
        QCOMPARE(SensorLink[ConfLink].tcpConnected, quint16(1));
        // A disconnect for a handle other than the link's own is ignored; only the matching handle
        // clears tcpConnected.
        CBF_TcpConfLink(SensorLink[ConfLink].tcpHandle + 1000, platform::TcpEvent::Disconnect, 0);
        QCOMPARE(SensorLink[ConfLink].tcpConnected, quint16(1));
        CBF_TcpConfLink(SensorLink[ConfLink].tcpHandle, platform::TcpEvent::Disconnect, 0);
        QCOMPARE(SensorLink[ConfLink].tcpConnected, quint16(0));
    }

    void openingLinksClosesOnlyWhatItMust()
    {
        TcpPeer peer1, peer2, peer3, confPeer;
        test::openTcpLink(1, peer1.port());
        test::openTcpLink(2, peer2.port());
        test::openTcpLink(3, peer3.port());
        QTRY_COMPARE(peer3.openConversations(), 1);
        QCOMPARE(peer1.openConversations(), 1);
        QCOMPARE(peer2.openConversations(), 1);

        // Sensor 3 again: a new conversation replaces its old one.
        test::openTcpLink(3, peer3.port());
        // Reopening sensor 3 makes a second connection and closes the first, leaving one open
        // conversation and the other sensors untouched.
        QTRY_COMPARE(peer3.connections(), 2);
        QTRY_COMPARE(peer3.openConversations(), 1);
        QCOMPARE(peer1.openConversations(), 1);
        QCOMPARE(peer2.openConversations(), 1);
        QVERIFY(SensorLink[1].tcpConnected && SensorLink[2].tcpConnected && SensorLink[3].tcpConnected);

        // The connection test closes every sensor conversation first; the
        // sensors' in-service flags stay.
        test::openTcpLink(ConfLink, confPeer.port());
        // Opening the connection-test link, ConfLink, closes all three sensor conversations.
        QTRY_COMPARE(peer1.openConversations() + peer2.openConversations() + peer3.openConversations(), 0);
        QCOMPARE(SensorLink[ConfLink].tcpConnected, quint16(1));
        for (int k = 1; k <= 3; ++k) {
            QCOMPARE(SensorLink[k].tcpConnected, quint16(0));
            QCOMPARE(SensorLink[k].inService, 1);
            QCOMPARE(statusOf(k), QStringLiteral("-"));
        }
    }

    void badTcpSettingsFailCleanly_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("portText"); // "P" stands for a listening port
        QTest::newRow("port 0") << "127.0.0.1" << "0";
        QTest::newRow("no digits") << "127.0.0.1" << "port";
        // 70000 is above 65535; 65536+P would reach the listening port if cut to 16 bits; the huge
        // digit run exceeds any integer; and "closed" is a local port that nothing listens on.
        QTest::newRow("port 70000") << "127.0.0.1" << "70000";
        QTest::newRow("65536 + listening port") << "127.0.0.1" << "65536+P";
        QTest::newRow("huge digit run") << "127.0.0.1" << "99999999999999999999999";
        QTest::newRow("unknown host") << "no-such-sensor.invalid" << "P";
        QTest::newRow("empty host") << "" << "P";
        QTest::newRow("closed port") << "127.0.0.1" << "closed";
    }

    // A failed connect takes the sensor out of service, shows nothing and
    // never reaches another port; a connection-test link that fails
    // changes no sensor.
    void badTcpSettingsFailCleanly()
    {
        QFETCH(QString, host);
        QFETCH(QString, portText);
        TcpPeer listening;
        QString text = portText;
        if (text == QLatin1String("P"))
            text = QString::number(listening.port());
        else if (text == QLatin1String("65536+P"))
            text = QString::number(65536 + listening.port());
        else if (text == QLatin1String("closed"))
            text = QString::number(test::closedLocalPort());
        // portNumberValue turns the field text into a number, which openTcpLink must then reject
        // or fail on.
        const qint64 port = portNumberValue(text);

        test::ScriptedPopups popups;
        const double start = platform::secondsNow();
        test::openTcpLink(4, port, host);
        // Every bad setting must fail within the 4.5 s bound, which lies above the 3 s connect
        // time-out.
        QVERIFY2(platform::secondsNow() - start < 4.5, "longer than the connect time-out");
        QCOMPARE(SensorLink[4].tcpConnected, quint16(0));
        QCOMPARE(SensorLink[4].inService, 0);

        // Sensor 7 is marked in service to show that a failed ConfLink changes no sensor's flag.
        SensorLink[7].inService = 1;
        test::openTcpLink(ConfLink, port, host);
        QCOMPARE(SensorLink[ConfLink].tcpConnected, quint16(0));
        QCOMPARE(SensorLink[7].inService, 1);

        platform::pause(0.1);
        // No row, the wrapping and unknown-host ones included, ever reached the listener.
        QCOMPARE(listening.connections(), 0);
        QVERIFY(popups.shown.isEmpty());
        QCOMPARE(statusOf(4), QStringLiteral("-"));
    }

    // An address that never answers: the connect gives up after its 3 s
    // while the window keeps working.
    void silentAddressTimesOutWithoutFreezing()
    {
        // StalledListener gives a port where a loopback connect neither completes nor is refused;
        // port 0 means that this system offers no such port.
        test::StalledListener stalled;
        if (stalled.port() == 0)
            QSKIP("no way to stall a loopback connect on this system");
        int ticks = 0;
        // Ticks every 20 ms; they can only be counted if events keep running while openTcpLink
        // waits.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(20);
        const double start = platform::secondsNow();
        test::openTcpLink(8, stalled.port());
        const double took = platform::secondsNow() - start;
        ticker.stop();
        QCOMPARE(SensorLink[8].tcpConnected, quint16(0));
        QCOMPARE(SensorLink[8].inService, 0);
        // The wait is the 3 s time-out, with 2.9 s allowing for timer slack and 4.5 s as the upper
        // bound.
        QVERIFY2(took >= 2.9 && took < 4.5, qPrintable(QString::number(took)));
        // About 3 s at 20 ms leaves room for roughly 150 ticks, and more than 30 are required.
        QVERIFY2(ticks > 30, qPrintable(QString::number(ticks))); // events ran all along
    }

    void startedConnectReportsItsOutcome_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("result");          // of the call
        QTest::addColumn<QList<int>>("events");   // then reported: TcpEvent, error, ...
        const int connected = int(platform::TcpEvent::Connected);
        const int disconnect = int(platform::TcpEvent::Disconnect);
        // Each row gives the call's return value and the flat list of event and error pairs that
        // the callback must report afterwards; an empty list means no report at all.
        QTest::newRow("listening") << "listening" << int(platform::TcpOk) << QList<int>{connected, 0};
        QTest::newRow("closed port") << "closed" << int(platform::TcpOk)
                                     << QList<int>{disconnect, int(platform::TcpRefused)};
        QTest::newRow("stalled") << "stalled" << int(platform::TcpOk) << QList<int>{disconnect, int(platform::TcpTimedOut)};
        QTest::newRow("unknown host") << "unknown" << int(platform::TcpOk)
                                      << QList<int>{disconnect, int(platform::TcpHostNotFound)};
        // Port 0 fails inside the call with TcpBadPort and reports nothing.
        QTest::newRow("port 0") << "port 0" << int(platform::TcpBadPort) << QList<int>{};
        // A connect that is cancelled at once never reports.
        QTest::newRow("cancelled") << "cancelled" << int(platform::TcpOk) << QList<int>{};
    }

    // A connect that does not wait: the call returns at once without
    // processing an event, and the outcome comes later through the
    // callback, never from inside the call.
    void startedConnectReportsItsOutcome()
    {
        QFETCH(QString, where);
        QFETCH(int, result);
        QFETCH(QList<int>, events);
        TcpPeer listening;
        test::StalledListener stalled;
        if (where == QLatin1String("stalled") && stalled.port() == 0)
            QSKIP("no way to stall a loopback connect on this system");
        QString host = QStringLiteral("127.0.0.1");
        qint64 port = listening.port();
        if (where == QLatin1String("closed"))
            port = test::closedLocalPort();
        else if (where == QLatin1String("stalled"))
            port = stalled.port();
        else if (where == QLatin1String("unknown"))
            host = QStringLiteral("no-such-sensor.invalid");
        else if (where == QLatin1String("port 0"))
            port = 0;

        QList<int> seen;
        quint32 handle = 0;
        const int refusals = platform::eventProcessingRefusals();
        const double start = platform::secondsNow();
        int got = 0;
        {
            // NoEventsSection marks a stretch where events must not be processed; an unchanged
            // eventProcessingRefusals count afterwards proves that the call tried none.
            const platform::NoEventsSection section;
            got = platform::startTcpConnect(
                &handle, host, port,
                [&](quint32 h, platform::TcpEvent event, int error) {
                    // The handle passed to the callback must be the one written through &handle.
                    QCOMPARE(h, handle);
                    seen << int(event) << error;
                },
                500);
        }
        QVERIFY(platform::secondsNow() - start < 0.1);
        QCOMPARE(platform::eventProcessingRefusals(), refusals);
        QCOMPARE(got, result);
        // The callback has not run yet, because outcomes arrive only later from the event loop.
        QVERIFY(seen.isEmpty());
        if (where == QLatin1String("cancelled"))
            platform::disconnectFromTcpServer(handle);
        if (events.isEmpty()) {
            // The pause lets any late report arrive before the check that none came.
            platform::pause(0.7);
            QCOMPARE(seen, events);
            return;
        }
        QVERIFY(test::waitFor([&] { return !seen.isEmpty(); }, 5000));
        QCOMPARE(seen, events);
        // Only a completed connect leaves a conversation behind the handle.
        QCOMPARE(platform::isTcpConversation(handle), where == QLatin1String("listening"));
        if (where == QLatin1String("listening")) {
            QTRY_COMPARE(listening.openConversations(), 1);
            const char bytes[3] = {1, 2, 3};
            // tcpWrite returns the number of bytes written, and the peer receives them.
            QCOMPARE(platform::tcpWrite(handle, bytes, 3), 3);
            QTRY_COMPARE(listening.received, QByteArray(bytes, 3));
        }
        // Closes whatever conversation this row left open.
        platform::disconnectAllTcpServers();
    }

    void closeTcpLinksClosesEveryConversation()
    {
        TcpPeer peer0, peer2, peer8;
        test::openTcpLink(ConfLink, peer0.port());
        test::openTcpLink(2, peer2.port());
        test::openTcpLink(8, peer8.port());
        QTRY_COMPARE(peer0.openConversations() + peer2.openConversations() + peer8.openConversations(), 3);
        // Written just before the close: still delivered.
        FillTxBuf(CmdAutoSend, 0);
        // The auto-send-off frame written to sensor 8 is what the peer records as StopFrame.
        SendTxBufAfresh(8, false);
        CloseTcpLinks();
        QTRY_COMPARE(peer0.openConversations() + peer2.openConversations() + peer8.openConversations(), 0);
        QCOMPARE(peer8.frames, QList<QByteArray>{test::StopFrame});
        // ConfLink is link 0, and it is closed together with the sensors.
        for (int k : {0, 2, 8})
            QCOMPARE(SensorLink[k].tcpConnected, quint16(0));
        // Closing is not a lost conversation.
        QCOMPARE(statusOf(2), QStringLiteral("-"));
        // Unlike a dropped conversation, closing leaves the status at "-" and inService at 1.
        QCOMPARE(SensorLink[2].inService, 1);
    }
};

QTEST_MAIN(LinksTest)
#include "tst_links.moc"
