#include "monitor/RunState.h"

namespace tavex {

RunFlags Run;

} // namespace tavex
