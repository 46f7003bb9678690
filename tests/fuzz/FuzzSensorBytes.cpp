// Fuzz target for the bytes from the sensors. Arbitrary byte streams, cut
// into arbitrary pieces, arrive at a TCP/IP sensor, a serial sensor and the
// connection-test link while the station checks the links and runs in one
// of the record modes. The station's own code handles every byte: the TCP
// callbacks, the steps of the connection check, the requests of the
// monitoring loop and AcquireSensor with its evaluation and recording.
// In-memory links of platform/ stand in for the socket and the serial
// device, and nothing waits: a piece arrives where the station would
// process events (in the check's settle pause and reply wait, between the
// passes of the monitoring loop), and the input says when time is up.
//
// The input: byte 0 chooses the record mode (value % 3) and whether frames
// are recorded into files (value / 3 % 2), byte 1 the TCP/IP sensor
// (1 + value % 8) and the serial sensor (another one). Then steps, each
// chosen by one byte (value % 8):
//   0, 1, 2  a piece of the stream of the TCP/IP sensor, of the serial
//            sensor or of the connection-test link's conversation: a length
//            byte, then the bytes (0 to 199 of them, or for 200 to 255
//            64 to 3584 in steps of 64: a serial port can bring more than
//            its queue at once);
//   3        a pass of the monitoring loop (the first one starts the run;
//            in record modes 0 and 1 each pass ends with the next request);
//   4, 5     the check of the TCP/IP or the serial sensor, as a run's start
//            makes it (a run still going ends first);
//   6        the connection test, over TCP/IP (value / 8 even) or over the
//            serial sensor's port;
//   7        value / 8 even: the TCP/IP sensor closes its conversation;
//            odd: time passes for a check (its settle pause is over, or
//            its reply wait times out).
// A check's reply wait ends when its reply is complete (the wait looks
// after every event), by time passing, or with the next step that is not a
// piece, which also ends a settle pause first.
//
// Checked after every step:
//  - no byte of RxBuf outside the parts the station fills has changed (the
//    first 36 bytes of the TCP/IP sensor's and the connection-test link's
//    rows; RxBuf[0] up to what a serial check read), and ReplyText ends in
//    its zero byte; AddressSanitizer watches every other buffer;
//  - every outstanding byte count lies within 0..36, except the one a serial
//    check leaves on the checked link and the connection-test link: 36
//    minus the bytes that were waiting, down to 36 - 1024 when more than
//    one frame waited. Such a count stays until the link's count is set
//    again, also when the link is opened over TCP/IP next (a connection
//    test over TCP/IP after a serial check, during its settle pause): the
//    TCP callback reads nothing for a count outside 1..36;
//  - while a TCP/IP link awaits a frame, its count is 36 minus the bytes of
//    the frame that have arrived, RxBuf[link] begins with exactly those
//    bytes, and the conversation has given away nothing else;
//  - a frame handed on (RxBuf[0] once AcquireSensor took one, and what
//    SensorWords holds) is 36 consecutive bytes of the stream: the frame
//    the TCP/IP link collected, or the next 36 unread bytes of the serial
//    port (in record mode 2 after the beginning kept from an earlier pass);
//    without a frame RxBuf[0] stays as it was; in record mode 2 a frame out
//    of step (no header, after a frame of the run with one) is
//    not handed on, and the next frame starts at the next header; a serial
//    frame handed on in record mode 2 leaves nothing in the queue, and the
//    station keeps exactly the beginning of the frame still arriving;
//  - a serial check reads exactly the bytes that were waiting, and a
//    check's reply text is its reply up to the first zero byte;
//  - everything the station sends is whole 36-byte frames with the header,
//    and no pass processes events.
#include "tests/fuzz/FuzzTarget.h"

