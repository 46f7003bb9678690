// The in-memory TCP/IP conversations and serial ports that tests and the
// sensor fuzzer use in place of sockets and devices: they must act as the
// real ones do for the station, since the fuzzer judges the station by
// what they report.
#include "platform/SerialPorts.h"
#include "platform/TcpClient.h"

#include <QtTest>

using namespace tavex;

namespace {

// The first conversation test connects to this name padded with spaces and still expects TcpOk, so
// the memory host lookup has to ignore surrounding blanks.
const QString Host = QStringLiteral("sensor.memory");
constexpr int Port = 5;

// Byte i is i * 7 + 1 cut to a char, so 0 gives 1, 1 gives 8 and 37 wraps to 4. Because 7 and 256
// share no factor, any 256 neighbouring bytes all differ, and a read that starts at the wrong
// offset fails the comparison.
QByteArray counting(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(i * 7 + 1));
    return bytes;
}

} // namespace

class MemoryLinksTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test. Conversations and ports are ended first, and then the memory hosts
    // and ports are removed, so each test starts with nothing registered or open.
    void cleanup()
    {
        platform::disconnectAllTcpServers();
        platform::clearMemoryTcpHosts();
        platform::closeAllSerialPorts();
        platform::clearMemorySerialPorts();
    }

    void tcpConversationCarriesBytesBothWays()
    {
        platform::setMemoryTcpHost(Host, true);
        QList<platform::TcpEvent> events;
        quint32 handle = 0;
        // The callback records only the event kind and ignores the handle and int arguments. The
        // list is then compared directly after each step.
        QCOMPARE(platform::connectToTcpServer(
                     &handle, QStringLiteral(" sensor.memory "), 4001,
                     [&](quint32, platform::TcpEvent event, int) { events.append(event); }, 3000),
                 int(platform::TcpOk));
        QVERIFY(platform::isTcpConversation(handle));

        // Arrival: the DataReady event comes before the call returns.
        const QByteArray sent = counting(50);
        // The events list is checked straight after this call and holds exactly one DataReady, so
        // arrival reports synchronously. The second arrival is checked only through the byte
        // count, 20 + 30 = 50.
        platform::memoryTcpArrive(handle, sent.constData(), 20);
        QCOMPARE(events, QList<platform::TcpEvent>{platform::TcpEvent::DataReady});
        platform::memoryTcpArrive(handle, sent.constData() + 20, 30);
        QCOMPARE(platform::tcpBytesAvailable(handle), qint64(50));

        // Reads take the bytes in order, never more than asked.
        char buffer[64] = {};
        // Reading 36 of the 50 available bytes moves the consumed counter to 36. The discard that
        // follows drops the other 14 and counts them as consumed too, so arrived and consumed both
        // end at 50.
        QCOMPARE(platform::tcpRead(handle, buffer, 36), 36);
        QCOMPARE(QByteArray(buffer, 36), sent.left(36));
        QCOMPARE(platform::memoryTcpConsumed(handle), qint64(36));
        platform::tcpDiscardInput(handle);
        QCOMPARE(platform::tcpRead(handle, buffer, 36), 0);
        QCOMPARE(platform::memoryTcpArrived(handle), qint64(50));
        QCOMPARE(platform::memoryTcpConsumed(handle), qint64(50));

        QCOMPARE(platform::tcpWrite(handle, "\x00\x55", 2), 2);
        // Taking the written bytes empties the buffer, so a second take returns an empty array.
        QCOMPARE(platform::memoryTcpTakeWritten(handle), QByteArray("\x00\x55", 2));
        QCOMPARE(platform::memoryTcpTakeWritten(handle), QByteArray());
    }

    void tcpPeerCloseEndsTheConversation()
    {
        platform::setMemoryTcpHost(Host, true);
        QList<platform::TcpEvent> events;
        quint32 handle = 0;
        QCOMPARE(platform::connectToTcpServer(
                     &handle, Host, 4001, [&](quint32, platform::TcpEvent event, int) { events.append(event); }, 3000),
                 int(platform::TcpOk));
        // A peer close reports exactly one Disconnect during the call and ends the handle, so
        // later reads fail with TcpInvalidHandle.
        platform::memoryTcpPeerClose(handle);
        QCOMPARE(events, QList<platform::TcpEvent>{platform::TcpEvent::Disconnect});
        QVERIFY(!platform::isTcpConversation(handle));
        char buffer[4];
        QCOMPARE(platform::tcpRead(handle, buffer, 4), int(platform::TcpInvalidHandle));

        // Closed from our side: no event at all.
        QCOMPARE(platform::connectToTcpServer(
                     &handle, Host, 4001, [&](quint32, platform::TcpEvent event, int) { events.append(event); }, 3000),
                 int(platform::TcpOk));
        // After a local disconnect, bytes that arrive for the handle add no event, so the list
        // still holds only the earlier Disconnect.
        platform::disconnectFromTcpServer(handle);
        platform::memoryTcpArrive(handle, "x", 1);
        QCOMPARE(events.size(), 1);
    }

    void serialPortShowsOneQueueAndNeverWaits()
    {
        platform::setMemorySerialPort(Port, true);
        QCOMPARE(platform::openSerialPort(Port, 38400), int(platform::SerialOk));
        QVERIFY(platform::isSerialPortOpen(Port));
        QCOMPARE(platform::serialBaudRate(Port), 38400);

        // More than a queue: the rest waits as in the device.
        const QByteArray sent = counting(1500);
        // Call the queue size Q. After 1500 bytes arrive, only Q of them show, and reading 36 lets
        // the held bytes refill the queue to Q. The next read therefore returns Q, and 1464 - Q
        // are left, which assumes Q is below 1464.
        platform::memorySerialArrive(Port, sent.constData(), int(sent.size()));
        QCOMPARE(platform::serialInputQueueLength(Port), platform::SerialQueueSize);
        QByteArray buffer(2000, '\0');
        QCOMPARE(platform::readSerial(Port, buffer.data(), 36), 36);
        QCOMPARE(buffer.left(36), sent.left(36));
        QCOMPARE(platform::readSerial(Port, buffer.data(), 2000), platform::SerialQueueSize);
        QCOMPARE(buffer.left(platform::SerialQueueSize), sent.mid(36, platform::SerialQueueSize));
        QCOMPARE(platform::serialInputQueueLength(Port), 1500 - 36 - platform::SerialQueueSize);
        // Fewer than asked, at once.
        QCOMPARE(platform::readSerial(Port, buffer.data(), 1000), 1500 - 36 - platform::SerialQueueSize);

        // The flush empties the queue but still counts the flushed bytes: 1500 + 100 = 1600
        // arrived, and all 1600 are consumed.
        platform::memorySerialArrive(Port, sent.constData(), 100);
        platform::flushSerialInput(Port);
        QCOMPARE(platform::serialInputQueueLength(Port), 0);
        QCOMPARE(platform::memorySerialArrived(Port), qint64(1600));
        QCOMPARE(platform::memorySerialConsumed(Port), qint64(1600));

        QCOMPARE(platform::writeSerial(Port, sent.constData(), 36), 36);
        QCOMPARE(platform::memorySerialTakeWritten(Port), sent.left(36));

        // Opening again starts an empty port; bytes for a closed port are lost.
        platform::memorySerialArrive(Port, sent.constData(), 10);
        // Reopening, here at another baud rate, drops the 10 bytes that arrived while the port was
        // open and resets the arrived counter to zero.
        QCOMPARE(platform::openSerialPort(Port, 9600), int(platform::SerialOk));
        QCOMPARE(platform::serialInputQueueLength(Port), 0);
        QCOMPARE(platform::memorySerialArrived(Port), qint64(0));
        platform::closeSerialPort(Port);
        platform::memorySerialArrive(Port, sent.constData(), 10);
        // Once the port is closed, arriving bytes are lost, and the length query returns the
        // SerialNotOpen code instead of a length.
        QCOMPARE(platform::serialInputQueueLength(Port), int(platform::SerialNotOpen));
        // Port number 0 is rejected before any memory port is looked up.
        QCOMPARE(platform::openSerialPort(0, 9600), int(platform::SerialBadPortNumber));
    }
};

// The GUI-less main is enough here because nothing in these tests needs widgets.
QTEST_GUILESS_MAIN(MemoryLinksTest)
#include "tst_memory_links.moc"
