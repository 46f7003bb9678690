// The fixture of tests that make whole runs from the Run menu on the
// station StationTestCase starts. Before every test function the links and
// the run flags are back at their start-up state, the menus a run leaves as
// it found them (a password lock dims some) are usable, and the recording
// files go to a new temporary directory, m_out. A run that has not ended by
// itself a minute after the test function began is stopped from the Run
// menu, so that a test waiting for the wrong thing fails instead of hanging.
#pragma once

#include "tests/support/StationTestCase.h"

#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTimer>

namespace tavex::test {

class RunTestCase : public StationTestCase
{
    Q_OBJECT

protected:
    QScopedPointer<QTemporaryDir> m_out;

private slots:
    void init();
    void cleanup();

private:
    QScopedPointer<QTimer> m_watchdog;
};

} // namespace tavex::test
