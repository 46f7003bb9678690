// The check exchange: stop frame, settle pause, check frame and the 36-byte
// reply, over a serial port (a pseudo-terminal) and over TCP/IP.
#include "panels/Panels.h"
#include "app/Station.h"
#include "comm/Links.h"
#include "comm/com232.h"
#include "platform/Runtime.h"
#include "platform/SerialPorts.h"
#include "tests/support/SensorPeers.h"
#include "tests/support/StationTestCase.h"
#include "tests/support/TestSupport.h"

#include <QtTest>

#include <cstring>

using namespace tavex;
using test::CheckFrame;
using test::StopFrame;

namespace {

QString replyField() { return Panels.commSetup.reply->text(); }

QByteArray rxBytes(int link, int count)
{
    return QByteArray(reinterpret_cast<const char *>(RxBuf[link]), count);
}

// The exchange on the wire: the stop frame, at least the settle pause,
// then the check frame.
void verifyExchange(const test::SensorPeer &peer)
{
    QCOMPARE(peer.frames, (QList<QByteArray>{StopFrame, CheckFrame}));
    const double gap = peer.frameTimes[1] - peer.frameTimes[0];
    // 10 ms for the peer to notice the stop frame late.
    QVERIFY2(gap >= SettlePauseSeconds - 0.01, qPrintable(QString::number(gap)));
}

} // namespace

