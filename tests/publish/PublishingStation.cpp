// The station as a process of its own, for the tests that kill it: the
// program as it starts (panels, start-up configuration, Publishing.ini),
// in the program directory given, with every pop-up answered "no" and
// written to standard error (a question means the test set it up wrong).
// With --run, Run > Start is chosen at once. It ends as the station does:
// on SIGTERM, SIGINT or SIGHUP.
//
// Usage: tavex-publishing-station <program directory> [--run]
#include "app/Station.h"
#include "monitor/RunControl.h"
#include "panels/Panels.h"
#include "platform/Runtime.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

using namespace tavex;

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavex-publishing-station <program directory> [--run]\n");
        return 2;
    }
    QApplication application(argc, argv);
    platform::setProgramDirectory(QString::fromLocal8Bit(argv[1]));
    test::ScriptedPopups popups;
    popups.onShown = [&popups] {
        std::fprintf(stderr, "tavex-publishing-station: pop-up: %s\n", qPrintable(popups.shown.last().text));
    };
    if (argc > 2 && std::strcmp(argv[2], "--run") == 0)
        QTimer::singleShot(0, [] { CBF_MenuBarRunDataRec(Panels.main.runStart); });
    return RunStation();
}
