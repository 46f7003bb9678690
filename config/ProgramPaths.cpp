/*
 * Holds the shared WorkPath and builds the start-up file's native path.
 */
#include "config/ProgramPaths.h"

#include "platform/Runtime.h"

#include <QDir>

namespace tavex {

QString WorkPath;

QString StartupFilePath()
{
    return QDir::toNativeSeparators(platform::stationFilePath(QLatin1String(StartupFileName)));
}

} // namespace tavex
