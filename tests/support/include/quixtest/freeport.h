// A TCP port on the loopback interface that nothing listens on at the time
// of the call (the system picks it; another process may take it later, so
// use it at once).
#pragma once

#include <cstdint>

namespace quixtest {

std::uint16_t FreeLoopbackPort();

}  // namespace quixtest
