// quixctl ior: what a stringified object reference holds.
#include <iostream>

#include <nlohmann/json.hpp>

#include <quixlibhelper/parseior.h>
#include <quixorb/corba.h>

#include "commands.h"

namespace quixctl {

namespace {

constexpr const char* kUsage =
    "usage: quixctl ior SUBCOMMAND ...\n"
    "\n"
    "subcommands:\n"
    "  parse IOR   print the reference's type, profiles, hosts and ports as JSON\n";

int Parse(const Args& a) {
    Roradirezozor301::IORDescription d;
    TarnLib301::SAnsiString host;
    int port = 0;
    try {
        d = Roradirezozor301::DescribeIOR(a[0]);
        Roradirezozor301::ParseIOR(a[0].c_str(), host, port);
    } catch (const CORBA::SystemException& e) {
        return Fail(std::string("ior parse: not a readable reference (") + e._name() + ")");
    }
    nlohmann::json profiles = nlohmann::json::array();
    for (const auto& p : d.profiles) {
        nlohmann::json j = {{"tag", p.tag}, {"size", p.size}};
        if (p.iiop) {
            j["iiop"] = {{"version", std::to_string(p.major) + "." + std::to_string(p.minor)},
                         {"host", p.host},
                         {"port", p.port}};
            if (p.ssl) j["ssl"] = {{"port", p.sslPort}};
            j["components"] = p.componentTags;
        }
        profiles.push_back(std::move(j));
    }
    const nlohmann::json out = {{"typeId", d.typeId},
                                {"byteOrder", d.littleEndian ? "little-endian" : "big-endian"},
                                {"host", host},
                                {"port", port},
                                {"profiles", profiles}};
    // Texts of a reference are not always UTF-8: replace what is not.
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return 0;
}

const Subcommand kSubs[] = {
    {"parse", "IOR",
     "Prints the reference's type id, byte order, the host and port it names (the\n"
     "SSL port when it has one) and each profile (tag, size; IIOP version, host,\n"
     "port, SSL port and component tags) as JSON.",
     1, 1, Parse},
};

}  // namespace

int RunIOR(const Args& args) { return RunSubcommands("ior", kUsage, kSubs, args); }

}  // namespace quixctl
