/*
 * Simulates one sensor on a local TCP port, a pseudo-terminal, or both. SimSensor owns the value
 * pattern, the fault settings, an optional fault schedule and the endpoints; each endpoint
 * collects incoming command frames, answers them, and turns every outgoing frame into timed pieces
 * that pump() writes once they are due. Faults change both the bytes (short, garbage, extra,
 * chunks) and the timing (late, gaps). Automatic sending runs on a timer, or in flood mode refills
 * whenever the link passes bytes on. Schedule phases reach applyPhase, which closes or reopens the
 * links for disconnect phases, and finished or cut-off frames are recorded through the frame log.
 */
#include "SimSensor.h"

#include "SimLog.h"
#include "platform/PseudoTerminal.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavexsim {

namespace {

// Automatic frames are skipped rather than piled up while the link does
// not take them (nobody reading the serial port, a stalled client).
constexpr qint64 AutoBacklogLimit = 4 * FrameBytes;
// Automatic frames are also skipped while more than this many pieces wait in the endpoint's own
// queue (checked in autoTick).
constexpr size_t AutoQueueLimit = 64;

// Flooding (rate=max) keeps about this many bytes on their way, refilled
// whenever the link passes some on: the station's reading sets the pace.
constexpr qint64 FloodBacklog = 32 * 1024;
// While flooding, the automatic timer ticks this often, so the backlog is topped up even when no
// signal comes from the link.
constexpr int FloodPollMs = 1;

// How long a pseudo-terminal waits for the station to read the last frame
// before the disconnect fault closes it anyway. The terminal hands written
// bytes on to the slave side a little later, so an empty slave queue only
// counts after a short while.
constexpr int DrainTimeoutMs = 2000;
// closeWhenRead checks every DrainPollMs and treats the terminal as drained only after at least
// DrainMinimumMs have passed since dropLink.
constexpr int DrainMinimumMs = 200;
constexpr int DrainPollMs = 20;
// For the same reason the bytes a terminal holds unread are only known
// once this long has passed since the last write.
constexpr qint64 UnreadSettleMs = 50;

// Filler value written by the extraBytes fault after the frame bytes.
constexpr char ExtraByte = char(0xEE);

// Bytes as space-separated hex pairs for the log, e.g. two bytes 0xA1 0x02 give "a1 02".
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

} // namespace

// ---------------------------------------------------------------- endpoint

SimEndpoint::SimEndpoint(SimSensor *sensor, const QString &name, bool pty, quint64 generation, QObject *parent)
    : QObject(parent)
    , m_sensor(sensor)
    , m_name(name)
    , m_pty(pty)
    , m_generation(generation)
{
    // Monotonic milliseconds since the endpoint was created; every piece's due time is measured on
    // this clock.
    m_clock.start();
    // Single-shot: pump() re-arms it for the next piece still waiting, so nothing runs while the
    // queue is empty.
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pumpTimer, &QTimer::timeout, this, &SimEndpoint::pump);
    m_autoTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_autoTimer, &QTimer::timeout, this, &SimEndpoint::autoTick);
}

// A frame whose first piece is already written is logged as cut before the queues are cleared.
// After that, m_shutDown makes receive, pump and autoTick do nothing. A second call logs nothing,
// because m_startedFrameId is then 0.
void SimEndpoint::shutDown()
{
    if (m_startedFrameId != 0 && !m_frames.empty() && m_frames.front().id == m_startedFrameId)
        logFrame(m_frames.front(), true);
    m_startedFrameId = 0;
    m_shutDown = true;
    m_autoSending = false;
    m_autoTimer.stop();
    m_pumpTimer.stop();
    m_queue.clear();
    m_frames.clear();
    m_collector.clear();
}

// Bytes pile up in m_collector until takeFrame yields whole frames. The loop rechecks m_shutDown
// because a reply written inside handleFrame can reach the disconnectAfter limit and shut the
// endpoint down.
void SimEndpoint::receive(const QByteArray &bytes)
{
    if (m_shutDown)
        return;
    m_collector.append(bytes);
    Words words;
    while (!m_shutDown && m_collector.takeFrame(&words))
        handleFrame(words);
    // Only the growth since the last report is logged: 10 discarded in total after 4 already
    // reported logs 6.
    if (m_collector.discardedBytes() != m_discardedReported) {
        m_sensor->log(QStringLiteral("%1: dropped %2 bytes without a frame header")
                          .arg(m_name)
                          .arg(m_collector.discardedBytes() - m_discardedReported));
        m_discardedReported = m_collector.discardedBytes();
    }
}

