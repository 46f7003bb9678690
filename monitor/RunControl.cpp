#include "monitor/RunControl.h"

#include "comm/Links.h"

namespace tavex {

void CloseTcpLinks()
{
    // The connection-test link first, then the sensors.
    for (int link = 0; link < LinkCount; ++link)
        CloseTcpLink(link);
}

} // namespace tavex
