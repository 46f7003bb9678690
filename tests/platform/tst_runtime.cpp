// Waits that process events, and the sections in which none may run.
#include "platform/Popups.h"
#include "platform/Runtime.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

using namespace tavex::platform;

class RuntimeTest : public QObject
{
    Q_OBJECT

private slots:
    void waitsRunCallbacksAndSleepOtherwise()
    {
        bool fired = false;
        QTimer::singleShot(50, [&fired] { fired = true; });
        const double start = secondsNow();
        QVERIFY(waitUntil([&fired] { return fired; }, 2.0));
        QVERIFY(secondsNow() - start < 1.0);
        QVERIFY(!waitUntil([] { return false; }, 0.1));
        QVERIFY(secondsNow() - start >= 0.1);
    }

    // Inside a section nothing is dispatched: not by a wait, not by a
    // pop-up. The refusal is counted and warned about once.
    void noEventsSectionDispatchesNothing()
    {
        bool fired = false;
        QTimer::singleShot(0, [&fired] { fired = true; });
        const int refusalsBefore = eventProcessingRefusals();
        {
            NoEventsSection section;
            QVERIFY(!eventProcessingAllowed());
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("event processing refused")));
            const double start = secondsNow();
            QVERIFY(!waitUntil([&fired] { return fired; }, 1.0));
            pause(1.0);
            processPendingEvents();
            QVERIFY(!popups().confirm(QStringLiteral("ATTENTION!"), QStringLiteral("never shown")));
            QVERIFY(secondsNow() - start < 0.5);
            QVERIFY(!fired);
            {
                NoEventsSection nested;
                QVERIFY(!eventProcessingAllowed());
            }
            QVERIFY(!eventProcessingAllowed());
        }
        QCOMPARE(eventProcessingRefusals(), refusalsBefore + 4);
        QVERIFY(eventProcessingAllowed());
        QVERIFY(waitUntil([&fired] { return fired; }, 2.0));
    }
};

QTEST_MAIN(RuntimeTest)
#include "tst_runtime.moc"