void SimEndpoint::handleFrame(const Words &words)
{
    const quint16 command = words[1];
    const quint16 value = words[2];
    const FaultSettings &faults = m_sensor->faults();
    // A silent sensor ignores every command, including switching automatic sending on or off.
    if (faults.silent) {
        m_sensor->log(QStringLiteral("%1: command %2 ignored (silent)").arg(m_name).arg(command));
        return;
    }
    switch (command) {
    case CmdCheckLine:
        m_sensor->log(QStringLiteral("%1: check").arg(m_name));
        queueFrame(m_sensor->checkReply(), SentFrame::Kind::Check, faults.lateMs);
        break;
    case CmdRequestData:
        m_sensor->log(QStringLiteral("%1: data request").arg(m_name));
        queueFrame(m_sensor->dataFrame(), SentFrame::Kind::Poll, faults.lateMs);
        break;
    case CmdAutoSend:
        if (value == 1)
            startAutoSend();
        else if (value == 0)
            stopAutoSend();
        else
            m_sensor->log(QStringLiteral("%1: automatic sending value %2 ignored").arg(m_name).arg(value));
        break;
    default:
        m_sensor->log(QStringLiteral("%1: unknown command %2 ignored").arg(m_name).arg(command));
        break;
    }
}

// Builds the log record, then applies the short fault before the extra bytes, so frameBytes counts
// frame bytes only. With short=10 and extra=3, frameBytes is 10 and 13 bytes are written. The
// bytes are then split into chunks and their due times set.
void SimEndpoint::queueFrame(const OutgoingFrame &frame, SentFrame::Kind kind, int delayMs)
{
    const FaultSettings &faults = m_sensor->faults();
    QueuedFrame queued;
    queued.id = m_nextFrameId++;
    queued.automatic = kind == SentFrame::Kind::Auto;
    SentFrame &record = queued.record;
    record.sensor = m_sensor->number();
    record.pty = m_pty;
    record.generation = m_generation;
    record.kind = kind;
    record.counter = frame.counter;
    record.hasValues = frame.hasValues;
    record.words = frame.words;
    record.form = frame.garbage ? SentFrame::Form::Garbage : SentFrame::Form::Clean;

    QByteArray bytes = frame.bytes;
    if (faults.shortLength > 0) {
        bytes.truncate(faults.shortLength);
        // A garbage frame keeps its Garbage form even when it is also shortened.
        if (!frame.garbage)
            record.form = SentFrame::Form::Short;
    }
    queued.frameBytes = int(bytes.size());
    if (faults.extraBytes > 0)
        bytes.append(QByteArray(faults.extraBytes, ExtraByte));

    // Chunk sizes are applied in order and any rest goes out as one last piece: chunks {4,4} on 13
    // bytes give pieces of 4, 4 and 5. Sizes beyond the end are ignored.
    QVector<QByteArray> pieces;
    qsizetype at = 0;
    for (int size : faults.chunks) {
        if (at >= bytes.size())
            break;
        pieces.append(bytes.mid(at, size));
        at += size;
    }
    if (at < bytes.size())
        pieces.append(bytes.mid(at));

    const qint64 now = m_clock.elapsed();
    qint64 due = now + delayMs;
    // A frame never becomes due before the last queued piece, so frames leave in order and a late
    // reply also holds back later frames. With the queue's back due at 500, now 100 and delay 0,
    // due becomes 500.
    if (!m_queue.empty())
        due = std::max(due, m_queue.back().due);
    for (int i = 0; i < pieces.size(); ++i) {
        Piece piece;
        piece.due = due;
        piece.bytes = pieces.at(i);
        piece.frameId = queued.id;
        piece.automatic = queued.automatic;
        piece.first = i == 0;
        piece.last = i == pieces.size() - 1;
        m_queue.push_back(piece);
        // Piece i is due at the frame's due time plus i × gapMs.
        due += faults.gapMs;
    }
    m_frames.push_back(queued);
    // Pumping at once writes a frame that is already due without a round trip through the timer.
    pump();
}

