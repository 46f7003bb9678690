/*
 * Verbose log lines with a local-time stamp, and error lines, both go to standard error and are
 * flushed at once; a process-wide flag, off until setLogEnabled, gates only logLine.
 */
#include "SimLog.h"

#include <QDateTime>

#include <cstdio>

namespace tavexsim {

namespace {
bool g_logEnabled = false;
}

void setLogEnabled(bool enabled)
{
    g_logEnabled = enabled;
}

bool logEnabled()
{
    return g_logEnabled;
}

void logLine(const QString &text)
{
    if (!g_logEnabled)
        return;
    const QString line = QStringLiteral("%1 tavex-sim: %2\n")
                             .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")), text);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

void errorLine(const QString &text)
{
    std::fputs(QStringLiteral("tavex-sim: %1\n").arg(text).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace tavexsim
