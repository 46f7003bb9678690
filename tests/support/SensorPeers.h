// Sensors played inside the test process, at the far end of a real
// loopback TCP connection or a real pseudo-terminal, and the simulator
// program run as a child process.
//
// A peer collects what the station sends into 36-byte frames (with the
// time each was complete) and answers every check frame with its reply
// text, optionally late and in pieces. Everything runs on the test's
// thread, while the station's waits process events.
#pragma once

#include "platform/PseudoTerminal.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVector>

#include <functional>

namespace tavex::test {

// A reply text padded with zero bytes to 36 bytes.
QByteArray textReply(const QByteArray &text);

extern const QByteArray StopFrame;  // automatic sending off
extern const QByteArray CheckFrame;
extern const QByteArray RequestFrame; // data request
extern const QByteArray StartFrame;   // automatic sending on

// The channel words of a data frame; GF and PP in tenths.
struct FrameValues {
    quint16 chRef = 0, chDir = 0, chDif = 0, norm = 0, intensity = 0;
    quint16 gf = 0;
    quint16 vector = 0, temp = 0;
    quint16 pp = 0;
};
// A 36-byte data frame as a sensor sends it: header, a counter in word 1,
// the channels in their words (GF in word 7, PP in word 11).
QByteArray dataFrame(const FrameValues &values, quint16 counter = 0);

class SensorPeer : public QObject
{
    Q_OBJECT
public:
    // Sent for every check frame; empty: the sensor stays silent.
    QByteArray reply = textReply("PEER SENSOR");
    double replyDelay = 0.0;  // seconds after the check frame
    QVector<int> chunks;      // sizes of the pieces; the rest goes last
    double chunkGap = 0.05;   // seconds between pieces
    // Called for every complete frame, after the reply has been scheduled.
    std::function<void(const QByteArray &frame)> onFrame;
    // Every data request is answered with the next of these (the last one
    // again once they run out), in the pieces of `chunks`, after
    // replyDelay; empty: data requests stay unanswered.
    QList<QByteArray> dataFrames;
    int requests = 0; // data requests received

    QList<QByteArray> frames;   // complete frames received, in order
    QList<double> frameTimes;   // when each was complete (platform clock)
    QByteArray received;        // every byte received

    virtual void send(const QByteArray &bytes) = 0;
    // Sends in the pieces given by `chunks`, chunkGap apart.
    void sendInPieces(const QByteArray &bytes);

    // From the next start frame on (until a stop frame), sends data frames
    // on its own every periodMs, CH_REF (and the counter word) counting up
    // from firstCount; GF 50.0. `sentOnItsOwn` counts them.
    void sendOnItsOwn(int periodMs, quint16 firstCount = 1);
    int sentOnItsOwn = 0;
    // While true, frames sent on its own are skipped (the sensor is silent).
    bool silent = false;

protected:
    void take(const QByteArray &bytes);

private:
    QByteArray m_pending;
    QTimer *m_autoTimer = nullptr;
    int m_autoPeriodMs = 0;
    quint16 m_nextCount = 1;
};

class TcpPeer : public SensorPeer
{
    Q_OBJECT
public:
    TcpPeer();
    // Listening on a given port of 127.0.0.1 (0: no port yet, see listen).
    explicit TcpPeer(quint16 port);
    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    // Conversations accepted that are still open.
    int openConversations() const;
    // Closes the current conversation from the sensor's side.
    void dropConversation();
    void send(const QByteArray &bytes) override;

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_clients;
    int m_connections = 0;
};

class PtyPeer : public SensorPeer
{
    Q_OBJECT
public:
    PtyPeer();
    bool isOpen() const { return m_pty.isOpen(); }
    QString path() const { return m_pty.slavePath(); }
    // The device goes away: the station's side of the terminal hangs up.
    void close() { m_pty.close(); }
    void send(const QByteArray &bytes) override;

private:
    PseudoTerminal m_pty;
};

// A port on 127.0.0.1 where nobody listens (it was free a moment ago).
quint16 closedLocalPort();

// A port on 127.0.0.1 that takes no more connections: a connect there
// neither succeeds nor fails, it just waits. Held until the object goes.
// Only where the system lets a full listen queue drop new connections
// (Linux); elsewhere port() is 0.
class StalledListener
{
public:
    StalledListener();
    ~StalledListener();
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

// Back to a freshly started station's links: every conversation and
// serial port closed, no device overrides, link records at their defaults,
// status lines "-", no-response indicators hidden, reply field empty.
void resetLinks();

} // namespace tavex::test
