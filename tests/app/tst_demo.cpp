// The demo of the README's run command: the demo configuration with the
// simulator playing the demo's sensors starts recording at once, without
// a question, on both chart pages, and publishes to the demo's broker.
#include "app/Publishing.h"
#include "app/Station.h"
#include "comm/Links.h"
#include "monitor/Evaluation.h"
#include "monitor/RecordingFiles.h"
#include "monitor/RunControl.h"
#include "panels/Panels.h"
#include "tests/support/DemoSetup.h"
#include "tests/support/MqttBroker.h"
#include "tests/support/MqttSubscriber.h"
#include "tests/support/TestSupport.h"

#include <QTimer>
#include <QtTest>

using namespace tavex;

class DemoTest : public QObject
{
    Q_OBJECT

private slots:
    void demoRecordsAtOnce()
    {
        // The demo's sensors, on free ports instead of the fixed ones (a
        // demo may be running on this machine), and the program directory
        // as scripts/run.sh prepares it.
        test::DemoSetup demo;
        QString error;
        QVERIFY2(demo.start(QStringLiteral(TAVEX_SOURCE_DIR "/demo"), {}, &error), qPrintable(error));
        QCOMPARE(demo.sensorArguments().size(), 12);

        QVERIFY2(StartStation(&error), qPrintable(error));
        test::ScriptedPopups popups;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [] {
            bool enough = true;
            for (int k = 1; k <= 6; ++k)
                enough = enough && SensorWindowFigures(k).sampleCount >= 20;
            if (enough)
                CBF_MenuBarRunDataRec(Panels.main.runStop);
        });
        poll.start(100);
        QTimer::singleShot(60000, [] { CBF_MenuBarRunDataRec(Panels.main.runStop); });
        Panels.main.runStart->trigger();

        QVERIFY2(popups.shown.isEmpty(), qPrintable(popups.shown.isEmpty() ? QString() : popups.shown[0].text));
        for (int k = 1; k <= 6; ++k) {
            QCOMPARE(SensorLink[k].inService, 1);
            QVERIFY2(SensorWindowFigures(k).sampleCount >= 20, qPrintable(QString::number(k)));
            const QByteArray content = test::fileContent(OutputFileNames[size_t(k - 1)]);
            QVERIFY2(content.count("\r\n") > 20, qPrintable(OutputFileNames[size_t(k - 1)]));
            QVERIFY(OutputFileNames[size_t(k - 1)].startsWith(demo.recordingsPath()));
        }
        QCOMPARE(SensorLink[7].inService, 0);
        ShutdownStation();
    }

    // With a broker where the demo's Publishing.ini points (a free port
    // here), what the README's mosquitto_sub command watches arrives: the
    // station online and the values of the demo's six sensors.
    void demoPublishesToItsBroker()
    {
        REQUIRE_MQTT_BROKER();
        test::MqttBroker broker;
        QString error;
        QVERIFY2(broker.start(&error), qPrintable(error));
        test::MqttSubscriber watcher({broker.port(), QStringLiteral("tavex-demo-watcher"), QStringLiteral("tavex/demo/#")});
        QVERIFY2(watcher.start(&error), qPrintable(error));
        test::DemoSetup demo;
        QVERIFY2(demo.start(QStringLiteral(TAVEX_SOURCE_DIR "/demo"), {}, &error), qPrintable(error));
        QVERIFY2(demo.publishTo(broker.port(), &error), qPrintable(error));

        QVERIFY2(StartStation(&error), qPrintable(error));
        test::ScriptedPopups popups;
        QVERIFY2(test::waitFor([] { return PublishingStatusText().startsWith(QLatin1String("Publishing: connected to 127.0.0.1:")); }),
                 qPrintable(PublishingStatusText()));
        const auto valuesOf = [&watcher](int k) {
            return watcher.messages(QStringLiteral("tavex/demo/sensor/%1/values").arg(k)).size();
        };
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            bool enough = true;
            for (int k = 1; k <= 6; ++k)
                enough = enough && valuesOf(k) >= 3;
            if (enough)
                CBF_MenuBarRunDataRec(Panels.main.runStop);
        });
        poll.start(100);
        QTimer::singleShot(60000, [] { CBF_MenuBarRunDataRec(Panels.main.runStop); });
        Panels.main.runStart->trigger();
        QVERIFY(popups.shown.isEmpty());
        for (int k = 1; k <= 6; ++k)
            QVERIFY2(valuesOf(k) >= 3, qPrintable(QString::number(k)));
        QCOMPARE(valuesOf(7), 0);
        QCOMPARE(watcher.last(QStringLiteral("tavex/demo/status")).payload, QByteArray(R"({"v":1,"online":true})"));
        QCOMPARE(watcher.last(QStringLiteral("tavex/demo/sensor/1/config")).json().value(QLatin1String("name")).toString(),
                 QStringLiteral("Line 1 Inlet"));
        ShutdownStation();
        QVERIFY(test::waitFor([&] { return watcher.last(QStringLiteral("tavex/demo/status")).payload == R"({"v":1,"online":false})"; }));
    }
};

QTEST_MAIN(DemoTest)
#include "tst_demo.moc"
