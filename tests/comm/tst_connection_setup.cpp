// Connecting every sensor in service at run start, with the operator's
// choice about a sensor that does not answer, and the connection test of
// the communication set-up panel.
#include "panels/Panels.h"
#include "app/Station.h"
#include "app/ControlWiring.h"
#include "comm/ConnectionSetup.h"
#include "comm/Links.h"
#include "comm/com232.h"
#include "config/LiveConfiguration.h"
#include "monitor/RunControl.h"
#include "platform/Runtime.h"
#include "platform/SerialPorts.h"
#include "tests/support/SensorPeers.h"
#include "tests/support/StationTestCase.h"
#include "tests/support/TestSupport.h"

#include <QSerialPort>
#include <QtTest>

#include <memory>

using namespace tavex;
using test::CheckFrame;
using test::StopFrame;
using test::TcpPeer;

namespace {

// Sensors are numbered from 1 while the chart blocks are indexed from 0, so sensor 3 reads
// block[2]; "-" is the status a sensor keeps when the run never touched it.
QString statusOf(int sensor) { return Panels.charts.block[sensor - 1]->status->text(); }

// True only when the no-response marker is visible both in the sensor's chart block and in its row
// of the main summary; either one hidden gives false.
bool noResponseShown(int sensor)
{
    return !Panels.charts.block[sensor - 1]->noResponse->isHidden()
        && !Panels.main.summary[sensor - 1]->noResponse->isHidden();
}

// Marks link k in service, so ConnectAllSensors will try it; a test that wants it skipped clears
// inService afterwards, as with sensor 2 below.
void tcpSensor(int k, quint16 port)
{
    SensorLink[k].protocol = ProtocolTcpIp;
    SensorLink[k].serverName = QStringLiteral("127.0.0.1");
    SensorLink[k].tcpPort = port;
    SensorLink[k].inService = 1;
}

// comPort is a port number that setSerialDeviceOverride can point at a pseudo-terminal, and
// baudRateCode is a code, not a rate: code 3 gives 57600 and code 2 gives 38400 in the checks
// below.
void serialSensor(int k, quint16 comPort, quint16 baudRateCode)
{
    SensorLink[k].protocol = ProtocolRs232;
    SensorLink[k].comPort = comPort;
    SensorLink[k].baudRateCode = baudRateCode;
    SensorLink[k].inService = 1;
}

// The exact question asked about a failed sensor; its second line is the name set on that sensor's
// chart block, so this text holds only for sensor 3 named Line A.
const QString FailureQuestion = QStringLiteral(
    "Can not establish connection to Sensor:\nLine A\nPlease check connection or disable sensor.\n\n"
    "Do you want to proceed anyway?");

} // namespace

