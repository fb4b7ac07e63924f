/*
 * Implements SendAll: CZOSocket::send is called in a loop until every byte is out.
 */
#include "socketio.h"

#include <algorithm>
#include <climits>

namespace Roradirezozor301::detail {

using TarnLib301::CZOSocket;

bool SendAll(TarnLib301::SOCKET s, const void* data, std::size_t size, void (*onRetry)()) {
    const char* p = static_cast<const char*>(data);
    std::size_t sent = 0;
    while (sent < size) {
        // send takes an int length, so each call sends at most INT_MAX bytes.
        const int chunk = static_cast<int>(std::min<std::size_t>(size - sent, INT_MAX));
        const int n = CZOSocket::send(s, p + sent, chunk);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && CZOSocket::isTransientError(CZOSocket::getLastError())) {
            if (onRetry) onRetry();
            continue;
        }
        // A send of zero bytes, or a non-transient error, ends the loop with failure.
        return false;
    }
    return true;
}

}  // namespace Roradirezozor301::detail
