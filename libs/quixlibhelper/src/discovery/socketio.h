// Writing a whole buffer to a blocking socket.
#pragma once

#include <cstddef>

#include <tarnlib/zosocket.h>

namespace Roradirezozor301::detail {

/// Sends all `size` bytes, sending again after a partial send and after the
/// transient errors (each of which calls `onRetry` when given). False on any
/// other error, which CZOSocket::getLastError() then holds.
bool SendAll(TarnLib301::SOCKET s, const void* data, std::size_t size, void (*onRetry)() = nullptr);

}  // namespace Roradirezozor301::detail