#include "comm/ConnectionSetup.h"
#include "comm/Links.h"
#include "comm/com232.h"
#include "monitor/Evaluation.h"
#include "monitor/MonitoringCycle.h"
#include "monitor/RecordingFiles.h"
#include "monitor/RunState.h"
#include "panels/Panels.h"
#include "platform/Popups.h"
#include "platform/Runtime.h"
#include "platform/SerialPorts.h"
#include "platform/TcpClient.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace tavex::fuzz {

namespace {

const QString SensorHost = QStringLiteral("sensor.memory");
const QString ConfHost = QStringLiteral("conf.memory");
constexpr int SerialPort = 7;

// What RxBuf holds where the station must not write.
quint8 g_guard[LinkCount][RxBufSize];

std::unique_ptr<QTemporaryDir> g_recordings;

// No pop-up may come up on these paths; one that does fails the input.
class NoPopups : public platform::Popups
{
public:
    QByteArray shown;
    void message(const QString &title, const QString &text) override { note(title, text); }
    bool confirm(const QString &title, const QString &text) override { return note(title, text); }
    bool prompt(const QString &title, const QString &text, int, QString *) override { return note(title, text); }
    QString selectFile(const platform::FileRequest &request) override
    {
        note(request.title, QString());
        return QString();
    }
    QString selectDirectory(const QString &title, const QString &) override
    {
        note(title, QString());
        return QString();
    }
    platform::PrinterChoice selectPrinter() override
    {
        note(QStringLiteral("printer"), QString());
        return {};
    }

private:
    bool note(const QString &title, const QString &text)
    {
        shown += "pop-up " + title.toUtf8() + ": " + text.toUtf8() + "\n";
        return false;
    }
};
NoPopups g_popups;

// The input, read from the front.
class InputBytes
{
public:
    InputBytes(const std::uint8_t *data, std::size_t size) : m_at(data), m_end(data + size) {}
    bool atEnd() const { return m_at == m_end; }
    quint8 next() { return atEnd() ? 0 : *m_at++; }
    // A length byte, then the bytes (fewer at the end of the input).
    std::pair<const char *, int> piece()
    {
        const int code = next();
        const int wanted = code < 200 ? code : (code - 199) * 64;
        const int length = int(std::min<std::ptrdiff_t>(wanted, m_end - m_at));
        const char *bytes = reinterpret_cast<const char *>(m_at);
        m_at += length;
        return {bytes, length};
    }

private:
    const std::uint8_t *m_at;
    const std::uint8_t *m_end;
};

// What arrived in a TCP/IP link's current conversation, and the frame the
// station collects from it.
struct TcpStream {
    int link = 0;
    quint32 handle = 0;
    QByteArray bytes;
    // From the moment the station threw away what was waiting and set the
    // count to 36, the frame starts at frameStart; a taken frame in record
    // mode 2 moves it on by 36.
    bool awaiting = false;
    qint64 frameStart = 0;

    bool connected() const { return SensorLink[link].tcpConnected == 1 && SensorLink[link].tcpHandle == handle; }

    void opened()
    {
        handle = SensorLink[link].tcpHandle;
        bytes.clear();
        awaiting = false;
    }

    void startFrame()
    {
        awaiting = connected();
        frameStart = bytes.size();
    }

    void arrive(const char *data, int count)
    {
        if (!connected())
            return; // no conversation: the bytes go nowhere
        bytes.append(data, count);
        platform::memoryTcpArrive(handle, data, count);
    }
};

class SensorSession
{
public:
    SensorSession(const std::uint8_t *data, std::size_t size) : m_in(data, size) {}
    QByteArray run();

private:
    // The first failure is kept. A text is made only for a failure: the
    // checks run after every step.
    bool expect(bool ok, const char *what)
    {
        if (!ok)
            fail(what);
        return ok;
    }
    void fail(const QByteArray &what)
    {
        if (m_failure.isEmpty())
            m_failure = what;
    }
    bool failed() const { return !m_failure.isEmpty(); }

