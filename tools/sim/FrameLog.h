// The frame log of tavex-sim (--frame-log): every frame a sensor sent, with
// what became of it on the way out, and every fault phase and link event,
// as tab-separated lines (the format is in the --help text). A soak check
// compares the station's recording files against it.
#pragma once

#include "SimFrame.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

namespace tavexsim {

// One frame as it went out.
struct SentFrame
{
    enum class Kind { Auto, Poll, Check };
    enum class Form { Clean, Short, Garbage, Cut };

    qint64 firstMs = 0; // first byte handed to the link (ms since 1970)
    qint64 lastMs = 0;  // last byte, or when the link was lost
    int sensor = 0;
    bool pty = false;
    quint64 generation = 0; // connection or terminal, from 1
    Kind kind = Kind::Auto;
    qint64 counter = -1;    // data frames only
    int sent = 0;           // bytes of the frame itself that went out
    Form form = Form::Clean;
    int extra = 0;          // bytes sent after the frame
    qint64 waiting = -1;    // pty: unread bytes at the first byte; -1 unknown
    bool hasValues = false;
    Words words{};          // the data frame, when hasValues
};

class FrameLog : public QObject
{
    Q_OBJECT

public:
    // Opens (truncates) the file; on failure *error says why.
    bool open(const QString &path, QString *error);
    ~FrameLog() override;

    void frame(const SentFrame &f);
    void phase(int sensor, const QString &description);
    void link(int sensor, bool pty, quint64 generation, const QString &event);

    static qint64 nowMs();

private:
    void write(const QByteArray &line);

    QFile m_file;
    QTimer m_flushTimer;
};

} // namespace tavexsim
