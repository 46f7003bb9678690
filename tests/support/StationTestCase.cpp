#include "tests/support/StationTestCase.h"

#include "app/Station.h"
#include "tests/support/SensorPeers.h"

#include <QtTest>

namespace tavex::test {

void StationTestCase::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(StartStation(&error), qPrintable(error));
}

void StationTestCase::cleanupTestCase() { ShutdownStation(); }

void StationTestCase::init() { resetLinks(); }

void StationTestCase::cleanup() { resetLinks(); }

void FreshStationTestCase::setUpFresh()
{
    m_dir.reset(new ProgramDirectory);
    QVERIFY(m_dir->isValid());
    if (m_level >= PopupsScripted)
        m_popups.reset(new ScriptedPopups);
    if (m_level >= StationStarted) {
        QString error;
        QVERIFY2(StartStation(&error), qPrintable(error));
    }
}

void FreshStationTestCase::tearDownFresh()
{
    // The pop-ups nobody scripted are looked at after the tear-down, so that
    // a failure here still leaves the next test function a clean start.
    const QStringList unexpected = m_popups ? m_popups->unexpected : QStringList();
    ShutdownStation();
    m_popups.reset();
    m_dir.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));
}

} // namespace tavex::test
