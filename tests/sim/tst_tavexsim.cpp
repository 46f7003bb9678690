// tavex-sim run as a real process and spoken to the way the station speaks
// to a sensor: 36-byte frames over loopback TCP and over a pseudo-terminal
// opened as a serial port.
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"
#include "tools/soak/FrameLogReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>

#include <array>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// Tcp uses a loopback socket to the port the simulator announced. Pty uses the announced
// pseudo-terminal path opened as a serial port.
enum class Transport { Tcp, Pty };

// Every frame, in either direction, is 36 bytes, read as 18 big-endian 16-bit words (Words).
constexpr int FrameBytes = 36;
using Words = std::array<quint16, 18>;

QString simProgram()
{
    // The directory comes from TAVEX_BIN_DIR. When that is unset, the name resolves against the
    // working directory.
    return QDir(qEnvironmentVariable("TAVEX_BIN_DIR")).filePath(QStringLiteral("tavex-sim"));
}

// These are the station's frames: a check, a data request, and start and stop of automatic sending
// (the same command with 1 or 0).
const QByteArray CheckFrame = tavex::test::stationFrame(7);
const QByteArray RequestFrame = tavex::test::stationFrame(5);
const QByteArray AutoOnFrame = tavex::test::stationFrame(50, 1);
const QByteArray AutoOffFrame = tavex::test::stationFrame(50, 0);

QByteArray textReply(const QByteArray &text)
{
    // Pads a reply text with zero bytes to a full frame. "TAVEX SIM S4 V1.0" has 17 characters and
    // gets 19 zeros.
    return text + QByteArray(FrameBytes - text.size(), '\0');
}

// Word i is built from bytes 2i and 2i+1, high byte first, so a frame starting 00 55 gives
// words[0] == 0x0055. The frame must hold at least 36 bytes.
Words decode(const QByteArray &frame)
{
    Words words{};
    for (int i = 0; i < 18; ++i)
        words[i] = quint16((quint8(frame.at(2 * i)) << 8) | quint8(frame.at(2 * i + 1)));
    return words;
}

// One tavex-sim process. Always runs with --stdin-quit, so closing its
// input ends it.
using Sim = tavex::test::Simulator;

// The station's end of one sensor link.
class Link
{
public:
    // Picks whichever endpoint the simulator announced for this sensor and transport.
    bool open(const Sim &sim, int sensor, Transport transport)
    {
        return transport == Transport::Tcp ? openTcp(sim.tcpPort(sensor)) : openSerial(sim.ptyPath(sensor));
    }

    bool openTcp(quint16 port)
    {
        // Waits up to 10 s for the connection. On failure the socket is dropped and the link stays
        // without a device.
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        if (!socket->waitForConnected(10000)) {
            qWarning() << "connect failed:" << socket->errorString();
            return false;
        }
        // The signal is connected before the socket moves into m_device. The move keeps the same
        // object, so the connection remains valid.
        QObject::connect(socket.get(), &QTcpSocket::disconnected, [this]() { closedByPeer = true; });
        m_device = std::move(socket);
        // collectArrivals connects to m_device, so it must run after the device has been stored.
        collectArrivals();
        return true;
    }

    bool openSerial(const QString &path)
    {
        auto port = tavex::test::openStationSerial(path);
        if (!port)
            return false;
        // A hung-up terminal fails every read; close the port at the first
        // failure, as the station would.
        QSerialPort *raw = port.get();
        // closedByPeer also acts as a guard. Only the first read or resource error closes the
        // port, and later errors are ignored.
        QObject::connect(raw, &QSerialPort::errorOccurred, raw, [this, raw](QSerialPort::SerialPortError e) {
            if (closedByPeer || (e != QSerialPort::ReadError && e != QSerialPort::ResourceError))
                return;
            closedByPeer = true;
            // The close is queued, so it runs later from the event loop rather than inside the
            // error signal's emission.
            QMetaObject::invokeMethod(raw, [raw]() { raw->close(); }, Qt::QueuedConnection);
        });
        m_device = std::move(port);
        collectArrivals();
        return true;
    }

    void send(const QByteArray &bytes)
    {
        // flush pushes the bytes out now instead of waiting for the event loop. qobject_cast picks
        // whichever device type this link holds.
        m_device->write(bytes);
        if (auto *socket = qobject_cast<QTcpSocket *>(m_device.get()))
            socket->flush();
        else if (auto *port = qobject_cast<QSerialPort *>(m_device.get()))
            port->flush();
    }

    bool waitForBytes(qsizetype count, int timeoutMs = 10000)
    {
        // Returns true once received holds at least count bytes, which may be more than count.
        // Returns false after timeoutMs.
        return tavex::test::waitFor([&]() { return received.size() >= count; }, timeoutMs);
    }

    // True if nothing more arrives within ms.
    bool staysQuiet(int ms)
    {
        // QTest::qWait processes events while it waits, so bytes that arrive in the window do
        // reach received and make the result false.
        const qsizetype before = received.size();
        QTest::qWait(ms);
        return received.size() == before;
    }

    QByteArray take(qsizetype count)
    {
        // Removes up to count bytes from the front of received. With fewer present, it returns all
        // of them.
        const QByteArray head = received.left(count);
        received.remove(0, head.size());
        return head;
    }

    // Sends a data request and returns the answer (empty on time-out).
    QByteArray request()
    {
        // The answer is simply the first 36 bytes of received, so bytes left over from earlier
        // exchanges would be returned in its place.
        send(RequestFrame);
        if (!waitForBytes(FrameBytes))
            return {};
        return take(FrameBytes);
    }

    QIODevice *device() const { return m_device.get(); }

    // Holds bytes read and not yet taken. Tests inspect and clear it directly.
    QByteArray received;
    // The totals come from m_total, not from received.size(), so they keep counting after take.
    // Pieces of 10, 20 and 6 bytes arriving apart record 10, 30 and 36.
    QVector<qint64> arrivals; // byte totals after each arrival
    // Set by the TCP disconnected signal, or by the first serial read or resource error.
    bool closedByPeer = false;

private:
    void collectArrivals()
    {
        // Each readyRead reads everything available. An empty read adds no arrival.
        QObject::connect(m_device.get(), &QIODevice::readyRead, [this]() {
            const QByteArray bytes = m_device->readAll();
            if (!bytes.isEmpty()) {
                received += bytes;
                m_total += bytes.size();
                arrivals.append(m_total);
            }
        });
    }

    std::unique_ptr<QIODevice> m_device;
    // Counts every byte ever read on this link, never reduced by take.
    qint64 m_total = 0;
};

QString transportName(Transport t)
{
    return t == Transport::Tcp ? QStringLiteral("tcp") : QStringLiteral("pty");
}

// "1:tcp,..." or "1:pty,..." for the given transport.
QString sensorArg(int sensor, Transport transport, const QString &settings)
{
    QString arg = QStringLiteral("%1:%2").arg(sensor).arg(transportName(transport));
    if (!settings.isEmpty())
        arg += QLatin1Char(',') + settings;
    return arg;
}

