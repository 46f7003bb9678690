// The saving child of tst_save_kill: starts the station on a station
// directory and saves its four files through the station's own routines in
// a loop until it is killed (the configuration file from the File menu,
// the start-up file from the File menu, the password from the change
// password panel, the recent address list as a committed address does),
// each file alternating between its two contents. Before and after every
// save it appends a line to the progress file, one write each, so that the
// test knows which save a kill cut short.
//
// Usage: save_cycle <station directory> <progress file> <next contents>
// where <next contents> is four digits 0 or 1: what each file gets first.
#include "SaveCycleContents.h"

#include "app/Password.h"
#include "app/Station.h"
#include "config/FileMenu.h"
#include "panels/Panels.h"
#include "platform/Runtime.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace tavex;
using namespace tavex::test::savecycle;

namespace {

int g_shownConfiguration = -1;

void showConfiguration(int which)
{
    if (g_shownConfiguration == which)
        return;
    test::applyConfiguration(configuration(which));
    g_shownConfiguration = which;
}

void save(int file, int which, const QString &directory, test::ScriptedPopups &popups)
{
    const MainWindowControls &m = Panels.main;
    switch (file) {
    case ConfigFile:
        showConfiguration(which);
        popups.fileAnswers.enqueue(QDir(directory).filePath(fileName(ConfigFile)));
        CBF_MenuBarFile(m.saveConfig);
        break;
    case StartupFile:
        showConfiguration(which);
        CBF_MenuBarFile(m.saveStartup);
        break;
    case PasswordFile: {
        const ChangePasswordControls &c = Panels.changePassword;
        CBF_MenuBarPassword(m.changePassword);
        c.currentPassword->setText(QString::fromLatin1(Protection.password));
        CheckCurrentPassword();
        c.newPassword->setText(QString::fromLatin1(password(which)));
        c.confirmPassword->setText(QString::fromLatin1(password(which)));
        c.enableProtection->setChecked(protectionOn(which));
        SavePasswordFile();
        break;
    }
    case AddressFile:
        // The address committed goes to the top of the list.
        Panels.commSetup.ipAddress->setEditText(addresses(which).first());
        RememberIpAddress();
        break;
    }
    popups.shown.clear();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc != 4 || qstrlen(argv[3]) != FileCount) {
        std::fprintf(stderr, "usage: save_cycle <station directory> <progress file> <next contents>\n");
        return 2;
    }
    const QString directory = QString::fromLocal8Bit(argv[1]);
    QFile progress(QString::fromLocal8Bit(argv[2]));
    if (!progress.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        std::fprintf(stderr, "save_cycle: cannot write %s\n", argv[2]);
        return 1;
    }
    int next[FileCount];
    for (int f = 0; f < FileCount; ++f)
        next[f] = argv[3][f] == '1' ? 1 : 0;

    platform::setStationDirectory(directory);
    test::ScriptedPopups popups;
    QString error;
    if (!StartStation(&error)) {
        std::fprintf(stderr, "save_cycle: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        for (int f = 0; f < FileCount; ++f) {
            progress.write(progressLine('b', f, next[f]));
            save(f, next[f], directory, popups);
            progress.write(progressLine('e', f, next[f]));
            next[f] = 1 - next[f];
        }
    }
}
