/*
 * Keeps the directory choices and the clock in file-scope variables, where an empty value means
 * the default. Each directory lookup decides whether the program runs installed by checking, on
 * every call, whether the panel data directory exists beside the program directory. Every wait
 * first checks the NoEventsSection depth, and a refusal is counted and warned about once per
 * outermost section. waitUntil loops over waitForEvents against a monotonic deadline, and pause is
 * waitUntil with a condition that never becomes true.
 */
#include "platform/Runtime.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <QPointer>

#include <cmath>
#include <vector>

namespace tavex::platform {

namespace {
QString g_programDirectory;
QString g_stationDirectory;
std::function<QDateTime()> g_clock;
// Open NoEventsSection objects; sections may nest, and events are allowed only while this is zero.
int g_noEventsDepth = 0;
int g_refusals = 0;
// Reset only when the outermost section opens, so each outermost section warns at most once.
bool g_warnedInSection = false;

// The installed panel directory, from the program's directory (bin/).
QString installedDataDirectory()
{
    // Built from programDirectory(), so pointing the program directory elsewhere moves the panel
    // data directory with it.
    return QDir::cleanPath(QDir(programDirectory()).filePath(QStringLiteral(TAVEX_DATA_DIR_FROM_BIN)));
}

const QElapsedTimer &monotonicClock()
{
    // A function-local static, started on first use, so secondsNow() counts from its first call.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
} // namespace

QString programDirectory()
{
    if (!g_programDirectory.isEmpty())
        return g_programDirectory;
    return QCoreApplication::applicationDirPath();
}

void setProgramDirectory(const QString &directory) { g_programDirectory = directory; }

bool runsInstalled() { return QFileInfo(installedDataDirectory()).isDir(); }

QString panelDirectory() { return runsInstalled() ? installedDataDirectory() : programDirectory(); }

QString panelFilePath(const QString &fileName)
{
    return QDir(panelDirectory()).filePath(fileName);
}

QString stationDirectory()
{
    if (!g_stationDirectory.isEmpty())
        return g_stationDirectory;
    // A directory set with setStationDirectory() wins; otherwise the choice follows the same
    // installed check as panelDirectory().
    return runsInstalled() ? installedStationDirectory() : programDirectory();
}

QString installedStationDirectory() { return QStringLiteral(TAVEX_STATION_DIR); }

void setStationDirectory(const QString &directory) { g_stationDirectory = directory; }

QString stationFilePath(const QString &fileName)
{
    return QDir(stationDirectory()).filePath(fileName);
}

// Nanoseconds to seconds: 1,500,000,000 ns gives 1.5.
double secondsNow() { return monotonicClock().nsecsElapsed() / 1e9; }

QDateTime currentDateTime() { return g_clock ? g_clock() : QDateTime::currentDateTime(); }

void setClock(std::function<QDateTime()> clock) { g_clock = std::move(clock); }

qint64 currentMSecsSinceEpoch()
{
    // A replaced clock is also used here, so recorded times and these milliseconds agree.
    return g_clock ? g_clock().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

NoEventsSection::NoEventsSection()
{
    // Post-increment: only the outermost section (depth 0 to 1) clears the warned flag.
    if (g_noEventsDepth++ == 0)
        g_warnedInSection = false;
}

NoEventsSection::~NoEventsSection() { --g_noEventsDepth; }

bool eventProcessingAllowed() { return g_noEventsDepth == 0; }

bool refuseEventProcessing(const char *where)
{
    ++g_refusals;
    if (!g_warnedInSection) {
        g_warnedInSection = true;
        // Only the first refusal in a section warns, but g_refusals counts every one.
        qWarning("event processing refused inside a section that must not be interrupted (%s)", where);
    }
    return false;
}

int eventProcessingRefusals() { return g_refusals; }

void processPendingEvents()
{
    if (!eventProcessingAllowed()) {
        refuseEventProcessing("processPendingEvents");
        return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void waitForEvents(double maxSeconds)
{
    if (!eventProcessingAllowed()) {
        refuseEventProcessing("waitForEvents");
        return;
    }
    // The negated test also sends NaN, zero and negative times to a single non-sleeping dispatch.
    if (!(maxSeconds > 0.0)) {
        processPendingEvents();
        return;
    }
    // A single-shot timer bounds the sleep: the dispatcher wakes for the
    // first real event or for this timer, whichever comes first. Waits
    // nest (a callback run by one may wait itself), so each depth keeps a
    // timer of its own, made once.
    static std::vector<QPointer<QTimer>> wakeUps;
    static size_t depth = 0;
    if (wakeUps.size() <= depth)
        wakeUps.resize(depth + 1);
    if (!wakeUps[depth]) {
        auto *timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        wakeUps[depth] = timer;
    }
    QTimer &wakeUp = *wakeUps[depth];
    const double ms = std::ceil(maxSeconds * 1000.0);
    // Capped at 24 hours so the int conversion cannot overflow; 0.0012 s rounds up to 2 ms.
    wakeUp.start(ms > 24.0 * 3600 * 1000 ? 24 * 3600 * 1000 : int(ms));
    ++depth;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // The timer is stopped so that a leftover timeout does not wake a later wait at this depth
    // early.
    --depth;
    wakeUp.stop();
}

bool waitUntil(const std::function<bool()> &done, double timeoutSeconds)
{
    if (!eventProcessingAllowed()) {
        refuseEventProcessing("waitUntil");
        // Refused: no events run, and the caller sees done() as it stands now.
        return done();
    }
    const double deadline = secondsNow() + timeoutSeconds;
    for (;;) {
        if (done())
            return true;
        // A negative time-out waits in hour-long slices and checks done() after each batch.
        if (timeoutSeconds < 0) {
            waitForEvents(3600.0);
            continue;
        }
        const double left = deadline - secondsNow();
        // done() is checked once more when time is up, so an event from the last batch still
        // counts.
        if (left <= 0)
            return done();
        waitForEvents(left);
    }
}

void pause(double seconds)
{
    // With zero seconds the deadline has already passed at the first check, so nothing is
    // dispatched.
    waitUntil([] { return false; }, seconds);
}

void setWaitCursor(bool on)
{
    // Without a QApplication (a console-only application object) there is no cursor to change.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // Qt stacks override cursors, so each call with true needs one call with false.
    if (on)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QApplication::restoreOverrideCursor();
}

} // namespace tavex::platform