using tavexsoak::LoggedFrame;

// The bytes a logged frame put on the wire: the data frame rebuilt from its
// counter and values (or the reply text of a check), cut to what was sent,
// and the extra bytes after it. Garbage comes back as that many '?' bytes,
// which stand for any byte.
QByteArray wireBytes(const LoggedFrame &f, const QByteArray &reply)
{
    QByteArray bytes;
    if (f.form == LoggedFrame::Form::Garbage) {
        // A garbage frame becomes as many '?' bytes as were sent; streamMatchesLog accepts any
        // byte at those positions.
        bytes = QByteArray(f.sent, '?');
    } else if (f.kind == LoggedFrame::Kind::Check) {
        // A check's bytes are the reply text, cut to the length that was sent.
        bytes = reply.left(f.sent);
    } else {
        Words words{};
        // Header word, then the low 16 bits of the counter: a counter of 70000 becomes 4464.
        words[0] = 0x0055;
        words[1] = quint16(f.counter & 0xFFFF);
        // The log's column order, and where each channel travels.
        const int position[9] = {2, 3, 4, 5, 6, 7, 11, 8, 9};
        for (int i = 0; i < 9; ++i)
            words[size_t(position[i])] = quint16(f.values[size_t(i)]);
        for (quint16 w : words)
            bytes += char(w >> 8), bytes += char(w & 0xFF);
        // A short frame put only its first sent bytes on the wire.
        bytes.truncate(f.sent);
    }
    // Any extra bytes follow the frame, each 0xEE.
    return bytes + QByteArray(f.extra, char(0xEE));
}

// Whether received holds exactly the logged frames' bytes, in order.
bool streamMatchesLog(const QByteArray &received, const QVector<LoggedFrame> &frames, const QByteArray &reply,
                      QString *why)
{
    // The expected stream is the bytes of all frames joined in log order.
    QByteArray expected;
    for (const LoggedFrame &f : frames)
        expected += wireBytes(f, reply);
    // Sizes are compared first, so the byte loop below never indexes past either array.
    if (expected.size() != received.size()) {
        *why = QStringLiteral("%1 bytes received, %2 logged").arg(received.size()).arg(expected.size());
        return false;
    }
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // A '?' in expected matches any received byte.
        if (expected[i] != '?' && expected[i] != received[i]) {
            *why = QStringLiteral("byte %1 differs").arg(i);
            return false;
        }
    }
    return true;
}

tavexsoak::FrameLogContent readLog(const QString &path)
{
    tavexsoak::FrameLogContent content;
    QString error;
    // On failure the error is only printed. The returned content may then be empty, so the later
    // checks on phases or frames fail instead.
    if (!tavexsoak::readFrameLog(path, &content, &error))
        qWarning() << error;
    return content;
}

} // namespace

// Registering Transport lets it serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Transport)

class TestTavexSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Fails the whole run early, showing the path tried, when the simulator program is
        // missing.
        QVERIFY2(QFileInfo(simProgram()).isExecutable(),
                 qPrintable(QStringLiteral("no tavex-sim at %1 (TAVEX_BIN_DIR)").arg(simProgram())));
    }

    void announcesEveryEndpoint()
    {
        Sim sim;
        // The sensors are given in the order 3, 1, 2. Sensor 3 has both a tcp=0 endpoint and a pty
        // endpoint.
        QVERIFY(sim.start({"--sensor", "3:tcp=0,pty,chunks=10+20+6,late=500",
                           "--sensor", "1:tcp=0,set=50,tol=2",
                           "--sensor", "2:pty,fault=silent", "--seed", "7", "--rate", "10"}));
        // The announcements come sorted by sensor number, TCP before PTY for the same sensor, then
        // ready: five lines for four endpoints.
        QCOMPARE(sim.lines.size(), 5);
        QVERIFY(sim.lines[0].startsWith("sensor 1 tcp 127.0.0.1:"));
        QVERIFY(sim.lines[1].startsWith("sensor 2 pty /"));
        QVERIFY(sim.lines[2].startsWith("sensor 3 tcp 127.0.0.1:"));
        QVERIFY(sim.lines[3].startsWith("sensor 3 pty /"));
        QCOMPARE(sim.lines[4], QStringLiteral("ready"));
        // tcp=0 was requested, yet each announced port must be non-zero and the two ports must
        // differ.
        QVERIFY(sim.tcpPort(1) != 0);
        QVERIFY(sim.tcpPort(3) != 0);
        QVERIFY(sim.tcpPort(1) != sim.tcpPort(3));
        QVERIFY(QFileInfo::exists(sim.ptyPath(2)));
        QVERIFY(sim.ptyPath(2) != sim.ptyPath(3));
        QCOMPARE(sim.stop(), 0);
    }

    // The station's check: stop frame, pause, check frame; the answer is
    // the reply text, zero-padded, and nothing else (the stop frame is
    // accepted silently although the sensor was not sending).
    void checkAnswersTheReplyText_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QByteArray>("reply");
        for (Transport t : {Transport::Tcp, Transport::Pty}) {
            const QString n = transportName(t);
            // The default reply carries the sensor number: S4 for sensor 4.
            QTest::addRow("%s default text", qPrintable(n)) << t << QString() << textReply("TAVEX SIM S4 V1.0");
            QTest::addRow("%s own text", qPrintable(n)) << t << "text=LINE 4 OK" << textReply("LINE 4 OK");
            // A 36-character text fills the frame, so there is no padding.
            QTest::addRow("%s text filling the frame", qPrintable(n))
                << t << "text=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
            QTest::addRow("%s empty text", qPrintable(n)) << t << "text=" << QByteArray(FrameBytes, '\0');
        }
    }

    void checkAnswersTheReplyText()
    {
        QFETCH(Transport, transport);
        QFETCH(QString, settings);
        QFETCH(QByteArray, reply);
        Sim sim;
        QVERIFY(sim.start({"--sensor", sensorArg(4, transport, settings)}));
        Link link;
        QVERIFY(link.open(sim, 4, transport));
        // The stop frame goes first and 100 ms pass before the check, matching the station's
        // sequence.
        link.send(AutoOffFrame);
        QTest::qWait(100);
        link.send(CheckFrame);
        QVERIFY(link.waitForBytes(FrameBytes));
        // A further 300 ms without bytes shows that nothing follows the reply.
        QVERIFY(link.staysQuiet(300));
        QCOMPARE(link.received, reply);
    }

    // The station's bytes may come in any pieces and after line noise; the
    // sensor collects frames and drops bytes up to the next 00 55 header.
    void collectsFramesFromAnyPieces_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<int>("replies");

        QList<QByteArray> byteByByte;
        // One single-byte write per frame byte: 36 writes in all.
        for (char c : CheckFrame)
            byteByByte << QByteArray(1, c);
        // The noise holds a 55 byte with no 00 before it, so it must not be taken for a header.
        const QByteArray noise = QByteArray::fromHex("1234ff55aa");
        for (Transport t : {Transport::Tcp, Transport::Pty}) {
            const char *n = t == Transport::Tcp ? "tcp" : "pty";
            QTest::addRow("%s byte by byte", n) << t << byteByByte << 1;
            QTest::addRow("%s split 10+20+6", n)
                << t << QList<QByteArray>{CheckFrame.left(10), CheckFrame.mid(10, 20), CheckFrame.mid(30)} << 1;
            // Both frames arrive in one write and each must be answered: 72 bytes.
            QTest::addRow("%s two frames in one write", n) << t << QList<QByteArray>{CheckFrame + CheckFrame} << 2;
            QTest::addRow("%s noise before the header", n) << t << QList<QByteArray>{noise + CheckFrame} << 1;
            QTest::addRow("%s zero bytes before the header", n)
                << t << QList<QByteArray>{QByteArray(3, '\0'), CheckFrame} << 1;
            // The header's first byte travels in the same write as the noise, and the rest of the
            // frame in the next write.
            QTest::addRow("%s header split after noise", n)
                << t << QList<QByteArray>{noise + CheckFrame.left(1), CheckFrame.mid(1)} << 1;
            // A broken frame swallows the start of the next one; the frame
            // after that is answered again.
            QTest::addRow("%s truncated frame", n)
                << t << QList<QByteArray>{CheckFrame.left(20), CheckFrame, CheckFrame} << 2;
            // Neither of these commands draws an answer; only the check does.
            QTest::addRow("%s unknown command ignored", n)
                << t << QList<QByteArray>{tavex::test::stationFrame(9), tavex::test::stationFrame(0x3200), CheckFrame} << 1;
            // A value of 2 is neither on nor off, so no automatic data frames may start.
            QTest::addRow("%s auto-send with odd value ignored", n)
                << t << QList<QByteArray>{tavex::test::stationFrame(50, 2), CheckFrame} << 1;
        }
    }

    void collectsFramesFromAnyPieces()
    {
        QFETCH(Transport, transport);
        QFETCH(QList<QByteArray>, writes);
        QFETCH(int, replies);
        Sim sim;
        QVERIFY(sim.start({"--sensor", sensorArg(2, transport, QString())}));
        Link link;
        QVERIFY(link.open(sim, 2, transport));
        for (const QByteArray &piece : std::as_const(writes)) {
            link.send(piece);
            // The 10 ms pause gives each piece time to go out on its own before the next.
            QTest::qWait(10);
        }
        // Waits for all replies, then for 400 ms of quiet, so the exact size check also catches a
        // reply too many.
        QVERIFY(link.waitForBytes(qsizetype(replies) * FrameBytes));
        QVERIFY(link.staysQuiet(400));
        QCOMPARE(link.received.size(), qsizetype(replies) * FrameBytes);
        for (int i = 0; i < replies; ++i)
            QCOMPARE(link.take(FrameBytes), textReply("TAVEX SIM S2 V1.0"));
    }

    // Data frames: layout, counter, and GF following the configured
    // pattern (checked in tenths, as it travels).
    void dataFramesFollowThePattern_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("frames");
        // GF word of frame i: exact expectation (or -1), and the band
        // [centre - tol, centre + tol] with centre = set + drift * i.
        QTest::addColumn<int>("exactGf");
        QTest::addColumn<double>("set");
        QTest::addColumn<double>("drift");
        QTest::addColumn<double>("tol");
        // How many frames must lie inside / outside the band (-1: any).
        QTest::addColumn<int>("inside");
        QTest::addColumn<int>("outside");

        // set=50 travels as the word 500, in tenths.
        QTest::newRow("tcp steady") << Transport::Tcp << "set=50,tol=2,noise=0,exc=0" << 10 << 500 << 50.0 << 0.0 << 2.0 << 10 << 0;
        QTest::newRow("pty steady") << Transport::Pty << "set=12.3,tol=1,noise=0,exc=0" << 10 << 123 << 12.3 << 0.0 << 1.0 << 10 << 0;
        // The centre moves by drift per frame, 10 + 0.5i for frame i. A tol of 0.05 leaves only
        // rounding slack.
        QTest::newRow("tcp drift") << Transport::Tcp << "set=10,tol=1,noise=0,exc=0,drift=0.5" << 20 << -1 << 10.0 << 0.5 << 0.05 << 20 << 0;
        QTest::newRow("pty falling drift") << Transport::Pty << "set=10,tol=1,noise=0,exc=0,drift=-0.3" << 20 << -1 << 10.0 << -0.3 << 0.05 << 20 << 0;
        QTest::newRow("tcp noise within band") << Transport::Tcp << "set=50,tol=2,noise=0.3,exc=0" << 50 << -1 << 50.0 << 0.0 << 2.0 << 50 << 0;
        // exc=1 puts every value outside the band.
        QTest::newRow("tcp always out of tolerance") << Transport::Tcp << "set=50,tol=2,noise=0,exc=1" << 30 << -1 << 50.0 << 0.0 << 2.0 << 0 << 30;
        QTest::newRow("pty zero tolerance excursions") << Transport::Pty << "set=50,tol=0,noise=0,exc=1" << 10 << -1 << 50.0 << 0.0 << 0.0 << 0 << 10;
        // Both colours show up: some values in, some out.
        QTest::newRow("tcp occasional excursions") << Transport::Tcp << "set=50,tol=2,noise=0.2,exc=0.3" << 100 << -1 << 50.0 << 0.0 << 2.0 << -1 << -1;
        // GF cannot leave the 16-bit word: 6553.5 at most, 0 at least.
        QTest::newRow("tcp clamped at the top") << Transport::Tcp << "set=6553.5,tol=1,noise=0,exc=0,drift=10" << 5 << 65535 << 6553.5 << 0.0 << 1.0 << 5 << 0;
        // The centre is max(0, 1 − 5i): 1.0 for frame 0, then 0 from frame 1 on. GF must follow it
        // within 0.05.
        QTest::newRow("tcp clamped at zero") << Transport::Tcp << "set=1,tol=1,noise=0,exc=0,drift=-5" << 5 << -1 << 1.0 << -5.0 << 0.05 << 5 << 0;
    }

    void dataFramesFollowThePattern()
    {
        QFETCH(Transport, transport);
        QFETCH(QString, settings);
        QFETCH(int, frames);
        QFETCH(int, exactGf);
        QFETCH(double, set);
        QFETCH(double, drift);
        QFETCH(double, tol);
        QFETCH(int, inside);
        QFETCH(int, outside);

        Sim sim;
        // ",pp=42.5" is added to every row's settings for the PP check below, and seed 11 is
        // fixed.
        QVERIFY(sim.start({"--sensor", sensorArg(5, transport, settings + ",pp=42.5"), "--seed", "11"}));
        Link link;
        QVERIFY(link.open(sim, 5, transport));
        int in = 0;
        int out = 0;
        for (int i = 0; i < frames; ++i) {
            // request returns an empty array on time-out, so the size check fails before decode
            // could read a short frame.
            const QByteArray frame = link.request();
            QCOMPARE(frame.size(), qsizetype(FrameBytes));
            const Words w = decode(frame);
            QCOMPARE(w[0], quint16(0x0055));
            // A fresh simulator starts its counter at 0, so word 1 equals the request index.
            QCOMPARE(w[1], quint16(i));
            // Word 7 carries GF in tenths: 123 means 12.3.
            const double gf = w[7] / 10.0;
            if (exactGf >= 0)
                QCOMPARE(int(w[7]), exactGf);
            // The centre is clamped at 0, like GF, which cannot go below 0. The 1e-9 slack absorbs
            // rounding in values like 12.3.
            const double centre = std::max(0.0, set + drift * i);
            if (std::abs(gf - centre) <= tol + 1e-9)
                ++in;
            else
                ++out;
            // The other channels move plausibly.
            QCOMPARE(int(w[4]), std::abs(int(w[2]) - int(w[3]))); // CH_DIF
            QVERIFY(w[2] > 20000 && w[2] < 40000);               // CH_REF
            QVERIFY(w[8] < 360);                                  // VECTOR
            QVERIFY(w[9] >= 15 && w[9] <= 35);                    // TEMP
            QVERIFY2(std::abs(w[11] / 10.0 - 42.5) < 5.0, qPrintable(QString::number(w[11]))); // PP
            for (int unused : {10, 12, 13, 14, 15, 16, 17})
                QCOMPARE(w[unused], quint16(0));
        }
        // A -1 in either column only requires at least one frame on that side of the band.
        if (inside >= 0)
            QCOMPARE(in, inside);
        else
            QVERIFY2(in > 0, "no value inside the tolerance");
        if (outside >= 0)
            QCOMPARE(out, outside);
        else
            QVERIFY2(out > 0, "no value outside the tolerance");
    }

    // One seed, one sequence; another seed, another sequence.
    void seedMakesRunsRepeatable()
    {
        // Each run starts its own simulator with sensors 1 and 2 and alternates 20 requests on
        // each. Any failure returns the bytes gathered so far, which the size check then catches.
        auto run = [](const QString &seed) {
            Sim sim;
            QByteArray all;
            if (!sim.start({"--sensor", "1:tcp", "--sensor", "2:tcp", "--seed", seed}))
                return all;
            Link one;
            Link two;
            if (!one.open(sim, 1, Transport::Tcp) || !two.open(sim, 2, Transport::Tcp))
                return all;
            for (int i = 0; i < 20; ++i)
                all += one.request() + two.request();
            return all;
        };
        const QByteArray first = run("7");
        const QByteArray again = run("7");
        const QByteArray other = run("8");
        // 20 rounds × 2 sensors gives 40 frames.
        QCOMPARE(first.size(), qsizetype(40 * FrameBytes));
        QVERIFY(first == again);
        QCOMPARE(other.size(), first.size());
        QVERIFY(first != other);
        // Sensors of one run do not repeat each other either.
        QVERIFY(first.mid(0, FrameBytes).mid(4) != first.mid(FrameBytes, FrameBytes).mid(4));
    }

    void autoSendStartsAndStops_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::newRow("tcp") << Transport::Tcp;
        QTest::newRow("pty") << Transport::Pty;
    }

    void autoSendStartsAndStops()
    {
        QFETCH(Transport, transport);
        Sim sim;
        // Both a per-sensor rate=25 and a global --rate 1 are given. Eight frames must arrive
        // within 10 s.
        QVERIFY(sim.start({"--sensor", sensorArg(6, transport, "rate=25"), "--rate", "1"}));
        Link link;
        QVERIFY(link.open(sim, 6, transport));

        // Nothing without being asked.
        QVERIFY(link.staysQuiet(300));

        link.send(AutoOnFrame);
        // At least eight frames are required, not exactly eight; more may follow.
        QVERIFY(link.waitForBytes(8 * FrameBytes, 10000));
        // A second start does not start a second stream.
        link.send(AutoOnFrame);

        // The stop is sent right after the second start.
        link.send(AutoOffFrame);
        // Frames already on their way still come in; then it goes quiet.
        QVERIFY(tavex::test::waitFor([&]() { return link.staysQuiet(500); }));
        const qsizetype total = link.received.size();
        // A whole number of frames means the stop never cut a frame short.
        QCOMPARE(total % FrameBytes, qsizetype(0));
        quint16 counter = 0;
        // Counters that run from 0 with no gap or repeat show that the second start neither
        // restarted nor doubled the stream.
        for (qsizetype at = 0; at < total; at += FrameBytes) {
            const Words w = decode(link.received.mid(at, FrameBytes));
            QCOMPARE(w[0], quint16(0x0055));
            QCOMPARE(w[1], counter++);
        }

        // Stopped means stopped: the check right after gets its reply and
        // nothing else.
        link.received.clear();
        // received was cleared, so only the check's reply may arrive now.
        link.send(CheckFrame);
        QVERIFY(link.waitForBytes(FrameBytes));
        QVERIFY(link.staysQuiet(300));
        QCOMPARE(link.received, textReply("TAVEX SIM S6 V1.0"));
    }

    // rate=max sends as fast as the link takes the frames, none skipped:
    // the counters run on without a gap, also in CH_REF with "counter".
    void floodCountsWithoutGaps()
    {
        Sim sim;
        // With counter set, word 2 carries the frame counter too, so both words can be checked for
        // gaps.
        QVERIFY(sim.start({"--sensor", "2:tcp,rate=max,counter"}));
        Link link;
        QVERIFY(link.open(sim, 2, Transport::Tcp));
        link.send(AutoOnFrame);
        // 3000 frames is 108000 bytes, all within 20 s.
        QVERIFY(link.waitForBytes(3000 * FrameBytes, 20000));
        link.send(AutoOffFrame);
        QVERIFY(tavex::test::waitFor([&]() { return link.staysQuiet(500); }));
        const qsizetype total = link.received.size();
        QCOMPARE(total % FrameBytes, qsizetype(0));
        // quint16 matches the 16-bit word. 3000 frames stay far below where the counter would
        // wrap.
        quint16 counter = 0;
        for (qsizetype at = 0; at < total; at += FrameBytes) {
            const Words w = decode(link.received.mid(at, FrameBytes));
            QCOMPARE(w[1], counter);
            QCOMPARE(w[2], counter);
            ++counter;
        }
    }

    // Every fault does what it says to the reply of one check.
    void faults_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QByteArray>("expected"); // exact bytes; empty with length > 0: any
        // length is the total number of bytes that must arrive.
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("quietMs");          // nothing may arrive before this
        QTest::addColumn<QVector<qint64>>("pieces"); // byte totals that must end an arrival

        const QByteArray reply = textReply("TAVEX SIM S7 V1.0");
        // 0xEE is the extra byte, the same value wireBytes appends.
        const QByteArray ee(1, char(0xEE));
        for (Transport t : {Transport::Tcp, Transport::Pty}) {
            const char *n = t == Transport::Tcp ? "tcp" : "pty";
            // silent: nothing may arrive in 1.5 s, and the expected length is 0.
            QTest::addRow("%s silent", n) << t << "fault=silent" << QByteArray() << 0 << 1500 << QVector<qint64>{};
            QTest::addRow("%s short 35", n) << t << "short=35" << reply.left(35) << 35 << 0 << QVector<qint64>{};
            QTest::addRow("%s short 1", n) << t << "short=1" << reply.left(1) << 1 << 0 << QVector<qint64>{};
            // late=900: the first 400 ms must be quiet, then the full reply arrives.
            QTest::addRow("%s late", n) << t << "late=900" << reply << 36 << 400 << QVector<qint64>{};
            // gap=500 holds the pieces apart, so arrivals end at 10, 30 and 36.
            QTest::addRow("%s chunks", n) << t << "chunks=10+20+6,gap=500" << reply << 36 << 0 << QVector<qint64>{10, 30, 36};
            // With chunks=4 the first piece is 4 bytes and the remaining 32 come together, so
            // arrivals end at 4 and 36.
            QTest::addRow("%s chunks shorter than the frame", n)
                << t << "chunks=4,gap=500" << reply << 36 << 0 << QVector<qint64>{4, 36};
            // The reply's 36 bytes plus three bytes of 0xEE make 39.
            QTest::addRow("%s extra bytes", n) << t << "extra=3" << reply + ee + ee + ee << 39 << 0 << QVector<qint64>{};
            // garbage: 36 bytes whose content is not fixed, so expected stays empty.
            QTest::addRow("%s garbage", n) << t << "fault=garbage" << QByteArray() << 36 << 0 << QVector<qint64>{};
            // short=20 and extra=2 give 22 bytes. chunks=5+5 end arrivals at 5 and 10, and the
            // rest ends at 22. late=500 keeps the first 250 ms quiet.
            QTest::addRow("%s short, extra, chunks and late together", n)
                << t << "short=20,extra=2,chunks=5+5,gap=500,late=500" << reply.left(20) + ee + ee << 22 << 250
                << QVector<qint64>{5, 10, 22};
        }
    }

    void faults()
    {
        QFETCH(Transport, transport);
        QFETCH(QString, settings);
        QFETCH(QByteArray, expected);
        QFETCH(int, length);
        QFETCH(int, quietMs);
        QFETCH(QVector<qint64>, pieces);

        Sim sim;
        QVERIFY(sim.start({"--sensor", sensorArg(7, transport, settings), "--seed", "3"}));
        Link link;
        QVERIFY(link.open(sim, 7, transport));
        // The stop and the check go back to back here, without the pause used in
        // checkAnswersTheReplyText.
        link.send(AutoOffFrame);
        link.send(CheckFrame);
        // The quiet window runs before any wait for bytes, so anything arriving too early makes it
        // fail.
        if (quietMs > 0)
            QVERIFY(link.staysQuiet(quietMs));
        if (length > 0)
            QVERIFY(link.waitForBytes(length));
        // 500 ms of quiet after the expected bytes shows that nothing more follows.
        QVERIFY(link.staysQuiet(500));
        QCOMPARE(link.received.size(), qsizetype(length));
        if (!expected.isEmpty())
            QCOMPARE(link.received, expected);
        // Each listed total must end some arrival. Other arrivals may exist as well.
        for (qint64 end : std::as_const(pieces))
            QVERIFY2(link.arrivals.contains(end),
                     qPrintable(QStringLiteral("no piece ends at byte %1").arg(end)));

        // Garbage and silent get extra checks, picked by their exact settings strings.
        if (settings == QLatin1String("fault=garbage")) {
            // Garbage is not the reply, and not the same garbage twice.
            const QByteArray first = link.take(FrameBytes);
            QVERIFY(first != textReply("TAVEX SIM S7 V1.0"));
            // The fault stays active, so a data request also gets garbage, and it must differ from
            // the first garbage frame.
            link.send(RequestFrame);
            QVERIFY(link.waitForBytes(FrameBytes));
            QVERIFY(link.take(FrameBytes) != first);
        }
        if (settings == QLatin1String("fault=silent")) {
            // Silent means silent, also for data and automatic sending.
            link.send(RequestFrame);
            // Neither a data request nor a start of automatic sending may make the sensor send
            // within 800 ms.
            link.send(AutoOnFrame);
            QVERIFY(link.staysQuiet(800));
        }
    }

    // After N frames the link goes down; over TCP the next connection is
    // served afresh, over a pseudo-terminal the device is gone.
    void disconnectAfterFrames_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::newRow("tcp") << Transport::Tcp;
        QTest::newRow("pty") << Transport::Pty;
    }

    void disconnectAfterFrames()
    {
        QFETCH(Transport, transport);
        Sim sim;
        // disconnect=3: the link closes after the sensor's third frame.
        QVERIFY(sim.start({"--sensor", sensorArg(8, transport, "disconnect=3")}));
        Link link;
        QVERIFY(link.open(sim, 8, transport));
        link.send(CheckFrame);
        QVERIFY(link.waitForBytes(FrameBytes));
        // The check reply counts as the first of the three frames.
        QCOMPARE(link.take(FrameBytes), textReply("TAVEX SIM S8 V1.0"));
        QVERIFY(!link.closedByPeer);
        // Frames of automatic sending count as well.
        link.send(AutoOnFrame);
        // Two automatic frames bring the count to three, then the link closes. Exactly 72 bytes
        // remain after the reply was taken.
        QVERIFY(link.waitForBytes(2 * FrameBytes));
        QVERIFY(tavex::test::waitFor([&]() { return link.closedByPeer; }));
        QCOMPARE(link.received.size(), qsizetype(2 * FrameBytes));
        // decode reads only the first 36 bytes: the header of the first automatic frame.
        QCOMPARE(decode(link.received)[0], quint16(0x0055));

        if (transport == Transport::Tcp) {
            Link again;
            // A new TCP connection counts afresh: three checks are answered, then it is closed
            // again.
            QVERIFY(again.open(sim, 8, transport));
            for (int i = 0; i < 3; ++i) {
                again.send(CheckFrame);
                QVERIFY(again.waitForBytes(FrameBytes));
                QCOMPARE(again.take(FrameBytes), textReply("TAVEX SIM S8 V1.0"));
            }
            QVERIFY(tavex::test::waitFor([&]() { return again.closedByPeer; }));
        } else {
            // Either the terminal path disappears within 5 s, or opening it once more fails.
            QVERIFY(tavex::test::waitFor([&]() { return !QFileInfo::exists(sim.ptyPath(8)); }, 5000)
                    || !Link().open(sim, 8, transport));
        }
        // The simulator itself goes on and ends normally.
        QCOMPARE(sim.stop(), 0);
    }

    // One client per sensor: a new connection takes over, the old one is
    // closed.
    void newConnectionReplacesTheOld()
    {
        Sim sim;
        // Automatic sending at rate=20 runs on the first connection.
        QVERIFY(sim.start({"--sensor", "1:tcp,rate=20"}));
        Link old;
        QVERIFY(old.open(sim, 1, Transport::Tcp));
        old.send(AutoOnFrame);
        QVERIFY(old.waitForBytes(FrameBytes));

        Link current;
        QVERIFY(current.open(sim, 1, Transport::Tcp));
        // Opening the second connection must make the simulator close the first.
        QVERIFY(tavex::test::waitFor([&]() { return old.closedByPeer; }));
        // Automatic sending belonged to the old connection.
        QVERIFY(current.staysQuiet(400));
        // The new connection gets only the check's reply, with no leftover automatic frames.
        current.send(CheckFrame);
        QVERIFY(current.waitForBytes(FrameBytes));
        QCOMPARE(current.take(FrameBytes), textReply("TAVEX SIM S1 V1.0"));
    }

    // A fault schedule switches between normal operation and its fault at
    // the drawn moments; the frame log says what went out, byte for byte.
    void scheduleSwitchesBetweenNormalAndFault_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("form"); // of the data frames inside a fault phase
        for (Transport t : {Transport::Tcp, Transport::Pty}) {
            const char *n = t == Transport::Tcp ? "tcp" : "pty";
            QTest::addRow("%s silent", n) << t << "silent" << "";
            QTest::addRow("%s garbage", n) << t << "garbage" << "garbage";
            QTest::addRow("%s short", n) << t << "short" << "short";
            QTest::addRow("%s late", n) << t << "late" << "clean";
            QTest::addRow("%s chunks", n) << t << "chunks" << "clean";
            QTest::addRow("%s extra", n) << t << "extra" << "clean";
        }
    }

    void scheduleSwitchesBetweenNormalAndFault()
    {
        QFETCH(Transport, transport);
        QFETCH(QString, fault);
        QFETCH(QString, form);
        QTemporaryDir dir;
        // The log lives in a temporary directory that is removed when the test ends.
        const QString logPath = dir.filePath(QStringLiteral("frames.log"));
        // Frames further apart than the terminal needs to hand them on, so
        // that its unread bytes are known.
        const int phaseMs = 1200;
        Sim sim;
        // switch=1200-1200 sets both bounds equal, so every phase lasts 1200 ms. counter and seed
        // 5 make the frames traceable in the log.
        QVERIFY(sim.start({"--sensor",
                           sensorArg(3, transport, QStringLiteral("counter,rate=15,faults=%1,switch=%2-%2").arg(fault).arg(phaseMs)),
                           "--seed", "5", "--frame-log", logPath}));
        Link link;
        QVERIFY(link.open(sim, 3, transport));
        link.send(AutoOnFrame);
        // Four and a half phases, 5400 ms: long enough for the fifth phase, a normal one, to have
        // begun at about 4800 ms.
        QTest::qWait(4 * phaseMs + phaseMs / 2);
        link.send(AutoOffFrame);
        // A late phase may still have frames on their way.
        QVERIFY(tavex::test::waitFor([&]() { return link.staysQuiet(500); }, 15000));
        // The simulator is stopped, with exit code 0, before its log is read.
        QCOMPARE(sim.stop(), 0);

        const tavexsoak::FrameLogContent log = readLog(logPath);
        // normal, fault, normal, fault, normal: one phase apart.
        QVERIFY2(log.phases.size() >= 5, qPrintable(QString::number(log.phases.size())));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(log.phases[i].sensor, 3);
            QCOMPARE(log.phases[i].name, i % 2 == 0 ? QStringLiteral("normal") : fault);
            if (i > 0) {
                const qint64 step = log.phases[i].ms - log.phases[i - 1].ms;
                // Phase starts must be 1150 to 1600 ms apart for a 1200 ms phase.
                QVERIFY2(step >= phaseMs - 50 && step <= phaseMs + 400, qPrintable(QString::number(step)));
            }
        }
        // Returns the name of the last phase starting at or before ms, or an empty name before the
        // first. It relies on phases being listed in time order.
        const auto phaseAt = [&](qint64 ms) {
            QString name;
            for (const tavexsoak::LoggedPhase &p : log.phases)
                if (p.ms <= ms)
                    name = p.name;
            return name;
        };

        // What the link received is what the log says went out.
        for (const LoggedFrame &f : log.frames) {
            QCOMPARE(f.sensor, 3);
            // The log's pty flag must match the transport. Generation 1 means one link served the
            // whole run.
            QCOMPARE(f.pty, transport == Transport::Pty);
            QCOMPARE(f.generation, 1);
            QVERIFY(f.firstMs <= f.lastMs);
        }
        QString why;
        // The reply is empty because no checks were sent; every frame here is automatic.
        QVERIFY2(streamMatchesLog(link.received, log.frames, QByteArray(), &why), qPrintable(why));

        // Counters run on without a gap (a garbage frame uses one up), and
        // frames well inside a phase have its form. A late phase holds
        // every frame back: a gap opens where it begins.
        int inFault = 0;
        int inNormal = 0;
        qint64 longestGap = 0;
        for (int i = 0; i < log.frames.size(); ++i) {
            const LoggedFrame &f = log.frames[i];
            QCOMPARE(f.kind, LoggedFrame::Kind::Auto);
            // Every logged frame, garbage included, takes the next counter value, so the log index
            // equals the counter.
            QCOMPARE(f.counter, qint64(i));
            if (i > 0)
                longestGap = std::max(longestGap, f.firstMs - log.frames[i - 1].firstMs);
            // Late frames are clean and whole, so all are counted as normal. The fault shows only
            // in the gap.
            if (fault == QLatin1String("late")) {
                ++inNormal;
                continue;
            }
            // Frames within 100 ms of a switch are skipped, because their phase is uncertain.
            if (phaseAt(f.firstMs - 100) != phaseAt(f.firstMs + 100))
                continue; // near a switch
            if (phaseAt(f.firstMs) == QLatin1String("normal")) {
                ++inNormal;
                // A frame in a normal phase must be whole and carry no extra bytes.
                QVERIFY(f.whole());
                QCOMPARE(f.extra, 0);
                continue;
            }
            ++inFault;
            // The logged form is mapped to the same words the data column uses.
            const QString actual = f.form == LoggedFrame::Form::Clean ? QStringLiteral("clean")
                                 : f.form == LoggedFrame::Form::Short ? QStringLiteral("short")
                                                                      : QStringLiteral("garbage");
            QCOMPARE(actual, form);
            QCOMPARE(f.extra > 0, fault == QLatin1String("extra"));
            // Only garbage frames carry no values.
            QCOMPARE(f.hasValues, fault != QLatin1String("garbage"));
            // A short frame sends between 1 and 35 bytes.
            if (fault == QLatin1String("short"))
                QVERIFY(f.sent >= 1 && f.sent <= 35);
        }
        // More than 20 frames must count as normal.
        QVERIFY2(inNormal > 20, qPrintable(QString::number(inNormal)));
        // More than 10 fault frames must be seen exactly when the fault is neither silent (no
        // frames) nor late (all counted as normal).
        QVERIFY2((inFault > 10) == (fault != QLatin1String("silent") && fault != QLatin1String("late")),
                 qPrintable(QString::number(inFault)));
        // With chunks, at least one arrival total is not a multiple of 36.
        if (fault == QLatin1String("chunks")) {
            // Pieces arrive apart: some arrival ends inside a frame.
            QVERIFY(std::any_of(link.arrivals.cbegin(), link.arrivals.cend(),
                                [](qint64 total) { return total % FrameBytes != 0; }));
        }
        // The longest gap must be at least the delay recorded for the first fault phase,
        // phases[1], in ms.
        if (fault == QLatin1String("late"))
            QVERIFY2(longestGap >= log.phases[1].setting.toInt(), qPrintable(QString::number(longestGap)));
        if (transport == Transport::Pty) {
            // This end reads at once: the terminal was empty when a frame
            // began, wherever that is known.
            int known = 0;
            for (const LoggedFrame &f : log.frames) {
                // A waiting value of -1 means unknown, and such frames are skipped.
                if (f.waiting >= 0) {
                    ++known;
                    QCOMPARE(f.waiting, qint64(0));
                }
            }
            // At least 10 frames must have a known waiting value.
            QVERIFY2(known >= 10, qPrintable(QString::number(known)));
        }
    }

    // The disconnect phase: a TCP connection is closed, and new ones are
    // closed at once until the phase ends; a pseudo-terminal vanishes with
    // its link, and a new one appears under the same link afterwards.
    void scheduledDisconnect_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::newRow("tcp") << Transport::Tcp;
        QTest::newRow("pty") << Transport::Pty;
    }

    void scheduledDisconnect()
    {
        QFETCH(Transport, transport);
        const bool pty = transport == Transport::Pty;
        QTemporaryDir dir;
        const QString logPath = dir.filePath(QStringLiteral("frames.log"));
        const QString linkPath = dir.filePath(QStringLiteral("sensor4"));
        // Disconnect phases last 1500 ms. On pty, link= also names a symlink path inside the
        // temporary directory.
        const QString settings = QStringLiteral("counter,rate=20,faults=disconnect,switch=1500-1500")
            + (pty ? QStringLiteral(",link=") + linkPath : QString());
        Sim sim;
        QVERIFY(sim.start({"--sensor", sensorArg(4, transport, settings), "--frame-log", logPath}));
        // Opens a link through the symlink on pty, or through the announced port on TCP.
        const auto openLink = [&](Link &l) { return pty ? l.openSerial(linkPath) : l.openTcp(sim.tcpPort(4)); };
        if (pty) {
            // Before opening, the symlink exists and points at the announced terminal.
            QVERIFY(QFileInfo(linkPath).isSymLink());
            QCOMPARE(QFileInfo(linkPath).symLinkTarget(), sim.ptyPath(4));
        }

        Link first;
        QVERIFY(openLink(first));
        first.send(AutoOnFrame);
        // Five frames arrive, then the link must close within 5 s at the disconnect phase.
        QVERIFY(first.waitForBytes(5 * FrameBytes));
        QVERIFY(tavex::test::waitFor([&]() { return first.closedByPeer; }, 5000));
        if (pty) {
            // Once the link is gone, both the symlink and the terminal path are gone too.
            QVERIFY(!QFileInfo(linkPath).isSymLink());
            QVERIFY(!QFileInfo::exists(sim.ptyPath(4)));
        } else {
            Link during;
            // A TCP connection during the phase is accepted, then closed without a single byte,
            // even for a check.
            QVERIFY(during.openTcp(sim.tcpPort(4)));
            during.send(CheckFrame);
            QVERIFY(tavex::test::waitFor([&]() { return during.closedByPeer; }, 3000));
            QCOMPARE(during.received.size(), qsizetype(0));
        }

        // Back after the phase, under the same path.
        QByteArray answer;
        // Each try opens a fresh Link and allows 500 ms for the reply, repeating for up to 8 s.
        // answer is filled by reference on success.
        QVERIFY(tavex::test::waitFor(
            [&]() {
                Link again;
                if (!openLink(again))
                    return false;
                again.send(CheckFrame);
                if (!again.waitForBytes(FrameBytes, 500))
                    return false;
                answer = again.take(FrameBytes);
                return true;
            },
            8000));
        QCOMPARE(answer, textReply("TAVEX SIM S4 V1.0"));
        QCOMPARE(sim.stop(), 0);
        // Stopping the simulator also removes the symlink.
        if (pty)
            QVERIFY(!QFileInfo(linkPath).isSymLink()); // cleaned up at the end

        const tavexsoak::FrameLogContent log = readLog(logPath);
        QStringList events;
        // Each event becomes "generation event", for example "1 opened".
        for (const tavexsoak::LoggedLinkEvent &e : log.links)
            events << QStringLiteral("%1 %2").arg(e.generation).arg(e.event);
        if (pty) {
            // On pty, the link reappears as generation 2 after the first one closed.
            QCOMPARE(events.mid(0, 3), (QStringList{"1 opened", "1 closed", "2 opened"}));
            QCOMPARE(log.links[0].path, sim.ptyPath(4));
        } else {
            // On TCP, the connection made during the phase is generation 2 and is refused. The
            // last event must be an opening.
            QCOMPARE(events.mid(0, 3), (QStringList{"1 opened", "1 closed", "2 refused"}));
            QVERIFY2(events.last().endsWith(QLatin1String(" opened")), qPrintable(events.join(QLatin1Char(','))));
        }
        // The first link got what the log says went out on it; a terminal
        // may have lost the last frame it had not read when it closed.
        QVector<LoggedFrame> onFirst;
        // Only automatic frames of generation 1 went to the first link.
        for (const LoggedFrame &f : log.frames)
            if (f.generation == 1 && f.kind == LoggedFrame::Kind::Auto)
                onFirst.append(f);
        QString why;
        // When the pty comparison fails, the last frame is dropped and the comparison is run
        // again. TCP gets no second try.
        if (pty && !streamMatchesLog(first.received, onFirst, QByteArray(), &why))
            onFirst.removeLast();
        QVERIFY2(streamMatchesLog(first.received, onFirst, QByteArray(), &why), qPrintable(why));
    }

    void helpDescribesEveryOption()
    {
        QProcess process;
        process.start(simProgram(), {"--help"});
        // --help must exit normally with code 0.
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString help = QString::fromLocal8Bit(process.readAllStandardOutput());
        // Each listed token must appear somewhere in standard output.
        const QStringList mentioned = {
            "--sensor", "--seed", "--rate", "--duration", "--stdin-quit", "--verbose", "--help",
            "tcp=PORT", "pty", "set=", "tol=", "noise=", "drift=", "exc=", "pp=", "text=", "rate=", "rate=max", "counter",
            "fault=silent", "fault=garbage", "short=", "late=", "chunks=", "gap=", "extra=",
            "disconnect=", "faults=", "switch=", "link=", "--frame-log",
            "sensor N tcp 127.0.0.1:PORT", "sensor N pty PATH", "ready",
            "SIGINT", "SIGTERM"};
        for (const QString &word : mentioned)
            QVERIFY2(help.contains(word), qPrintable(word));
    }

    void badStartsFailClearly_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");

        // Exit code 2 marks command-line faults, and 1 marks failures while starting (frame log,
        // port in use).
        QTest::newRow("no sensor") << QStringList{} << 2 << "no sensor";
        QTest::newRow("unknown option") << QStringList{"--sensor", "1:tcp", "--colour"} << 2 << "--colour";
        QTest::newRow("stray argument") << QStringList{"--sensor", "1:tcp", "extra"} << 2 << "extra";
        QTest::newRow("sensor 0") << QStringList{"--sensor", "0:tcp"} << 2 << "1..8";
        QTest::newRow("sensor 9") << QStringList{"--sensor", "9:tcp"} << 2 << "1..8";
        QTest::newRow("sensor twice") << QStringList{"--sensor", "2:tcp", "--sensor", "2:pty"} << 2 << "twice";
        QTest::newRow("no endpoint") << QStringList{"--sensor", "3:set=50"} << 2 << "endpoint";
        QTest::newRow("unknown setting") << QStringList{"--sensor", "1:tcp,colour=red"} << 2 << "colour";
        QTest::newRow("setting twice") << QStringList{"--sensor", "1:tcp,set=1,set=2"} << 2 << "twice";
        QTest::newRow("bad number") << QStringList{"--sensor", "1:tcp,set=abc"} << 2 << "abc";
        QTest::newRow("port too big") << QStringList{"--sensor", "1:tcp=70000"} << 2 << "70000";
        QTest::newRow("same port twice") << QStringList{"--sensor", "1:tcp=41234", "--sensor", "2:tcp=41234"} << 2 << "41234";
        // 37 characters, one more than a frame.
        QTest::newRow("text too long") << QStringList{"--sensor", "1:tcp,text=0123456789012345678901234567890123456"} << 2 << "36";
        // short=36 would be a whole frame, so it is refused.
        QTest::newRow("short of a whole frame") << QStringList{"--sensor", "1:tcp,short=36"} << 2 << "short";
        QTest::newRow("empty chunk") << QStringList{"--sensor", "1:tcp,chunks=10++6"} << 2 << "chunks";
        QTest::newRow("zero chunk") << QStringList{"--sensor", "1:tcp,chunks=0"} << 2 << "chunks";
        QTest::newRow("excursion probability") << QStringList{"--sensor", "1:tcp,exc=1.5"} << 2 << "exc";
        QTest::newRow("unknown fault") << QStringList{"--sensor", "1:tcp,fault=slow"} << 2 << "slow";
        QTest::newRow("disconnect after 0") << QStringList{"--sensor", "1:tcp,disconnect=0"} << 2 << "disconnect";
        QTest::newRow("rate 0") << QStringList{"--sensor", "1:tcp", "--rate", "0"} << 2 << "--rate";
        QTest::newRow("rate not a number") << QStringList{"--sensor", "1:tcp", "--rate", "fast"} << 2 << "fast";
        QTest::newRow("rate missing") << QStringList{"--sensor", "1:tcp", "--rate"} << 2 << "--rate";
        QTest::newRow("seed negative") << QStringList{"--sensor", "1:tcp", "--seed", "-1"} << 2 << "--seed";
        QTest::newRow("duration negative") << QStringList{"--sensor", "1:tcp", "--duration", "-3"} << 2 << "--duration";
        QTest::newRow("flag with a value") << QStringList{"--sensor", "1:tcp", "--verbose=yes"} << 2 << "--verbose";
        QTest::newRow("unknown scheduled fault") << QStringList{"--sensor", "1:tcp,faults=short+slow"} << 2 << "faults";
        QTest::newRow("scheduled fault twice") << QStringList{"--sensor", "1:tcp,faults=short+short"} << 2 << "twice";
        QTest::newRow("schedule with a fixed fault") << QStringList{"--sensor", "1:tcp,faults=short,late=100"} << 2 << "late=";
        QTest::newRow("switch without schedule") << QStringList{"--sensor", "1:tcp,switch=100-200"} << 2 << "switch=";
        QTest::newRow("switch backwards") << QStringList{"--sensor", "1:tcp,faults=short,switch=900-100"} << 2 << "switch";
        QTest::newRow("link without terminal") << QStringList{"--sensor", "1:tcp,link=/tmp/x"} << 2 << "link=";
        QTest::newRow("link twice") << QStringList{"--sensor", "1:pty,link=/tmp/x", "--sensor", "2:pty,link=/tmp/x"} << 2 << "/tmp/x";
        // The frame log's directory is missing, so the start fails with exit code 1 and a message
        // naming the frame log.
        QTest::newRow("frame log in a missing directory") << QStringList{"--sensor", "1:tcp", "--frame-log", "/nonexistent/dir/f.log"} << 1 << "frame log";
        // Not the command line's fault: the port is taken.
        QTest::newRow("port in use") << QStringList{"--sensor", "1:tcp=PORT_IN_USE"} << 1 << "PORT_IN_USE";
    }

    void badStartsFailClearly()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);

        // blocker lives until the function returns, so the port stays taken while the simulator
        // runs.
        QTcpServer blocker;
        if (message == QLatin1String("PORT_IN_USE")) {
            // Listening on port 0 lets the system choose a free port. That number then replaces
            // PORT_IN_USE in both args and message.
            QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
            const QString port = QString::number(blocker.serverPort());
            args.replaceInStrings("PORT_IN_USE", port);
            message = port;
        }
        QProcess process;
        process.start(simProgram(), args);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        // The message must appear on standard error.
        QVERIFY2(err.contains(message), qPrintable(err));
        // ready must never appear on standard output.
        QVERIFY(!process.readAllStandardOutput().contains("ready"));
    }

    void endsCleanly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("standard input closed") << "stdin";
        QTest::newRow("SIGTERM") << "terminate";
        QTest::newRow("duration over") << "duration";
    }

    void endsCleanly()
    {
        QFETCH(QString, how);
        Sim sim;
        // Sensor 1 gets both endpoints and rate=50.
        QStringList args{"--sensor", "1:tcp,pty,rate=50"};
        // With --duration 1.5 the simulator ends by itself, and the test does nothing to stop it.
        if (how == QLatin1String("duration"))
            args << "--duration" << "1.5";
        QVERIFY(sim.start(args));
        // Busy with a client when the end comes.
        Link link;
        QVERIFY(link.open(sim, 1, Transport::Tcp));
        link.send(AutoOnFrame);
        QVERIFY(link.waitForBytes(FrameBytes));

        QProcess &process = sim.process();
        // closeWriteChannel closes the simulator's standard input. terminate sends SIGTERM on
        // Unix.
        if (how == QLatin1String("stdin"))
            process.closeWriteChannel();
        else if (how == QLatin1String("terminate"))
            process.terminate();
        QVERIFY(process.waitForFinished(10000));
        // Each way of ending must give a normal exit with code 0.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // The simulator closes the client connection as it ends.
        QVERIFY(tavex::test::waitFor([&]() { return link.closedByPeer; }));
    }
};

// Runs the tests in a QCoreApplication, which gives sockets and serial ports an event loop without
// a GUI.
QTEST_GUILESS_MAIN(TestTavexSim)
#include "tst_tavexsim.moc"
