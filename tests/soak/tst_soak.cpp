// A two-minute soak (tools/soak): the station in every record mode on
// eight sensors with fault schedules, Pause, Continue and Stop at random
// moments, a full recording file system once, then every recording file
// checked against what the sensors sent. The seed is random and printed;
// TAVEX_SOAK_SEED repeats one. A failed soak keeps its directory (logs,
// recordings) and says where.
//
// The soak mounts a tmpfs for the recordings; where that is not allowed
// (not root) the test skips, saying why.
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void twoMinutesWithoutALostFrame()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList arguments{QStringLiteral("--minutes"), QStringLiteral("2"), QStringLiteral("--dir"), dir.path()};
        if (qEnvironmentVariableIsSet("TAVEX_SOAK_SEED"))
            arguments << QStringLiteral("--seed") << qEnvironmentVariable("TAVEX_SOAK_SEED");
        QProcess soak;
        soak.setProcessChannelMode(QProcess::MergedChannels);
        soak.start(tavex::test::binDirectory() + QStringLiteral("/tavex-soak"), arguments);
        QVERIFY2(soak.waitForStarted(10000), qPrintable(soak.errorString()));
        // What the soak says, line by line as it says it (the offscreen
        // platform's warnings left out).
        QByteArray output;
        qsizetype shown = 0;
        const auto showLines = [&](bool toTheEnd) {
            for (;;) {
                qsizetype end = output.indexOf('\n', shown);
                if (end < 0 && (!toTheEnd || shown >= output.size()))
                    return;
                if (end < 0)
                    end = output.size();
                const QByteArray line = output.mid(shown, end - shown);
                shown = end + 1;
                if (!line.startsWith("This plugin does not support"))
                    qInfo("%s", line.constData());
            }
        };
        while (soak.state() != QProcess::NotRunning) {
            soak.waitForReadyRead(1000);
            output += soak.readAll();
            showLines(false);
        }
        output += soak.readAll();
        showLines(true);
        if (soak.exitStatus() == QProcess::NormalExit && soak.exitCode() == 77) {
            const qsizetype at = output.indexOf("SKIP: ");
            QSKIP(qPrintable(QString::fromLocal8Bit(output.mid(at + 6).split('\n').first())));
        }
        const bool passed = soak.exitStatus() == QProcess::NormalExit && soak.exitCode() == 0;
        if (!passed)
            dir.setAutoRemove(false);
        QVERIFY2(passed, qPrintable(QStringLiteral("the soak failed (exit %1%2); its logs and recordings are in %3")
                                        .arg(soak.exitCode())
                                        .arg(soak.exitStatus() == QProcess::CrashExit ? QStringLiteral(", crashed") : QString())
                                        .arg(dir.path())));
    }
};

QTEST_GUILESS_MAIN(TestSoak)
#include "tst_soak.moc"
