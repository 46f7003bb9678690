// The station as a process of its own (tavex-publishing-station), killed
// and started again: killed with SIGKILL while the broker is away, its
// outbox is delivered after the next start and its sequence numbers go on
// where they were; the last word on the status topic is "offline", by the
// broker's last will after SIGKILL and by the station itself on a normal
// end.
#include "config/ConfigFile.h"
#include "publish/PublishingSettings.h"
#include "tests/publish/PublishingTests.h"
#include "tests/support/MqttBroker.h"
#include "tests/support/MqttSubscriber.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

using namespace tavex;

namespace {

// The station process; killed with the test at the latest.
class StationProcess
{
public:
    ~StationProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(const QString &directory, bool run)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
#ifdef Q_OS_LINUX
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
        QStringList arguments{directory};
        if (run)
            arguments << QStringLiteral("--run");
        m_process.start(test::binDirectory() + QStringLiteral("/tavex-publishing-station"), arguments);
        return m_process.waitForStarted(10000);
    }

    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    bool waitForEnd(int ms) { return m_process.waitForFinished(ms); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

int publishedLines(const test::MqttSubscriber &subscriber, int sensor)
{
    return int(test::valueLines(test::valuesMessages(subscriber, sensor)).size());
}

// A program directory with the station's panels, a start-up configuration
// that records sensors 1 and 2 of the simulator in record mode 2 into
// `recordings`, and Publishing.ini for the broker.
bool prepare(const test::ProgramDirectory &dir, const test::Simulator &sim, const QString &recordings, quint16 brokerPort)
{
    QString error;
    const bool ok = WriteConfigurationFile(dir.filePath(QStringLiteral("StartupFile.cfg")), test::autoSendConfig(sim, recordings), &error)
        && SavePublishingSettings(dir.filePath(QLatin1String(PublishingFileName)), test::testPublishing(brokerPort), &error);
    if (!ok)
        qWarning() << error;
    return ok;
}

QString recordingOf(const QString &directory, int sensor)
{
    return directory + QStringLiteral("/_S%1.dat").arg(sensor);
}

} // namespace

class PublishingRestartTest : public QObject
{
    Q_OBJECT

private slots:
    void killedWhileTheBrokerIsAwayThenStartedAgain()
    {
        REQUIRE_MQTT_BROKER();
        test::WatchedBroker watched(true);
        QString error;
        QVERIFY2(watched.start(&error), qPrintable(error));
        test::MqttBroker &broker = watched.broker;
        test::MqttSubscriber &subscriber = watched.subscriber();
        test::ProgramDirectory dir;
        QTemporaryDir firstRun, secondRun;
        QVERIFY(dir.isValid() && firstRun.isValid() && secondRun.isValid());

        // First life: recording and publishing, then the broker goes away
        // and the station records on for two seconds.
        const QStringList sensors = test::countingSensors(100, 60);
        auto sim = std::make_unique<test::Simulator>();
        QVERIFY2(sim->start(sensors, &error), qPrintable(error));
        QVERIFY(prepare(dir, *sim, firstRun.path(), broker.port()));
        StationProcess station;
        QVERIFY(station.start(dir.path(), true));
        QVERIFY2(test::waitFor([&] { return publishedLines(subscriber, 1) > 50 && publishedLines(subscriber, 2) > 30; }, 30000),
                 qPrintable(broker.log()));
        broker.stop();
        const qint64 brokerGone = nowMs();
        QTest::qWait(2000);
        // The sensors stop sending, the last lines reach the outbox, and the
        // station is killed.
        sim.reset();
        QTest::qWait(1000);
        station.signal(SIGKILL);
        QVERIFY(station.waitForEnd(10000));
        QCOMPARE(station.process().exitStatus(), QProcess::CrashExit);
        QList<QStringList> firstLines[2];
        for (int k : {1, 2}) {
            firstLines[k - 1] = test::recordedLines(recordingOf(firstRun.path(), k));
            QVERIFY2(firstLines[k - 1].size() > publishedLines(subscriber, k) + 100,
                     "lines recorded while the broker was away");
        }

        // Second life, with the broker back: the outbox goes out, and a new
        // run's messages follow under the next numbers.
        QVERIFY2(broker.start(&error), qPrintable(error));
        sim = std::make_unique<test::Simulator>();
        QVERIFY2(sim->start(sensors, &error), qPrintable(error));
        QVERIFY(prepare(dir, *sim, secondRun.path(), broker.port()));
        QVERIFY(station.start(dir.path(), true));
        QVERIFY(test::waitFor([&] { return test::recordedLines(recordingOf(secondRun.path(), 1)).size() > 100; }, 30000));
        station.signal(SIGTERM);
        QVERIFY(station.waitForEnd(10000));
        QCOMPARE(station.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(station.process().exitCode(), 0);

        for (int k : {1, 2}) {
            const QList<QStringList> all = firstLines[k - 1] + test::recordedLines(recordingOf(secondRun.path(), k));
            QVERIFY2(test::waitFor([&] { return publishedLines(subscriber, k) >= all.size(); }, 60000),
                     qPrintable(QStringLiteral("sensor %1: %2 of %3").arg(k).arg(publishedLines(subscriber, k)).arg(all.size())));
            const QList<QJsonObject> messages = test::valuesMessages(subscriber, k);
            QVERIFY(test::sequenceUnbroken(messages));
            QCOMPARE(messages.first().value(QLatin1String("seq")).toInt(), 1);
            const QList<QJsonObject> lines = test::valueLines(messages);
            QCOMPARE(lines.size(), all.size());
            for (int i = 0; i < all.size(); ++i)
                QCOMPARE(test::asRecorded(lines[i]), test::recordedFields(all[i]));
            // What waited in the outbox through the kill came marked as late.
            int late = 0;
            for (const QJsonObject &m : messages) {
                const qint64 first = qint64(m.value(QLatin1String("values")).toArray().first().toObject().value(QLatin1String("t")).toDouble());
                if (first > brokerGone + 500 && qint64(first) < brokerGone + 2000) {
                    QCOMPARE(m.value(QLatin1String("hist")).toInt(), 1);
                    ++late;
                }
            }
            QVERIFY(late > 5);
        }
        QCOMPARE(subscriber.last(test::topic(QStringLiteral("status"))).payload, QByteArray(R"({"v":1,"online":false})"));
    }

    // The status topic's last word when the station goes: the broker's
    // last will after SIGKILL, the station's own on a normal end. Both are
    // kept for consumers that come later.
    void offlineOnTheStatusTopic_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("killed: the last will") << int(SIGKILL);
        QTest::newRow("ended: said by the station") << int(SIGTERM);
    }

