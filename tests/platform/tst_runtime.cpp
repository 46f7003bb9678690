// Waits that process events, and the sections in which none may run.
#include "platform/Popups.h"
#include "platform/Runtime.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace tavex::platform;

// The section's refusals are counted across the whole test run, and the program and station
// directories are process-wide settings. Each test therefore compares a difference or resets what
// it set.
class RuntimeTest : public QObject
{
    Q_OBJECT

private slots:
    // A 50 ms timer can only fire if waitUntil dispatches events. The first wait must end well
    // inside its 2 s limit, so it returns once the predicate holds. The second wait, with a
    // predicate that is never true, must return false only after its full 0.1 s.
    void waitsRunCallbacksAndSleepOtherwise()
    {
        bool fired = false;
        QTimer::singleShot(50, [&fired] { fired = true; });
        const double start = secondsNow();
        QVERIFY(waitUntil([&fired] { return fired; }, 2.0));
        QVERIFY(secondsNow() - start < 1.0);
        QVERIFY(!waitUntil([] { return false; }, 0.1));
        // This is measured from the first wait's start, and the second wait alone takes at least
        // 0.1 s, so it holds whenever that wait slept its whole time.
        QVERIFY(secondsNow() - start >= 0.1);
    }

    // Inside a section nothing is dispatched: not by a wait, not by a
    // pop-up. The refusal is counted and warned about once.
    void noEventsSectionDispatchesNothing()
    {
        bool fired = false;
        // The zero-delay timer is already pending when the section opens, so any call inside that
        // dispatched events would set fired.
        QTimer::singleShot(0, [&fired] { fired = true; });
        const int refusalsBefore = eventProcessingRefusals();
        {
            NoEventsSection section;
            QVERIFY(!eventProcessingAllowed());
            // The test fails unless this warning appears. It is registered once, for the four
            // refusals that follow.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("event processing refused")));
            const double start = secondsNow();
            QVERIFY(!waitUntil([&fired] { return fired; }, 1.0));
            pause(1.0);
            processPendingEvents();
            QVERIFY(!popups().confirm(QStringLiteral("ATTENTION!"), QStringLiteral("never shown")));
            QVERIFY(secondsNow() - start < 0.5);
            QVERIFY(!fired);
            {
                // Sections nest. Closing the inner one must not allow events again while the outer
                // one still exists.
                NoEventsSection nested;
                QVERIFY(!eventProcessingAllowed());
            }
            QVERIFY(!eventProcessingAllowed());
        }
        // There are four refused calls: waitUntil, pause, processPendingEvents and confirm. The
        // eventProcessingAllowed queries are not counted.
        QCOMPARE(eventProcessingRefusals(), refusalsBefore + 4);
        QVERIFY(eventProcessingAllowed());
        // The timer queued before the section was held back, not dropped, so it fires once events
        // are allowed again.
        QVERIFY(waitUntil([&fired] { return fired; }, 2.0));
    }

    // Where the panel files and the station's own files are looked for
    // follows the layout that the program finds itself in.
    void directoriesFollowTheLayout_data()
    {
        QTest::addColumn<bool>("installed"); // share/tavex-monitoring beside bin/
        QTest::addColumn<QString>("chosen"); // --station-dir; empty: none
        QTest::addColumn<QString>("panels");
        QTest::addColumn<QString>("station"); // below the layout's root unless absolute
        QTest::newRow("build tree") << false << "" << "bin" << "bin";
        QTest::newRow("build tree, station directory chosen") << false << "lines/2" << "bin" << "lines/2";
        QTest::newRow("installed") << true << "" << "share/tavex-monitoring" << "/var/lib/tavex-monitoring";
        QTest::newRow("installed, station directory chosen")
            << true << "lines/2" << "share/tavex-monitoring" << "lines/2";
    }

    void directoriesFollowTheLayout()
    {
        QFETCH(bool, installed);
        QFETCH(QString, chosen);
        QFETCH(QString, panels);
        QFETCH(QString, station);
        QTemporaryDir root;
        const QDir layout(root.path());
        // lines/2 is created in every row so that a chosen station directory exists.
        QVERIFY(layout.mkpath(QStringLiteral("bin")) && layout.mkpath(QStringLiteral("lines/2")));
        if (installed)
            QVERIFY(layout.mkpath(QStringLiteral("share/tavex-monitoring")));
        setProgramDirectory(layout.filePath(QStringLiteral("bin")));
        // An empty column passes a null QString, meaning no station directory was chosen.
        setStationDirectory(chosen.isEmpty() ? QString() : layout.filePath(chosen));

        const QString stationPath = QDir::isAbsolutePath(station) ? station : layout.filePath(station);
        QCOMPARE(runsInstalled(), installed);
        QCOMPARE(panelDirectory(), layout.filePath(panels));
        QCOMPARE(panelFilePath(QStringLiteral("TavexMonitoringV48.uir")),
                 layout.filePath(panels + QStringLiteral("/TavexMonitoringV48.uir")));
        QCOMPARE(stationDirectory(), stationPath);
        QCOMPARE(stationFilePath(QStringLiteral("pwprt.zip")), stationPath + QStringLiteral("/pwprt.zip"));

        // The global directories are cleared so the next row starts with none set.
        setStationDirectory(QString());
        setProgramDirectory(QString());
    }
};

QTEST_MAIN(RuntimeTest)
#include "tst_runtime.moc"
