/*
 * Turns the program's argument list into one CommandLine result. The first case that applies
 * decides the action, checked in the order help, version, a positional argument, then the station
 * directory, and a parse failure is split into unknown options and bad values. Only --station-dir
 * carries data onward; it is checked against the file system and made absolute before it is
 * returned.
 */
#include "app/CommandLine.h"

#include "platform/Files.h"
#include "platform/Runtime.h"

#include <QCommandLineParser>
#include <QDir>

namespace tavex {

namespace {

// The %1 placeholder receives the installed station directory, so the help always shows the path
// this installation falls back to.
QString helpText()
{
    return QStringLiteral(
               "Usage: tavex-monitoring [--station-dir DIR]\n"
               "\n"
               "TAVEX-Monitoring: watches up to eight measuring sensors, judges their\n"
               "values against their limits and records them.\n"
               "\n"
               "Options:\n"
               "  --station-dir DIR  Keep the station's own files (start-up configuration,\n"
               "                     password, recent addresses, serial port map, plant\n"
               "                     publishing settings and outbox) in DIR, an existing\n"
               "                     directory. Without it an installed station\n"
               "                     uses %1, a copy with its panel\n"
               "                     files beside it (a build tree) its own directory.\n"
               "  --version          Show the version and exit.\n"
               "  -h, --help         Show this text and exit.\n"
               "\n"
               "Qt's own options, such as -platform offscreen, are accepted too.\n")
        .arg(platform::installedStationDirectory());
}

} // namespace

CommandLine ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption stationDir(QStringLiteral("station-dir"), QString(), QStringLiteral("DIR"));
    parser.addOptions({help, version, stationDir});

    CommandLine result;
    // QCommandLineParser fails both on an option it does not know and on a known one given without
    // its value, and only the first case fills unknownOptionNames. So '--foo' gives Unknown, while
    // a bare '--station-dir' at the end gives Error.
    if (!parser.parse(arguments)) {
        result.action = parser.unknownOptionNames().isEmpty() ? CommandLine::Action::Error
                                                              : CommandLine::Action::Unknown;
        result.text = parser.errorText();
        return result;
    }
    // Help and version are checked before positional arguments and the directory, so '--help junk'
    // still prints the help.
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::Help;
        result.text = helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::Version;
        result.text = QStringLiteral("TAVEX-Monitoring " TAVEX_VERSION "\n");
        return result;
    }
    // The program's name, the first entry of the list, is not among the positional arguments; only
    // the first surplus one is named.
    if (!parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::Action::Unknown;
        result.text = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return result;
    }
    if (parser.isSet(stationDir)) {
        const QString directory = parser.value(stationDir);
        if (!platform::directoryExists(directory)) {
            result.action = CommandLine::Action::Error;
            result.text = QStringLiteral("--station-dir: '%1' is not an existing directory.").arg(directory);
            return result;
        }
        // A relative DIR is resolved against the working directory at start-up: with /home/op
        // current, 'a/../st' becomes /home/op/st.
        result.stationDirectory = QDir::cleanPath(QDir::current().absoluteFilePath(directory));
    }
    return result;
}

} // namespace tavex