class ConnectionSetupTest : public test::StationTestCase
{
    Q_OBJECT

private slots:
    // Sensors 1 (TCP/IP) and 3 (serial) in service, 2 not.
    void sensorsInServiceAreConnectedAndChecked()
    {
        // sensor2 listens but must never be contacted, because its link is taken out of service
        // before the run.
        TcpPeer sensor1, sensor2;
        sensor1.reply = test::textReply("SENSOR ONE");
        test::PtyPeer sensor3;
        sensor3.reply = test::textReply("SENSOR THREE");
        platform::setSerialDeviceOverride(4, sensor3.path());
        tcpSensor(1, sensor1.port());
        tcpSensor(2, sensor2.port());
        SensorLink[2].inService = 0;
        // Serial port 4, already pointed at the pseudo-terminal, at baud code 3.
        serialSensor(3, 4, 3);
        // ScriptedPopups records every popup, so an empty list proves that the run asked nothing.
        test::ScriptedPopups popups;

        // A return of 1 means the run may start.
        QCOMPARE(ConnectAllSensors(), 1);

        QVERIFY(popups.shown.isEmpty());
        QCOMPARE(statusOf(1), QStringLiteral("SENSOR ONE"));
        QCOMPARE(statusOf(2), QStringLiteral("-"));
        QCOMPARE(statusOf(3), QStringLiteral("SENSOR THREE"));
        // Each answering sensor gets a stop frame and then a check frame, in that order, and its
        // reply text becomes its status.
        QCOMPARE(sensor1.frames, (QList<QByteArray>{StopFrame, CheckFrame}));
        QCOMPARE(sensor3.frames, (QList<QByteArray>{StopFrame, CheckFrame}));
        QCOMPARE(sensor2.connections(), 0);
        for (int k : {1, 3}) {
            QCOMPARE(SensorLink[k].inService, 1);
            // outstandingBytes 0 means that no frame is still awaited on the link.
            QCOMPARE(SensorLink[k].outstandingBytes, 0);
            QVERIFY(!noResponseShown(k));
        }
        // Their links stay open for the run.
        QCOMPARE(SensorLink[1].tcpConnected, quint16(1));
        QCOMPARE(sensor1.openConversations(), 1);
        QCOMPARE(platform::serialBaudRate(4), 57600);

        // CloseTcpLinks ends the TCP/IP conversations and clears tcpConnected, but it leaves
        // serial port 4 open.
        CloseTcpLinks();
        QTRY_COMPARE(sensor1.openConversations(), 0);
        QCOMPARE(SensorLink[1].tcpConnected, quint16(0));
        QVERIFY(platform::isSerialPortOpen(4));
    }

