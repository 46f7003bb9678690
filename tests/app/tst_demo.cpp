// The demo of the README's run command: the demo configuration with the
// simulator playing the demo's sensors starts recording at once, without
// a question, on both chart pages.
#include "app/Station.h"
#include "comm/Links.h"
#include "monitor/Evaluation.h"
#include "monitor/RecordingFiles.h"
#include "monitor/RunControl.h"
#include "panels/Panels.h"
#include "platform/Files.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

using namespace tavex;

namespace {

QString demoFile(const QString &name) { return QStringLiteral(TAVEX_SOURCE_DIR "/demo/") + name; }

} // namespace

class DemoTest : public QObject
{
    Q_OBJECT

private slots:
    void demoRecordsAtOnce()
    {
        // The demo's sensors, on free ports instead of the fixed ones (a
        // demo may be running on this machine).
        QStringList arguments;
        QMap<QString, QString> fixedPorts; // "47101" -> sensor number
        for (const QByteArray &raw : test::fileContent(demoFile(QStringLiteral("simulator-sensors.txt"))).split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QRegularExpressionMatch port = QRegularExpression(QStringLiteral("tcp=(\\d+)")).match(line);
            if (port.hasMatch())
                fixedPorts.insert(port.captured(1), line.section(QLatin1Char(':'), 0, 0));
            arguments << QStringLiteral("--sensor") << QString(line).replace(QRegularExpression(QStringLiteral("tcp=\\d+")), QStringLiteral("tcp=0"));
        }
        QCOMPARE(arguments.size(), 12);
        test::Simulator sim;
        QVERIFY(sim.start(arguments));

        // The program directory as scripts/run.sh prepares it.
        test::ProgramDirectory dir;
        QTemporaryDir recordings;
        QByteArray config = test::fileContent(demoFile(QStringLiteral("StartupFile.cfg.in")));
        config.replace("@RECORDINGS@", recordings.path().toUtf8());
        for (auto it = fixedPorts.cbegin(); it != fixedPorts.cend(); ++it)
            config.replace("\"" + it.key().toUtf8() + "\"",
                           "\"" + QByteArray::number(sim.tcpPort(it.value().toInt())) + "\"");
        QVERIFY(platform::createFile(dir.filePath(QStringLiteral("StartupFile.cfg")), config));
        QVERIFY(platform::createFile(dir.filePath(QStringLiteral("SerialPorts.ini")),
                                     "4 = " + sim.ptyPath(4).toUtf8() + "\n6 = " + sim.ptyPath(6).toUtf8() + "\n"));

        QString error;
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
            QVERIFY(OutputFileNames[size_t(k - 1)].startsWith(recordings.path()));
        }
        QCOMPARE(SensorLink[7].inService, 0);
        ShutdownStation();
    }
};

QTEST_MAIN(DemoTest)
#include "tst_demo.moc"