// Writes, in order, every piece whose time has come. The front piece always belongs to
// m_frames.front(), because each frame's pieces are queued together behind earlier ones. The first
// piece stamps the start time and the bytes still unread at the link; the last logs the frame and
// counts it. Afterwards the timer is set for the next piece.
void SimEndpoint::pump()
{
    while (!m_shutDown && !m_queue.empty() && m_queue.front().due <= m_clock.elapsed()) {
        const Piece piece = m_queue.front();
        m_queue.pop_front();
        QueuedFrame &frame = m_frames.front();
        if (piece.first) {
            m_startedFrameId = piece.frameId;
            frame.record.firstMs = FrameLog::nowMs();
            frame.record.waiting = unreadAtLink();
        }
        if (logEnabled())
            m_sensor->log(QStringLiteral("%1: sent %2").arg(m_name, hex(piece.bytes)));
        writeToLink(piece.bytes);
        frame.bytesOut += int(piece.bytes.size());
        // frameSent can shut the endpoint down; that empties the queue and ends the loop through
        // m_shutDown.
        if (piece.last) {
            m_startedFrameId = 0;
            logFrame(frame, false);
            m_frames.pop_front();
            frameSent();
        }
    }
    if (!m_shutDown && !m_queue.empty())
        m_pumpTimer.start(int(std::max<qint64>(0, m_queue.front().due - m_clock.elapsed())));
}

// sent counts frame bytes written and extra the appended ones: frameBytes 10 and bytesOut 13 give
// sent 10 and extra 3. A clean frame cut before FrameBytes were sent becomes Cut; short and
// garbage frames keep their form.
void SimEndpoint::logFrame(QueuedFrame &frame, bool cut)
{
    SentFrame &record = frame.record;
    record.lastMs = FrameLog::nowMs();
    record.sent = std::min(frame.bytesOut, frame.frameBytes);
    record.extra = std::max(0, frame.bytesOut - frame.frameBytes);
    if (cut && record.sent < FrameBytes && record.form == SentFrame::Form::Clean)
        record.form = SentFrame::Form::Cut;
    m_sensor->logFrame(record);
}

// Counts only fully written frames. At the disconnectAfter limit, shutDown runs before dropLink,
// so nothing more is queued or written.
void SimEndpoint::frameSent()
{
    ++m_framesSent;
    const int limit = m_sensor->setup().disconnectAfter;
    if (limit > 0 && m_framesSent >= limit) {
        m_sensor->log(QStringLiteral("%1: disconnecting after %2 frames").arg(m_name).arg(m_framesSent));
        shutDown();
        dropLink();
    }
}

// In flood mode, each time the link passes bytes on, a refill follows at once instead of waiting
// for the next timer tick.
void SimEndpoint::linkTookData()
{
    if (m_autoSending && m_sensor->setup().flood)
        autoTick();
}

// Rate 10 gives 100 ms and rate 3 gives 333 ms; the floor of 1 ms keeps the timer from running
// with period 0.
int SimEndpoint::autoPeriodMs() const
{
    if (m_sensor->setup().flood)
        return FloodPollMs;
    return std::max(1, int(std::lround(1000.0 / m_sensor->rate())));
}

// With a late fault, the timer's first interval is lateMs and nothing is sent yet; autoTick later
// sets the normal period. Without one, the first frame is queued right away.
void SimEndpoint::startAutoSend()
{
    if (m_autoSending) {
        m_sensor->log(QStringLiteral("%1: automatic sending already on").arg(m_name));
        return;
    }
    m_sensor->log(QStringLiteral("%1: automatic sending on, %2 frames/s").arg(m_name).arg(m_sensor->rate()));
    m_autoSending = true;
    const int late = m_sensor->faults().lateMs;
    if (late > 0) {
        m_autoTimer.start(late);
        return;
    }
    m_autoTimer.start(autoPeriodMs());
    autoTick();
}

