// A run meets the faults of a production line: nothing left to wait for,
// sensors that drop out and come back, files that cannot be written. The
// operator's actions must always get through, lost sensors must rejoin by
// themselves, and no recorded line may be lost.
#include "app/Station.h"
#include "comm/Links.h"
#include "comm/SensorRecovery.h"
#include "monitor/Evaluation.h"
#include "monitor/RecordingFiles.h"
#include "monitor/RunControl.h"
#include "monitor/RunState.h"
#include "panels/Panels.h"
#include "platform/Runtime.h"
#include "platform/SerialPorts.h"
#include "tests/support/RunTestCase.h"
#include "tests/support/SensorPeers.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

using namespace tavex;

namespace {

void menu(QAction *item) { CBF_MenuBarRunDataRec(item); }

// Calls fn after ms milliseconds, while the run processes events.
void at(int ms, std::function<void()> fn) { QTimer::singleShot(ms, qApp, std::move(fn)); }

// Ends the test program when a run never gives control back: a frozen loop
// processes no timer, so the run's own watchdog could never fire.
class HangGuard
{
public:
    explicit HangGuard(int seconds)
        : m_thread([this, seconds] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
                  std::fprintf(stderr, "FAIL: the run did not return within %d s: the station is frozen\n", seconds);
                  std::_Exit(3);
              }
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// The data lines of a recording file.
QList<QByteArray> dataLines(const QString &path)
{
    QList<QByteArray> data;
    const QRegularExpression start(QStringLiteral("^\\d\\d-\\d\\d-\\d{4}\\t"));
    for (const QByteArray &line : test::fileContent(path).split('\n'))
        if (start.match(QString::fromLatin1(line)).hasMatch())
            data << line;
    return data;
}

// The CH_REF column of every data line (the peers' frame counters).
QList<int> counters(const QString &path)
{
    QList<int> values;
    for (const QByteArray &line : dataLines(path))
        values << line.split('\t').at(2).toInt();
    return values;
}

int headers(const QString &path) { return int(test::fileContent(path).count("Data Monitoring Results")); }

// Every status text sensor k's line showed while the run went on, in order,
// each once per change.
class StatusWatch : public QObject
{
public:
    explicit StatusWatch(int sensor) : m_sensor(sensor)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const QString text = ChartBlock(m_sensor)->status->text();
            if (texts.isEmpty() || texts.last() != text)
                texts << text;
        });
        m_timer.start(20);
    }
    bool saw(const QString &start) const
    {
        for (const QString &t : texts)
            if (t.startsWith(start))
                return true;
        return false;
    }
    QStringList texts;

private:
    int m_sensor;
    QTimer m_timer;
};

double processorSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

} // namespace

