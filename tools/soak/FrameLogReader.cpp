/*
 * Parses the simulator's tab-separated frame log into frames, fault phases and link events.
 * readFrameLog reads each line, splits it on tabs and dispatches on the first field. readFrame
 * checks the 21 fields of a frame line one by one, with toNumber for the integers. A line of an
 * unknown kind, with the wrong field count or with a field that cannot be read ends the whole read
 * with an error naming its line number. The caller's content is written only when every complete
 * line has been read.
 */
#include "FrameLogReader.h"

#include <QFile>

namespace tavexsoak {

namespace {

// The whole field must parse as a decimal integer, so an empty field fails.
bool toNumber(const QByteArray &text, qint64 *value)
{
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}

bool readFrame(const QList<QByteArray> &f, LoggedFrame *frame)
{
    // Field layout: "frame", first and last ms, sensor, tcp or pty, generation, kind, counter or
    // "-", bytes sent, form, extra bytes, waiting or "-", then nine channel values, or "-" in the
    // first of them.
    if (f.size() != 21)
        return false;
    qint64 n = 0;
    // Numbers that fail to parse are gathered in ok and reported at the end, while an unknown word
    // returns false at once. In either case the caller rejects the line.
    bool ok = toNumber(f[1], &frame->firstMs) && toNumber(f[2], &frame->lastMs) && toNumber(f[3], &n);
    frame->sensor = int(n);
    frame->pty = f[4] == "pty";
    ok = ok && (frame->pty || f[4] == "tcp") && toNumber(f[5], &n);
    frame->generation = int(n);
    if (f[6] == "auto")
        frame->kind = LoggedFrame::Kind::Auto;
    else if (f[6] == "poll")
        frame->kind = LoggedFrame::Kind::Poll;
    else if (f[6] == "check")
        frame->kind = LoggedFrame::Kind::Check;
    else
        return false;
    if (f[7] != "-" && !toNumber(f[7], &frame->counter))
        return false;
    ok = ok && toNumber(f[8], &n);
    frame->sent = int(n);
    if (f[9] == "clean")
        frame->form = LoggedFrame::Form::Clean;
    else if (f[9] == "short")
        frame->form = LoggedFrame::Form::Short;
    else if (f[9] == "garbage")
        frame->form = LoggedFrame::Form::Garbage;
    else if (f[9] == "cut")
        frame->form = LoggedFrame::Form::Cut;
    else
        return false;
    ok = ok && toNumber(f[10], &n);
    frame->extra = int(n);
    if (f[11] != "-" && !toNumber(f[11], &frame->waiting))
        return false;
    // Only field 12 is tested for "-". When it is "-", fields 13 to 20 are not read at all and
    // values stays zeroed.
    frame->hasValues = f[12] != "-";
    if (frame->hasValues) {
        for (int i = 0; i < 9; ++i) {
            ok = ok && toNumber(f[12 + i], &n);
            frame->values[size_t(i)] = int(n);
        }
    }
    return ok;
}

} // namespace

bool readFrameLog(const QString &path, FrameLogContent *content, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // Lines are collected apart from the caller's content and copied out only at the end, so
    // *content is untouched when an error is returned.
    FrameLogContent result;
    int lineNumber = 0;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        ++lineNumber;
        // A last line without a line feed ends the loop, and the function still returns true with
        // what came before it.
        if (!line.endsWith('\n'))
            break; // cut off by the end of the simulator
        line.chop(1);
        // split always yields at least one element, so f[0] exists even for an empty line. An
        // empty line leaves ok false and is reported as unreadable.
        const QList<QByteArray> f = line.split('\t');
        bool ok = false;
        if (f[0] == "frame") {
            LoggedFrame frame;
            ok = readFrame(f, &frame);
            if (ok)
                result.frames.append(frame);
        } else if (f[0] == "phase" && (f.size() == 4 || f.size() == 5)) {
            LoggedPhase phase;
            qint64 sensor = 0;
            ok = toNumber(f[1], &phase.ms) && toNumber(f[2], &sensor);
            phase.sensor = int(sensor);
            phase.name = QString::fromUtf8(f[3]);
            if (f.size() == 5)
                phase.setting = QString::fromUtf8(f[4]);
            if (ok)
                result.phases.append(phase);
        } else if (f[0] == "link" && (f.size() == 6 || f.size() == 7)) {
            LoggedLinkEvent event;
            qint64 sensor = 0;
            qint64 generation = 0;
            ok = toNumber(f[1], &event.ms) && toNumber(f[2], &sensor) && toNumber(f[4], &generation);
            event.sensor = int(sensor);
            event.generation = int(generation);
            event.pty = f[3] == "pty";
            event.event = QString::fromUtf8(f[5]);
            if (f.size() == 7)
                event.path = QString::fromUtf8(f[6]);
            if (ok)
                result.links.append(event);
        }
        if (!ok) {
            *error = QStringLiteral("%1:%2: cannot read the line: %3").arg(path).arg(lineNumber).arg(QString::fromUtf8(line));
            return false;
        }
    }
    *content = result;
    return true;
}

} // namespace tavexsoak
