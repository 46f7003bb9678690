/*
 * Writes the soak log through a thread of its own and reads it back into SoakLogContent. write()
 * cleans the fields and appends one line to a pending buffer under m_mutex. The thread that open()
 * starts wakes every 200 ms, or at once on stop, and hands the buffer to flush(), which writes it
 * under a second mutex. The destructor stops and joins that thread, then flushes what is left.
 * readSoakLog rebuilds runs, states and the other records line by line, and fails at the first
 * line whose kind or field count it does not know.
 */
#include "SoakLog.h"

#include <QDateTime>

#include <chrono>

namespace tavexsoak {

SoakLogWriter::~SoakLogWriter()
{
    // The thread exists only once open() succeeded; m_stopping is set under m_mutex so that the
    // wait's predicate cannot miss it.
    if (m_thread.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    // The thread returns without a last flush on stop, so lines written since its last wake go out
    // here; with the file never opened they are dropped.
    flush();
}

bool SoakLogWriter::open(const QString &path, QString *error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, m_file.errorString());
        return false;
    }
    m_thread = std::thread([this]() { writeLoop(); });
    return true;
}

void SoakLogWriter::write(const QStringList &fields)
{
    QStringList clean;
    // Each field is taken by copy, so the caller's list is untouched; tabs become spaces to keep
    // the field count and newlines become \n so each event stays on one line, as readSoakLog
    // needs.
    for (QString field : fields)
        clean << field.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    const QByteArray line = (clean.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8();
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_pending += line;
}

void SoakLogWriter::flush()
{
    QByteArray lines;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Only the swap holds m_mutex, so callers of write() never wait for the disk.
        lines.swap(m_pending);
    }
    const std::lock_guard<std::mutex> lock(m_fileMutex);
    if (!lines.isEmpty() && m_file.isOpen())
        m_file.write(lines);
}

void SoakLogWriter::writeLoop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Returns after 200 ms or on stop; on a timeout the loop flushes and waits again.
            m_wake.wait_for(lock, std::chrono::milliseconds(200), [this]() { return m_stopping; });
            if (m_stopping)
                return;
        }
        flush();
    }
}

qint64 SoakLogWriter::nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QString sensorStateName(SensorState state)
{
    switch (state) {
    case SensorState::Out:
        return QStringLiteral("out");
    case SensorState::In:
        return QStringLiteral("in");
    case SensorState::NoResponse:
        return QStringLiteral("noresponse");
    case SensorState::Lost:
        return QStringLiteral("lost");
    }
    // Reached only for a value outside the four enumerators.
    return QString();
}

bool readSoakLog(const QString &path, SoakLogContent *content, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    SoakLogContent c;
    // Finds a run by number; null when no prepare line for it has come yet.
    const auto runOf = [&c](int number) -> SoakRun * {
        for (SoakRun &r : c.runs)
            if (r.number == number)
                return &r;
        return nullptr;
    };
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine();
        // A last line without a newline was cut off mid-write and ends the reading, not as an
        // error.
        if (!raw.endsWith('\n'))
            break; // cut off by the end of the soak
        const QString line = QString::fromUtf8(raw).chopped(1);
        ++lineNumber;
        const QStringList f = line.split(QLatin1Char('\t'));
        const QString &kind = f[0];
        bool ok = true;
        if (kind == QLatin1String("setting") && f.size() == 3) {
            c.settings << f[1] + QLatin1Char(' ') + f[2];
        } else if (kind == QLatin1String("sensor") && f.size() == 4) {
            const int k = f[1].toInt();
            // Sensors 1 to 8 index pty, which has 9 slots; slot 0 stays unused.
            ok = k >= 1 && k <= 8;
            if (ok)
                c.pty[k] = f[2] == QLatin1String("pty");
        } else if (kind == QLatin1String("run") && f.size() >= 4) {
            const qint64 ms = f[1].toLongLong();
            const int number = f[2].toInt();
            if (f[3] == QLatin1String("prepare") && f.size() == 7) {
                SoakRun r;
                r.number = number;
                r.prepareMs = ms;
                r.mode = f[4].toInt();
                r.interval = f[5].toInt();
                r.count = f[6].toInt();
                c.runs.append(r);
            } else if (SoakRun *r = runOf(number)) {
                if (f[3] == QLatin1String("loop"))
                    r->loopMs = ms;
                else if (f[3] == QLatin1String("end") && f.size() == 6) {
                    r->endMs = ms;
                    r->answerMs = f[4].toLongLong();
                    r->longestTickGapMs = f[5].toLongLong();
                } else
                    ok = false;
            } else {
                ok = false;
            }
        } else if ((kind == QLatin1String("pause") || kind == QLatin1String("continue") || kind == QLatin1String("stop"))
                   && f.size() == 3) {
            SoakRun *r = runOf(f[2].toInt());
            ok = r != nullptr;
            // A pause stays open (toMs -1) until a continue closes the last pause of that run; a
            // continue with no pause is ignored.
            if (ok && kind == QLatin1String("pause"))
                r->pauses.append({f[1].toLongLong(), -1});
            else if (ok && kind == QLatin1String("continue") && !r->pauses.isEmpty())
                r->pauses.last().toMs = f[1].toLongLong();
            else if (ok && kind == QLatin1String("stop"))
                r->stopMs = f[1].toLongLong();
        } else if (kind == QLatin1String("state") && f.size() == 4) {
            SoakStateChange s;
            s.ms = f[1].toLongLong();
            s.sensor = f[2].toInt();
            // A word other than in, noresponse or lost leaves the default Out.
            if (f[3] == QLatin1String("in"))
                s.state = SensorState::In;
            else if (f[3] == QLatin1String("noresponse"))
                s.state = SensorState::NoResponse;
            else if (f[3] == QLatin1String("lost"))
                s.state = SensorState::Lost;
            c.states.append(s);
        } else if (kind == QLatin1String("disk") && f.size() >= 3) {
            // Any word but full closes the last period: "disk 5000 full 1048576" then "disk 9000
            // free" give (5000, 9000).
            if (f[2] == QLatin1String("full"))
                c.diskFull.append({f[1].toLongLong(), -1});
            else if (!c.diskFull.isEmpty())
                c.diskFull.last().second = f[1].toLongLong();
        } else if (kind == QLatin1String("file") && f.size() == 5) {
            c.files.append({f[1].toInt(), f[2].toInt(), f[3], f[4]});
        } else if (kind == QLatin1String("popup") && f.size() == 4) {
            c.popups << f[2] + QStringLiteral(": ") + f[3];
        } else if (kind == QLatin1String("rss") && f.size() == 4) {
            // Kept as label and kB; the time is dropped.
            c.rss.append({f[3], f[2].toLongLong()});
        } else if (kind == QLatin1String("stall") && f.size() == 4) {
            // Kept as time and gap; the run number is dropped.
            c.stalls.append({f[1].toLongLong(), f[3].toLongLong()});
        } else if (kind == QLatin1String("hang") && f.size() == 3) {
            c.hangs << f[2];
        } else {
            ok = false;
        }
        if (!ok) {
            *error = QStringLiteral("%1:%2: cannot read the line: %3").arg(path).arg(lineNumber).arg(line);
            return false;
        }
    }
    *content = c;
    return true;
}

} // namespace tavexsoak
