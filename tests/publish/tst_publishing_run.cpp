// Whole runs published to a private mosquitto broker and watched by a
// subscriber that keeps its session: the topics and payloads against the
// recording files of the same run, a broker that goes away for a few
// seconds in record mode 2 (every line still arrives exactly once by seq),
// and an outbox that fills up while the broker is away (the oldest
// messages dropped, counted and shown, the rest delivered in order).
#include "app/Publishing.h"
#include "monitor/Evaluation.h"
#include "monitor/RecordingFiles.h"
#include "monitor/RunControl.h"
#include "panels/Panels.h"
#include "publish/Payloads.h"
#include "tests/publish/PublishingTests.h"
#include "tests/support/MqttBroker.h"
#include "tests/support/MqttSubscriber.h"
#include "tests/support/RunTestCase.h"
#include "tests/support/SensorPeers.h"
#include "tests/support/Simulator.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

using namespace tavex;

namespace {

void menu(QAction *item) { CBF_MenuBarRunDataRec(item); }

void at(int ms, std::function<void()> fn) { QTimer::singleShot(ms, qApp, std::move(fn)); }

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Data frames with CH_REF counting 1, 2, 3, ..., GF walking from 47.0 to
// 53.0 and back, so that some values are outside 50 ± 2.
QList<QByteArray> walkingFrames(int count)
{
    QList<QByteArray> frames;
    for (int n = 1; n <= count; ++n) {
        test::FrameValues v;
        v.chRef = quint16(n);
        v.gf = quint16(470 + (n * 7) % 61);
        v.pp = quint16(1000 + n);
        v.vector = quint16(n % 360);
        v.temp = 23;
        frames << test::dataFrame(v, quint16(n));
    }
    return frames;
}

// Sensor k's published lines, once each, against its recording file.
void compareWithRecording(const test::MqttSubscriber &subscriber, int sensor, int *lines = nullptr)
{
    const QList<QJsonObject> messages = test::valuesMessages(subscriber, sensor);
    QVERIFY(test::sequenceUnbroken(messages));
    const QList<QJsonObject> published = test::valueLines(messages);
    const QList<QStringList> recorded = test::recordedLines(OutputFileNames[size_t(sensor - 1)]);
    QCOMPARE(published.size(), recorded.size());
    for (int i = 0; i < recorded.size(); ++i)
        QCOMPARE(test::asRecorded(published[i]), test::recordedFields(recorded[i]));
    if (lines)
        *lines = int(recorded.size());
}

int publishedLineCount(const test::MqttSubscriber &subscriber, int sensor)
{
    return int(test::valueLines(test::valuesMessages(subscriber, sensor)).size());
}

} // namespace