void SimEndpoint::stopAutoSend()
{
    m_sensor->log(QStringLiteral("%1: automatic sending off%2")
                      .arg(m_name, m_autoSending ? QString() : QStringLiteral(" (was off)")));
    m_autoSending = false;
    m_autoTimer.stop();
    // Frames not started yet stay unsent; one already on its way is
    // finished so that the station does not see half a frame.
    const auto unsent = [this](bool automatic, quint64 id) { return automatic && id != m_startedFrameId; };
    // Check and poll replies stay queued; only automatic pieces and frames not yet begun are
    // removed.
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [&](const Piece &piece) { return unsent(piece.automatic, piece.frameId); }),
                  m_queue.end());
    m_frames.erase(std::remove_if(m_frames.begin(), m_frames.end(),
                                  [&](const QueuedFrame &frame) { return unsent(frame.automatic, frame.id); }),
                   m_frames.end());
}

// Queues at most one automatic frame per tick, or in flood mode as many as the link backlog
// allows.
void SimEndpoint::autoTick()
{
    if (!m_autoSending || m_shutDown)
        return;
    if (m_sensor->setup().flood) {
        // Never skipped: frames go out as fast as the link takes them.
        while (!m_shutDown && m_queue.empty() && linkBacklog() < FloodBacklog)
            queueFrame(m_sensor->dataFrame(), SentFrame::Kind::Auto, 0);
        return;
    }
    const int period = autoPeriodMs();
    // Restores the normal period after the first interval of lateMs set by startAutoSend.
    if (m_autoTimer.interval() != period)
        m_autoTimer.start(period);
    const FaultSettings &faults = m_sensor->faults();
    // While silent, the timer keeps ticking but nothing is queued, so sending resumes on its own
    // when the fault ends.
    if (faults.silent)
        return;
    // A skipped frame never calls dataFrame, so it uses up no pattern values and no frame number.
    if (linkBacklog() > AutoBacklogLimit || m_queue.size() > AutoQueueLimit) {
        ++m_autoSkipped;
        m_sensor->log(QStringLiteral("%1: link not taking data, automatic frame skipped (%2 so far)")
                          .arg(m_name)
                          .arg(m_autoSkipped));
        return;
    }
    // A sensor of the schedule's late phase sends every frame late; a late
    // sensor for good only starts late (startAutoSend).
    const int delay = m_sensor->setup().schedule.isEmpty() ? 0 : faults.lateMs;
    queueFrame(m_sensor->dataFrame(), SentFrame::Kind::Auto, delay);
}

// ---------------------------------------------------------------- TCP

TcpEndpoint::TcpEndpoint(SimSensor *sensor, QTcpSocket *socket, quint64 generation, QObject *parent)
    : SimEndpoint(sensor,
                  QStringLiteral("sensor %1 tcp#%2 %3:%4")
                      .arg(sensor->number())
                      .arg(generation)
                      .arg(socket->peerAddress().toString())
                      .arg(socket->peerPort()),
                  false, generation, parent)
    , m_socket(socket)
{
    // Reparented so the socket is deleted together with the endpoint.
    m_socket->setParent(this);
    // Turns off Nagle's algorithm, so small frames and pieces leave at once and chunk gaps reach
    // the station.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, [this]() { receive(m_socket->readAll()); });
    // bytesWritten is what drives flood refills on TCP.
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this]() { linkTookData(); });
    connect(m_socket, &QTcpSocket::disconnected, this, [this]() {
        this->sensor()->log(QStringLiteral("%1: connection closed").arg(name()));
        shutDown();
        deleteLater();
    });
}

void TcpEndpoint::closeConnection()
{
    shutDown();
    dropLink();
}

void TcpEndpoint::writeToLink(const QByteArray &bytes)
{
    // Writes after the connection has started closing are dropped.
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(bytes);
}

qint64 TcpEndpoint::linkBacklog() const
{
    // Bytes Qt still buffers for the socket and has not yet handed to the operating system.
    return m_socket->bytesToWrite();
}

void TcpEndpoint::dropLink()
{
    // Sends what is still buffered (the last frame), then closes; the
    // disconnected signal deletes the endpoint.
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
    else
        m_socket->disconnectFromHost();
}

// ---------------------------------------------------------------- pty

