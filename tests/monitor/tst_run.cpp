// Whole monitoring runs from the Run menu: sensors played over loopback
// TCP and pseudo-terminals (and by the simulator program), scripted
// pop-ups, recording files in a temporary directory.
#include "app/ControlWiring.h"
#include "app/Station.h"
#include "comm/Links.h"
#include "comm/com232.h"
#include "monitor/Evaluation.h"
#include "monitor/RecordingFiles.h"
#include "monitor/RunControl.h"
#include "monitor/RunState.h"
#include "panels/Panels.h"
#include "platform/Runtime.h"
#include "tests/support/SensorPeers.h"
#include "tests/support/Simulator.h"
#include "tests/support/RunTestCase.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

using namespace tavex;

namespace {

QList<QByteArray> dataLines(const QString &path)
{
    QList<QByteArray> lines = test::fileContent(path).split('\n');
    QList<QByteArray> data;
    for (const QByteArray &line : lines)
        if (QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d{4}\\t")).match(QString::fromLatin1(line)).hasMatch())
            data << line;
    return data;
}

// Calls fn after ms milliseconds, while the run processes events.
void at(int ms, std::function<void()> fn) { QTimer::singleShot(ms, qApp, std::move(fn)); }

void menu(QAction *item) { CBF_MenuBarRunDataRec(item); }

bool dimmed(QMenu *m) { return !m->menuAction()->isEnabled(); }

// Start, pause, continue, stop as usable (true) or dimmed.
QList<bool> runItems()
{
    const MainWindowControls &m = Panels.main;
    return {m.runStart->isEnabled(), m.runPause->isEnabled(), m.runContinue->isEnabled(), m.runStop->isEnabled()};
}

const QList<bool> Idle{true, false, false, false};
const QList<bool> Running{false, true, false, true};
const QList<bool> Paused{false, false, true, true};

// Frames with CH_REF counting 1, 2, 3, ... and GF = 50.0 + n / 10.
QList<QByteArray> countingFrames(int count)
{
    QList<QByteArray> frames;
    for (int n = 1; n <= count; ++n) {
        test::FrameValues v;
        v.chRef = quint16(n);
        v.gf = quint16(500 + n);
        v.pp = 1234;
        v.vector = 90;
        v.temp = 23;
        frames << test::dataFrame(v, quint16(n));
    }
    return frames;
}

} // namespace

class RunTest : public test::RunTestCase
{
    Q_OBJECT

private slots:
    // Record mode 0, 5 cycles: exactly 5 requests per sensor, a header and
    // 5 lines each, the loop ends by itself.
    void countedRunOverTcpAndSerial()
    {
        test::TcpPeer tcp;
        test::PtyPeer serial;
        tcp.dataFrames = countingFrames(5);
        serial.dataFrames = countingFrames(5);
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeCounted, 1, 5});
        c.sensors[0] = test::tcpSensorConfig(1, tcp.port());
        c.sensors[1] = test::serialSensorOnDevice(2, 4, serial.path());
        test::applyConfiguration(c);
        test::ScriptedPopups popups;

        QList<bool> during;
        at(1500, [&during] { during = runItems(); });
        const double start = platform::secondsNow();
        menu(Panels.main.runStart);
        const double took = platform::secondsNow() - start;