    void setUp();
    void step(quint8 op);
    void arriveSerial(const char *data, int count);
    void openSensorLink(int sensor);
    void beginCheck(int link);
    void sendCheckFrame();
    void finishCheck();
    void finishCheckWhenAnswered();
    void startRun();
    // How many bytes of the frame at `frame` that sensor k's link brought
    // the station drops instead of handing the frame on (0: it is handed
    // on), in record mode 2.
    int slipLength(int sensor, const char *frame);
    // Record mode 2 over the serial port, after a frame was handed on: how
    // many of the bytes that waited behind it (from `from` to `to` in the
    // stream) the station keeps as the beginning of the next frame.
    int serialHeadKept(int sensor, qint64 from, qint64 to) const;
    void endRun();
    void sendRequests();
    void pass();
    void acquire(int sensor);
    void verify();
    void verifyTcp(TcpStream &stream);
    void verifySent(const QByteArray &sent, const char *where);

    InputBytes m_in;
    QByteArray m_failure;
    quint16 m_mode = 0;
    bool m_recording = false;
    int m_tcpSensor = 1;
    int m_serialSensor = 2;
    TcpStream m_tcp;
    TcpStream m_conf;
    QByteArray m_serial; // what arrived since the serial port was opened
    bool m_running = false;
    // Record mode 2, by sensor: a frame handed on began with the header;
    // from then on a frame that does not is dropped up to the next header.
    bool m_marksFrames[LinkCount] = {};
    // Record mode 2 over the serial port: where in the stream the beginning
    // of a frame that the station kept from an earlier pass starts, and its
    // length.
    qint64 m_serialHeadAt = 0;
    int m_serialHeadBytes = 0;
    // The link being checked, or -1, and whether its settle pause is over.
    int m_pendingCheck = -1;
    bool m_checkFrameSent = false;
    // By link: the count the last serial check left there.
    qint32 m_serialCheckCount[LinkCount] = {};
};

QByteArray SensorSession::run()
{
    setUp();
    verify();
    while (!failed() && !m_in.atEnd()) {
        step(m_in.next());
        verify();
    }
    if (!failed()) {
        finishCheck();
        endRun();
        verify();
    }
    if (!g_popups.shown.isEmpty())
        fail(g_popups.shown);
    // The input's links end with it (libFuzzer looks for leaks when an input
    // leaves memory allocated).
    platform::disconnectAllTcpServers();
    platform::closeAllSerialPorts();
    return m_failure;
}

void SensorSession::setUp()
{
    const quint8 settings = m_in.next();
    const quint8 sensors = m_in.next();
    m_mode = quint16(settings % 3);
    m_recording = settings / 3 % 2 != 0;
    m_tcpSensor = 1 + sensors % SensorCount;
    m_serialSensor = 1 + (m_tcpSensor + sensors / SensorCount % (SensorCount - 1)) % SensorCount;

    platform::disconnectAllTcpServers();
    platform::closeAllSerialPorts();
    for (SensorLinkRecord &link : SensorLink)
        link = SensorLinkRecord{};
    InitLinks();
    std::memcpy(RxBuf, g_guard, sizeof RxBuf);
    std::memset(ReplyText, 0, sizeof ReplyText);
    g_popups.shown.clear();

    RunSettings.recordMode = m_mode;
    Panels.outputFile.saveDataToFile->setValue(m_recording ? 1 : 0);
    OutputFileNames[size_t(m_tcpSensor - 1)] = g_recordings->filePath(QStringLiteral("tcp.dat"));
    OutputFileNames[size_t(m_serialSensor - 1)] = g_recordings->filePath(QStringLiteral("serial.dat"));

    CommSettings tcp;
    tcp.communicationProtocol = ProtocolTcpIp;
    tcp.ipAddress = SensorHost;
    tcp.portNumber = QStringLiteral("4001");
    SetLinkSettings(m_tcpSensor, tcp);
    CommSettings serial;
    serial.communicationProtocol = ProtocolRs232;
    serial.communicationPort = SerialPort;
    serial.baudrate = 4;
    SetLinkSettings(m_serialSensor, serial);
    m_tcp.link = m_tcpSensor;
    m_conf.link = ConfLink;
    m_conf.opened();
    SensorLink[m_tcpSensor].inService = 1;
    SensorLink[m_serialSensor].inService = 1;
    openSensorLink(m_tcpSensor);
    openSensorLink(m_serialSensor);
}

void SensorSession::step(quint8 op)
{
    switch (op % 8) {
    case 0: {
        const auto [data, count] = m_in.piece();
        m_tcp.arrive(data, count);
        finishCheckWhenAnswered();
        break;
    }
    case 1: {
        const auto [data, count] = m_in.piece();
        arriveSerial(data, count);
        finishCheckWhenAnswered();
        break;
    }
    case 2: {
        const auto [data, count] = m_in.piece();
        m_conf.arrive(data, count);
        finishCheckWhenAnswered();
        break;
    }
    case 3:
        finishCheck();
        pass();
        break;
    case 4:
    case 5: {
        finishCheck();
        endRun();
        const int sensor = op % 8 == 4 ? m_tcpSensor : m_serialSensor;
        // A sensor that failed its check in this run's preparation is not
        // checked again.
        if (SensorLink[sensor].inService != 1)
            break;
        openSensorLink(sensor);
        beginCheck(sensor);
        break;
    }
    case 6: {
        finishCheck();
        endRun();
        CommSettings settings;
        settings.communicationProtocol = op / 8 % 2 == 0 ? ProtocolTcpIp : ProtocolRs232;
        settings.communicationPort = SerialPort;
        settings.baudrate = 4;
        settings.ipAddress = ConfHost;
        settings.portNumber = QStringLiteral("4001");
        SetLinkSettings(ConfLink, settings);
        if (settings.communicationProtocol == ProtocolTcpIp) {
            // Closes every sensor conversation as well.
            InitTCP_IP(ConfLink);
            m_conf.opened();
        } else {
            InitRS232(ConfLink);
            m_serial.clear();
        }
        beginCheck(ConfLink);
        break;
    }
    case 7: {
        if (op / 8 % 2 != 0) {
            if (m_pendingCheck >= 0 && !m_checkFrameSent)
                sendCheckFrame();
            else
                finishCheck();
            break;
        }
        const SensorLinkRecord &link = SensorLink[m_tcpSensor];
        if (link.tcpConnected != 1)
            break;
        platform::memoryTcpPeerClose(link.tcpHandle);
        expect(link.tcpConnected == 0 && link.inService == 0, "a closed conversation left the sensor in the run");
        break;
    }
    }
}

void SensorSession::arriveSerial(const char *data, int count)
{
    if (!platform::isSerialPortOpen(SerialPort))
        return;
    m_serial.append(data, count);
    platform::memorySerialArrive(SerialPort, data, count);
}

// The open step of ConnectAllSensors (and of a run start for a link that
// is not open).
void SensorSession::openSensorLink(int sensor)
{
    if (sensor == m_tcpSensor) {
        InitTCP_IP(sensor);
        m_tcp.opened();
    } else {
        InitRS232(sensor);
        m_serial.clear();
    }
}

// CheckConfComLine up to its settle pause.
void SensorSession::beginCheck(int link)
{
    StopAutoSend(link);
    m_pendingCheck = link;
    m_checkFrameSent = false;
}

// CheckConfComLine after its settle pause, up to its reply wait.
void SensorSession::sendCheckFrame()
{
    const int link = m_pendingCheck;
    TcpStream *stream = link == m_tcpSensor ? &m_tcp : link == ConfLink ? &m_conf : nullptr;
    const SensorLinkRecord &l = SensorLink[link];
    // The check throws away what waits only on a link that it writes to.
    const bool awaits = l.protocol == ProtocolTcpIp && (link == ConfLink || l.inService == 1) && l.tcpConnected == 1;
    SendCheckFrame(link);
    if (stream && awaits)
        stream->startFrame();
    m_checkFrameSent = true;
}

// The reply wait ends as soon as the reply is complete.
void SensorSession::finishCheckWhenAnswered()
{
    if (m_pendingCheck < 0 || !m_checkFrameSent)
        return;
    const SensorLinkRecord &link = SensorLink[m_pendingCheck];
    if (link.protocol == ProtocolRs232 ? platform::serialInputQueueLength(link.comPort) >= FrameBytes
                                       : link.outstandingBytes <= 0)
        finishCheck();
}

// CheckConfComLine after its reply wait, and what ConnectAllSensors or the
// connection test do with the result.
void SensorSession::finishCheck()
{
    if (m_pendingCheck < 0 || failed())
        return;
    if (!m_checkFrameSent)
        sendCheckFrame();
    const int link = std::exchange(m_pendingCheck, -1);
    const bool serial = SensorLink[link].protocol == ProtocolRs232;
    char replyBefore[sizeof ReplyText];
    std::memcpy(replyBefore, ReplyText, sizeof ReplyText);

    if (serial) {
        const int port = SensorLink[link].comPort;
        const int waiting = platform::serialInputQueueLength(port);
        const qint64 readFrom = platform::memorySerialConsumed(port);
        TakeSerialCheckReply(link, waiting);
        const int seen = std::max(waiting, 0);
        expect(seen <= RxBufSize, "more bytes waiting than a serial queue holds");
        expect(platform::memorySerialConsumed(port) == readFrom + seen, "the check did not read exactly what was waiting");
        expect(std::memcmp(RxBuf[0], m_serial.constData() + readFrom, size_t(seen)) == 0,
               "the check's reply in RxBuf[0] is not the bytes that were waiting");
        const int from = std::max(seen, FrameBytes);
        expect(std::memcmp(RxBuf[0] + from, g_guard[0] + from, size_t(RxBufSize - from)) == 0,
               "the check wrote into RxBuf[0] beyond the bytes it read");
        expect(SensorLink[link].outstandingBytes == FrameBytes - seen
                   && SensorLink[ConfLink].outstandingBytes == FrameBytes - seen,
               "outstanding byte count after a serial check is not 36 minus the bytes waiting");
        m_serialCheckCount[link] = m_serialCheckCount[ConfLink] = FrameBytes - seen;
        std::memcpy(RxBuf[0] + FrameBytes, g_guard[0] + FrameBytes, RxBufSize - FrameBytes);
    }
    ShowCheckResult(link);
    const int answered = link == ConfLink ? 0 : ShowSensorReply(link);

    // The reply text: shown when the judging count is 0, from RxBuf[0] or,
    // for a TCP/IP sensor, from its own buffer.
    const quint8 *reply = serial || link == ConfLink ? RxBuf[0] : RxBuf[link];
    const int judge = serial || link == ConfLink ? ConfLink : link;
    if (SensorLink[judge].outstandingBytes == 0) {
        const QByteArray all(reinterpret_cast<const char *>(reply), FrameBytes);
        const qsizetype nul = all.indexOf('\0');
        expect(QByteArray(ReplyText) == (nul < 0 ? all : all.left(nul)), "reply text is not the reply up to its zero byte");
    } else {
        expect(std::memcmp(replyBefore, ReplyText, sizeof ReplyText) == 0, "a failed check changed the reply text");
    }
    if (link == ConfLink)
        CloseTcpLink(ConfLink);
    else if (!answered)
        SensorLink[link].inService = 0; // the operator goes on without it
}

void SensorSession::sendRequests()
{
    const SensorLinkRecord &tcp = SensorLink[m_tcpSensor];
    const bool tcpRequested = tcp.inService == 1 && tcp.tcpConnected == 1;
    SendRequestToSensors();
    if (tcpRequested)
        m_tcp.startFrame();
}

void SensorSession::startRun()
{
    if (SensorLink[m_tcpSensor].inService == 1 && SensorLink[m_tcpSensor].tcpConnected != 1)
        openSensorLink(m_tcpSensor);
    ResetEvaluationState();
    std::fill(std::begin(m_marksFrames), std::end(m_marksFrames), false);
    m_serialHeadBytes = 0;
    if (m_recording)
        expect(CreateOutputFiles() == 1, "recording files not created");
    if (m_mode == RecordModeAutoSend) {
        FillTxBuf(CmdAutoSend, 1);
        sendRequests();
        StartSilenceWatch();
    } else {
        FillTxBuf(CmdRequestData, 0);
        sendRequests();
    }
    m_running = true;
}

void SensorSession::endRun()
{
    if (!m_running)
        return;
    if (m_mode == RecordModeAutoSend) {
        FillTxBuf(CmdAutoSend, 0);
        sendRequests();
    }
    RefreshSensorDisplays();
    m_running = false;
    // The next run takes both sensors from their "Sensor Enable" again.
    SensorLink[m_tcpSensor].inService = 1;
    SensorLink[m_serialSensor].inService = 1;
}

// AcquireSensorsInService, sensor by sensor, so that each frame handed on
// is seen; then the next cycle's request in record modes 0 and 1.
void SensorSession::pass()
{
    if (!m_running) {
        startRun();
        return;
    }
    {
        const platform::NoEventsSection section;
        for (int k = 1; k <= SensorCount && !failed(); ++k)
            if (SensorLink[k].inService == 1)
                acquire(k);
    }
    if (m_mode != RecordModeAutoSend)
        sendRequests();
}

void SensorSession::acquire(int sensor)
{
    const SensorLinkRecord &link = SensorLink[sensor];
    const bool tcp = link.protocol == ProtocolTcpIp;
    quint8 before[FrameBytes];
    std::memcpy(before, RxBuf[0], FrameBytes);
    // The frame the station must hand on, if any, where it lies in its stream.
    const char *frame = nullptr;
    qint64 readFrom = 0;
    // Record mode 2: bytes to drop instead of a frame, when the stream is
    // out of step (see slipLength).
    int slip = 0;
    const bool autoSend = m_mode == RecordModeAutoSend;
    if (tcp) {
        if (link.outstandingBytes == 0) {
            if (!expect(m_tcp.awaiting && m_tcp.frameStart + FrameBytes <= m_tcp.bytes.size(),
                        "a frame was taken that was never awaited"))
                return;
            frame = m_tcp.bytes.constData() + m_tcp.frameStart;
            if (autoSend) {
                slip = slipLength(sensor, frame);
                if (slip > 0)
                    frame = nullptr;
            }
        }
    } else {
        readFrom = platform::memorySerialConsumed(SerialPort);
        // In record mode 2 the frame may begin with bytes kept from an
        // earlier pass; they lie right before the unread ones.
        const int head = autoSend ? m_serialHeadBytes : 0;
        if (head > 0 && !expect(m_serialHeadAt + head == readFrom, "the kept beginning of a frame is not followed by the unread bytes"))
            return;
        if (platform::serialInputQueueLength(SerialPort) >= FrameBytes - head) {
            frame = m_serial.constData() + readFrom - head;
            if (autoSend) {
                slip = slipLength(sensor, frame);
                m_serialHeadBytes = 0;
                if (slip > 0) {
                    m_serialHeadAt = readFrom - head + slip;
                    m_serialHeadBytes = FrameBytes - slip;
                    frame = nullptr;
                }
            }
        }
    }

    const int refusals = platform::eventProcessingRefusals();
    AcquireSensor(sensor);
    expect(platform::eventProcessingRefusals() == refusals, "AcquireSensor tried to process events");

    if (frame) {
        expect(std::memcmp(RxBuf[0], frame, FrameBytes) == 0,
               "the frame handed on is not 36 consecutive bytes of the stream");
        for (int i = 0; i < MaxFrameWords; ++i)
            expect(SensorWords[i] == quint16(quint8(frame[2 * i]) << 8 | quint8(frame[2 * i + 1])),
                   "SensorWords do not hold the frame handed on");
        if (tcp && autoSend)
            m_tcp.frameStart += FrameBytes; // the next frame follows at once
        if (!tcp && !autoSend)
            expect(platform::memorySerialConsumed(SerialPort) == readFrom + FrameBytes,
                   "the serial frame was not taken from the front of the queue");
        if (!tcp && autoSend) {
            // What waited behind the frame is read and thrown away, but the
            // beginning of a frame still arriving is kept.
            const qint64 frameEnd = (frame - m_serial.constData()) + FrameBytes;
            const qint64 arrived = platform::memorySerialArrived(SerialPort);
            expect(platform::memorySerialConsumed(SerialPort) == arrived,
                   "bytes behind the serial frame were left in the queue");
            m_serialHeadBytes = serialHeadKept(sensor, frameEnd, arrived);
            m_serialHeadAt = arrived - m_serialHeadBytes;
        }
    } else {
        expect(std::memcmp(RxBuf[0], before, FrameBytes) == 0, "RxBuf[0] changed without a frame");
        if (!tcp && slip == 0)
            expect(platform::memorySerialConsumed(SerialPort) == readFrom, "serial bytes taken without a frame");
        if (!tcp && slip > 0)
            expect(platform::memorySerialConsumed(SerialPort) == m_serialHeadAt + m_serialHeadBytes,
                   "a serial frame out of step was not read to its end");
        if (tcp && !autoSend)
            expect(link.inService == 0, "a TCP/IP sensor without its frame stayed in a polled run");
        if (tcp)
            m_tcp.frameStart += slip; // the frame now starts at the next header
    }
}

namespace {

bool beginsLikeFrame(const char *at, qint64 count)
{
    return count > 0 && quint8(at[0]) == (FrameHeader >> 8)
           && (count == 1 || quint8(at[1]) == (FrameHeader & 0xFF));
}

} // namespace

int SensorSession::slipLength(int sensor, const char *frame)
{
    if (beginsLikeFrame(frame, FrameBytes)) {
        m_marksFrames[sensor] = true;
        return 0;
    }
    if (!m_marksFrames[sensor])
        return 0;
    for (int at = 1; at < FrameBytes; ++at)
        if (beginsLikeFrame(frame + at, FrameBytes - at))
            return at;
    return FrameBytes;
}

int SensorSession::serialHeadKept(int sensor, qint64 from, qint64 to) const
{
    if (!m_marksFrames[sensor])
        return 0;
    const char *bytes = m_serial.constData();
    const qint64 tailFrom = std::max(from, to - (FrameBytes - 1));
    const qint64 behindWhole = (to - from) % FrameBytes;
    if (behindWhole > 0 && beginsLikeFrame(bytes + to - behindWhole, behindWhole))
        return int(behindWhole);
    for (qint64 at = tailFrom; at < to; ++at)
        if (beginsLikeFrame(bytes + at, to - at))
            return int(to - at);
    return 0;
}

void SensorSession::verify()
{
    if (failed())
        return;
    for (int row = 0; row < LinkCount; ++row) {
        const int from = row == 0 || row == m_tcpSensor ? FrameBytes : 0;
        if (std::memcmp(RxBuf[row] + from, g_guard[row] + from, size_t(RxBufSize - from)) != 0)
            fail("RxBuf[" + QByteArray::number(row) + "] written outside the bytes of a frame");
    }
    expect(ReplyText[FrameBytes] == '\0', "ReplyText does not end in its zero byte");
    for (int link = 0; link < LinkCount; ++link) {
        const qint32 count = SensorLink[link].outstandingBytes;
        if (count >= 0 ? count > FrameBytes : count != m_serialCheckCount[link])
            fail("outstanding byte count " + QByteArray::number(count) + " of link " + QByteArray::number(link));
    }
    verifyTcp(m_tcp);
    verifyTcp(m_conf);
    if (platform::isSerialPortOpen(SerialPort))
        expect(platform::memorySerialArrived(SerialPort) == m_serial.size(), "serial bytes lost on their way in");
    if (m_tcp.connected())
        verifySent(platform::memoryTcpTakeWritten(m_tcp.handle), "to the TCP/IP sensor");
    if (m_conf.connected())
        verifySent(platform::memoryTcpTakeWritten(m_conf.handle), "on the connection-test link");
    verifySent(platform::memorySerialTakeWritten(SerialPort), "to the serial sensor");
}

void SensorSession::verifyTcp(TcpStream &stream)
{
    if (!stream.awaiting)
        return;
    if (!stream.connected()) {
        stream.awaiting = false;
        return;
    }
    const int link = stream.link;
    const qint64 arrived = stream.bytes.size() - stream.frameStart;
    const int expected = FrameBytes - int(std::min<qint64>(FrameBytes, arrived));
    const qint32 count = SensorLink[link].outstandingBytes;
    if (count != expected) {
        fail("outstanding byte count " + QByteArray::number(count) + " of link " + QByteArray::number(link)
             + " when " + QByteArray::number(arrived) + " bytes of its frame have arrived");
        return;
    }
    const int got = FrameBytes - count;
    expect(std::memcmp(RxBuf[link], stream.bytes.constData() + stream.frameStart, size_t(got)) == 0,
           "the frame collected in RxBuf is not the bytes that arrived");
    expect(platform::memoryTcpConsumed(stream.handle) == stream.frameStart + got,
           "the conversation gave away bytes outside the frame");
    expect(platform::memoryTcpArrived(stream.handle) == stream.bytes.size(), "bytes lost on their way in");
}

void SensorSession::verifySent(const QByteArray &sent, const char *where)
{
    bool frames = sent.size() % FrameBytes == 0;
    for (qsizetype at = 0; frames && at < sent.size(); at += FrameBytes)
        frames = sent[at] == '\0' && sent[at + 1] == '\x55';
    if (!frames)
        fail(QByteArray("something else than whole frames sent ") + where);
}

} // namespace