class PublishingRunTest : public test::RunTestCase
{
    Q_OBJECT

private slots:
    void topicsAndPayloadsMatchTheRecording()
    {
        REQUIRE_MQTT_BROKER();
        test::WatchedBroker watched;
        QString error;
        QVERIFY2(watched.start(&error), qPrintable(error));
        test::MqttBroker &broker = watched.broker;
        test::MqttSubscriber &subscriber = watched.subscriber();
        test::publishWith(test::testPublishing(broker.port()));
        QVERIFY2(test::waitUntilConnected(), qPrintable(PublishingStatusText()));

        // Record mode 0, 30 cycles back to back: sensor 1 judged against
        // 50 ± 2, sensor 3 against 50 ± 0.5; parameter 1 typed on the
        // panel, parameter 7 asked at the start.
        test::TcpPeer first, third;
        first.dataFrames = walkingFrames(30);
        third.dataFrames = walkingFrames(30);
        Configuration c = test::recordingConfig(m_out->path(), {RecordModeCounted, 0, 30});
        c.sensors[0] = test::tcpSensorConfig(1, first.port(), 50.0, 2.0);
        c.sensors[2] = test::tcpSensorConfig(3, third.port(), 50.0, 0.5);
        c.sensors[2].sensorname = QStringLiteral("Line \"3\" Äußen");
        c.productParameters[0] = {1, QStringLiteral("A17")};
        c.productParameters[6] = {1, QStringLiteral("Operator")};
        test::applyConfiguration(c);
        test::ScriptedPopups popups;
        popups.promptAnswers << QStringLiteral("Smith");
        menu(Panels.main.runStart);
        QVERIFY(popups.unexpected.isEmpty());

        // Values: every recorded line in exactly one message, in order, each
        // message numbered from 1 on, none of them late, the numbers as the
        // file writes them.
        QVERIFY2(test::waitFor([&] { return publishedLineCount(subscriber, 1) >= 30 && publishedLineCount(subscriber, 3) >= 30; }),
                 qPrintable(PublishingStatusText()));
        for (int sensor : {1, 3}) {
            int lines = 0;
            compareWithRecording(subscriber, sensor, &lines);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(lines, 30);
            const QList<QJsonObject> messages = test::valuesMessages(subscriber, sensor);
            QCOMPARE(messages.first().value(QLatin1String("seq")).toInt(), 1);
            const double tolerance = sensor == 1 ? 2.0 : 0.5;
            for (const QJsonObject &m : messages) {
                QCOMPARE(m.value(QLatin1String("v")).toInt(), 1);
                QCOMPARE(m.value(QLatin1String("hist")).toInt(), 0);
            }
            for (const QJsonObject &line : test::valueLines(messages)) {
                const double gf = line.value(QLatin1String("gf")).toDouble();
                QCOMPARE(line.value(QLatin1String("ok")).toBool(), std::abs(gf - 50.0) <= tolerance + 1e-9);
            }
        }
        const QRegularExpression sixDecimals(QStringLiteral("\"gf\":\\d+\\.\\d{6},\"pp\":\\d+\\.\\d{6},"));
        for (const test::MqttMessage &m : subscriber.messages(test::sensorTopic(1, QStringLiteral("values"))))
            QCOMPARE(m.payload.count("\"gf\":"), QString::fromUtf8(m.payload).count(sixDecimals));
        QVERIFY(subscriber.messages(test::sensorTopic(2, QStringLiteral("values"))).isEmpty());

        // The run's start: every sensor's config, with the parameters used.
        const QJsonObject config = subscriber.last(test::sensorTopic(3, QStringLiteral("config"))).json();
        QCOMPARE(config.value(QLatin1String("name")).toString(), QStringLiteral("Line \"3\" Äußen"));
        QCOMPARE(config.value(QLatin1String("set")).toDouble(), 50.0);
        QCOMPARE(config.value(QLatin1String("tol")).toDouble(), 0.5);
        QCOMPARE(config.value(QLatin1String("enabled")).toBool(), true);
        QCOMPARE(config.value(QLatin1String("in_service")).toBool(), true);
        QCOMPARE(config.value(QLatin1String("record_mode")).toInt(), 0);
        const QJsonArray parameters = config.value(QLatin1String("parameters")).toArray();
        QCOMPARE(parameters.size(), 2);
        QCOMPARE(parameters[0].toObject().value(QLatin1String("value")).toString(), QStringLiteral("A17"));
        QCOMPARE(parameters[1].toObject().value(QLatin1String("label")).toString(), QStringLiteral("Operator"));
        QCOMPARE(parameters[1].toObject().value(QLatin1String("value")).toString(), QStringLiteral("Smith"));
        QCOMPARE(subscriber.last(test::sensorTopic(2, QStringLiteral("config"))).json().value(QLatin1String("enabled")).toBool(),
                 false);

        // Sensor states as they changed; the window's figures as shown.
        QVERIFY(test::waitFor([&] {
            return subscriber.last(test::sensorTopic(1, QStringLiteral("status"))).json().value(QLatin1String("state"))
                == QLatin1String("out_of_run");
        }));
        QStringList states;
        for (const test::MqttMessage &m : subscriber.messages(test::sensorTopic(1, QStringLiteral("status"))))
            states << m.json().value(QLatin1String("state")).toString();
        QCOMPARE(states, (QStringList{QStringLiteral("out_of_run"), QStringLiteral("in_service"), QStringLiteral("out_of_run")}));
        QCOMPARE(subscriber.messages(test::sensorTopic(2, QStringLiteral("status"))).size(), 1);
        for (int sensor : {1, 3}) {
            const WindowFigures f = SensorWindowFigures(sensor);
            QVERIFY2(test::waitFor([&] {
                         return subscriber.last(test::sensorTopic(sensor, QStringLiteral("stats"))).json().value(QLatin1String("n")).toInt()
                             == f.sampleCount;
                     }),
                     qPrintable(QString::number(sensor)));
            const QJsonObject stats = subscriber.last(test::sensorTopic(sensor, QStringLiteral("stats"))).json();
            QCOMPARE(stats.value(QLatin1String("v")).toInt(), 1);
            QCOMPARE(stats.value(QLatin1String("mean")).toDouble(), f.mean);
            QCOMPARE(stats.value(QLatin1String("sd")).toDouble(), f.standardDeviation);
            QCOMPARE(stats.value(QLatin1String("out_pct")).toDouble(), f.outOfLimitsPercent);
            QCOMPARE(stats.value(QLatin1String("set")).toDouble(), 50.0);
            QCOMPARE(stats.value(QLatin1String("tol")).toDouble(), sensor == 1 ? 2.0 : 0.5);
            QVERIFY(stats.value(QLatin1String("t")).toDouble() > 1.7e12);
        }
        QCOMPARE(subscriber.last(test::topic(QStringLiteral("status"))).payload, QByteArray(R"({"v":1,"online":true})"));

        // What a consumer that comes later finds kept: the station online,
        // every sensor's config, state and figures, but no values.
        test::MqttSubscriber later({broker.port(), QStringLiteral("tavex-test-later")});
        QVERIFY2(later.start(&error), qPrintable(error));
        QVERIFY(test::waitFor([&] { return later.messages().size() >= 1 + 3 * SensorCount - (SensorCount - 2); }));
        QTest::qWait(300);
        QMap<QString, test::MqttMessage> kept;
        for (const test::MqttMessage &m : later.messages()) {
            QVERIFY2(m.retained, qPrintable(m.topic));
            kept.insert(m.topic, m);
        }
        QCOMPARE(kept.value(test::topic(QStringLiteral("status"))).payload, QByteArray(R"({"v":1,"online":true})"));
        for (int sensor = 1; sensor <= SensorCount; ++sensor) {
            QVERIFY(kept.contains(test::sensorTopic(sensor, QStringLiteral("config"))));
            QVERIFY(kept.contains(test::sensorTopic(sensor, QStringLiteral("status"))));
            QVERIFY(!kept.contains(test::sensorTopic(sensor, QStringLiteral("values"))));
            QCOMPARE(kept.contains(test::sensorTopic(sensor, QStringLiteral("stats"))), sensor == 1 || sensor == 3);
        }
        test::endPublishing();
    }

