// Start-up, the main window, the View menu and the program's exit codes.
#include "panels/Panels.h"
#include "app/Station.h"
#include "config/ProgramPaths.h"
#include "monitor/RunState.h"
#include "platform/Runtime.h"
#include "tests/support/StationTestCase.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

#include <csignal>

using namespace tavex;

// Each slot that needs the window calls StartStation itself. closeBoxEndsRunAndEventLoop goes
// through RunStation instead, and the process tests start the built program as a separate child.
class StationTest : public test::FreshStationTestCase
{
    Q_OBJECT

public:
    StationTest() : FreshStationTestCase(DirectoryOnly) {}

private slots:
    void startShowsMainWindowWithPageOne()
    {
        QString error;
        // StartStation returns false on failure and fills the error text, which QVERIFY2 then
        // prints.
        QVERIFY2(StartStation(&error), qPrintable(error));
        // The expected title is assembled at compile time from the literal and the TAVEX_VERSION
        // macro, so it always tracks the built version.
        QCOMPARE(Panels.main.window->windowTitle(), QStringLiteral("TAVEX-Monitoring V" TAVEX_VERSION));
        QVERIFY(Panels.main.window->isVisible());
        QVERIFY(Panels.charts.page[0]->isVisible());
        QVERIFY(!Panels.charts.page[1]->isVisible());
        // Chart pages cover the main window's own area.
        QCOMPARE(Panels.charts.page[0]->geometry(), Panels.main.window->centralWidget()->rect());
        // Pop-up panels stay hidden until asked for.
        for (QWidget *w : {Panels.sensorConfig.panel, Panels.commSetup.panel, Panels.enterPassword.panel})
            QVERIFY(!w->isVisible());
        // WorkPath must name StartupFile.cfg inside the test case's directory, written with the
        // platform's native separators.
        QCOMPARE(WorkPath, QDir::toNativeSeparators(m_dir->filePath(QStringLiteral("StartupFile.cfg"))));
    }

