// quixctl getior: asks a server's port listener for its factory's reference.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include <tarnlib/strconv.h>
#include <tarnlib/zosocket.h>

#include <quixlibhelper/getior.h>

#include "commands.h"

namespace quixctl {

namespace {

/// The deadline of --timeout SECONDS (a number above 0, at most an hour).
bool ParseTimeout(const std::string& text, std::chrono::milliseconds& out) {
    double seconds = 0;
    if (!TarnLib301::NeutralStringToReal(text, seconds) || !(seconds > 0) || seconds > 3600) return false;
    out = std::chrono::milliseconds(std::max<std::int64_t>(1, std::llround(seconds * 1000)));
    return true;
}

std::string FailureText(Roradirezozor301::GetIORFailure failure, const std::string& kind,
                        std::chrono::milliseconds deadline) {
    using Roradirezozor301::GetIORFailure;
    switch (failure) {
    case GetIORFailure::TimedOut:
        return "timed out: no complete answer within " + TarnLib301::NeutralString::FromNumberA(deadline.count() / 1000.0) +
               " seconds";
    case GetIORFailure::WrongKind:
        return "the server closed without answering: it does not serve the kind '" + kind + "'";
    case GetIORFailure::BadAnswer: return "bad answer: cut short, or a length beyond its bound";
    default: return Roradirezozor301::GetIORFailureText(failure);
    }
}

int GetIOR(std::string host, const std::string& kind, const std::string& timeoutText) {
    std::chrono::milliseconds deadline = Roradirezozor301::GetIORCallTimeout;
    if (!timeoutText.empty() && !ParseTimeout(timeoutText, deadline))
        return UsageError("getior: --timeout must be a number of seconds above 0 and at most 3600, not '" +
                          timeoutText + "'");

    // A SOCKS address keeps its own ":" and "/": only a final ":PORT" is split off.
    std::uint16_t port = Roradirezozor301::GetIORDefaultPort;
    const auto colon = host.rfind(':');
    const auto slash = host.rfind('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon > slash)) {
        const TarnLib301::SWCharString portText = TarnLib301::SWCharString::FromUtf8(host.substr(colon + 1));
        port = TarnLib301::CZOSocket::getportbyname(portText, 0);
        if (port == 0) return UsageError("getior: '" + host.substr(colon + 1) + "' is not a port");
        host.erase(colon);
    }

    std::vector<char> reference(1024), name(256);
    for (;;) {
        auto referenceLength = static_cast<std::uint32_t>(reference.size());
        auto nameLength = static_cast<std::uint32_t>(name.size());
        auto failure = Roradirezozor301::GetIORFailure::None;
        const int status = Roradirezozor301::GetIOREx(host.c_str(), port, kind.c_str(), reference.data(),
                                                      &referenceLength, name.data(), &nameLength, deadline, &failure);
        if (status == Roradirezozor301::GETIOR_BUFFER_TOO_SMALL) {
            reference.resize(std::max<std::size_t>(reference.size(), referenceLength));
            name.resize(std::max<std::size_t>(name.size(), nameLength));
            continue;
        }
        if (status == Roradirezozor301::GETIOR_FAILED)
            return Fail("getior: " + FailureText(failure, kind, deadline) + " (status " + std::to_string(status) + ")");
        if (status != Roradirezozor301::GETIOR_OK)
            return Fail("getior: " + std::string(Roradirezozor301::GetIORStatusText(status)) + " (status " +
                        std::to_string(status) + ")");
        std::cout << reference.data() << "\n" << name.data() << "\n";
        return kExitOk;
    }
}

struct Words {
    std::string address, kind, timeout;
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
        "default). When the server cannot be asked, or does not answer in time, or\n"
        "is of another kind, or answers wrongly or with an empty reference, the\n"
        "reason and the library's status are printed and the exit status is 1.");
    auto w = std::make_shared<Words>();
    getior.add_option("ADDRESS", w->address, "HOST[:PORT] of the server's port listener")->required();
    getior.add_option("KIND", w->kind, "the kind of server asked for")->required();
    getior.add_option("--timeout", w->timeout, "the longest time the exchange may take")->option_text("SECONDS");
    OnRun(getior, [w] { return GetIOR(w->address, w->kind, w->timeout); });
}

}  // namespace quixctl