PtyEndpoint::PtyEndpoint(SimSensor *sensor, tavex::PseudoTerminal *pty, quint64 generation, QObject *parent)
    : SimEndpoint(sensor, QStringLiteral("sensor %1 pty#%2 %3").arg(sensor->number()).arg(generation).arg(pty->slavePath()),
                  true, generation, parent)
    , m_pty(pty)
{
    // Station input on the terminal is read whole and passed to the frame collector.
    connect(m_pty, &tavex::PseudoTerminal::dataReady, this, [this]() { receive(m_pty->readAll()); });
    m_drainTimer.setInterval(DrainPollMs);
    connect(&m_drainTimer, &QTimer::timeout, this, &PtyEndpoint::closeWhenRead);
    // m_sinceWrite times the interval since the last write; unreadAtLink uses it to tell when the
    // unread count is reliable.
    m_sinceWrite.start();
}

void PtyEndpoint::writeToLink(const QByteArray &bytes)
{
    // The terminal may take fewer bytes than offered; the rest is lost, not retried, and a
    // negative result counts as nothing taken.
    const qint64 accepted = m_pty->write(bytes);
    m_sinceWrite.start();
    if (accepted < bytes.size())
        sensor()->log(QStringLiteral("%1: terminal full, %2 bytes lost")
                          .arg(name())
                          .arg(bytes.size() - std::max<qint64>(accepted, 0)));
}

qint64 PtyEndpoint::linkBacklog() const
{
    return m_pty->bytesToWrite();
}

// Returns -1 within 50 ms of a write, or when the terminal cannot report. Otherwise it adds the
// slave's unread input to the bytes still buffered on the master, e.g. 60 + 0 = 60.
qint64 PtyEndpoint::unreadAtLink() const
{
    if (m_sinceWrite.elapsed() < UnreadSettleMs)
        return -1;
    const qint64 pending = m_pty->pendingSlaveInput();
    return pending < 0 ? -1 : pending + m_pty->bytesToWrite();
}

void PtyEndpoint::dropLink()
{
    // Closing the master throws away what the station has not read yet, so
    // wait (a little) until the last frame has been read.
    m_drainClock.start();
    // Polls every DrainPollMs; the call right after checks once straight away.
    m_drainTimer.start();
    closeWhenRead();
}

// Closes once at least 200 ms have passed with nothing buffered and nothing unread, or after 2000
// ms in any case. The sensor is then told, so it removes the link path and logs the close.
void PtyEndpoint::closeWhenRead()
{
    const qint64 waited = m_drainClock.elapsed();
    const bool drained = waited >= DrainMinimumMs && m_pty->bytesToWrite() == 0
                         && m_pty->pendingSlaveInput() <= 0;
    if (!drained && waited < DrainTimeoutMs)
        return;
    m_drainTimer.stop();
    sensor()->log(QStringLiteral("%1: pseudo-terminal closed").arg(name()));
    m_pty->close();
    sensor()->ptyClosed();
}

// ---------------------------------------------------------------- sensor

SimSensor::SimSensor(const SensorSetup &setup, double defaultRate, quint64 seed, FrameLog *log, QObject *parent)
    : QObject(parent)
    , m_setup(setup)
    , m_rate(setup.rate > 0.0 ? setup.rate : defaultRate)
    , m_pattern(setup.pattern, deriveSeed(seed, quint64(setup.number)))
    , m_faultRng(deriveSeed(seed, quint64(100 + setup.number)))
    , m_scheduleSeed(deriveSeed(seed, quint64(200 + setup.number)))
    , m_log(log)
{
}

SimSensor::~SimSensor()
{
    // Endpoints go first: they refer to the sensor and the terminal.
    delete m_tcpEndpoint.data();
    delete m_ptyEndpoint;
    // Removes the symbolic link, if one was made, after the endpoints are gone.
    removeLink();
}

// Sets up the TCP listener, then the terminal, then the schedule. It stops at the first failure
// with *error set. Port 0 lets the system pick a free port.
bool SimSensor::start(QString *error)
{
    if (m_setup.tcp) {
        m_server = new QTcpServer(this);
        if (!m_server->listen(QHostAddress::LocalHost, m_setup.tcpPort)) {
            *error = QStringLiteral("sensor %1: cannot listen on 127.0.0.1:%2: %3")
                         .arg(m_setup.number)
                         .arg(m_setup.tcpPort)
                         .arg(m_server->errorString());
            return false;
        }
        connect(m_server, &QTcpServer::newConnection, this, &SimSensor::acceptConnections);
    }
    if (m_setup.pty && !openPty(error))
        return false;
    if (!m_setup.schedule.isEmpty()) {
        // The schedule calls applyPhase at each switch of phase.
        m_schedule = new FaultSchedule(m_setup, m_scheduleSeed, [this]() { applyPhase(); }, this);
        m_schedule->start();
    }
    return true;
}

