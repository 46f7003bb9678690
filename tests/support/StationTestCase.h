// The fixture of tests that need a running station: the station is started
// once per test program in a temporary program directory (with the panel
// files), and the links are back at their start-up state before and after
// every test function. A test class derives from it instead of QObject.
#pragma once

#include "tests/support/TestSupport.h"

#include <QObject>

namespace tavex::test {

class StationTestCase : public QObject
{
    Q_OBJECT

protected:
    ProgramDirectory m_dir;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
};

} // namespace tavex::test
