// quixctl ior: what a stringified object reference holds.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <quixlibhelper/parseior.h>
#include <quixorb/corba.h>

#include "commands.h"
#include "input.h"

namespace quixctl {

namespace {

// Reads the reference through TextArgument ("-" means standard input). DescribeIOR supplies the
// type id, byte order and profiles, and ParseIOR the host and port. A CORBA system exception from
// either becomes kExitFailed with the exception's name; otherwise the result is printed as
// indented JSON.
int Parse(const std::string& argument) {
    const std::string reference = TextArgument(argument);
    Roradirezozor301::IORDescription d;
    TarnLib301::SAnsiString host;
    int port = 0;
    try {
        d = Roradirezozor301::DescribeIOR(reference);
        // host and port are the single address the reference names; per the help text this is the
        // SSL port when the reference has one.
        Roradirezozor301::ParseIOR(reference.c_str(), host, port);
    } catch (const CORBA::SystemException& e) {
        return Fail(std::string("ior parse: not a readable reference (") + e._name() + ")");
    }
    nlohmann::json profiles = nlohmann::json::array();
    for (const auto& p : d.profiles) {
        // Every profile gets its tag and size. Only IIOP profiles get version, address and
        // component tags, and only SSL ones get an ssl port.
        nlohmann::json j = {{"tag", p.tag}, {"size", p.size}};
        if (p.iiop) {
            // The version is written as "major.minor", e.g. major 1 and minor 2 give "1.2".
            j["iiop"] = {{"version", std::to_string(p.major) + "." + std::to_string(p.minor)},
                         {"host", p.host},
                         {"port", p.port}};
            if (p.ssl) j["ssl"] = {{"port", p.sslPort}};
            j["components"] = p.componentTags;
        }
        profiles.push_back(std::move(j));
    }
    // nlohmann::json keeps object keys sorted, so the output lists byteOrder, host, port, profiles
    // and typeId in that order, not as written here.
    const nlohmann::json out = {{"typeId", d.typeId},
                                {"byteOrder", d.littleEndian ? "little-endian" : "big-endian"},
                                {"host", host},
                                {"port", port},
                                {"profiles", profiles}};
    // Texts of a reference are not always UTF-8: replace what is not.
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return kExitOk;
}

}  // namespace

void AddIOR(CLI::App& root) {
    // ior is only a family; parse is the subcommand that runs.
    CLI::App& ior = AddCommand(root, "ior", "show what a stringified object reference holds");
    // Shared so that the option binding and the run lambda outlive AddIOR.
    auto reference = std::make_shared<std::string>();
    CLI::App& parse = AddCommand(ior, "parse", "print the reference's type, profiles, hosts and ports as JSON",
                                 "Prints the reference's type id, byte order, the host and port it names (the\n"
                                 "SSL port when it has one) and each profile (tag, size; IIOP version, host,\n"
                                 "port, SSL port and component tags) as JSON. Fails (status 1) when the\n"
                                 "reference cannot be read. IOR \"-\" reads the reference from standard input.");
    parse.add_option("IOR", *reference, "the stringified reference (IOR:...), or - for standard input")->required();
    OnRun(parse, [reference] { return Parse(*reference); });
}

}  // namespace quixctl
