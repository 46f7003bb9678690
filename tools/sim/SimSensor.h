// One simulated sensor with its endpoints, and the endpoints themselves.
//
// A sensor owns the values it reports and its faults (for good, or from a
// fault schedule); an endpoint is one link to the station (the current TCP
// connection, or the pseudo-terminal) with its own frame collector,
// automatic sending and output queue.
#pragma once

#include "FaultSchedule.h"
#include "FrameLog.h"
#include "SimFrame.h"
#include "SimOptions.h"
#include "ValuePattern.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <random>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace tavex {
class PseudoTerminal;
}

namespace tavexsim {

class SimSensor;

// A frame about to go out, before the faults that act on the way (short,
// extra, chunks, late) are applied.
struct OutgoingFrame
{
    QByteArray bytes;
    qint64 counter = -1;  // data frames: the sensor's frame number
    bool garbage = false; // random bytes instead of the frame
    bool hasValues = false;
    Words words{};        // the data frame, when hasValues
};

class SimEndpoint : public QObject
{
    Q_OBJECT

public:
    SimEndpoint(SimSensor *sensor, const QString &name, bool pty, quint64 generation, QObject *parent = nullptr);

    QString name() const { return m_name; }

    // Stops answering and sending for good; what is queued is dropped, and
    // a frame partly sent is logged as cut.
    void shutDown();

protected:
    // Bytes from the station.
    void receive(const QByteArray &bytes);

    virtual void writeToLink(const QByteArray &bytes) = 0;
    // Bytes handed to the link that it has not passed on yet.
    virtual qint64 linkBacklog() const = 0;
    // Bytes the station has not read yet (-1: not known), for the log.
    virtual qint64 unreadAtLink() const { return -1; }
    // Ends the link after the last frame (disconnect fault).
    virtual void dropLink() = 0;
    // The link has passed bytes on: room for more flooded frames.
    void linkTookData();

    SimSensor *sensor() const { return m_sensor; }
    bool isShutDown() const { return m_shutDown; }

private:
    struct Piece
    {
        qint64 due = 0; // on m_clock
        QByteArray bytes;
        quint64 frameId = 0;
        bool automatic = false;
        bool first = false;
        bool last = false;
    };
    // A frame in the queue, with what the log says of it.
    struct QueuedFrame
    {
        quint64 id = 0;
        bool automatic = false;
        int frameBytes = 0; // of the frame itself, extra bytes not counted
        int bytesOut = 0;   // handed to the link so far
        SentFrame record;
    };

    void handleFrame(const Words &words);
    void queueFrame(const OutgoingFrame &frame, SentFrame::Kind kind, int delayMs);
    void pump();
    void frameSent();
    void logFrame(QueuedFrame &frame, bool cut);
    void startAutoSend();
    void stopAutoSend();
    void autoTick();
    int autoPeriodMs() const;

    SimSensor *m_sensor;
    QString m_name;
    bool m_pty;
    quint64 m_generation;
    FrameCollector m_collector;
    qint64 m_discardedReported = 0;
    std::deque<Piece> m_queue;
    std::deque<QueuedFrame> m_frames; // in the order of their pieces
    QElapsedTimer m_clock;
    QTimer m_pumpTimer;
    QTimer m_autoTimer;
    bool m_autoSending = false;
    quint64 m_nextFrameId = 1;
    quint64 m_startedFrameId = 0; // first piece out, last one not yet
    qint64 m_framesSent = 0;
    qint64 m_autoSkipped = 0;
    bool m_shutDown = false;
};

class TcpEndpoint : public SimEndpoint
{
    Q_OBJECT

public:
    TcpEndpoint(SimSensor *sensor, QTcpSocket *socket, quint64 generation, QObject *parent = nullptr);

    // Shuts down and closes the connection; the endpoint deletes itself
    // once the connection is gone.
    void closeConnection();

protected:
    void writeToLink(const QByteArray &bytes) override;
    qint64 linkBacklog() const override;
    void dropLink() override;

private:
    QTcpSocket *m_socket;
};

class PtyEndpoint : public SimEndpoint
{
    Q_OBJECT

public:
    PtyEndpoint(SimSensor *sensor, tavex::PseudoTerminal *pty, quint64 generation, QObject *parent = nullptr);

protected:
    void writeToLink(const QByteArray &bytes) override;
    qint64 linkBacklog() const override;
    qint64 unreadAtLink() const override;
    void dropLink() override;

private:
    void closeWhenRead();

    tavex::PseudoTerminal *m_pty;
    QTimer m_drainTimer;
    QElapsedTimer m_drainClock;
    QElapsedTimer m_sinceWrite; // since the last write to the terminal
};

class SimSensor : public QObject
{
    Q_OBJECT

public:
    // log may be null (no frame log).
    SimSensor(const SensorSetup &setup, double defaultRate, quint64 seed, FrameLog *log = nullptr,
              QObject *parent = nullptr);
    ~SimSensor() override;

    // Opens the endpoints and starts the fault schedule. On failure *error
    // says why.
    bool start(QString *error);

    // The stdout lines announcing the endpoints.
    QStringList endpointLines() const;

    const SensorSetup &setup() const { return m_setup; }
    int number() const { return m_setup.number; }
    double rate() const { return m_rate; }
    // The faults in force now: the schedule's phase, or those for good.
    const FaultSettings &faults() const;

    // What goes out, before the faults on the way (short, extra, chunks,
    // late) are applied.
    OutgoingFrame checkReply();
    OutgoingFrame dataFrame();

    // Fault bytes: random for garbage frames.
    QByteArray randomBytes(int count);

    void log(const QString &text) const;
    void logFrame(const SentFrame &frame) const;

    // The pseudo-terminal was closed by its endpoint (disconnect=N).
    void ptyClosed();

private:
    void acceptConnections();
    void applyPhase();
    bool openPty(QString *error);
    void closePty();
    void pointLinkAtPty();
    void removeLink();

    SensorSetup m_setup;
    double m_rate;
    ValuePattern m_pattern;
    static constexpr int FloodTableSize = 4096;
    std::vector<QByteArray> m_floodFrames; // rate=max: the values, made once
    quint64 m_floodCount = 0;
    std::mt19937_64 m_faultRng;
    quint64 m_scheduleSeed;
    FrameLog *m_log;
    FaultSchedule *m_schedule = nullptr;
    bool m_down = false; // a disconnect phase is in force
    QTcpServer *m_server = nullptr;
    QPointer<TcpEndpoint> m_tcpEndpoint;
    tavex::PseudoTerminal *m_pty = nullptr;
    PtyEndpoint *m_ptyEndpoint = nullptr;
    quint64 m_connections = 0;
    quint64 m_ptyGeneration = 0;
};

} // namespace tavexsim