class RunFaultsTest : public test::RunTestCase
{
    Q_OBJECT

private slots:
    // With nothing to wait for (no sensor in service, or every sensor
    // silent), in every record mode and at a record time interval of 0:
    // pause, continue and stop get through at once, and the station sleeps
    // instead of spinning while nothing arrives.
    void nothingToWaitForNeverFreezes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("sensors");
        QTest::addColumn<bool>("closeBox");
        for (int mode : {0, 1, 2}) {
            for (const char *sensors : {"none enabled", "none reachable", "all silent"})
                QTest::addRow("mode %d, %s", mode, sensors) << mode << 0 << QString::fromLatin1(sensors) << false;
        }
        QTest::newRow("mode 1, interval 1, all silent") << 1 << 1 << QStringLiteral("all silent") << false;
        QTest::newRow("mode 0, none enabled, close box") << 0 << 0 << QStringLiteral("none enabled") << true;
    }

    void nothingToWaitForNeverFreezes()
    {
        QFETCH(int, mode);
        QFETCH(int, interval);
        QFETCH(QString, sensors);
        QFETCH(bool, closeBox);
        test::TcpPeer tcp;
        test::PtyPeer serial;
        tcp.dataFrames.clear(); // checks are answered, data never
        serial.dataFrames.clear();
        Configuration c = test::recordingConfig(m_out->path(), {quint16(mode), quint16(interval), 0});
        test::ScriptedPopups popups;
        if (sensors == QLatin1String("none reachable")) {
            c.sensors[0] = test::tcpSensorConfig(1, test::closedLocalPort());
            popups.confirmAnswers << true;
        } else if (sensors == QLatin1String("all silent")) {
            c.sensors[0] = test::tcpSensorConfig(1, tcp.port());
            c.sensors[1] = test::serialSensorOnDevice(2, 2, serial.path());
        }
        test::applyConfiguration(c);

        // When each action was due, and when the run let it through.
        struct Action {
            int dueMs;
            double ranAt = -1;
        };
        QList<Action> actions{{600}, {1200}, {1800}};
        double started = 0, returnedAt = 0;
        QList<bool> pausedItems, continuedItems;
        at(actions[0].dueMs, [&] {
            actions[0].ranAt = platform::secondsNow();
            menu(Panels.main.runPause);
            pausedItems = {Panels.main.runContinue->isEnabled(), Panels.main.runPause->isEnabled()};
        });
        at(actions[1].dueMs, [&] {
            actions[1].ranAt = platform::secondsNow();
            menu(Panels.main.runContinue);
            continuedItems = {Panels.main.runContinue->isEnabled(), Panels.main.runPause->isEnabled()};
        });
        at(actions[2].dueMs, [&] {
            actions[2].ranAt = platform::secondsNow();
            if (closeBox)
                Panels.main.window->close();
            else
                menu(Panels.main.runStop);
        });
        double processor = 0;
        {
            HangGuard guard(30);
            started = platform::secondsNow();
            const double processorAtStart = processorSeconds();
            menu(Panels.main.runStart);
            returnedAt = platform::secondsNow();
            processor = processorSeconds() - processorAtStart;
        }
        if (closeBox) {
            Run.closing = 0;
            Panels.main.window->show();
        }

        QVERIFY2(popups.unexpected.isEmpty(), qPrintable(popups.unexpected.join(QLatin1Char('\n'))));
        for (const Action &a : actions) {
            QVERIFY2(a.ranAt >= 0, "an operator action never got through");
            const double late = a.ranAt - started - a.dueMs / 1000.0;
            QVERIFY2(late < 0.5, qPrintable(QStringLiteral("action due at %1 ms came %2 s late").arg(a.dueMs).arg(late)));
        }
        QCOMPARE(pausedItems, (QList<bool>{true, false}));
        QCOMPARE(continuedItems, (QList<bool>{false, true}));
        QVERIFY2(returnedAt - actions[2].ranAt < 0.5, qPrintable(QString::number(returnedAt - actions[2].ranAt)));
        QCOMPARE(Run.running, quint16(0));
        // A loop that spins takes a whole core; one that sleeps, almost
        // nothing.
        const double share = processor / (returnedAt - started);
        QVERIFY2(share < 0.5, qPrintable(QStringLiteral("the run took %1 of a core").arg(share)));
    }

    // A TCP/IP sensor whose conversation breaks is retried at once: it
    // reconnects, answers the check and rejoins where the run stands (in
    // record mode 2 it is told to send again); its file and window go on.
    void droppedTcpSensorRejoins_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("mode 1") << 1;
        QTest::newRow("mode 2") << 2;
    }

    void droppedTcpSensorRejoins()
    {
        QFETCH(int, mode);
        test::TcpPeer tcp;
        tcp.dataFrames = test::countedFrames(1, 100);
        tcp.sendOnItsOwn(50);
        Configuration c = test::recordingConfig(m_out->path(), {quint16(mode), 0, 0});
        c.recordMode.selectRecordTimeInterval = mode == 1 ? 1 : 0;
        c.sensors[2] = test::tcpSensorConfig(3, tcp.port());
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        StatusWatch status(3);
        at(1500, [&tcp] { tcp.dropConversation(); });
        at(5000, [] { menu(Panels.main.runStop); });
        menu(Panels.main.runStart);

        QVERIFY2(popups.shown.isEmpty(), qPrintable(popups.messages().join(QLatin1Char('\n'))));
        QCOMPARE(tcp.connections(), 2);
        QVERIFY2(status.saw(QStringLiteral("Sensor lost: disconnected. Retrying every 5 s.")),
                 qPrintable(status.texts.join(QLatin1Char('|'))));
        QVERIFY2(status.texts.last() == QStringLiteral("Sensor is back: PEER SENSOR"),
                 qPrintable(status.texts.join(QLatin1Char('|'))));
        QCOMPARE(SensorLink[3].inService, 1);
        if (mode == 2)
            QCOMPARE(tcp.frames.count(test::StartFrame), 2);
        const QString file = m_out->filePath(QStringLiteral("_S3.dat"));
        QCOMPARE(headers(file), 1);
        const QList<int> seen = counters(file);
        QVERIFY2(seen.size() >= (mode == 1 ? 3 : 40), qPrintable(QString::number(seen.size())));
        for (int i = 1; i < seen.size(); ++i)
            QVERIFY2(seen[i] > seen[i - 1], "lines out of order");
        // The window went on through the drop.
        QCOMPARE(SensorWindowFigures(3).sampleCount, int(seen.size()));
    }

    // A serial sensor whose device vanishes (its terminal hangs up, the
    // path is gone) leaves the run; when a device appears again under the
    // same path, it is opened, checked, and the sensor rejoins.
    void vanishedSerialSensorRejoins_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("mode 1") << 1;
        QTest::newRow("mode 2") << 2;
    }

    void vanishedSerialSensorRejoins()
    {
        QFETCH(int, mode);
        const QString link = m_out->filePath(QStringLiteral("sensor5"));
        auto first = std::make_unique<test::PtyPeer>();
        std::unique_ptr<test::PtyPeer> second;
        const auto answering = [](test::PtyPeer &peer, quint16 from) {
            peer.dataFrames = test::countedFrames(from, 100);
            peer.sendOnItsOwn(50, from);
        };
        answering(*first, 1);
        QVERIFY(QFile::link(first->path(), link));
        Configuration c = test::recordingConfig(m_out->path(), {quint16(mode), quint16(mode == 1 ? 1 : 0), 0});
        c.sensors[4] = test::serialSensorOnDevice(5, 5, link);
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        StatusWatch status(5);
        at(1500, [&] {
            first->close();
            QFile::remove(link);
        });
        at(3000, [&] {
            second = std::make_unique<test::PtyPeer>();
            answering(*second, 1000);
            QFile::link(second->path(), link);
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (second && second->frames.count(test::CheckFrame) > 0 && SensorWindowFigures(5).value > 0
                && counters(m_out->filePath(QStringLiteral("_S5.dat"))).size() > 0
                && counters(m_out->filePath(QStringLiteral("_S5.dat"))).last() >= 1002)
                menu(Panels.main.runStop);
        });
        poll.start(100);
        menu(Panels.main.runStart);

        QVERIFY2(status.saw(QStringLiteral("Sensor lost: serial port")), qPrintable(status.texts.join(QLatin1Char('|'))));
        QVERIFY2(status.saw(QStringLiteral("Sensor is back: PEER SENSOR")), qPrintable(status.texts.join(QLatin1Char('|'))));
        QCOMPARE(SensorLink[5].inService, 1);
        if (mode == 2)
            QCOMPARE(second->frames.count(test::StartFrame), 1);
        const QString file = m_out->filePath(QStringLiteral("_S5.dat"));
        QCOMPARE(headers(file), 1);
        const QList<int> seen = counters(file);
        QVERIFY(!seen.isEmpty() && seen.first() < 1000 && seen.last() >= 1002);
        for (int i = 1; i < seen.size(); ++i)
            QVERIFY2(seen[i] > seen[i - 1], "lines out of order");
    }

    // A sensor that could not be reached at the start, and that the
    // operator chose to run without, gets its file and joins once it
    // answers.
    void sensorUnreachableAtStartJoinsLater()
    {
        test::TcpPeer present;
        present.sendOnItsOwn(50);
        const quint16 port = test::closedLocalPort();
        test::TcpPeer late(0);
        late.sendOnItsOwn(50, 500);
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeAutoSend, 0, 0});
        c.sensors[0] = test::tcpSensorConfig(1, present.port());
        c.sensors[1] = test::tcpSensorConfig(2, port);
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        popups.confirmAnswers << true; // go on without sensor 2
        StatusWatch status(2);
        at(1000, [&late, port] { QVERIFY(late.listen(port)); });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (counters(m_out->filePath(QStringLiteral("_S2.dat"))).size() >= 5)
                menu(Panels.main.runStop);
        });
        poll.start(100);
        menu(Panels.main.runStart);

        QVERIFY2(status.saw(QStringLiteral("Sensor lost: not connected at the start. Retrying every 5 s")),
                 qPrintable(status.texts.join(QLatin1Char('|'))));
        QCOMPARE(late.frames.count(test::StartFrame), 1);
        const QString file = m_out->filePath(QStringLiteral("_S2.dat"));
        QCOMPARE(headers(file), 1);
        QCOMPARE(counters(file).first(), 500);
        QVERIFY(counters(m_out->filePath(QStringLiteral("_S1.dat"))).size() > 50);
    }

    // Retries never hold up the run: while one sensor's connect hangs and
    // another's check goes unanswered for its whole time-out, a third one's
    // frames are taken as they come.
    void retriesNeverHoldUpTheRun()
    {
        test::TcpPeer steady;
        steady.sendOnItsOwn(20);
        test::TcpPeer mute; // takes connections, never answers
        mute.reply.clear();
        test::StalledListener stalled;
        if (stalled.port() == 0)
            QSKIP("no way to make a connect that hangs on this system");
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeAutoSend, 0, 0});
        c.sensors[0] = test::tcpSensorConfig(1, steady.port());
        c.sensors[1] = test::tcpSensorConfig(2, mute.port());
        c.sensors[2] = test::tcpSensorConfig(3, stalled.port());
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        popups.confirmAnswers << true << true; // go on without 2 and 3
        // The longest time sensor 1's window did not grow while the run
        // went on.
        double lastGrowth = 0, longestGap = 0, runStarted = 0;
        int lastCount = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (Run.running != 1)
                return;
            const double now = platform::secondsNow();
            if (runStarted == 0)
                runStarted = now;
            if (now - runStarted > 8.0) // long enough for two attempts each
                menu(Panels.main.runStop);
            const int count = SensorWindowFigures(1).sampleCount;
            if (count != lastCount || lastGrowth == 0) {
                lastCount = count;
                lastGrowth = now;
            }
            longestGap = std::max(longestGap, now - lastGrowth);
        });
        watch.start(10);
        menu(Panels.main.runStart);

        // Two attempts each: at once and 5 s later.
        QCOMPARE(mute.connections(), 1 + 2);
        QVERIFY(mute.frames.count(test::CheckFrame) >= 2);
        QVERIFY2(longestGap < 0.5, qPrintable(QStringLiteral("sensor 1 stood still for %1 s").arg(longestGap)));
        QVERIFY(SensorBeingRetried(2) == false); // the run is over
    }

    // Record mode 2: a sensor silent for long (it restarted and forgot that
    // it was told to send) is retried: checked and told to send again.
    void longSilenceInAutomaticSendingIsRetried()
    {
        test::TcpPeer tcp;
        tcp.sendOnItsOwn(50);
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeAutoSend, 0, 0});
        c.sensors[0] = test::tcpSensorConfig(1, tcp.port());
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        StatusWatch status(1);
        at(500, [&tcp] { tcp.silent = true; });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (tcp.frames.count(test::StartFrame) == 2) {
                tcp.silent = false;
                if (SensorLink[1].inService == 1 && !ChartBlock(1)->noResponse->isVisible())
                    menu(Panels.main.runStop);
            }
        });
        poll.start(50);
        menu(Panels.main.runStart);

        QVERIFY2(status.saw(QStringLiteral("Sensor lost: silent for 10 s. Retrying every 5 s.")),
                 qPrintable(status.texts.join(QLatin1Char('|'))));
        QCOMPARE(tcp.frames.count(test::StartFrame), 2);
        QVERIFY(tcp.frames.count(test::CheckFrame) >= 2);
    }

    // Record mode 2 over TCP/IP: bytes beyond a frame, a short frame and
    // garbage put the stream out of step; a sensor whose frames carry the
    // header is put back in step at the next header, also when that happens
    // at the run's first frames, so that no frame is read across two. One
    // whose frames carry no header is read as it is.
    void streamOutOfStepIsPutBackInStep_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<int>>("expected"); // CH_REF of the lines, -1: any
        QTest::addColumn<int>("slips");           // 0: no "out of step" shown
        const auto frames = [](int from, int to, bool header = true) {
            QByteArray bytes;
            for (int n = from; n <= to; ++n) {
                QByteArray frame = test::countedFrame(quint16(n));
                if (!header)
                    frame[1] = '\x12';
                bytes += frame;
            }
            return bytes;
        };
        const auto counting = [](int from, int to) {
            QList<int> list;
            for (int n = from; n <= to; ++n)
                list << n;
            return list;
        };
        const QByteArray beyond(5, '\x7F');
        const QByteArray garbage(36, '\x7F');
        QTest::newRow("extra bytes and garbage after ten frames")
            << frames(1, 13) + beyond + frames(14, 23) + garbage + frames(24, 28) << counting(1, 28) << 2;
        QTest::newRow("extra bytes after the first frame") << frames(1, 1) + beyond + frames(2, 20) << counting(1, 20)
                                                           << 1;
        // The short frame is taken together with the head of frame 2; frame
        // 2's tail is skipped up to frame 3's header.
        QTest::newRow("short first frame") << frames(1, 1).left(20) + frames(2, 20) << QList<int>{-1} + counting(3, 20)
                                           << 1;
        QList<int> asItIs = counting(1, 13);
        for (int n = 14; n <= 29; ++n)
            asItIs << -1; // read across two frames, and the garbage as one
        QTest::newRow("frames without header")
            << frames(1, 13, false) + beyond + frames(14, 23, false) + garbage + frames(24, 28, false) << asItIs << 0;
    }

    void streamOutOfStepIsPutBackInStep()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QList<int>, expected);
        QFETCH(int, slips);
        test::TcpPeer tcp;
        tcp.onFrame = [&tcp, stream](const QByteArray &f) {
            if (f == test::StartFrame)
                tcp.send(stream);
        };
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeAutoSend, 0, 0});
        c.sensors[0] = test::tcpSensorConfig(1, tcp.port());
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        at(1500, [] { menu(Panels.main.runStop); });
        menu(Panels.main.runStart);

        QList<int> seen = counters(m_out->filePath(QStringLiteral("_S1.dat")));
        QCOMPARE(seen.size(), expected.size());
        for (int i = 0; i < seen.size(); ++i)
            if (expected[i] < 0)
                seen[i] = -1;
        QCOMPARE(seen, expected);
        const QString status = ChartBlock(1)->status->text();
        if (slips > 0)
            QCOMPARE(status, QStringLiteral("Frames out of step: bytes skipped %1 time(s)").arg(slips));
        else
            QVERIFY2(!status.startsWith(QStringLiteral("Frames out of step")), qPrintable(status));
    }

    // Record mode 2 over a serial port: frames that arrive in pieces, a
    // frame's head always together with the tail of the one before, so that
    // the station takes each frame while the next one is arriving. Only the
    // oldest frame counts, but the beginning of the one arriving is kept:
    // every frame is recorded, none read across two.
    void serialFramesArrivingInPiecesAreNotReadAcrossTwo()
    {
        const int count = 30;
        const int headBytes = 10;
        test::PtyPeer pty;
        QTimer sender;
        int next = 1;
        QObject::connect(&sender, &QTimer::timeout, [&] {
            // The rest of frame `next`, then the head of the one after it.
            QByteArray piece = test::countedFrame(quint16(next)).mid(next == 1 ? 0 : headBytes);
            if (next < count)
                piece += test::countedFrame(quint16(next + 1)).left(headBytes);
            pty.send(piece);
            if (++next > count)
                sender.stop();
        });
        pty.onFrame = [&sender](const QByteArray &f) {
            if (f == test::StartFrame)
                sender.start(40);
        };
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeAutoSend, 0, 0});
        c.sensors[4] = test::serialSensorOnDevice(5, 5, pty.path());
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        QTimer giveUp;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (next > count) {
                poll.stop();
                giveUp.start(300); // the last frame read, then Stop
            }
        });
        poll.start(50);
        // Stop after the last frame, or after 8 s at the latest.
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [] { menu(Panels.main.runStop); });
        giveUp.start(8000);
        menu(Panels.main.runStart);

        QList<int> all;
        for (int n = 1; n <= count; ++n)
            all << n;
        QCOMPARE(counters(m_out->filePath(QStringLiteral("_S5.dat"))), all);
    }

    // Lines that cannot be written (a full disk: the file replaced by
    // /dev/full) are held and written in order once writing works, so the
    // file is the one an undisturbed run writes; past the hold's limit
    // lines are dropped and counted; a run that ends while lines wait says
    // which file is missing how many.
    void fullDiskLosesNoLine_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::newRow("written once the disk has room") << QStringLiteral("room");
        QTest::newRow("stopped while full") << QStringLiteral("still full");
        QTest::newRow("hold full") << QStringLiteral("hold full");
    }

    void fullDiskLosesNoLine()
    {
        QFETCH(QString, disk);
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("/dev/full is not there");
        test::TcpPeer tcp;
        tcp.sendOnItsOwn(20);
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeAutoSend, 0, 0});
        c.sensors[0] = test::tcpSensorConfig(1, tcp.port());
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        const auto limitBack = qScopeGuard([] { SetRecordingHoldLimit(RecordingHoldLimitBytes); });
        if (disk == QLatin1String("hold full"))
            SetRecordingHoldLimit(10 * 60); // about ten lines
        const QString file = m_out->filePath(QStringLiteral("_S1.dat"));
        const QString away = file + QStringLiteral(".away");
        StatusWatch status(1);
        QString statusBarWhileFull;
        at(500, [&] {
            QVERIFY(QFile::rename(file, away));
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), file));
        });
        at(1500, [&] { statusBarWhileFull = Panels.main.recordingTarget->text(); });
        if (disk != QLatin1String("still full")) {
            at(2000, [&] {
                QVERIFY(QFile::remove(file));
                QVERIFY(QFile::rename(away, file));
            });
        }
        at(3000, [] { menu(Panels.main.runStop); });
        menu(Panels.main.runStart);

        QVERIFY2(status.saw(QStringLiteral("Recording held: No space left on device; ")),
                 qPrintable(status.texts.join(QLatin1Char('|'))));
        QVERIFY2(statusBarWhileFull.startsWith(QStringLiteral("Recording held: ")), qPrintable(statusBarWhileFull));
        const int recorded = SensorWindowFigures(1).sampleCount;
        QVERIFY(recorded > 50);
        if (disk == QLatin1String("room")) {
            QVERIFY(popups.shown.isEmpty());
            QCOMPARE(status.texts.last(), QStringLiteral("Recording works again."));
            QCOMPARE(headers(file), 1);
            QList<int> expected;
            for (int n = 1; n <= recorded; ++n)
                expected << n;
            QCOMPARE(counters(file), expected); // every line once, in order
            QVERIFY(test::fileContent(file).endsWith("\r\n"));
        } else if (disk == QLatin1String("still full")) {
            QCOMPARE(popups.messages().size(), 1);
            const QString message = popups.messages().first();
            QVERIFY2(message.startsWith(QStringLiteral("ATTENTION!|Recording is incomplete. These files are missing lines:\n")
                                        + QDir::toNativeSeparators(file) + QStringLiteral(": ")),
                     qPrintable(message));
            QVERIFY(message.contains(QStringLiteral("could not be written: No space left on device")));
            QVERIFY2(ChartBlock(1)->status->text().startsWith(QStringLiteral("Recording failed: No space left on device; ")),
                     qPrintable(ChartBlock(1)->status->text()));
        } else {
            // Every line recorded before the full disk and every line held
            // are in the file, in order; the dropped ones are said.
            const QList<int> seen = counters(file);
            for (int i = 1; i < seen.size(); ++i)
                QVERIFY(seen[i] > seen[i - 1]);
            QVERIFY(seen.size() < recorded);
            QVERIFY2(status.saw(QStringLiteral("Recording works again. ")), qPrintable(status.texts.join(QLatin1Char('|'))));
            QCOMPARE(popups.messages().size(), 1);
            QVERIFY2(popups.messages().first().contains(
                         QStringLiteral(": %1 line(s) missing").arg(recorded - seen.size())),
                     qPrintable(popups.messages().first()));
        }
        QCOMPARE(CurrentRecordingHold().lines, qint64(0));
    }
};

QTEST_MAIN(RunFaultsTest)
#include "tst_run_faults.moc"