    void offlineOnTheStatusTopic()
    {
        QFETCH(int, signal);
        REQUIRE_MQTT_BROKER();
        test::WatchedBroker watched;
        QString error;
        QVERIFY2(watched.start(&error), qPrintable(error));
        test::MqttBroker &broker = watched.broker;
        test::MqttSubscriber &subscriber = watched.subscriber();
        test::ProgramDirectory dir;
        QVERIFY(SavePublishingSettings(dir.filePath(QLatin1String(PublishingFileName)), test::testPublishing(broker.port()), &error));
        StationProcess station;
        QVERIFY(station.start(dir.path(), false));
        const QString status = test::topic(QStringLiteral("status"));
        QVERIFY(test::waitFor([&] { return subscriber.last(status).payload == R"({"v":1,"online":true})"; }, 30000));
        station.signal(signal);
        QVERIFY(station.waitForEnd(10000));
        QVERIFY(test::waitFor([&] { return subscriber.last(status).payload == R"({"v":1,"online":false})"; }));
        test::MqttSubscriber later({broker.port(), QStringLiteral("tavex-test-later"), status});
        QVERIFY2(later.start(&error), qPrintable(error));
        QVERIFY(test::waitFor([&] { return !later.messages().isEmpty(); }));
        QCOMPARE(later.messages().first().payload, QByteArray(R"({"v":1,"online":false})"));
        QVERIFY(later.messages().first().retained);
    }
};

QTEST_MAIN(PublishingRestartTest)
#include "tst_publishing_restart.moc"
