// The main window's status bar through whole runs from the Run menu: what
// it says before, while preparing, while running and paused in each record
// mode, and after a run; where it says the recording files go; and that it
// stays in view and current on its own.
#include "app/RunStatus.h"
#include "comm/Links.h"
#include "monitor/RunControl.h"
#include "monitor/RunState.h"
#include "panels/Panels.h"
#include "tests/support/SensorPeers.h"
#include "tests/support/RunTestCase.h"

#include <QDir>
#include <QTimer>
#include <QtTest>

using namespace tavex;

namespace {

// The record time interval of the runs here: no pause between cycles.
constexpr quint16 NoPause = 0;

void menu(QAction *item) { CBF_MenuBarRunDataRec(item); }

// The three texts of the status bar as the operator sees them, brought up
// to date first.
QStringList statusBar()
{
    RefreshRunStatus();
    const MainWindowControls &m = Panels.main;
    return {m.runActivity->text(), m.sensorsInService->text(), m.recordingTarget->text()};
}

QString recordingInto(const QString &directory)
{
    return QStringLiteral("Recording files: ") + QDir::toNativeSeparators(directory);
}

QList<QByteArray> dataFrames(int count)
{
    QList<QByteArray> frames;
    for (int n = 1; n <= count; ++n) {
        test::FrameValues v;
        v.gf = quint16(500 + n);
        frames << test::dataFrame(v, quint16(n));
    }
    return frames;
}

} // namespace

