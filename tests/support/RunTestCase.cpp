/*
 * Qt Test runs init before and cleanup after each test function. init resets the links, run flags,
 * output directory and menus, and arms a one-minute single-shot timer that presses Run/Stop.
 */
#include "tests/support/RunTestCase.h"

#include "monitor/RunControl.h"
#include "monitor/RunState.h"
#include "panels/Panels.h"
#include "tests/support/SensorPeers.h"

#include <QtTest>

namespace tavex::test {

void RunTestCase::init()
{
    resetLinks();
    Run = RunFlags();
    m_out.reset(new QTemporaryDir);
    QVERIFY(m_out->isValid());
    const MainWindowControls &m = Panels.main;
    for (QMenu *menu : {m.menuFile, m.menuConfigure, m.menuPassword, m.menuPrint})
        menu->menuAction()->setEnabled(true);
    m_watchdog.reset(new QTimer);
    m_watchdog->setSingleShot(true);
    QObject::connect(m_watchdog.data(), &QTimer::timeout, [] { CBF_MenuBarRunDataRec(Panels.main.runStop); });
    m_watchdog->start(60000);
}

void RunTestCase::cleanup()
{
    // Deleting the timer first keeps it from firing during the next test.
    m_watchdog.reset();
    resetLinks();
}

} // namespace tavex::test
