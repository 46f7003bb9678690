// The Run menu: starting, pausing, continuing and stopping a monitoring run.
#pragma once

namespace tavex {

// Closes every open TCP/IP conversation (the connection-test link and the
// eight sensors) and marks them not connected.
void CloseTcpLinks();

} // namespace tavex
