// The fixtures of tests that need the station.
//
// StationTestCase: the station is started once per test program in a
// temporary program directory (with the panel files), and the links are
// back at their start-up state before and after every test function.
//
// FreshStationTestCase: every test function has a program directory of its
// own, and with the chosen level scripted pop-ups and a station started in
// it; after the test function no pop-up went unanswered, whatever it
// started or loaded is shut down, and the directory is gone.
//
// A test class derives from one of them instead of QObject.
#pragma once

#include "tests/support/TestSupport.h"

#include <QObject>
#include <QScopedPointer>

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

class FreshStationTestCase : public QObject
{
    Q_OBJECT

public:
    // What is made new before every test function; each level adds to the
    // one before.
    enum Level {
        DirectoryOnly,  // m_dir; the test starts the station or loads the panels itself
        PopupsScripted, // and m_popups installed
        StationStarted, // and the station started in m_dir
    };

protected:
    explicit FreshStationTestCase(Level level) : m_level(level) {}

    // Before and after every test function; a derived class that has an
    // init() or cleanup() of its own calls them from there.
    void setUpFresh();
    void tearDownFresh();

    QScopedPointer<ProgramDirectory> m_dir;
    QScopedPointer<ScriptedPopups> m_popups; // null at level DirectoryOnly

private slots:
    void init() { setUpFresh(); }
    void cleanup() { tearDownFresh(); }

private:
    const Level m_level;
};

} // namespace tavex::test
