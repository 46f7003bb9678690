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

} // namespace tavex::test