class RunStatusTest : public test::RunTestCase
{
    Q_OBJECT

private slots:
    void textsThroughARun_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("count");          // "Select values to be recorded"
        QTest::addColumn<QByteArray>("trigger"); // the frame at whose arrival the run is looked at
        QTest::addColumn<int>("occurrence");     // ... its how-manieth arrival
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("paused");
        QTest::newRow("counted cycles, mode 0")
            << int(RecordModeCounted) << 5 << test::RequestFrame << 3 << "Running, record mode 0: cycle 2 of 5"
            << "Paused, record mode 0: cycle 2 of 5";
        QTest::newRow("count 0 means 65536")
            << int(RecordModeCounted) << 0 << test::RequestFrame << 2 << "Running, record mode 0: cycle 1 of 65536"
            << "Paused, record mode 0: cycle 1 of 65536";
        QTest::newRow("timed cycles, mode 1") << int(RecordModeTimed) << 0 << test::RequestFrame << 4
                                              << "Running, record mode 1: cycle 3" << "Paused, record mode 1: cycle 3";
        QTest::newRow("automatic sending, mode 2")
            << int(RecordModeAutoSend) << 0 << test::StartFrame << 1 << "Running, record mode 2: sensors send on their own"
            << "Paused, record mode 2: sensors send on their own";
    }

    // Sensor 1 answers, sensor 3 cannot be reached and the operator goes on
    // without it; parameter 6 is asked for while the run is prepared.
    void textsThroughARun()
    {
        QFETCH(int, mode);
        QFETCH(int, count);
        QFETCH(QByteArray, trigger);
        QFETCH(int, occurrence);
        QFETCH(QString, running);
        QFETCH(QString, paused);
        test::TcpPeer sensor;
        sensor.dataFrames = dataFrames(10);
        Configuration c = test::recordingConfig(m_out->path(), {quint16(mode), NoPause, quint16(count)});
        c.sensors[0] = test::tcpSensorConfig(1, sensor.port());
        c.sensors[2] = test::tcpSensorConfig(3, test::closedLocalPort());
        c.productParameters[5] = {1, QStringLiteral("Batch")};
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        popups.promptAnswers << QStringLiteral("B7");
        popups.confirmAnswers << true; // go on without sensor 3
        const QString files = recordingInto(m_out->path());

        const QStringList before = statusBar();
        QStringList preparing, whileRunning, whilePaused;
        popups.onShown = [&] {
            if (preparing.isEmpty())
                preparing = statusBar();
        };
        int seen = 0;
        sensor.onFrame = [&](const QByteArray &frame) {
            if (frame != trigger || ++seen != occurrence)
                return;
            whileRunning = statusBar();
            menu(Panels.main.runPause);
            whilePaused = statusBar();
            QTimer::singleShot(0, [] {
                menu(Panels.main.runContinue);
                menu(Panels.main.runStop);
            });
        };
        menu(Panels.main.runStart);

        QVERIFY2(popups.unexpected.isEmpty(), qPrintable(popups.unexpected.join(QLatin1Char('\n'))));
        QCOMPARE(before, (QStringList{"Idle", "Sensors enabled: 2", files}));
        QCOMPARE(preparing, (QStringList{"Preparing the run", "Sensors in service: 2 of 2", files}));
        // Sensor 3, run without, is retried meanwhile.
        QCOMPARE(whileRunning, (QStringList{running, "Sensors in service: 1 of 2, 1 being retried", files}));
        QCOMPARE(whilePaused, (QStringList{paused, "Sensors in service: 1 of 2, 1 being retried", files}));
        QCOMPARE(statusBar(), (QStringList{"Idle", "Sensors enabled: 2", files}));
    }

    void recordingTarget_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::newRow("saving off") << "off";
        QTest::newRow("output directory") << "directory";
        QTest::newRow("working directory") << "working";
        QTest::newRow("names chosen at the start") << "manual";
    }

    // Where the files go, as the output file panel has it between runs and
    // as the run's start named them during the run.
    void recordingTarget()
    {
        QFETCH(QString, choice);
        test::TcpPeer sensor;
        sensor.dataFrames = dataFrames(5);
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeCounted, NoPause, 2});
        c.sensors[0] = test::tcpSensorConfig(1, sensor.port());
        test::ScriptedPopups popups;
        const QString previousWorkingDirectory = QDir::currentPath();
        const QString recordings = m_out->filePath(QStringLiteral("recordings"));
        QVERIFY(QDir().mkpath(recordings));
        QString between, during;
        if (choice == QLatin1String("off")) {
            c.outputFile.saveDataToFile = 0;
            between = during = QStringLiteral("Data saving is disabled");
        } else if (choice == QLatin1String("directory")) {
            c.outputFile.outputDirectory = recordings;
            between = during = recordingInto(recordings);
        } else if (choice == QLatin1String("working")) {
            c.outputFile.outputDirectory.clear();
            QVERIFY(QDir::setCurrent(recordings));
            between = during = recordingInto(recordings);
        } else {
            c.outputFile.filenameManually = 1;
            c.outputFile.filenameAutomatically = 0;
            popups.fileAnswers << recordings + QStringLiteral("/run.dat");
            between = QStringLiteral("Recording files: named at the start of the run");
            during = recordingInto(recordings);
        }
        test::applyConfiguration(c);
        QString seen;
        sensor.onFrame = [&seen](const QByteArray &frame) {
            if (frame == test::RequestFrame && seen.isEmpty())
                seen = statusBar().at(2);
        };
        const QString idle = statusBar().at(2);
        menu(Panels.main.runStart);
        const QString after = statusBar().at(2);
        QDir::setCurrent(previousWorkingDirectory);

        QVERIFY2(popups.unexpected.isEmpty(), qPrintable(popups.unexpected.join(QLatin1Char('\n'))));
        QCOMPARE(sensor.requests, 2);
        QCOMPARE(idle, between);
        QCOMPARE(seen, during);
        QCOMPARE(after, between);
    }

    // The bar follows the station by itself, a few times a second, on
    // every chart page.
    void keptCurrentAndInView()
    {
        auto *timer = Panels.main.window->findChild<QTimer *>(QStringLiteral("runStatusTimer"));
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QVERIFY2(timer->interval() >= 100 && timer->interval() <= 1000, qPrintable(QString::number(timer->interval())));

        Configuration c = Configuration::defaults();
        for (int k : {2, 4, 7})
            c.sensors[size_t(k - 1)] = test::tcpSensorConfig(k, 1);
        test::applyConfiguration(c);
        QTRY_COMPARE(Panels.main.sensorsInService->text(), QStringLiteral("Sensors enabled: 3"));

        // The chart pages cover the window's own controls, not its status bar.
        for (QAction *view : {Panels.main.viewPage1, Panels.main.viewPage2, Panels.main.viewHide}) {
            view->trigger();
            QVERIFY(Panels.main.statusBar->isVisible());
            for (QWidget *display : {static_cast<QWidget *>(Panels.main.runActivity),
                                     static_cast<QWidget *>(Panels.main.sensorsInService),
                                     static_cast<QWidget *>(Panels.main.recordingTarget)}) {
                QVERIFY2(display->isVisible(), qPrintable(view->text()));
                QVERIFY(Panels.main.statusBar->isAncestorOf(display));
            }
        }
        QVERIFY(!Panels.main.window->centralWidget()->isAncestorOf(Panels.main.statusBar));
        Panels.main.viewPage1->trigger();
    }
};

QTEST_MAIN(RunStatusTest)
#include "tst_run_status.moc"
