// Reads the frame log that tavex-sim writes with --frame-log: every frame
// a sensor sent, every fault phase and every link event (the format is in
// tavex-sim --help).
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <array>

namespace tavexsoak {

// The nine channels in the recording files' order: CH_REF CH_DIR CH_DIF
// NORM INT GF PP VECTOR TEMP, GF and PP in tenths.
using ChannelWords = std::array<int, 9>;

struct LoggedFrame
{
    enum class Kind { Auto, Poll, Check };
    enum class Form { Clean, Short, Garbage, Cut };

    qint64 firstMs = 0;
    qint64 lastMs = 0;
    int sensor = 0;
    bool pty = false;
    int generation = 0;
    Kind kind = Kind::Auto;
    qint64 counter = -1; // -1 for a check
    int sent = 0;
    Form form = Form::Clean;
    int extra = 0;
    qint64 waiting = -1; // pty only; -1 unknown
    bool hasValues = false;
    ChannelWords values{};

    // A data frame that went out whole (36 bytes with its header), extra
    // bytes after it or not.
    bool whole() const { return form == Form::Clean && sent == 36; }
    bool isData() const { return kind != Kind::Check; }
};

struct LoggedPhase
{
    qint64 ms = 0;
    int sensor = 0;
    QString name;    // normal, silent, garbage, short, late, chunks, extra, disconnect
    QString setting; // e.g. "20" for short 20; empty when none
};

struct LoggedLinkEvent
{
    qint64 ms = 0;
    int sensor = 0;
    bool pty = false;
    int generation = 0;
    QString event; // opened, closed, refused
    QString path;  // pty opened: the slave device
};

struct FrameLogContent
{
    QVector<LoggedFrame> frames; // in the order they were logged
    QVector<LoggedPhase> phases;
    QVector<LoggedLinkEvent> links;
};

// Reads the whole log; false with *error on a line that cannot be read.
// A last line without its line feed (the simulator was killed while
// writing) is left out.
bool readFrameLog(const QString &path, FrameLogContent *content, QString *error);

} // namespace tavexsoak
