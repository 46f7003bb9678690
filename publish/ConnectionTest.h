// "Test connection" of the Plant Publishing panel: one connection attempt
// with the settings as the panel shows them, made on a thread of its own,
// and what happened told in words ("Connected to 10.1.2.3:1883.",
// "Refused: not authorized.", "No broker at 10.1.2.3:1883.", "TLS
// certificate not trusted.", "Time-out: no answer from 10.1.2.3:1883.").
// The caller's thread goes on meanwhile; the words arrive there later.
#pragma once

#include "publish/PublishingSettings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

namespace tavex {

class ConnectionTest
{
public:
    // An attempt that gets no answer is given up after this many seconds.
    static constexpr double TimeoutSeconds = 5.0;

    ConnectionTest();
    // Ends an attempt still running (within a second: one stuck in a host
    // name look-up is left to end on its own).
    ~ConnectionTest();
    ConnectionTest(const ConnectionTest &) = delete;
    ConnectionTest &operator=(const ConnectionTest &) = delete;

    // Starts an attempt (ending one still running, whose result is then
    // never told). `done` is called on the calling thread, from its event
    // loop, with the result in words.
    void start(const PublishingSettings &settings, std::function<void(const QString &result)> done);
    bool isRunning() const { return m_running; }

private:
    struct Attempt;
    void end();

    std::unique_ptr<QObject> m_receiver; // lives on the calling thread
    std::thread m_thread;
    std::shared_ptr<Attempt> m_attempt;
    int m_generation = 0; // of the attempt whose result is wanted
    bool m_running = false;
};

} // namespace tavex
