// The station's command line: --station-dir DIR chooses the directory of
// the station's own files; --help and --version answer and end.
#pragma once

#include <QString>
#include <QStringList>

namespace tavex {

// Exit code for a command line the station does not understand.
constexpr int ExitBadCommandLine = 2;

struct CommandLine
{
    enum class Action {
        Run,
        Help,
        Version,
        Unknown, // an option or argument the station does not know (Qt's own?)
        Error,   // a known option with a wrong value
    };
    Action action = Action::Run;
    QString stationDirectory; // absolute; empty: the default one
    QString text;             // the help or version text, or what is wrong
};

// Reads the program's arguments (the program's name first). Needs no
// application object.
CommandLine ParseCommandLine(const QStringList &arguments);

} // namespace tavex