QStringList SimSensor::endpointLines() const
{
    QStringList lines;
    // serverPort() reports the port really bound, including the one picked when 0 was asked for.
    if (m_server)
        lines << QStringLiteral("sensor %1 tcp 127.0.0.1:%2").arg(m_setup.number).arg(m_server->serverPort());
    if (m_pty)
        lines << QStringLiteral("sensor %1 pty %2").arg(m_setup.number).arg(m_pty->slavePath());
    return lines;
}

const FaultSettings &SimSensor::faults() const
{
    // During a schedule, the current phase's settings fully replace the sensor's own faults.
    return m_schedule ? m_schedule->current().settings : m_setup.faults;
}

OutgoingFrame SimSensor::checkReply()
{
    OutgoingFrame out;
    out.garbage = faults().garbage;
    // A garbage check reply is FrameBytes random bytes instead of the text frame.
    out.bytes = out.garbage ? randomBytes(FrameBytes) : textFrame(m_setup.text);
    return out;
}

OutgoingFrame SimSensor::dataFrame()
{
    OutgoingFrame out;
    if (!m_setup.flood) {
        out.words = m_pattern.nextDataFrame();
        out.counter = qint64(m_pattern.frameCount() - 1);
        out.bytes = encodeFrame(out.words);
    } else {
        // Flooding: the values of a table made once, so that producing a
        // frame costs far less than taking it; the counter still counts.
        if (m_floodFrames.empty()) {
            for (int i = 0; i < FloodTableSize; ++i)
                m_floodFrames.push_back(encodeFrame(m_pattern.nextDataFrame()));
        }
        // Frames come from the table in turn, and bytes 2 and 3 are overwritten with the low 16
        // bits of the running count: 70000 gives 4464, written as 0x11 then 0x70.
        out.bytes = m_floodFrames[size_t(m_floodCount % FloodTableSize)];
        out.counter = qint64(m_floodCount);
        const quint16 counter = quint16(m_floodCount & 0xFFFF);
        out.bytes[2] = char(counter >> 8);
        out.bytes[3] = char(counter & 0xFF);
        // If the pattern's counter option is set, the same 16-bit count also goes into bytes 4 and
        // 5.
        if (m_setup.pattern.counter) {
            out.bytes[4] = char(counter >> 8);
            out.bytes[5] = char(counter & 0xFF);
        }
        ++m_floodCount;
        // The words are decoded only when a frame log exists, since only the log record uses them.
        if (m_log)
            out.words = decodeFrame(out.bytes);
    }
    out.hasValues = true;
    if (faults().garbage) {
        // The frame's number is used up all the same, so the log shows
        // which frame went out as garbage.
        out.bytes = randomBytes(FrameBytes);
        out.garbage = true;
        out.hasValues = false;
    }
    return out;
}

QByteArray SimSensor::randomBytes(int count)
{
    // Drawn from the fault generator, whose seed comes from the run seed and 100 + sensor number,
    // so garbage repeats for the same seed and does not disturb the value pattern.
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i)
        bytes[i] = char(m_faultRng() & 0xFF);
    return bytes;
}

void SimSensor::log(const QString &text) const
{
    logLine(text);
}

void SimSensor::logFrame(const SentFrame &frame) const
{
    if (m_log)
        m_log->frame(frame);
}

// Takes every pending connection. Each one gets the next connection number, even a refused one, so
// tcp#n numbers stay unique. A new connection closes the current one before its endpoint replaces
// it.
void SimSensor::acceptConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_connections;
        if (m_down) {
            // A disconnect phase: the sensor is not there to talk to.
            log(QStringLiteral("sensor %1 tcp#%2: connection refused (disconnected)").arg(number()).arg(m_connections));
            if (m_log)
                m_log->link(number(), false, m_connections, QStringLiteral("refused"));
            // In a disconnect phase, the socket is aborted straight away instead of being
            // answered.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (m_tcpEndpoint) {
            log(QStringLiteral("%1: replaced by a new connection").arg(m_tcpEndpoint->name()));
            m_tcpEndpoint->closeConnection();
        }
        m_tcpEndpoint = new TcpEndpoint(this, socket, m_connections, this);
        if (m_log)
            m_log->link(number(), false, m_connections, QStringLiteral("opened"));
        log(QStringLiteral("%1: connected").arg(m_tcpEndpoint->name()));
    }
}

