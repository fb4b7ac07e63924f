// quixctl servers: the servers a management server's directory lists, as
// the library sees them (RawCMSDirectory::find).
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include <quixframework/rawcmsdirectory.h>
#include <quixframework/serverspec.h>
#include <quixlibhelper/quixframeworkexception.h>

#include "bagjson.h"
#include "commands.h"
#include "orbclient.h"

namespace quixctl {

namespace {

using Roradirezozor301::ServerSpec;
using TarnLib301::SWCharString;

struct Words {
    std::string cms, kind, name, cluster, select = "ZO_SERVER_NAME, ZO_SERVER_KIND, ZO_SERVER_IS_ALIVE, ZO_SERVER_IOR, "
                                                   "ZO_TIMESTAMP, ZO_DISABLED";
    std::string groupMode = "none";
    int group = 0;
    bool like = false;
    double timeout = 30;
};

int Servers(const Words& w) {
    int mode = ServerSpec::GROUP_UNSPECIFIED;
    if (w.groupMode == "preferred") mode = ServerSpec::GROUP_PREFERRED;
    else if (w.groupMode == "forced") mode = ServerSpec::GROUP_FORCED;
    else if (w.groupMode != "none") return UsageError("servers: --group-mode is none, preferred or forced");
    if (w.group != 0 && mode == ServerSpec::GROUP_UNSPECIFIED) mode = ServerSpec::GROUP_PREFERRED;

    auto spec = TarnLib301::MakeSmartRefCount<ServerSpec>(SWCharString::FromUtf8(w.name), SWCharString::FromUtf8(w.kind),
                                                         SWCharString::FromUtf8(w.cms), SWCharString::FromUtf8(w.cluster),
                                                         true, w.group, mode);
    ClientORB();
    Roradirezozor301::RawCMSDirectory directory(TarnLib301::MakeSmartRefCount<Roradirezozor301::SocketInfoStoreProvider>(
        std::chrono::milliseconds(std::llround(w.timeout * 1000))));
    directory.setCallTimeout(std::chrono::milliseconds(std::llround(w.timeout * 1000)));
    TarnLib301::ZOArray<TarnLib301::CSmartRefCountPtr<Roradirezozor301::CPropWireObject>> results;
    try {
        directory.find(spec, u"vesk:iiop://;S2SDSCVRY=true", SWCharString::FromUtf8(w.select), w.like ? 1 : 0, results);
    } catch (const Roradirezozor301::QUIXFrameworkException& e) {
        std::string text = "servers: " + e.toString().toUtf8();
        if (!e.details().empty()) text += " (" + e.details().toUtf8() + ")";
        return Fail(text);
    }
    Json out = Json::array();
    for (const auto& bag : results) out.push_back(BagToJson(*bag));
    std::cout << out.dump(2) << "\n";
    return kExitOk;
}

}  // namespace

void AddServers(CLI::App& root) {
    CLI::App& servers = AddCommand(
        root, "servers", "list the servers a management server knows, as the library's directory returns them",
        "Asks the management server at --cms (HOST or HOST:PORT, port 6400 when left\n"
        "out) for its information store through its port listener, and runs the\n"
        "directory's query for the servers of --kind (all kinds when left out) and\n"
        "--name (an exact name, or a pattern with --like: % any run, _ one character).\n"
        "Prints a JSON array with one property bag per server, in the form of\n"
        "'quixctl bag decode'. For kind \"aps\" or no kind, the management server's own\n"
        "object is left out and ZO_CLUSTER_NAME is \"@\" followed by its cluster. With\n"
        "--group, ZO_GROUP_ID is the group for the servers of the group (and of its\n"
        "subgroups), 0 for the others. Fails (status 1) when nothing matches.");
    auto w = std::make_shared<Words>();
    servers.add_option("--cms", w->cms, "the management server: HOST or HOST:PORT")->required();
    servers.add_option("--kind", w->kind, "the kind of server (e.g. pageserver; aps: management servers)");
    servers.add_option("--name", w->name, "the server's name (a pattern with --like)");
    servers.add_flag("--like", w->like, "match --name as a pattern");
    servers.add_option("--select", w->select, "the properties to fetch, comma-separated")->capture_default_str();
    servers.add_option("--cluster", w->cluster, "the management server's cluster");
    servers.add_option("--group", w->group, "a server group's id");
    servers.add_option("--group-mode", w->groupMode, "none, preferred or forced")->capture_default_str();
    servers.add_option("--timeout", w->timeout, "seconds each remote call may take")
        ->check(CLI::Range(0.001, 3600.0))
        ->capture_default_str();
    OnRun(servers, [w] { return Servers(*w); });
}

}  // namespace quixctl
