// Termination requests from the operating system (SIGTERM, SIGINT, SIGHUP
// on Unix) are turned into an ordinary call on the user-interface thread,
// so that the station shuts down as if its main window had been closed.
#pragma once

#include <functional>

namespace tavex::platform {

// Calls `onTerminate` on the user-interface thread when the process is
// asked to terminate. Needs a QCoreApplication. Does nothing on systems
// without such signals.
void installTerminationHandler(std::function<void()> onTerminate);

} // namespace tavex::platform
