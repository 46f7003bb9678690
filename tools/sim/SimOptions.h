// Command line of tavex-sim: which sensors to play, on which endpoints,
// with which values and faults.
#pragma once

#include "ValuePattern.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace tavexsim {

constexpr int MaxSensors = 8;

// What a sensor does wrong: for good (the sensor's own settings), or for
// one phase of a fault schedule.
struct FaultSettings
{
    bool silent = false;      // never answers, sends nothing on its own
    bool garbage = false;     // random bytes instead of every frame
    int shortLength = 0;      // > 0: only this many bytes of each frame
    int lateMs = 0;           // delay of each reply
    QVector<int> chunks;      // sizes of the pieces a frame is sent in
    int gapMs = 20;           // pause between pieces
    int extraBytes = 0;       // bytes appended to each frame
};

// The faults a schedule switches between.
enum class ScheduledFault { Silent, Garbage, Short, Late, Chunks, Extra, Disconnect };

struct SensorSetup
{
    int number = 0; // 1..8

    bool tcp = false;
    quint16 tcpPort = 0; // 0: any free port
    bool pty = false;
    QString linkPath;    // pty: a symbolic link kept pointing at the current slave

    QByteArray text;   // check reply, at most 36 bytes
    PatternSettings pattern;
    double rate = 0.0; // automatic frames per second; 0: the --rate value
    bool flood = false; // rate=max: as fast as the link takes the frames

    FaultSettings faults;     // for good
    int disconnectAfter = 0;  // > 0: drop the link after this many frames

    // Fault schedule: normal operation and one of these faults in turn,
    // each for a time drawn between switchMinMs and switchMaxMs.
    QVector<ScheduledFault> schedule;
    int switchMinMs = 2000;
    int switchMaxMs = 8000;
};

struct SimOptions
{
    QVector<SensorSetup> sensors; // ordered by sensor number
    bool seedGiven = false;
    quint64 seed = 0;
    double rate = 10.0;     // default automatic frames per second
    double duration = 0.0;  // seconds; 0: no limit
    bool verbose = false;
    bool stdinQuit = false;
    QString frameLogPath; // empty: no frame log
};

enum class ParseOutcome { Run, Help, Error };

// Parses the arguments (program name first). On Error, *error says what is
// wrong.
ParseOutcome parseSimOptions(const QStringList &arguments, SimOptions *options, QString *error);

// The full --help text.
QString simHelpText();

// The default check reply of sensor n.
QByteArray defaultReplyText(int sensor);

// Largest accepted values.
constexpr double MaxRate = 1000.0;
constexpr int MaxDelayMs = 600000;
constexpr int MaxExtraBytes = 4096;
constexpr int MaxSwitchMs = 3600000;

} // namespace tavexsim
