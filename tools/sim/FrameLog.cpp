/*
 * Writes the frame log as one tab-separated, newline-ended line per event: frame lines built from
 * a SentFrame, and phase and link lines stamped with the wall clock in ms since 1970. open() must
 * succeed before anything is logged. It truncates the file and starts a timer that flushes every
 * 250 ms, and the destructor flushes whatever is still buffered.
 */
#include "FrameLog.h"

#include <QDateTime>

namespace tavexsim {

namespace {

// Written to disk at least this often, so that a reader sees recent frames.
constexpr int FlushIntervalMs = 250;

const char *kindName(SentFrame::Kind kind)
{
    switch (kind) {
    case SentFrame::Kind::Auto:
        return "auto";
    case SentFrame::Kind::Poll:
        return "poll";
    case SentFrame::Kind::Check:
        return "check";
    }
    return "?";
}

const char *formName(SentFrame::Form form)
{
    switch (form) {
    case SentFrame::Form::Clean:
        return "clean";
    case SentFrame::Form::Short:
        return "short";
    case SentFrame::Form::Garbage:
        return "garbage";
    case SentFrame::Form::Cut:
        return "cut";
    }
    return "?";
}

} // namespace

bool FrameLog::open(const QString &path, QString *error)
{
    m_file.setFileName(path);
    // Truncate drops the lines of any earlier run, so the file holds only this run's events.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write the frame log %1: %2").arg(path, m_file.errorString());
        return false;
    }
    m_flushTimer.setInterval(FlushIntervalMs);
    // Flushing on a timer rather than after each line means a reader sees new lines at most about
    // one interval late.
    connect(&m_flushTimer, &QTimer::timeout, this, [this]() { m_file.flush(); });
    m_flushTimer.start();
    return true;
}

FrameLog::~FrameLog()
{
    if (m_file.isOpen())
        m_file.flush();
}

qint64 FrameLog::nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void FrameLog::frame(const SentFrame &f)
{
    // Absent values are written as "-": the counter when it is negative, and WAITING on TCP. On a
    // pty, -1 is written as the number itself.
    QByteArray line = "frame\t" + QByteArray::number(f.firstMs) + '\t' + QByteArray::number(f.lastMs) + '\t'
        + QByteArray::number(f.sensor) + '\t' + (f.pty ? "pty" : "tcp") + '\t' + QByteArray::number(f.generation)
        + '\t' + kindName(f.kind) + '\t' + (f.counter >= 0 ? QByteArray::number(f.counter) : QByteArray("-"))
        + '\t' + QByteArray::number(f.sent) + '\t' + formName(f.form) + '\t' + QByteArray::number(f.extra) + '\t'
        + (f.pty ? QByteArray::number(f.waiting) : QByteArray("-"));
    // In the recording files' column order: CH_REF CH_DIR CH_DIF NORM INT
    // GF PP VECTOR TEMP.
    static const int columns[] = {WordChRef, WordChDir, WordChDif, WordNorm, WordInt,
                                  WordGf,    WordPp,    WordVector, WordTemp};
    // words is indexed by word position, so PP (word 11) lands between GF and VECTOR in the line;
    // a frame without values gets nine "-" columns.
    for (int word : columns)
        line += '\t' + (f.hasValues ? QByteArray::number(f.words[size_t(word)]) : QByteArray("-"));
    write(line);
}

void FrameLog::phase(int sensor, const QString &description)
{
    write("phase\t" + QByteArray::number(nowMs()) + '\t' + QByteArray::number(sensor) + '\t'
          + description.toUtf8());
}

void FrameLog::link(int sensor, bool pty, quint64 generation, const QString &event)
{
    write("link\t" + QByteArray::number(nowMs()) + '\t' + QByteArray::number(sensor) + '\t'
          + (pty ? "pty" : "tcp") + '\t' + QByteArray::number(generation) + '\t' + event.toUtf8());
}

void FrameLog::write(const QByteArray &line)
{
    m_file.write(line + '\n');
}

} // namespace tavexsim