    // The broker goes away for four seconds in the middle of a record mode
    // 2 run and comes back: the run goes on, the status bar says what waits,
    // and every recorded line arrives exactly once by seq; what waited for
    // the broker comes marked "hist":1, what was made once the station was
    // connected again does not.
    void brokerAwayForSecondsInRecordMode2()
    {
        REQUIRE_MQTT_BROKER();
        test::WatchedBroker watched(true);
        QString error;
        QVERIFY2(watched.start(&error), qPrintable(error));
        test::MqttBroker &broker = watched.broker;
        test::MqttSubscriber &subscriber = watched.subscriber();
        test::publishWith(test::testPublishing(broker.port()));
        QVERIFY2(test::waitUntilConnected(), qPrintable(PublishingStatusText()));

        test::Simulator sim;
        QVERIFY2(sim.start(test::countingSensors(100, 70), &error), qPrintable(error));
        test::applyConfiguration(test::autoSendConfig(sim, m_out->path()));
        test::ScriptedPopups popups;

        qint64 brokerGone = 0, brokerBack = 0, connectedAgain = 0;
        QString statusWhileAway;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (brokerBack > 0 && connectedAgain == 0 && PublishingStatusText().startsWith(QLatin1String("Publishing: connected")))
                connectedAgain = nowMs();
        });
        watch.start(20);
        at(1500, [&] {
            broker.stop();
            brokerGone = nowMs();
        });
        at(5000, [&] { statusWhileAway = PublishingStatusText(); });
        at(5500, [&] {
            QString why;
            if (broker.start(&why))
                brokerBack = nowMs();
            else
                qWarning() << why;
        });
        // The station tries again 1, 2 and 4 s after losing the broker;
        // the run goes on long enough after that.
        QTimer stopWhenBack;
        QObject::connect(&stopWhenBack, &QTimer::timeout, [&] {
            if (connectedAgain > 0 && nowMs() - connectedAgain > 1500)
                menu(Panels.main.runStop);
        });
        stopWhenBack.start(100);
        menu(Panels.main.runStart);
        watch.stop();
        QVERIFY(brokerBack > 0);
        QVERIFY2(connectedAgain > 0, qPrintable(PublishingStatusText()));
        QVERIFY2(statusWhileAway.startsWith(QStringLiteral("Publishing: not connected (")) && statusWhileAway.contains(QLatin1String("messages waiting")),
                 qPrintable(statusWhileAway));

        for (int sensor : {1, 2}) {
            const int recorded = int(test::recordedLines(OutputFileNames[size_t(sensor - 1)]).size());
            QVERIFY(recorded > 300);
            QVERIFY2(test::waitFor([&] { return publishedLineCount(subscriber, sensor) >= recorded; }, 60000),
                     qPrintable(QStringLiteral("%1 of %2, %3").arg(publishedLineCount(subscriber, sensor)).arg(recorded).arg(PublishingStatusText())));
            compareWithRecording(subscriber, sensor);
            if (QTest::currentTestFailed())
                return;
            // Repeats (a message sent again after the reconnect) carry the
            // same lines under the same number.
            QMap<int, QByteArray> bySeq;
            for (const test::MqttMessage &m : subscriber.messages(test::sensorTopic(sensor, QStringLiteral("values")))) {
                const QJsonObject o = m.json();
                const int seq = o.value(QLatin1String("seq")).toInt();
                const QByteArray lines = QJsonDocument(o.value(QLatin1String("values")).toArray()).toJson();
                QVERIFY(!bySeq.contains(seq) || bySeq.value(seq) == lines);
                bySeq.insert(seq, lines);
            }
            int late = 0;
            for (const QJsonObject &m : test::valuesMessages(subscriber, sensor)) {
                const QJsonArray values = m.value(QLatin1String("values")).toArray();
                const qint64 first = qint64(values.first().toObject().value(QLatin1String("t")).toDouble());
                const qint64 last = qint64(values.last().toObject().value(QLatin1String("t")).toDouble());
                if (first > brokerGone + 500 && last < brokerBack) {
                    QCOMPARE(m.value(QLatin1String("hist")).toInt(), 1);
                    ++late;
                }
                if (first > connectedAgain + 200)
                    QCOMPARE(m.value(QLatin1String("hist")).toInt(), 0);
            }
            QVERIFY(late > 10);
        }
        QVERIFY(PublishingStatusText().startsWith(QLatin1String("Publishing: connected")));
        test::endPublishing();
    }

    // Room for 1 MB only while the broker is away: the oldest messages go,
    // the status bar counts them, and what is left arrives in order once
    // the broker is back: the end of each recording, without a gap.
    void fullOutboxDropsTheOldest()
    {
        REQUIRE_MQTT_BROKER();
        test::WatchedBroker watched(true);
        QString error;
        QVERIFY2(watched.start(&error), qPrintable(error));
        test::MqttBroker &broker = watched.broker;
        test::MqttSubscriber &subscriber = watched.subscriber();
        broker.stop();
        PublishingSettings settings = test::testPublishing(broker.port());
        settings.outboxMaxMB = 1;
        test::publishWith(settings);

        test::Simulator sim;
        QVERIFY2(sim.start(test::countingSensors(1000, 1000), &error), qPrintable(error));
        test::applyConfiguration(test::autoSendConfig(sim, m_out->path()));
        test::ScriptedPopups popups;
        // About 2000 lines a second of some 110 bytes: the outbox is full
        // after five seconds.
        QTimer stopWhenDropping;
        QObject::connect(&stopWhenDropping, &QTimer::timeout, [] {
            if (PublishingStatusText().contains(QLatin1String(" dropped")))
                QTimer::singleShot(1000, [] { menu(Panels.main.runStop); });
        });
        stopWhenDropping.start(200);
        menu(Panels.main.runStart);
        stopWhenDropping.stop();
        const QString status = PublishingStatusText();
        const QRegularExpressionMatch dropped = QRegularExpression(QStringLiteral(", (\\d+) dropped")).match(status);
        QVERIFY2(dropped.hasMatch(), qPrintable(status));

        QVERIFY2(broker.start(&error), qPrintable(error));
        // Connected, and what waited is sent.
        QVERIFY2(test::waitFor([] {
                     const QString text = PublishingStatusText();
                     return text.startsWith(QLatin1String("Publishing: connected to")) && !text.contains(QLatin1String("waiting"));
                 }, 60000),
                 qPrintable(PublishingStatusText()));
        int missingMessages = 0;
        for (int sensor : {1, 2}) {
            const QList<QStringList> recorded = test::recordedLines(OutputFileNames[size_t(sensor - 1)]);
            QVERIFY(test::waitFor([&] { return !test::valuesMessages(subscriber, sensor).isEmpty(); }));
            QTest::qWait(500);
            const QList<QJsonObject> messages = test::valuesMessages(subscriber, sensor);
            QVERIFY(test::sequenceUnbroken(messages));
            const int firstSeq = messages.first().value(QLatin1String("seq")).toInt();
            QVERIFY2(firstSeq > 1, "the oldest messages were dropped");
            missingMessages += firstSeq - 1;
            const QList<QJsonObject> lines = test::valueLines(messages);
            QVERIFY(lines.size() < recorded.size());
            const int skipped = int(recorded.size() - lines.size());
            for (int i = 0; i < lines.size(); ++i)
                QCOMPARE(test::asRecorded(lines[i]), test::recordedFields(recorded[skipped + i]));
        }
        // Counted: the values messages missing at the start, and the other
        // messages of the run's start that went before them; the count stays
        // shown.
        QVERIFY2(dropped.captured(1).toInt() >= missingMessages, qPrintable(status));
        QVERIFY2(PublishingStatusText().contains(QLatin1String(" dropped")), qPrintable(PublishingStatusText()));
        test::endPublishing();
    }
};

QTEST_MAIN(PublishingRunTest)
#include "tst_publishing_run.moc"
