// The demo of the README's run command: the demo configuration with the
// simulator playing the demo's sensors starts recording at once, without
// a question, on both chart pages.
#include "app/Station.h"
#include "comm/Links.h"
#include "monitor/Evaluation.h"
#include "monitor/RecordingFiles.h"
#include "monitor/RunControl.h"
#include "panels/Panels.h"
#include "tests/support/DemoSetup.h"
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
};

QTEST_MAIN(DemoTest)
#include "tst_demo.moc"
