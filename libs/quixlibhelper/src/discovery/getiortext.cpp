/*
 * Wraps GetIOREx for std::string callers. GetIORText retries with both buffers doubled on
 * GETIOR_BUFFER_TOO_SMALL, up to a cap. It also retries once with the host cut at its first dot
 * when a dotted name that is not an IP address fails. Each attempt gets the full deadline.
 * GetIORReason turns a status and a failure into a message.
 */
#include <quixlibhelper/getior.h>
#include <quixlibhelper/getiortext.h>

#include <tarnlib/strconv.h>
#include <tarnlib/zosocket.h>

#include <algorithm>
#include <vector>

namespace Roradirezozor301 {

namespace {
constexpr std::uint32_t kFirstBuffer = 1024;
// Doubling from 1024 tries 1024, 2048, and so on up to 65536; 131072 would pass this cap, so seven
// attempts is the most.
constexpr std::uint32_t kLargestBuffer = 131071;

/// "2 seconds", "0.5 seconds", "1 second".
std::string Seconds(std::chrono::milliseconds limit) {
    // Clamps to at least 1 ms; 500 ms gives "0.5 seconds" and 1000 ms gives "1 second".
    const double seconds = std::max<std::int64_t>(limit.count(), 1) / 1000.0;
    return std::string(TarnLib301::NeutralString::FromNumberA(seconds)) + (seconds == 1 ? " second" : " seconds");
}
}  // namespace

int GetIORText(const std::string& host, std::uint16_t port, const std::string& kind, std::string& reference,
               std::string& name, std::chrono::milliseconds deadline, GetIORFailure* failure) {
    std::string target = host;
    std::uint32_t referenceSize = kFirstBuffer, nameSize = kFirstBuffer;
    std::vector<char> referenceBuffer, nameBuffer;
    for (;;) {
        // Each attempt starts from zero-filled buffers of the current sizes.
        referenceBuffer.assign(referenceSize, '\0');
        nameBuffer.assign(nameSize, '\0');
        // In/out values: the buffer sizes go in, and the needed sizes come back.
        std::uint32_t referenceLength = referenceSize, nameLength = nameSize;
        const int status = GetIOREx(target.c_str(), port, kind.c_str(), referenceBuffer.data(), &referenceLength,
                                    nameBuffer.data(), &nameLength, deadline, failure);
        if (status == GETIOR_OK) {
            reference.assign(referenceBuffer.data());
            name.assign(nameBuffer.data());
            return status;
        }
        // Both buffers are doubled together, whichever one was too small.
        if (status == GETIOR_BUFFER_TOO_SMALL && referenceSize * 2 <= kLargestBuffer && nameSize * 2 <= kLargestBuffer) {
            referenceSize *= 2;
            nameSize *= 2;
            continue;
        }
        const auto dot = target.find('.');
        // Only for a generic failure or an unresolved name, and never for an IP address, since
        // cutting it at a dot would change the address.
        if ((status == GETIOR_FAILED || status == GETIOR_HOST_NOT_FOUND) && dot != std::string::npos &&
            !TarnLib301::CZOSocket::isValidIPAddrString(TarnLib301::SWCharString::FromUtf8(target))) {
            target.resize(dot);  // the short name has no "." left, so this happens once
            continue;
        }
        return status;
    }
}

std::string GetIORReason(int status, GetIORFailure failure, const std::string& kind,
                         std::chrono::milliseconds deadline) {
    switch (status) {
        case GETIOR_OK: return {};
        case GETIOR_REFUSED: return "connection refused";
        case GETIOR_HOST_NOT_FOUND: return "host name not resolved";
        case GETIOR_TIMED_OUT:
            // Mirrors Connect, which waits the smaller of the fixed connect limit and the time
            // left.
            return "connection timed out: no connection within " + Seconds(std::min(GetIORConnectTimeout, deadline));
        case GETIOR_BUFFER_TOO_SMALL: return "the answer is larger than the buffers allow";
        case GETIOR_FAILED: break;
        // Statuses not handled here fall back to the generic status text.
        default: return GetIORStatusText(status);
    }
    switch (failure) {
        case GetIORFailure::TimedOut: return "timed out: no complete answer within " + Seconds(deadline);
        case GetIORFailure::WrongKind:
            return "the server closed without answering: it does not serve the kind '" + kind + "'";
        case GetIORFailure::BadAnswer: return "bad answer: cut short, or a length beyond its bound";
        default: return GetIORFailureText(failure);
    }
}

}  // namespace Roradirezozor301
