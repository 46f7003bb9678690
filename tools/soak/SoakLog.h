// The soak's own log: what the driver did and saw, one tab-separated line
// per event, with the wall clock in ms since 1970 (the clock of the
// simulator's frame log). The driver writes it as the soak goes; the check
// reads it back.
//
//   setting NAME VALUE             the soak's settings (seed, minutes, ...)
//   sensor K tcp|pty RATE          how sensor K is played
//   run MS R prepare MODE INTERVAL COUNT   Run > Start pressed for run R
//   run MS R loop                  the run's loop is running
//   run MS R end ANSWER_MS GAP_MS  the start action returned; ANSWER_MS is
//                                  the time since Stop was pressed (-1: the
//                                  run ended by itself or never started);
//                                  GAP_MS the longest time between two ticks
//                                  of the driver's 20 ms timer in the run
//   pause MS R | continue MS R | stop MS R   the Run menu pressed
//   stall MS R GAP_MS              the driver's 20 ms timer came GAP_MS late
//   state MS K out|in|noresponse|lost        sensor K's state changed
//   disk MS full BYTES | disk MS free        the filler file
//   file R K PATH PARAMETER        sensor K's recording file of run R
//   popup MS KIND TEXT             what the station said or asked
//   rss MS KB LABEL                the process's resident memory
//   hang MS TEXT                   the watchdog gave up waiting
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QVector>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavexsoak {

// Lines go to the disk from a thread of their own, at least every 200 ms,
// so that a disk busy with other work never holds up the station the soak
// is watching. write() may be called from any thread.
class SoakLogWriter
{
public:
    ~SoakLogWriter(); // writes what is left
    bool open(const QString &path, QString *error);
    void write(const QStringList &fields); // the wall clock is not added
    // Writes what waits now, on the calling thread.
    void flush();
    static qint64 nowMs();

private:
    void writeLoop();

    std::mutex m_mutex; // m_pending, m_stopping
    QByteArray m_pending;
    bool m_stopping = false;
    std::condition_variable m_wake;
    std::mutex m_fileMutex;
    QFile m_file;
    std::thread m_thread;
};

enum class SensorState { Out, In, NoResponse, Lost };

struct SoakRun
{
    int number = 0;
    int mode = 0;
    int interval = 0;
    int count = 0;
    qint64 prepareMs = 0;
    qint64 loopMs = -1; // -1: the loop never ran
    qint64 stopMs = -1; // -1: no Stop pressed
    qint64 endMs = -1;
    qint64 answerMs = -1;
    qint64 longestTickGapMs = -1;
    struct Pause {
        qint64 fromMs = 0;
        qint64 toMs = -1; // -1: ended by Stop
    };
    QVector<Pause> pauses;
};

struct SoakStateChange
{
    qint64 ms = 0;
    int sensor = 0;
    SensorState state = SensorState::Out;
};

struct SoakFile
{
    int run = 0;
    int sensor = 0;
    QString path;
    QString parameter;
};

struct SoakLogContent
{
    QStringList settings; // "NAME VALUE"
    QVector<bool> pty = QVector<bool>(9, false); // by sensor number
    QVector<SoakRun> runs;
    QVector<SoakStateChange> states;
    QVector<QPair<qint64, qint64>> diskFull; // from, to (-1 never freed)
    QVector<SoakFile> files;
    QStringList popups;
    QVector<QPair<QString, qint64>> rss; // label, kB
    QStringList hangs;
    QVector<QPair<qint64, qint64>> stalls; // when, how long
};

bool readSoakLog(const QString &path, SoakLogContent *content, QString *error);

QString sensorStateName(SensorState state);

} // namespace tavexsoak