// Logs every phase but acts only when the disconnected state changes. Going down closes the TCP
// connection and the terminal; coming back reopens only the terminal, since TCP clients are
// accepted again once m_down is false. A failed reopen is reported without ending the run.
void SimSensor::applyPhase()
{
    const FaultPhase &phase = m_schedule->current();
    log(QStringLiteral("sensor %1: %2").arg(number()).arg(phase.description().replace(QLatin1Char('\t'), QLatin1Char(' '))));
    if (m_log)
        m_log->phase(number(), phase.description());
    if (phase.disconnected() == m_down)
        return;
    m_down = phase.disconnected();
    if (m_down) {
        if (m_tcpEndpoint) {
            if (m_log)
                m_log->link(number(), false, m_connections, QStringLiteral("closed"));
            m_tcpEndpoint->closeConnection();
        }
        if (m_pty)
            closePty();
    } else if (m_setup.pty && !m_pty) {
        QString error;
        if (!openPty(&error))
            errorLine(error);
    }
}

// Each new terminal gets the next generation number, so log lines tell successive terminals apart,
// and the link path is moved to the new slave.
bool SimSensor::openPty(QString *error)
{
    auto *pty = new tavex::PseudoTerminal(this);
    if (!pty->create()) {
        *error = QStringLiteral("sensor %1: cannot create a pseudo-terminal: %2").arg(m_setup.number).arg(pty->errorString());
        delete pty;
        return false;
    }
    m_pty = pty;
    ++m_ptyGeneration;
    m_ptyEndpoint = new PtyEndpoint(this, m_pty, m_ptyGeneration, this);
    pointLinkAtPty();
    if (m_log)
        m_log->link(number(), true, m_ptyGeneration, QStringLiteral("opened\t") + m_pty->slavePath());
    return true;
}

// Unlike PtyEndpoint::dropLink, this closes at once without waiting for the station to read.
void SimSensor::closePty()
{
    // The endpoint logs a frame it had started; what the station has not
    // read yet goes with the terminal.
    removeLink();
    m_ptyEndpoint->shutDown();
    m_ptyEndpoint->deleteLater();
    m_ptyEndpoint = nullptr;
    m_pty->close();
    m_pty->deleteLater();
    m_pty = nullptr;
    if (m_log)
        m_log->link(number(), true, m_ptyGeneration, QStringLiteral("closed"));
    log(QStringLiteral("sensor %1 pty#%2: pseudo-terminal closed").arg(number()).arg(m_ptyGeneration));
}

// Called by the endpoint after closeWhenRead has closed the terminal.
void SimSensor::ptyClosed()
{
    removeLink();
    if (m_log)
        m_log->link(number(), true, m_ptyGeneration, QStringLiteral("closed"));
}

void SimSensor::pointLinkAtPty()
{
    if (m_setup.linkPath.isEmpty())
        return;
    // A new link beside the old one, renamed over it: the path never
    // points nowhere while a terminal is there.
    const QString temporary = m_setup.linkPath + QStringLiteral(".new");
    // A leftover ".new" is removed first, because QFile::link does not replace an existing file.
    QFile::remove(temporary);
    if (!QFile::link(m_pty->slavePath(), temporary)
        || std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(m_setup.linkPath).constData()) != 0)
        errorLine(QStringLiteral("sensor %1: cannot point %2 at %3").arg(number()).arg(m_setup.linkPath, m_pty->slavePath()));
}

void SimSensor::removeLink()
{
    // Removes the path only if it is a symbolic link, so a regular file given as the link path is
    // left untouched.
    if (!m_setup.linkPath.isEmpty() && QFileInfo(m_setup.linkPath).isSymLink())
        QFile::remove(m_setup.linkPath);
}

} // namespace tavexsim
