#include "app/CommandLine.h"
#include "app/Station.h"
#include "platform/Runtime.h"

#include <QApplication>

#include <cstdio>

namespace {

// Answers --help, --version or a command line in error with the program's
// exit code; false when the station is to run.
bool answered(const tavex::CommandLine &command, int *exitCode)
{
    using Action = tavex::CommandLine::Action;
    switch (command.action) {
    case Action::Help:
    case Action::Version:
        std::fputs(qPrintable(command.text), stdout);
        *exitCode = tavex::ExitNormal;
        return true;
    case Action::Unknown:
    case Action::Error:
        std::fprintf(stderr, "tavex-monitoring: %s\ntry 'tavex-monitoring --help'\n", qPrintable(command.text));
        *exitCode = tavex::ExitBadCommandLine;
        return true;
    case Action::Run:
        break;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // The command line is read before the application object exists, so
    // that --help, --version and a wrong value answer without a display.
    // Options and arguments the station does not know may be Qt's own
    // (-platform offscreen): then the arguments that Qt leaves decide.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    tavex::CommandLine command = tavex::ParseCommandLine(arguments);
    int exitCode = tavex::ExitNormal;
    if (command.action != tavex::CommandLine::Action::Unknown && answered(command, &exitCode))
        return exitCode;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TAVEX-Monitoring"));
    QApplication::setApplicationVersion(QStringLiteral(TAVEX_VERSION));
    // Lets the desktop match the window with the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("tavex-monitoring"));
    if (command.action == tavex::CommandLine::Action::Unknown) {
        command = tavex::ParseCommandLine(QApplication::arguments());
        if (answered(command, &exitCode))
            return exitCode;
    }
    tavex::platform::setStationDirectory(command.stationDirectory);
    return tavex::RunStation();
}
