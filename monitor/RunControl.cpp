#include "monitor/RunControl.h"

namespace tavex {

void CloseTcpLinks()
{
    // No TCP/IP link exists yet in this build.
}

} // namespace tavex