QByteArray SetUpFuzzTarget()
{
    if (!QCoreApplication::instance()) {
        // libFuzzer's program: an application of its own, which lives until
        // libFuzzer ends the process.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_sensor_bytes";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    platform::setPopups(&g_popups);
    QString error;
    if (!LoadStationPanels(&error))
        return error.toUtf8();
    InitFrameConstants();
    InitLinks();
    platform::setMemoryTcpHost(SensorHost, true);
    platform::setMemoryTcpHost(ConfHost, true);
    platform::setMemorySerialPort(SerialPort, true);
    g_recordings = std::make_unique<QTemporaryDir>();
    if (!g_recordings->isValid())
        return "no temporary directory for the recording files";
    for (platform::FlagCheckBox *column : Panels.outputFile.saveData)
        column->setValue(1);
    for (int row = 0; row < LinkCount; ++row)
        for (int i = 0; i < RxBufSize; ++i)
            g_guard[row][i] = quint8((i * 37 + row * 101) ^ 0x5A);
    return {};
}

QByteArray CheckFuzzInput(const std::uint8_t *data, std::size_t size)
{
    return SensorSession(data, size).run();
}

void TearDownFuzzTarget()
{
    platform::disconnectAllTcpServers();
    platform::closeAllSerialPorts();
    platform::clearMemoryTcpHosts();
    platform::clearMemorySerialPorts();
    DiscardStationPanels();
    platform::setPopups(nullptr);
    g_recordings.reset();
}

} // namespace tavex::fuzz
