// quixctl getior: asks a server's port listener for its factory's reference.
#include <iostream>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include <tarnlib/zosocket.h>

#include <quixlibhelper/getior.h>

#include "commands.h"

namespace quixctl {

namespace {

int GetIOR(std::string host, const std::string& kind) {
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
        const int status = Roradirezozor301::GetIOR(host.c_str(), port, kind.c_str(), reference.data(),
                                                    &referenceLength, name.data(), &nameLength);
        if (status == Roradirezozor301::GETIOR_BUFFER_TOO_SMALL) {
            reference.resize(std::max<std::size_t>(reference.size(), referenceLength));
            name.resize(std::max<std::size_t>(name.size(), nameLength));
            continue;
        }
        if (status != Roradirezozor301::GETIOR_OK)
            return Fail("getior: " + std::string(Roradirezozor301::GetIORStatusText(status)) + " (status " +
                        std::to_string(status) + ")");
        std::cout << reference.data() << "\n" << name.data() << "\n";
        return kExitOk;
    }
}

struct Words {
    std::string address, kind;
};

}  // namespace

void AddGetIOR(CLI::App& root) {
    CLI::App& getior = AddCommand(
        root, "getior", "ask a server's port listener for its factory reference",
        "Connects to the port listener of a server (PORT 13000 when omitted), asks\n"
        "for the factory of KIND (letter case aside) and prints the factory's\n"
        "stringified reference, then the server's name, one per line. ADDRESS is\n"
        "HOST[:PORT] and may be a SOCKS address: socks://5;PROXY:PORT/HOST[:PORT] (see\n"
        "the README). When the server cannot be asked, the status is printed in\n"
        "words and the exit status is 1.");
    auto w = std::make_shared<Words>();
    getior.add_option("ADDRESS", w->address, "HOST[:PORT] of the server's port listener")->required();
    getior.add_option("KIND", w->kind, "the kind of server asked for")->required();
    OnRun(getior, [w] { return GetIOR(w->address, w->kind); });
}

}  // namespace quixctl