    // Each row pairs how sensor 3 fails with the operator's answer to the confirm popup; "refused"
    // uses a local port nothing listens on, and "silent" uses a pseudo-terminal that reads frames
    // but never replies.
    void sensorThatDoesNotAnswer_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("proceed");
        QTest::newRow("connect fails, yes") << "refused" << true;
        QTest::newRow("connect fails, no") << "refused" << false;
        QTest::newRow("silent serial sensor, yes") << "silent" << true;
    }

    // Sensor 3, named Line A, does not answer; sensors 4 and 6 would.
    void sensorThatDoesNotAnswer()
    {
        QFETCH(QString, fault);
        QFETCH(bool, proceed);
        test::PtyPeer silent;
        // An empty reply keeps the pseudo-terminal peer silent.
        silent.reply.clear();
        if (fault == QLatin1String("refused")) {
            tcpSensor(3, test::closedLocalPort());
        } else {
            platform::setSerialDeviceOverride(2, silent.path());
            // Serial port 2 at baud code 1.
            serialSensor(3, 2, 1);
        }
        TcpPeer sensor4, sensor6;
        sensor4.reply = test::textReply("FOUR");
        sensor6.reply = test::textReply("SIX");
        tcpSensor(4, sensor4.port());
        tcpSensor(6, sensor6.port());
        // block[2] is sensor 3, and this name goes into the failure question.
        Panels.charts.block[2]->name->setText(QStringLiteral("Line A"));
        test::ScriptedPopups popups;
        // The only answer the confirm popup will get.
        popups.confirmAnswers << proceed;

        // The run returns 1 if the operator chose to proceed and 0 if not.
        QCOMPARE(ConnectAllSensors(), proceed ? 1 : 0);

        // Exactly one popup appears for either fault, before sensors 4 and 6 are tried.
        QCOMPARE(popups.shown.size(), 1);
        QCOMPARE(popups.shown[0].kind, QStringLiteral("confirm"));
        QCOMPARE(popups.shown[0].title, QStringLiteral("ATTENTION!"));
        QCOMPARE(popups.shown[0].text, FailureQuestion);
        QCOMPARE(statusOf(3), QStringLiteral("CONNECTION FAILURE"));
        QVERIFY(noResponseShown(3));
        // The silent serial sensor still got both frames, so the failure comes from the missing
        // reply and not from the write.
        if (fault == QLatin1String("silent"))
            QCOMPARE(silent.frames, (QList<QByteArray>{StopFrame, CheckFrame}));
        // Proceeding takes sensor 3 out of service and goes on with sensors 4 and 6, which answer
        // normally.
        if (proceed) {
            QCOMPARE(SensorLink[3].inService, 0);
            QCOMPARE(statusOf(4), QStringLiteral("FOUR"));
            QCOMPARE(statusOf(6), QStringLiteral("SIX"));
            QCOMPARE(SensorLink[4].inService, 1);
            QCOMPARE(SensorLink[6].inService, 1);
        } else {
            // Abandoned at once: the later sensors are not touched.
            QCOMPARE(statusOf(4), QStringLiteral("-"));
            QCOMPARE(statusOf(6), QStringLiteral("-"));
            // Neither later peer was even connected to.
            QCOMPARE(sensor4.connections() + sensor6.connections(), 0);
        }
        // The no-response marker belongs to sensor 3 alone.
        QVERIFY(!noResponseShown(4));
    }

    // The real simulator: a TCP/IP sensor answering in pieces and a serial
    // one on its pseudo-terminal.
    void simulatedSensors()
    {
        test::Simulator sim;
        QString error;
        // Each --sensor argument gives a sensor number, its transport and its reply;
        // chunks=10+20+6 splits the 36-byte reply into three writes, so the frame must be
        // collected in pieces.
        QVERIFY2(sim.start({QStringLiteral("--sensor"), QStringLiteral("1:tcp,text=SIM ONE,chunks=10+20+6"),
                            QStringLiteral("--sensor"), QStringLiteral("5:pty,text=SIM FIVE")},
                           &error),
                 qPrintable(error));
        tcpSensor(1, sim.tcpPort(1));
        // The simulator's pseudo-terminal for sensor 5 is reached as serial port 7, opened at baud
        // code 4.
        platform::setSerialDeviceOverride(7, sim.ptyPath(5));
        serialSensor(5, 7, 4);
        test::ScriptedPopups popups;
        QCOMPARE(ConnectAllSensors(), 1);
        QVERIFY(popups.shown.isEmpty());
        QCOMPARE(statusOf(1), QStringLiteral("SIM ONE"));
        QCOMPARE(statusOf(5), QStringLiteral("SIM FIVE"));
    }

    // The try-to-connect button over TCP/IP: open sensor conversations are
    // closed first, the button is dimmed while the test runs, the reply is
    // shown, and the test link is closed afterwards.
    void connectionTestOverTcp()
    {
        TcpPeer sensor1, sensor2, tested;
        tcpSensor(1, sensor1.port());
        tcpSensor(2, sensor2.port());
        // Open conversations for sensors 1 and 2, which the connection test must close before it
        // starts.
        for (int k : {1, 2}) {
            InitTCP_IP(k);
        }
        QTRY_COMPARE(sensor1.openConversations() + sensor2.openConversations(), 2);

        tested.reply = test::textReply("TESTED SENSOR");
        // The reply arrives in three writes of 10, 20 and 6 bytes.
        tested.chunks = {10, 20, 6};
        bool dimmedDuringTest = false;
        // Runs when the peer receives a frame; on the check frame it records whether the
        // try-to-connect button is disabled at that moment, which holds only if the button is
        // dimmed before the frame is sent.
        tested.onFrame = [&dimmedDuringTest](const QByteArray &frame) {
            if (frame == CheckFrame)
                dimmedDuringTest = !Panels.commSetup.tryToConnect->isEnabled();
        };
        CommSetupControls &c = Panels.commSetup;
        c.protocol->setCode(ProtocolTcpIp);
        c.ipAddress->setEditText(QStringLiteral("127.0.0.1"));
        // The port field holds the listening port followed by "x9"; the peer must still be
        // reached, so only the leading digits count.
        c.portNumber->setText(QString::number(tested.port()) + QStringLiteral("x9"));
        c.tryToConnect->setEnabled(true);

        // The button callback returns 0, and the button is enabled again afterwards.
        QCOMPARE(CBF_ButtonConfTryToConnect(), 0);

        QVERIFY(dimmedDuringTest);
        QVERIFY(c.tryToConnect->isEnabled());
        QCOMPARE(c.reply->text(), QStringLiteral("TESTED SENSOR"));
        QCOMPARE(tested.frames, (QList<QByteArray>{StopFrame, CheckFrame}));
        // The test link, ConfLink, is closed once the reply is in.
        QCOMPARE(SensorLink[ConfLink].tcpConnected, quint16(0));
        QTRY_COMPARE(tested.openConversations(), 0);
        QCOMPARE(sensor1.openConversations() + sensor2.openConversations(), 0);
        // Sensors 1 and 2 were closed without being sent any bytes, and they keep their in-service
        // flags.
        QVERIFY(sensor1.received.isEmpty() && sensor2.received.isEmpty());
        QCOMPARE(SensorLink[1].inService, 1);
        QCOMPARE(SensorLink[2].inService, 1);
    }

    // Each row sets up the panel one way and names the text that the reply field must show; every
    // failed case shows "TIMEOUT" and raises no popup.
    void connectionTestOutcomes_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reply");
        QTest::newRow("serial port 3 at code 2") << "serial" << "ON PORT THREE";
        QTest::newRow("serial device missing") << "missing" << "TIMEOUT";
        QTest::newRow("serial device busy") << "busy" << "TIMEOUT";
        QTest::newRow("tcp port 65536 + listening port") << "wrapping" << "TIMEOUT";
    }

    void connectionTestOutcomes()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reply);
        test::PtyPeer serial;
        serial.reply = test::textReply("ON PORT THREE");
        TcpPeer listening;
        // holder is opened only in the "busy" row, where it takes the pseudo-terminal before the
        // test link tries to.
        QSerialPort holder(serial.path());
        CommSetupControls &c = Panels.commSetup;
        c.protocol->setCode(ProtocolRs232);
        c.comPort->setWord(3);
        // Serial port 3 at baud code 2, which opens at 38400.
        c.baudrate->setCode(2);
        if (setup == QLatin1String("serial")) {
            platform::setSerialDeviceOverride(3, serial.path());
        } else if (setup == QLatin1String("missing")) {
            platform::setSerialDeviceOverride(3, m_dir.filePath(QStringLiteral("no-such-tty")));
        } else if (setup == QLatin1String("busy")) {
            QVERIFY(holder.open(QIODevice::ReadWrite));
            platform::setSerialDeviceOverride(3, serial.path());
        } else {
            c.protocol->setCode(ProtocolTcpIp);
            c.ipAddress->setEditText(QStringLiteral("127.0.0.1"));
            // 65536 plus the listening port equals that port modulo 65536; no connection may
            // follow, so the out-of-range value must not be cut to 16 bits.
            c.portNumber->setText(QString::number(65536 + listening.port()));
        }
        test::ScriptedPopups popups;

        // Runs the connection test directly on the panel's working settings, without going through
        // the button.
        TryConfConnection(WorkingCommSettings());

        QCOMPARE(c.reply->text(), reply);
        QVERIFY(popups.shown.isEmpty());
        // No row reaches the TCP listener, not even the wrapping one.
        QCOMPARE(listening.connections(), 0);
        if (setup == QLatin1String("serial")) {
            // The test port stays open at the panel's rate.
            QVERIFY(platform::isSerialPortOpen(3));
            QCOMPARE(platform::serialBaudRate(3), 38400);
            QCOMPARE(serial.frames, (QList<QByteArray>{StopFrame, CheckFrame}));
        } else {
            // A failed serial test sends nothing to the peer, not even through the busy device.
            QVERIFY(serial.received.isEmpty());
        }
    }
};

QTEST_MAIN(ConnectionSetupTest)
#include "tst_connection_setup.moc"
