/*
 * On Unix, routes SIGTERM, SIGINT and SIGHUP through a socket pair. The signal handler writes one
 * byte into one end, and a QSocketNotifier on the other end wakes the event loop, drains the bytes
 * and calls the callback on the application object's thread. Elsewhere the installer does nothing.
 */
#include "platform/ProcessSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tavex::platform {

#ifdef Q_OS_UNIX
namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe calls here: hand the signal to the event loop.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
}

} // namespace

void installTerminationHandler(std::function<void()> onTerminate)
{
    // The socket pair is created only once. If creation fails, the signals keep their default
    // handling.
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onTerminate = std::move(onTerminate)] {
        char buffer[16];
        // Up to 16 bytes are drained per activation, so several signals that arrive close together
        // may lead to a single callback.
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[1], buffer, sizeof buffer);
        onTerminate();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by one of these signals resume instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}
#else
void installTerminationHandler(std::function<void()>) {}
#endif

} // namespace tavex::platform
