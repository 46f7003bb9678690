// The soak run itself: the station started in this process on eight
// sensors that tavex-sim plays with fault schedules (four over TCP/IP, four
// serial through symbolic links that SerialPorts.ini names), run after run
// in record modes 0, 1 and 2 in turn, with Pause, Continue and Stop pressed
// at moments drawn from the seed and the recording file system filled up
// once. What it does and sees goes to the soak log (SoakLog.h).
//
// The station runs in this process because it has no other remote control
// than its menus: the driver presses them as an operator would, measures
// each Stop from the press to the end of the run, reads each sensor's
// state as the run sees it, and a watchdog thread notices a station that
// stops processing events.
#pragma once

#include "SoakLog.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <random>
#include <vector>

namespace tavex::test {
class Simulator;
}

namespace tavexsoak {

struct SoakSettings
{
    double minutes = 30.0;
    quint64 seed = 0;
    QString directory;  // everything of the soak goes here
    QString recordings; // the small file system the station records into
    // The faults of the sensors' schedules ("silent+garbage+..."); empty:
    // healthy sensors, for a look at the station without faults.
    QString faults = QStringLiteral("silent+garbage+short+late+chunks+extra+disconnect");
    bool fillDisk = true;
    bool memoryJudged = true; // false under AddressSanitizer
};

class SoakDriver : public QObject
{
    Q_OBJECT

public:
    SoakDriver(const SoakSettings &settings, SoakLogWriter *log);

    // Runs the whole soak. false (with *error) when it could not be set up.
    bool run(QString *error);

private:
    enum class Action { Pause, Continue, Stop, DiskFull, DiskFree };
    struct Planned {
        qint64 dueMs = 0;
        Action action = Action::Stop;
    };

    void runOnce(int number, int mode);
    void planRun(qint64 loopMs);
    void tick();
    void sampleStates(bool running);
    void act(Action action);
    void fillDisk();
    void freeDisk();
    void keepFiles(int number, const QString &parameter);
    int draw(int low, int high);
    void logLine(const QStringList &fields);

    SoakSettings m_settings;
    SoakLogWriter *m_log;
    std::mt19937_64 m_rng;
    QTimer m_tick;
    qint64 m_startMs = 0;
    qint64 m_lastTickMs = 0;
    qint64 m_longestTickGapMs = 0; // of the run: the longest the station left the driver's timer waiting
    qint64 m_firstMeasureMs = 0; // after the first minute (or half the soak, if shorter)
    bool m_firstMinuteMeasured = false;

    // The run in progress.
    int m_run = 0;
    int m_mode = 0;
    qint64 m_runMs = 0; // how long its loop is to run
    bool m_runActive = false;
    bool m_loopSeen = false;
    qint64 m_stopPressedMs = -1;
    std::vector<Planned> m_plan;
    bool m_diskFilled = false; // once in the soak
    bool m_diskFull = false;
    QString m_fillerPath;
    tavex::test::Simulator *m_sim = nullptr;
    int m_states[9] = {};
};

// Resident memory of this process in kB, -1 when not known.
qint64 residentKb();

} // namespace tavexsoak
