// quixctl getior: asks a server's port listener for its factory's reference.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include <tarnlib/zosocket.h>

#include <quixlibhelper/getior.h>
#include <quixlibhelper/getiortext.h>

#include "commands.h"
#include "seconds.h"

namespace quixctl {

namespace {

// Takes host by value because a trailing ":PORT" is cut off it before the call. It fetches the
// reference and name with GetIOREx, retrying with larger buffers while the library reports them
// too small. It prints both and returns kExitOk, a usage error for a bad port, or kExitFailed with
// the library's reason and status.
int GetIOR(std::string host, const std::string& kind, double timeout) {
    // The same duration goes to every GetIOREx attempt, including retries after a buffer grows.
    const std::chrono::milliseconds deadline = Millis(timeout);

    // A SOCKS address keeps its own ":" and "/": only a final ":PORT" is split off.
    std::uint16_t port = Roradirezozor301::GetIORDefaultPort;
    const auto colon = host.rfind(':');
    const auto slash = host.rfind('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon > slash)) {
        const TarnLib301::SWCharString portText = TarnLib301::SWCharString::FromUtf8(host.substr(colon + 1));
        // A result of 0 is taken as "not a port", so port 0 itself is rejected too.
        port = TarnLib301::CZOSocket::getportbyname(portText, 0);
        if (port == 0) return UsageError("getior: '" + host.substr(colon + 1) + "' is not a port");
        // From here host holds only the text before the last ':'.
        host.erase(colon);
    }

    // Start with 1024 bytes for the reference and 256 for the name; both only grow.
    std::vector<char> reference(1024), name(256);
    for (;;) {
        // The lengths are in/out: each attempt passes the current capacities, and a too-small
        // answer reports the sizes needed.
        auto referenceLength = static_cast<std::uint32_t>(reference.size());
        auto nameLength = static_cast<std::uint32_t>(name.size());
        auto failure = Roradirezozor301::GetIORFailure::None;
        const int status = Roradirezozor301::GetIOREx(host.c_str(), port, kind.c_str(), reference.data(),
                                                      &referenceLength, name.data(), &nameLength, deadline, &failure);
        if (status == Roradirezozor301::GETIOR_BUFFER_TOO_SMALL) {
            // max keeps a buffer from shrinking when the reported size is smaller. For example, a
            // reported length of 3000 grows the reference buffer from 1024 to 3000 for the next
            // attempt.
            reference.resize(std::max<std::size_t>(reference.size(), referenceLength));
            name.resize(std::max<std::size_t>(name.size(), nameLength));
            continue;
        }
        // GetIORReason turns the status and failure detail into the user's reason; the kind and
        // deadline are passed so it can name what was asked for and the limit that ran out.
        if (status != Roradirezozor301::GETIOR_OK)
            return Fail("getior: " + Roradirezozor301::GetIORReason(status, failure, kind, deadline) + " (status " +
                        std::to_string(status) + ")");
        // Both buffers are printed as terminated text, reference first and then name, one per line
        // as the help promises.
        std::cout << reference.data() << "\n" << name.data() << "\n";
        return kExitOk;
    }
}

// Parsed arguments of getior.
struct Words {
    std::string address, kind;
    // duration<double> counts seconds by default, so the library's call timeout becomes the
    // --timeout default in seconds.
    double timeout = std::chrono::duration<double>(Roradirezozor301::GetIORCallTimeout).count();
};

}  // namespace

void AddGetIOR(CLI::App& root) {
    CLI::App& getior = AddCommand(
        root, "getior", "ask a server's port listener for its factory reference",
        "Connects to the port listener of a server (PORT 13000 when omitted), asks\n"
        "for the factory of KIND (letter case aside) and prints the factory's\n"
        "stringified reference, then the server's name, one per line. ADDRESS is\n"
        "HOST[:PORT] and may be a SOCKS address: socks://5;PROXY:PORT/HOST[:PORT] (see\n"
        "the README). The whole exchange ends within --timeout seconds (15 by\n"
        "default), and the server may take all of them; the connection itself is\n"
        "given at most 5. When the server cannot be asked, or does not answer in\n"
        "time, or is of another kind, or answers wrongly or with an empty reference,\n"
        "the reason (with the limit that ran out) and the library's status are\n"
        "printed and the exit status is 1.");
    // Shared so that the option bindings and the OnRun lambda still point at live storage after
    // AddGetIOR returns.
    auto w = std::make_shared<Words>();
    getior.add_option("ADDRESS", w->address, "HOST[:PORT] of the server's port listener")->required();
    getior.add_option("KIND", w->kind, "the kind of server asked for")->required();
    AddSeconds(getior, "--timeout", w->timeout, 0.001, 3600, "the longest time the exchange may take");
    // The lambda reads the fields only when the command runs, after CLI11 has filled them.
    OnRun(getior, [w] { return GetIOR(w->address, w->kind, w->timeout); });
}

}  // namespace quixctl
