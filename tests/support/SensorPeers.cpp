/*
 * Fake sensor ends for tests. SensorPeer cuts incoming bytes into 36-byte frames and answers them.
 * A check frame gets the set reply, and a request frame gets the next scripted data frame. Start
 * and stop frames switch its own periodic sending. Replies can be delayed and split into timed
 * pieces. TcpPeer and PtyPeer supply send and feed what arrives to take. The file also has helpers
 * for ports, a listener that never accepts, and resetting the links.
 */
#include "tests/support/SensorPeers.h"

#include "panels/Panels.h"
#include "comm/Links.h"
#include "monitor/RunControl.h"
#include "platform/Runtime.h"
#include "platform/SerialPorts.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>

#if defined(Q_OS_LINUX)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tavex::test {

namespace {
constexpr int FrameLength = 36;
}

QByteArray textReply(const QByteArray &text)
{
    // The text is cut or padded with zero bytes to exactly 36; for example, 10 bytes get 26 zeros
    // added.
    return text.left(FrameLength) + QByteArray(qMax(0, FrameLength - int(text.size())), '\0');
}

const QByteArray StopFrame = stationFrame(50, 0);
const QByteArray CheckFrame = stationFrame(7, 0);
const QByteArray RequestFrame = stationFrame(5, 0);
const QByteArray StartFrame = stationFrame(50, 1);

QByteArray dataFrame(const FrameValues &v, quint16 counter)
{
    // Eighteen big-endian 16-bit words make the 36 bytes: a 0x0055 lead word, the counter, then
    // the values, with the unused words zero. Counter 0x0102 gives bytes 0x01 and 0x02 at offsets
    // 2 and 3.
    const quint16 words[18] = {0x0055, counter, v.chRef, v.chDir, v.chDif, v.norm, v.intensity, v.gf,
                               v.vector, v.temp, 0, v.pp, 0, 0, 0, 0, 0, 0};
    QByteArray frame(FrameLength, '\0');
    for (int i = 0; i < 18; ++i) {
        frame[2 * i] = char(words[i] >> 8);
        frame[2 * i + 1] = char(words[i] & 0xFF);
    }
    return frame;
}

void SensorPeer::take(const QByteArray &bytes)
{
    received += bytes;
    m_pending += bytes;
    // Bytes that do not yet fill a frame wait in m_pending for later calls, so a frame split
    // across reads is still recognised. Every frame is logged with its time before it is answered.
    while (m_pending.size() >= FrameLength) {
        const QByteArray frame = m_pending.left(FrameLength);
        m_pending.remove(0, FrameLength);
        frames << frame;
        frameTimes << platform::secondsNow();
        if (frame == CheckFrame && !reply.isEmpty()) {
            const QByteArray answer = reply;
            // The reply to a check frame always goes through the event loop, even with no delay,
            // so it leaves after take returns.
            QTimer::singleShot(int(replyDelay * 1000), this, [this, answer] { sendInPieces(answer); });
        }
        if (frame == RequestFrame) {
            ++requests;
            if (!dataFrames.isEmpty()) {
                // The n-th request gets the n-th data frame, and the last one repeats once the
                // list runs out. With 2 frames, requests 1, 2 and 3 get frames 1, 2 and 2.
                const QByteArray answer = dataFrames.at(qMin(requests, int(dataFrames.size())) - 1);
                if (replyDelay > 0)
                    QTimer::singleShot(int(replyDelay * 1000), this, [this, answer] { sendInPieces(answer); });
                else
                    sendInPieces(answer);
            }
        }
        if (m_autoTimer && frame == StartFrame)
            m_autoTimer->start(m_autoPeriodMs);
        if (m_autoTimer && frame == StopFrame)
            m_autoTimer->stop();
        if (onFrame)
            onFrame(frame);
    }
}

void SensorPeer::sendOnItsOwn(int periodMs, quint16 firstCount)
{
    // A second call only changes the period and the next counter. The timer is made once and runs
    // only between a start frame and a stop frame.
    m_autoPeriodMs = periodMs;
    m_nextCount = firstCount;
    if (m_autoTimer)
        return;
    m_autoTimer = new QTimer(this);
    connect(m_autoTimer, &QTimer::timeout, this, [this] {
        // A silent peer skips the tick without moving the counter on.
        if (silent)
            return;
        FrameValues v;
        v.chRef = m_nextCount;
        v.gf = 500;
        send(dataFrame(v, m_nextCount));
        ++m_nextCount;
        ++sentOnItsOwn;
    });
}