class CheckTest : public test::StationTestCase
{
    Q_OBJECT

private slots:
    void serialReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<double>("delay");
        QTest::addColumn<int>("count"); // outstanding afterwards; 0 = passed
        const QByteArray text = test::textReply("TAVEX SENSOR 12");
        QTest::newRow("at once") << text << 0.0 << 0;
        QTest::newRow("after 2.5 s") << text << 2.5 << 0;
        QTest::newRow("after 3.5 s") << text << 3.5 << 36;
        QTest::newRow("35 bytes") << text.left(35) << 0.0 << 1;
        QTest::newRow("two frames") << text + text << 0.0 << -36;
    }

    // The sensor on port 3 answers; sensor 2 is the selected link. Frames
    // the sensor sent before the check are thrown away.
    void serialReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(double, delay);
        QFETCH(int, count);
        test::PtyPeer sensor;
        sensor.reply = reply;
        sensor.replyDelay = delay;
        platform::setSerialDeviceOverride(3, sensor.path());
        test::setLink(2, ProtocolRs232, 3, 1);
        InitRS232(2);
        sensor.send(test::textReply("STALE FRAME"));
        QTRY_COMPARE(platform::serialInputQueueLength(3), FrameBytes);
        std::memset(ReplyText, 0, sizeof ReplyText);

        CheckConfComLine(2);

        verifyExchange(sensor);
        QCOMPARE(SensorLink[ConfLink].outstandingBytes, count);
        QCOMPARE(SensorLink[2].outstandingBytes, count);
        if (count == 0) {
            QCOMPARE(rxBytes(0, FrameBytes), reply);
            QCOMPARE(QByteArray(ReplyText), QByteArray("TAVEX SENSOR 12"));
            QCOMPARE(replyField(), QStringLiteral("TAVEX SENSOR 12"));
        } else {
            QCOMPARE(replyField(), QStringLiteral("TIMEOUT"));
            QCOMPARE(QByteArray(ReplyText), QByteArray());
        }
        // The port stays open.
        QVERIFY(platform::isSerialPortOpen(3));
    }

    // A serial port that could not be opened: the check waits its full
    // time and fails like a silent sensor.
    void serialPortNotOpen()
    {
        platform::setSerialDeviceOverride(6, m_dir.filePath(QStringLiteral("no-such-tty")));
        test::setLink(ConfLink, ProtocolRs232, 6, 1);
        InitRS232(ConfLink);
        const double start = platform::secondsNow();
        CheckConfComLine(ConfLink);
        QVERIFY(platform::secondsNow() - start >= ReplyTimeoutSeconds);
        QCOMPARE(SensorLink[ConfLink].outstandingBytes, FrameBytes);
        QCOMPARE(replyField(), QStringLiteral("TIMEOUT"));
    }

    void tcpReplyInPieces()
    {
        test::TcpPeer sensor;
        sensor.reply = test::textReply("IN PIECES 0123456789");
        sensor.chunks = {10, 20, 6};
        sensor.chunkGap = 0.2;
        SensorLink[ConfLink].serverName = QStringLiteral("127.0.0.1");
        SensorLink[ConfLink].tcpPort = sensor.port();
        test::setLink(ConfLink, ProtocolTcpIp, 1, 1);
        InitTCP_IP(ConfLink);
        QCOMPARE(SensorLink[ConfLink].tcpConnected, quint16(1));

        CheckConfComLine(ConfLink);

        verifyExchange(sensor);
        QCOMPARE(SensorLink[ConfLink].outstandingBytes, 0);
        for (int k = 1; k <= SensorCount; ++k)
            QCOMPARE(SensorLink[k].outstandingBytes, FrameBytes);
        QCOMPARE(rxBytes(0, FrameBytes), sensor.reply);
        QCOMPARE(QByteArray(ReplyText), QByteArray("IN PIECES 0123456789"));
        QCOMPARE(replyField(), QStringLiteral("IN PIECES 0123456789"));
    }

    // A sensor that was sending on its own has frames in flight when the
    // stop frame reaches it; they are not taken for the reply, and the
    // reply is not left behind in the conversation.
    void tcpFramesSentBeforeTheCheckAreNotTheReply()
    {
        test::TcpPeer sensor;
        sensor.reply = test::textReply("THE REPLY");
        sensor.onFrame = [&sensor](const QByteArray &frame) {
            if (frame == StopFrame)
                sensor.send(test::textReply("DATA 1") + test::textReply("DATA 2"));
        };
        SensorLink[4].serverName = QStringLiteral("127.0.0.1");
        SensorLink[4].tcpPort = sensor.port();
        SensorLink[4].inService = 1;
        test::setLink(4, ProtocolTcpIp, 1, 1);
        InitTCP_IP(4);

        CheckConfComLine(4);

        verifyExchange(sensor);
        QCOMPARE(SensorLink[4].outstandingBytes, 0);
        QCOMPARE(rxBytes(4, FrameBytes), test::textReply("THE REPLY"));
        QCOMPARE(platform::tcpBytesAvailable(SensorLink[4].tcpHandle), qint64(0));
        // A TCP/IP sensor's check does not touch the panel's reply field.
        QCOMPARE(replyField(), QString());
    }

    void tcpSensorOutOfServiceIsNeitherWrittenNorAwaited()
    {
        test::TcpPeer sensor;
        SensorLink[2].serverName = QStringLiteral("127.0.0.1");
        SensorLink[2].tcpPort = sensor.port();
        SensorLink[2].inService = 1;
        test::setLink(2, ProtocolTcpIp, 1, 1);
        InitTCP_IP(2);
        QTRY_COMPARE(sensor.openConversations(), 1);
        SensorLink[2].inService = 0;

        const double start = platform::secondsNow();
        CheckConfComLine(2);
        QVERIFY(platform::secondsNow() - start < ReplyTimeoutSeconds - 1.0);
        platform::pause(0.2);
        QVERIFY(sensor.received.isEmpty());
        QCOMPARE(SensorLink[2].outstandingBytes, FrameBytes);
    }

    // The connection-test link whose connect failed: nothing is sent, the
    // full reply time passes, and the panel shows "TIMEOUT".
    void tcpConnectionTestWithoutConnection()
    {
        SensorLink[ConfLink].serverName = QStringLiteral("127.0.0.1");
        SensorLink[ConfLink].tcpPort = test::closedLocalPort();
        test::setLink(ConfLink, ProtocolTcpIp, 1, 1);
        InitTCP_IP(ConfLink);
        QCOMPARE(SensorLink[ConfLink].tcpConnected, quint16(0));
        const double start = platform::secondsNow();
        CheckConfComLine(ConfLink);
        QVERIFY(platform::secondsNow() - start >= ReplyTimeoutSeconds);
        QCOMPARE(SensorLink[ConfLink].outstandingBytes, FrameBytes);
        QCOMPARE(replyField(), QStringLiteral("TIMEOUT"));
    }

    // A protocol code that opens nothing cannot pass, whatever the counts
    // held before.
    void unknownProtocolFails()
    {
        SensorLink[ConfLink].outstandingBytes = 0;
        SensorLink[5].outstandingBytes = 0;
        test::setLink(5, 7, 1, 1);
        CheckConfComLine(5);
        QCOMPARE(SensorLink[5].outstandingBytes, FrameBytes);
        test::setLink(ConfLink, 7, 1, 1);
        CheckConfComLine(ConfLink);
        QCOMPARE(SensorLink[ConfLink].outstandingBytes, FrameBytes);
        QCOMPARE(replyField(), QStringLiteral("TIMEOUT"));
    }

    void stopFrameAlone()
    {
        test::PtyPeer serial;
        test::TcpPeer tcp;
        platform::setSerialDeviceOverride(2, serial.path());
        test::setLink(1, ProtocolRs232, 2, 0);
        InitRS232(1);
        SensorLink[3].serverName = QStringLiteral("127.0.0.1");
        SensorLink[3].tcpPort = tcp.port();
        SensorLink[3].inService = 1;
        test::setLink(3, ProtocolTcpIp, 1, 1);
        InitTCP_IP(3);

        StopAutoSend(1);
        StopAutoSend(3);
        QTRY_COMPARE(serial.received, StopFrame);
        QTRY_COMPARE(tcp.received, StopFrame);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(TxBuf), FrameBytes), StopFrame);
    }
};

QTEST_MAIN(CheckTest)
#include "tst_check.moc"
