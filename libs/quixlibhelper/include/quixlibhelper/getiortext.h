// GetIORText: the reference-by-port exchange as the library's clients use
// it (the factory manager, the socket directory): GetIOR with buffers that
// grow as the answer needs, and a second try with the short host name; and
// GetIORReason, the one-line text of why an exchange failed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "quixlibhelper/getior.h"

namespace Roradirezozor301 {

/// Asks the port listener at `host`:`port` for the factory of `kind`.
/// Buffers start at 1024 bytes and double while a text does not fit, up to
/// 131071 bytes. When the exchange fails (status 2) or the host is not
/// resolved (status 3) and `host` is a name with a ".", it is tried once more
/// with the part before the first ".". Each exchange is a GetIOREx that ends
/// within `deadline`. Returns the last GetIOR status (GETIOR_OK when
/// `reference` and `name` hold the answer); `failure` (when not null)
/// receives the last exchange's GetIORFailure.
int GetIORText(const std::string& host, std::uint16_t port, const std::string& kind, std::string& reference,
               std::string& name, std::chrono::milliseconds deadline, GetIORFailure* failure = nullptr);

/// Why an exchange of GetIOREx (or GetIORText) with the deadline `deadline`
/// for the kind `kind` failed, as one line that names the limit that
/// applied: "connection refused", "timed out: no complete answer within 2
/// seconds", "the server closed without answering: it does not serve the
/// kind 'aps'", "bad answer: cut short, or a length beyond its bound", ...
/// Empty for GETIOR_OK.
std::string GetIORReason(int status, GetIORFailure failure, const std::string& kind,
                         std::chrono::milliseconds deadline);

}  // namespace Roradirezozor301