void SensorPeer::sendInPieces(const QByteArray &bytes)
{
    QList<QByteArray> pieces;
    int at = 0;
    // The sizes in chunks are taken in order, and whatever is left becomes one last piece. With
    // chunks {4, 10}, 36 bytes go as 4, 10 and 22. Piece i leaves i * chunkGap seconds after the
    // first.
    for (int size : std::as_const(chunks)) {
        if (at >= bytes.size())
            break;
        pieces << bytes.mid(at, size);
        at += size;
    }
    if (at < bytes.size())
        pieces << bytes.mid(at);
    for (int i = 0; i < pieces.size(); ++i) {
        const QByteArray piece = pieces[i];
        if (i == 0)
            send(piece);
        else
            QTimer::singleShot(int(i * chunkGap * 1000), this, [this, piece] { send(piece); });
    }
}

// Listens on a loopback port the system chooses.
TcpPeer::TcpPeer() : TcpPeer(0) { listen(0); }

TcpPeer::TcpPeer(quint16 port)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // Every accepted connection is kept, but send and dropConversation act only on the newest
        // one.
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            ++m_connections;
            m_clients << client;
            connect(client, &QIODevice::readyRead, this, [this, client] { take(client->readAll()); });
        }
    });
    if (port != 0)
        listen(port);
}

bool TcpPeer::listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }

int TcpPeer::openConversations() const
{
    int open = 0;
    for (const auto &c : m_clients)
        if (c && c->state() == QAbstractSocket::ConnectedState)
            ++open;
    return open;
}

void TcpPeer::dropConversation()
{
    if (!m_clients.isEmpty() && m_clients.last())
        m_clients.last()->close();
}

void TcpPeer::send(const QByteArray &bytes)
{
    if (!m_clients.isEmpty() && m_clients.last()) {
        m_clients.last()->write(bytes);
        m_clients.last()->flush();
    }
}

PtyPeer::PtyPeer()
{
    m_pty.create();
    connect(&m_pty, &PseudoTerminal::dataReady, this, [this] { take(m_pty.readAll()); });
}

void PtyPeer::send(const QByteArray &bytes) { m_pty.write(bytes); }

// Listens on port 0 to learn a free loopback port, then closes so the caller can use the number.
quint16 closedLocalPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

StalledListener::StalledListener()
{
#if defined(Q_OS_LINUX)
    // A listen queue of one, filled by a connection nobody accepts: later
    // connection requests are dropped and the connecting side keeps trying.
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 0) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    // The filler connects without blocking, and poll waits up to 2 s for the connection to finish.
    // m_port is set only when every step has succeeded.
    m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ::fcntl(m_filler, F_SETFL, O_NONBLOCK);
    ::connect(m_filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
    pollfd p{m_filler, POLLOUT, 0};
    if (::poll(&p, 1, 2000) == 1)
        m_port = ntohs(address.sin_port);
#endif
}

StalledListener::~StalledListener()
{
#if defined(Q_OS_LINUX)
    if (m_filler >= 0)
        ::close(m_filler);
    if (m_listener >= 0)
        ::close(m_listener);
#endif
}

// Takes the links back to their start-up state: it closes TCP links, servers and serial ports,
// drops device overrides, blanks and re-initialises every link record, and clears each sensor's
// status, its no-response marks and the reply field, wherever those panel widgets exist.
void resetLinks()
{
    CloseTcpLinks();
    platform::disconnectAllTcpServers();
    platform::closeAllSerialPorts();
    platform::clearSerialDeviceOverrides();
    for (SensorLinkRecord &link : SensorLink)
        link = SensorLinkRecord{};
    InitLinks();
    for (int k = 0; k < SensorCount; ++k) {
        if (SensorChartBlock *block = Panels.charts.block[k]) {
            block->status->setText(QStringLiteral("-"));
            block->noResponse->setVisible(false);
        }
        if (SensorSummaryBlock *summary = Panels.main.summary[k])
            summary->noResponse->setVisible(false);
    }
    if (Panels.commSetup.reply)
        Panels.commSetup.reply->clear();
    // Let closed conversations and ports go.
    platform::pause(0.05);
}

} // namespace tavex::test
