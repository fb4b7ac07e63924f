// quixctl getior: asks a server's port listener for its factory's reference.
#include <iostream>
#include <vector>

#include <tarnlib/zosocket.h>

#include <quixlibhelper/getior.h>

#include "commands.h"

namespace quixctl {

namespace {

constexpr const char* kUsage =
    "usage: quixctl getior HOST[:PORT] KIND\n"
    "\n"
    "Connects to the port listener of a server (PORT 13000 when omitted), asks\n"
    "for the factory of KIND (letter case aside) and prints the factory's\n"
    "stringified reference, then the server's name, one per line. HOST may be a\n"
    "SOCKS address: socks://5;PROXY:PORT/HOST (see the README). When the server\n"
    "cannot be asked, the status is printed in words and the exit status is 1.\n";

}  // namespace

int RunGetIOR(const Args& args) {
    if (WantsHelp(args)) {
        std::cout << kUsage;
        return 0;
    }
    if (args.size() != 2) return Fail("getior: expected HOST[:PORT] KIND (see quixctl getior --help)");

    // A SOCKS address keeps its own ":" and "/": only a final ":PORT" is split off.
    std::string host = args[0];
    std::uint16_t port = Roradirezozor301::GetIORDefaultPort;
    const auto colon = host.rfind(':');
    const auto slash = host.rfind('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon > slash)) {
        const TarnLib301::SWCharString portText = TarnLib301::SWCharString::FromUtf8(host.substr(colon + 1));
        port = TarnLib301::CZOSocket::getportbyname(portText, 0);
        if (port == 0) return Fail("getior: '" + host.substr(colon + 1) + "' is not a port");
        host.erase(colon);
    }

    std::vector<char> reference(1024), name(256);
    for (;;) {
        auto referenceLength = static_cast<std::uint32_t>(reference.size());
        auto nameLength = static_cast<std::uint32_t>(name.size());
        const int status = Roradirezozor301::GetIOR(host.c_str(), port, args[1].c_str(), reference.data(),
                                                    &referenceLength, name.data(), &nameLength);
        if (status == Roradirezozor301::GETIOR_BUFFER_TOO_SMALL) {
            reference.resize(std::max<std::size_t>(reference.size(), referenceLength));
            name.resize(std::max<std::size_t>(name.size(), nameLength));
            continue;
        }
        if (status != Roradirezozor301::GETIOR_OK) {
            std::cerr << "quixctl: getior: " << Roradirezozor301::GetIORStatusText(status) << " (status " << status
                      << ")\n";
            return 1;
        }
        std::cout << reference.data() << "\n" << name.data() << "\n";
        return 0;
    }
}

}  // namespace quixctl