    void menuBarOrderAndKeyboardAccess()
    {
        QString error;
        QVERIFY2(StartStation(&error), qPrintable(error));
        QStringList titles;
        for (QAction *a : Panels.main.menuBar->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList{"&File", "&Configure", "Pass&word", "&Run", "&Print", "&View"}));
        // Every menu and item can be reached from the keyboard: each has a
        // mnemonic, unique within its menu.
        QSet<QChar> barKeys;
        for (QAction *menuAction : Panels.main.menuBar->actions()) {
            const QString t = menuAction->text();
            QVERIFY2(t.contains(QLatin1Char('&')), qPrintable(t));
            // The mnemonic is the character after the first '&'. It is compared in lower case, so
            // "&File" and "&file" would clash.
            QVERIFY2(!barKeys.contains(t.at(t.indexOf('&') + 1).toLower()), qPrintable(t));
            barKeys.insert(t.at(t.indexOf('&') + 1).toLower());
            QSet<QChar> keys;
            for (QAction *item : menuAction->menu()->actions()) {
                const QString it = item->text();
                QVERIFY2(it.contains(QLatin1Char('&')), qPrintable(it));
                const QChar key = it.at(it.indexOf('&') + 1).toLower();
                // keys starts empty for each menu, so two menus may share a letter but two items
                // of one menu may not.
                QVERIFY2(!keys.contains(key), qPrintable(it));
                keys.insert(key);
            }
        }
        // Beyond their mnemonics, the four Run actions also need direct shortcuts.
        for (QAction *a : {Panels.main.runStart, Panels.main.runPause, Panels.main.runContinue, Panels.main.runStop})
            QVERIFY2(!a->shortcut().isEmpty(), qPrintable(a->text()));
        // Idle: only start is usable in the Run menu.
        QVERIFY(Panels.main.runStart->isEnabled());
        QVERIFY(!Panels.main.runPause->isEnabled());
        QVERIFY(!Panels.main.runContinue->isEnabled());
        QVERIFY(!Panels.main.runStop->isEnabled());
    }

    void viewMenuSwitchesPages()
    {
        QString error;
        QVERIFY2(StartStation(&error), qPrintable(error));
        QWidget *page1 = Panels.charts.page[0];
        QWidget *page2 = Panels.charts.page[1];
        // Visibility is checked right after trigger() with no event-loop wait, so the page switch
        // must happen while the action is being triggered.
        Panels.main.viewPage2->trigger();
        QVERIFY(!page1->isVisible());
        QVERIFY(page2->isVisible());
        Panels.main.viewHide->trigger();
        QVERIFY(!page1->isVisible());
        QVERIFY(!page2->isVisible());
        // With both pages hidden the main window's own controls show.
        QVERIFY(Panels.main.summary[0]->isVisible());
        // Coming back from the hidden state must show page one alone.
        Panels.main.viewPage1->trigger();
        QVERIFY(page1->isVisible());
        QVERIFY(!page2->isVisible());
    }

    void statusDisplayHelpOnRightClickOnly()
    {
        QString error;
        QVERIFY2(StartStation(&error), qPrintable(error));
        // While it lives, popups records every pop-up the station shows, so the left click can be
        // proved to show none.
        test::ScriptedPopups popups;
        QLineEdit *status = Panels.main.serialStatus;
        QTest::mouseClick(status, Qt::LeftButton);
        QVERIFY(popups.shown.isEmpty());
        // Emitting the signal directly stands in for a right click, which is what asks a widget
        // for its context menu.
        emit status->customContextMenuRequested(QPoint(2, 2));
        QCOMPARE(popups.messages(), QStringList{"INFO!| Displays serial interface status messages."});
    }

    void timerTickAndResize()
    {
        QString error;
        QVERIFY2(StartStation(&error), qPrintable(error));
        // A pacing of 1 with a 1 ms timer lets QTRY_COMPARE poll until a tick has brought it to 0.
        Run.pacing = 1;
        Panels.main.pacingTimer->start(1);
        QTRY_COMPARE(Run.pacing, 0);
        // The timer is stopped so its ticks cannot disturb the steps below.
        Panels.main.pacingTimer->stop();

        // Trace 2 is hidden before the resize so that QTRY_VERIFY can see the resize handling make
        // it visible again.
        Panels.charts.block[4]->chart->setTraceVisible(2, false);
        const double values[] = {1.0, 2.0, 3.0};
        // With values 1, 2 and 3, the check below expects trace 0 to hold only the first value,
        // 1.0, after the resize.
        Panels.charts.block[4]->chart->plot(values, 3);
        Panels.main.window->resize(Panels.main.window->size() + QSize(40, 30));
        QTRY_VERIFY(Panels.charts.block[4]->chart->traceVisible(2));
        // A resize keeps the chart's data.
        QCOMPARE(Panels.charts.block[4]->chart->tracePoints(0), QVector<double>{1.0});
        // The page must follow the central widget's new size, which is 40 by 30 pixels larger than
        // before.
        QCOMPARE(Panels.charts.page[0]->size(), Panels.main.window->centralWidget()->size());
    }

    void closeBoxEndsRunAndEventLoop()
    {
        // running is set to 1 so the test can see the close clear it.
        Run.running = 1;
        int result = -99;
        // The timer fires once RunStation's event loop is processing and closes the window the way
        // its close box would.
        QTimer::singleShot(100, [] { Panels.main.window->close(); });
        result = RunStation();
        QCOMPARE(result, 0);
        QCOMPARE(Run.running, quint16(0));
        QVERIFY(!Panels.main.window); // discarded on the way out
    }

    // The program itself: exit code 0 when asked to end (a termination
    // request closes the main window like its close box), -1 without a panel
    // file. A copy keeps its panel files beside it or, installed, in
    // ../share/tavex-monitoring, and is then given its station directory
    // (here relative to its working directory).
    void processExitCodes_data()
    {
        // The panels path is also the directory the .uir files are copied into.
        QTest::addColumn<QString>("panels"); // below the copy's root
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("panel files beside the program") << "bin" << QStringList{};
        // "station" is relative and resolves against the working directory, which is set to the
        // copy's root below.
        QTest::newRow("installed") << "share/tavex-monitoring" << QStringList{"--station-dir", "station"};
    }

    void processExitCodes()
    {
        QFETCH(QString, panels);
        QFETCH(QStringList, arguments);
        QTemporaryDir root;
        const QDir copy(root.path());
        // In the first row panels is "bin" as well, and mkpath also succeeds for a directory that
        // already exists.
        QVERIFY(copy.mkpath(QStringLiteral("bin")) && copy.mkpath(panels) && copy.mkpath(QStringLiteral("station")));
        for (const QString &name : QDir(test::binDirectory()).entryList({QStringLiteral("*.uir")}))
            QVERIFY(QFile::copy(test::binDirectory() + QLatin1Char('/') + name,
                                copy.filePath(panels + QLatin1Char('/') + name)));
        const QString program = copy.filePath(QStringLiteral("bin/tavex-monitoring"));
        // Running a copy means the program has to find its panel files relative to the copy, not
        // to the build directory.
        QVERIFY(QFile::copy(test::binDirectory() + QStringLiteral("/tavex-monitoring"), program));

        QProcess station;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the station open its window without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        station.setProcessEnvironment(env);
        station.setWorkingDirectory(root.path());
        station.start(program, arguments);
        QVERIFY(station.waitForStarted());
        // After 1.5 s the program must still be running, so it did not end during start-up.
        QTest::qWait(1500);
        QCOMPARE(station.state(), QProcess::Running);
        ::kill(pid_t(station.processId()), SIGTERM);
        QVERIFY(station.waitForFinished(10000));
        // A normal exit shows that the termination request was handled and the program returned,
        // rather than being killed by the signal.
        QCOMPARE(station.exitStatus(), QProcess::NormalExit);
        QCOMPARE(station.exitCode(), 0);

        // Without the main panel file the second start must fail.
        QVERIFY(QFile::remove(copy.filePath(panels + QStringLiteral("/TavexMonitoringV48.uir"))));
        station.start(program, arguments);
        QVERIFY(station.waitForFinished(10000));
        QCOMPARE(station.exitStatus(), QProcess::NormalExit);
        // On Unix, -1 arrives as exit code 255, and the cast to qint8 turns 255 back into -1.
        QCOMPARE(qint8(station.exitCode()), qint8(-1));
        // The error text must name the missing file.
        QVERIFY(station.readAllStandardError().contains("TavexMonitoringV48.uir"));
    }

    // The command line: --help, --version and a wrong value answer without
    // a display; a command line the station does not understand ends it
    // with exit code 2 and says why, also behind Qt's own options.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("display"); // an (offscreen) display is there
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says"); // on standard output for 0, standard error otherwise
        QTest::newRow("help") << QStringList{"--help"} << false << 0 << "--station-dir DIR";
        QTest::newRow("short help") << QStringList{"-h"} << false << 0 << "--station-dir DIR";
        // The trailing newline makes sure the version ends the line and is not just the prefix of
        // a longer one.
        QTest::newRow("version") << QStringList{"--version"} << false << 0 << "TAVEX-Monitoring " TAVEX_VERSION "\n";
        QTest::newRow("unknown option") << QStringList{"--stations"} << true << 2 << "Unknown option 'stations'.";
        // Qt consumes "-platform offscreen" first, and the station must still reject what is left.
        QTest::newRow("unknown option after Qt's own")
            << QStringList{"-platform", "offscreen", "--stations"} << true << 2 << "Unknown option 'stations'.";
        QTest::newRow("station directory missing its value")
            << QStringList{"--station-dir"} << false << 2 << "Missing value after '--station-dir'.";
        QTest::newRow("station directory that does not exist")
            << QStringList{"--station-dir", "/nonexistent/station"} << false << 2
            << "--station-dir: '/nonexistent/station' is not an existing directory.";
        // The station takes no positional arguments, not even a configuration file name.
        QTest::newRow("argument") << QStringList{"StartupFile.cfg"} << true << 2
                                  << "Unexpected argument 'StartupFile.cfg'.";
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, display);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QProcess station;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With every display variable removed, a row marked false proves its answer needs no
        // display at all.
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QLatin1String(name));
        if (display)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        station.setProcessEnvironment(env);
        station.start(test::binDirectory() + QStringLiteral("/tavex-monitoring"), arguments);
        QVERIFY(station.waitForFinished(30000));
        QCOMPARE(station.exitStatus(), QProcess::NormalExit);
        const QString out = QString::fromLocal8Bit(station.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(station.readAllStandardError());
        QCOMPARE(station.exitCode(), exitCode);
        // Successful answers go to standard output and failures to standard error.
        QVERIFY2((exitCode == 0 ? out : err).contains(says), qPrintable(out + err));
        if (exitCode != 0)
            QVERIFY2(err.contains(QStringLiteral("try 'tavex-monitoring --help'")), qPrintable(err));
    }

    // A station directory that is not there is reported once the main
    // window is up; the station starts with its defaults all the same.
    void missingStationDirectoryIsReported()
    {
        // This path lies inside the test's directory and is never created.
        const QString gone = m_dir->filePath(QStringLiteral("gone"));
        platform::setStationDirectory(gone);
        test::ScriptedPopups popups;
        QString error;
        const bool started = StartStation(&error);
        // The override is cleared before QVERIFY2 can return early, so later tests do not inherit
        // it.
        platform::setStationDirectory(QString());
        QVERIFY2(started, qPrintable(error));
        // The report appears only after the main window is up, which can be after StartStation
        // returns, so the test polls for it.
        QVERIFY(test::waitFor([&popups] { return !popups.shown.isEmpty(); }));
        QCOMPARE(popups.shown.size(), 1);
        QCOMPARE(popups.shown[0].title, QStringLiteral("ATTENTION!"));
        // startsWith is used so the message may carry further text after the missing path.
        QVERIFY2(popups.shown[0].text.startsWith(QStringLiteral("The station directory\n%1\ndoes not exist.").arg(gone)),
                 qPrintable(popups.shown[0].text));
        QVERIFY(Panels.main.window->isVisible());
    }
};

QTEST_MAIN(StationTest)
#include "tst_station.moc"