        QVERIFY2(popups.shown.isEmpty(), qPrintable(popups.messages().join(QLatin1Char('\n'))));
        QCOMPARE(during, Running);
        QCOMPARE(runItems(), Idle);
        QCOMPARE(CycleCounter, quint16(5));
        // Paced: one cycle per tick of the 1 s timer.
        QVERIFY2(took > 4.5, qPrintable(QString::number(took)));
        QVERIFY(!Panels.main.pacingTimer->isActive());
        for (test::SensorPeer *peer : {static_cast<test::SensorPeer *>(&tcp), static_cast<test::SensorPeer *>(&serial)}) {
            QCOMPARE(peer->requests, 5);
            QCOMPARE(peer->frames.first(), test::StopFrame);
        }
        for (int k : {1, 2}) {
            const QString file = m_out->filePath(QStringLiteral("_S%1.dat").arg(k));
            QCOMPARE(OutputFileNames[size_t(k - 1)], file);
            QVERIFY(test::fileContent(file).startsWith("\t\tData Monitoring Results \r\n\r\nSensor:\tS" + QByteArray::number(k)
                                               + "\r\n\r\nDate\tTime\tCH_REF\tCH_DIR\tCH_DIF\tNORM\tINT\tGF\tPP\tVECTOR\tTEMP\t\r\n"));
            const QList<QByteArray> lines = dataLines(file);
            QCOMPARE(lines.size(), 5);
            for (int n = 1; n <= 5; ++n) {
                const QRegularExpression format(QStringLiteral(
                    "^\\d\\d-\\d\\d-\\d{4}\\t\\d\\d:\\d\\d:\\d\\d\\t%1\\t0\\t0\\t0\\t0\\t50\\.%2\\d{5}\\t123\\.400000\\t90\\t23\\r$")
                                                    .arg(n)
                                                    .arg(n));
                QVERIFY2(format.match(QString::fromLatin1(lines[n - 1])).hasMatch(), lines[n - 1].constData());
            }
        }
        // The displays show the last frame, in the limits (50 +- 2).
        QCOMPARE(ChartBlock(2)->value->value(), 50.5);
        QCOMPARE(ChartBlock(2)->value->textBackground(), InLimitsColour);
        QCOMPARE(SummaryBlock(1)->vector->value(), 90.0);
        QVERIFY(!ChartBlock(1)->noResponse->isVisible());
        // A counted run leaves its TCP/IP conversation open.
        QCOMPARE(SensorLink[1].tcpConnected, quint16(1));
    }

    // A sensor that answers with more than a frame: what follows the frame
    // is thrown away before the next request, so no frame is shifted.
    void extraBytesDoNotShiftFrames()
    {
        test::TcpPeer tcp;
        tcp.dataFrames = countingFrames(3);
        for (QByteArray &frame : tcp.dataFrames)
            frame += QByteArray(4, '\x7F');
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeCounted, 1, 3});
        c.sensors[0] = test::tcpSensorConfig(1, tcp.port());
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        menu(Panels.main.runStart);
        const QList<QByteArray> lines = dataLines(m_out->filePath(QStringLiteral("_S1.dat")));
        QCOMPARE(lines.size(), 3);
        for (int n = 1; n <= 3; ++n)
            QVERIFY2(lines[n - 1].contains(QByteArray("\t") + QByteArray::number(n) + "\t0\t0\t0\t0\t50."), lines[n - 1].constData());
    }

    // Record mode 1: a TCP/IP sensor whose answer is missing leaves the run
    // at once and is retried over a new connection; it answers the check,
    // rejoins at the next cycle and, silent again, leaves again. The serial
    // sensor goes on meanwhile.
    void silentTcpSensorLeavesTimedRun()
    {
        test::TcpPeer silent;
        test::PtyPeer serial;
        serial.dataFrames = countingFrames(10);
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeTimed, 1, 0});
        c.sensors[0] = test::tcpSensorConfig(1, silent.port());
        c.sensors[2] = test::serialSensorOnDevice(3, 2, serial.path());
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        at(3500, [] { menu(Panels.main.runStop); });
        menu(Panels.main.runStart);

        QCOMPARE(silent.connections(), 2);
        QCOMPARE(silent.requests, 2);
        QCOMPARE(SensorLink[1].inService, 0);
        QVERIFY2(ChartBlock(1)->status->text().startsWith(QStringLiteral("Sensor lost: no answer. Retrying every 5 s")),
                 qPrintable(ChartBlock(1)->status->text()));
        QVERIFY(ChartBlock(1)->noResponse->isVisible());
        QVERIFY(SummaryBlock(1)->noResponse->isVisible());
        QVERIFY(QFile::exists(m_out->filePath(QStringLiteral("_S1.dat"))));
        QCOMPARE(dataLines(m_out->filePath(QStringLiteral("_S1.dat"))).size(), 0);
        QVERIFY(serial.requests >= 3);
        QCOMPARE(dataLines(m_out->filePath(QStringLiteral("_S3.dat"))).size(), CycleCounter);
        QVERIFY(!ChartBlock(3)->noResponse->isVisible());
        QCOMPARE(runItems(), Idle);
    }

    // Pause holds the cycle after its next tick, continue takes the pending
    // answers at once, stop ends the run; the menus follow, and menus that
    // were dimmed before the run (a password lock) stay dimmed.
    void pauseContinueStop()
    {
        test::PtyPeer serial;
        serial.dataFrames = countingFrames(20);
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeTimed, 1, 0});
        c.sensors[4] = test::serialSensorOnDevice(5, 5, serial.path());
        test::applyConfiguration(c);
        const MainWindowControls &m = Panels.main;
        m.menuFile->menuAction()->setEnabled(false);
        m.menuConfigure->menuAction()->setEnabled(false);
        test::ScriptedPopups popups;

        QList<bool> itemsPaused, itemsContinued;
        QList<RunActivity> activities;
        bool printUsablePaused = false, printDimmedContinued = false, othersDimmed = false;
        int requestsAtPause = 0, requestsLateInPause = -1;
        at(1300, [&] {
            othersDimmed = dimmed(m.menuFile) && dimmed(m.menuConfigure) && dimmed(m.menuPassword) && dimmed(m.menuPrint);
            activities << CurrentRunActivity();
            menu(m.runPause);
            activities << CurrentRunActivity();
            itemsPaused = runItems();
            printUsablePaused = !dimmed(m.menuPrint);
            requestsAtPause = serial.requests;
        });
        at(3800, [&] {
            requestsLateInPause = serial.requests;
            menu(m.runContinue);
            itemsContinued = runItems();
            printDimmedContinued = dimmed(m.menuPrint);
        });
        at(5300, [&] { menu(m.runStop); });
        activities << CurrentRunActivity();
        menu(m.runStart);
        activities << CurrentRunActivity();

        QCOMPARE(activities, (QList<RunActivity>{RunActivity::Idle, RunActivity::Running, RunActivity::Paused,
                                                 RunActivity::Idle}));
        QVERIFY(othersDimmed);
        QCOMPARE(itemsPaused, Paused);
        QVERIFY(printUsablePaused);
        QCOMPARE(itemsContinued, Running);
        QVERIFY(printDimmedContinued);
        // After the pause no request went out until continue.
        QCOMPARE(requestsLateInPause, requestsAtPause);
        QCOMPARE(runItems(), Idle);
        QCOMPARE(Run.pause, quint16(0));
        QCOMPARE(Run.running, quint16(0));
        QVERIFY(dimmed(m.menuFile) && dimmed(m.menuConfigure));
        QVERIFY(!dimmed(m.menuPassword) && !dimmed(m.menuPrint));
        // Every cycle that was sent was also read and recorded.
        QCOMPARE(dataLines(m_out->filePath(QStringLiteral("_S5.dat"))).size(), serial.requests);
    }

    void preparationFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("product parameter") << "parameter"
                                           << QStringList{"ATTENTION!|Don't use the signs / \\ : . * ? \" < > | for Parameter 2"};
        QTest::newRow("connection refused") << "connection" << QStringList{"INFO!|Recording aborted."};
        QTest::newRow("no to overwriting")
            << "overwrite"
            << QStringList{"ATTENTION!|No file name or an existing file name was selected. \nRecording will not be done."};
        QTest::newRow("file cannot be created") << "create" << QStringList{"ATTENTION!|Can not create Output File."};
    }

    void preparationFailures()
    {
        QFETCH(QString, failure);
        QFETCH(QStringList, messages);
        test::PtyPeer serial;
        serial.dataFrames = countingFrames(5);
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeCounted, 1, 2});
        c.sensors[0] = test::serialSensorOnDevice(1, 1, serial.path());
        test::ScriptedPopups popups;
        if (failure == QLatin1String("parameter")) {
            c.productParameters[1] = {1, QStringLiteral("a|b")};
        } else if (failure == QLatin1String("connection")) {
            c.sensors[1] = test::tcpSensorConfig(2, test::closedLocalPort());
            popups.confirmAnswers << false;
        } else if (failure == QLatin1String("overwrite")) {
            QFile existing(m_out->filePath(QStringLiteral("_S1.dat")));
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write("keep");
            existing.close();
            popups.confirmAnswers << false;
        } else {
            c.outputFile.outputDirectory = m_out->filePath(QStringLiteral("missing"));
        }
        test::applyConfiguration(c);
        RunActivity whilePreparing = RunActivity::Idle;
        popups.onShown = [&whilePreparing] { whilePreparing = CurrentRunActivity(); };
        menu(Panels.main.runStart);

        QCOMPARE(whilePreparing, RunActivity::Preparing);
        QCOMPARE(popups.messages(), messages);
        QCOMPARE(serial.requests, 0);
        QCOMPARE(runItems(), Idle);
        for (QMenu *m : {Panels.main.menuFile, Panels.main.menuConfigure, Panels.main.menuPassword, Panels.main.menuPrint})
            QVERIFY(!dimmed(m));
        if (failure == QLatin1String("overwrite"))
            QCOMPARE(test::fileContent(m_out->filePath(QStringLiteral("_S1.dat"))), QByteArray("keep"));
        if (failure == QLatin1String("connection"))
            QCOMPARE(ChartBlock(2)->status->text(), QStringLiteral("CONNECTION FAILURE"));
    }

    // Record mode 2 with sensors sending on their own: frames are taken as
    // they come, in order, and the stop frame goes to the sensors still
    // connected when the run ends (TCP/IP links are closed by the stop).
    void automaticSending()
    {
        test::TcpPeer tcp;
        test::PtyPeer serial;
        tcp.sendOnItsOwn(20);
        serial.sendOnItsOwn(20);
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeAutoSend, 1, 0});
        c.sensors[2] = test::tcpSensorConfig(3, tcp.port());
        c.sensors[5] = test::serialSensorOnDevice(6, 6, serial.path());
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        at(1500, [] { menu(Panels.main.runStop); });
        const int refusals = platform::eventProcessingRefusals();
        menu(Panels.main.runStart);

        QCOMPARE(platform::eventProcessingRefusals(), refusals);
        QCOMPARE(CycleCounter, quint16(0));
        QVERIFY(tcp.frames.contains(test::StartFrame));
        QVERIFY(!tcp.frames.contains(test::RequestFrame));
        QTRY_COMPARE(serial.frames.last(), test::StopFrame);
        QVERIFY(serial.frames.contains(test::StartFrame));
        QCOMPARE(tcp.frames.last(), test::StartFrame); // the link was closed by the stop
        for (int k : {3, 6}) {
            const QList<QByteArray> lines = dataLines(m_out->filePath(QStringLiteral("_S%1.dat").arg(k)));
            QVERIFY2(lines.size() >= 20, qPrintable(QString::number(lines.size())));
            // In order and, over TCP/IP, none lost.
            for (int i = 0; i < lines.size(); ++i) {
                const int chRef = lines[i].split('\t').at(2).toInt();
                if (k == 3)
                    QCOMPARE(chRef, i + 1);
                else if (i > 0)
                    QVERIFY(chRef > lines[i - 1].split('\t').at(2).toInt());
            }
        }
        QVERIFY(!ChartBlock(3)->noResponse->isVisible());
    }

    // Record mode 2 against the simulator program: a TCP/IP and a serial
    // sensor send on their own; a silent one is left out at the start.
    void automaticSendingWithSimulator()
    {
        test::Simulator sim;
        QVERIFY(sim.start({QStringLiteral("--sensor"), QStringLiteral("1:tcp,set=50,tol=2,rate=100"),
                           QStringLiteral("--sensor"), QStringLiteral("2:pty,set=20,tol=1,rate=100"),
                           QStringLiteral("--sensor"), QStringLiteral("3:tcp,fault=silent")}));
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeAutoSend, 1, 0});
        c.sensors[0] = test::tcpSensorConfig(1, sim.tcpPort(1));
        c.sensors[1] = test::serialSensorOnDevice(2, 7, sim.ptyPath(2), 20.0, 1.0);
        c.sensors[2] = test::tcpSensorConfig(3, sim.tcpPort(3));
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        popups.confirmAnswers << true; // go on without the silent sensor 3
        // Stopped once both sensors have filled a good part of their window.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [] {
            if (SensorWindowFigures(1).sampleCount > 100 && SensorWindowFigures(2).sampleCount > 100)
                menu(Panels.main.runStop);
        });
        poll.start(50);
        menu(Panels.main.runStart);

        QCOMPARE(SensorLink[3].inService, 0);
        for (int k : {1, 2}) {
            const QList<QByteArray> lines = dataLines(m_out->filePath(QStringLiteral("_S%1.dat").arg(k)));
            QVERIFY2(lines.size() > 100, qPrintable(QString::number(lines.size())));
        }
        const WindowFigures one = SensorWindowFigures(1);
        QVERIFY2(std::fabs(one.mean - 50.0) < 1.0, qPrintable(QString::number(one.mean)));
        QVERIFY2(std::fabs(SensorWindowFigures(2).mean - 20.0) < 1.0, qPrintable(QString::number(SensorWindowFigures(2).mean)));
    }

    // Record mode 2: a sensor that stops sending shows its indicators after
    // the reply time-out, stays in the run, and clears them with its next
    // frame.
    void silenceInAutomaticSending()
    {
        test::TcpPeer tcp;
        tcp.sendOnItsOwn(50);
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeAutoSend, 1, 0});
        c.sensors[3] = test::tcpSensorConfig(4, tcp.port());
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        bool shownEarly = true, shownLate = false, hiddenAgain = false;
        at(500, [&tcp] { tcp.silent = true; });
        at(2000, [&shownEarly] { shownEarly = ChartBlock(4)->noResponse->isVisible(); });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (ChartBlock(4)->noResponse->isVisible())
                return;
            hiddenAgain = true;
            menu(Panels.main.runStop);
        });
        at(4500, [&] {
            shownLate = ChartBlock(4)->noResponse->isVisible() && SummaryBlock(4)->noResponse->isVisible();
            tcp.silent = false;
            poll.start(20);
        });
        menu(Panels.main.runStart);
        QVERIFY(!shownEarly);
        QVERIFY(shownLate);
        QVERIFY(hiddenAgain);
        QCOMPARE(SensorLink[4].inService, 1);
    }

    // A reset during a run: the next evaluation starts a new window.
    void resetDuringRun()
    {
        test::PtyPeer serial;
        serial.dataFrames = countingFrames(10);
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeCounted, 1, 4});
        c.sensors[7] = test::serialSensorOnDevice(8, 8, serial.path());
        test::applyConfiguration(c);
        QVERIFY(ChartBlock(8)->reset->isEnabled());
        test::ScriptedPopups popups;
        int countBeforeReset = 0;
        at(2500, [&countBeforeReset] {
            countBeforeReset = SensorWindowFigures(8).sampleCount;
            ChartBlock(8)->reset->click();
        });
        menu(Panels.main.runStart);
        QCOMPARE(countBeforeReset, 2);
        QCOMPARE(SensorWindowFigures(8).sampleCount, 2);
        QCOMPARE(SensorWindowFigures(8).mean, 50.35); // frames 3 and 4
        QCOMPARE(dataLines(m_out->filePath(QStringLiteral("_S8.dat"))).size(), 4);

        c.sensors[7].enableReset = 0;
        test::applyConfiguration(c);
        QVERIFY(!ChartBlock(8)->reset->isEnabled());
    }

    // The recording directory disappears during a run: the run goes on and
    // the status line says that recording failed.
    void recordingDirectoryRemoved()
    {
        test::PtyPeer serial;
        serial.dataFrames = countingFrames(10);
        const QString directory = m_out->filePath(QStringLiteral("rec"));
        QVERIFY(QDir().mkpath(directory));
        Configuration c = test::recordingConfig(directory, {RecordModeCounted, 1, 3});
        c.sensors[0] = test::serialSensorOnDevice(1, 3, serial.path());
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        at(1500, [directory] { QDir(directory).removeRecursively(); });
        menu(Panels.main.runStart);
        QCOMPARE(CycleCounter, quint16(3));
        QCOMPARE(serial.requests, 3);
        QVERIFY(ChartBlock(1)->status->text().startsWith(QStringLiteral("Recording failed: ")));
        QCOMPARE(SensorWindowFigures(1).sampleCount, 3);
    }

    // Closing the main window during a run ends the run at its next test:
    // the TCP/IP links are closed and the program is told to quit.
    void closingTheWindowEndsTheRun()
    {
        test::TcpPeer tcp;
        tcp.dataFrames = countingFrames(50);
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeTimed, 1, 0});
        c.sensors[0] = test::tcpSensorConfig(1, tcp.port());
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        at(1500, [] { Panels.main.window->close(); });
        const double start = platform::secondsNow();
        menu(Panels.main.runStart);
        QVERIFY(platform::secondsNow() - start < 30.0); // long before the watchdog
        QCOMPARE(SensorLink[1].tcpConnected, quint16(0));
        QTRY_COMPARE(tcp.openConversations(), 0);
        QCOMPARE(Run.closing, quint16(1));
        // A later start (the station is closing) does not run.
        tcp.dataFrames.clear();
        const int requests = tcp.requests;
        menu(Panels.main.runStart);
        QCOMPARE(tcp.requests, requests);
        Run.closing = 0;
        Panels.main.window->show();
    }

    // A record time interval of 0: cycles follow each other as soon as
    // every sensor has answered, without spinning.
    void intervalZeroRunsAsFastAsSensorsAnswer()
    {
        test::TcpPeer tcp;
        tcp.dataFrames = countingFrames(200);
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeCounted, 0, 200});
        c.sensors[0] = test::tcpSensorConfig(1, tcp.port());
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        menu(Panels.main.runStart);
        QCOMPARE(tcp.requests, 200); // long before the watchdog
        QCOMPARE(dataLines(m_out->filePath(QStringLiteral("_S1.dat"))).size(), 200);
        QCOMPARE(SensorLink[1].inService, 1);
    }
};

QTEST_MAIN(RunTest)
#include "tst_run.moc"
