// quixctl servers: the servers a management server's directory lists, as
// the library sees them (RawCMSDirectory::find).
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include <quixframework/rawcmsdirectory.h>
#include <quixframework/serverspec.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <tarnlib/slog.h>

#include "bagjson.h"
#include "commands.h"
#include "frameworkfailure.h"
#include "orbclient.h"
#include "seconds.h"

namespace quixctl {

namespace {

using Roradirezozor301::QUIXFrameworkException;
using Roradirezozor301::RawCMSDirectory;
using Roradirezozor301::ServerSpec;
using TarnLib301::SWCharString;

// Parsed arguments. select defaults to six server properties. groupMode is free text, checked in
// Servers. group 0 means no group. timeout is in seconds.
struct Words {
    std::string cms, kind, name, cluster, select = "ZO_SERVER_NAME, ZO_SERVER_KIND, ZO_SERVER_IS_ALIVE, ZO_SERVER_IOR, "
                                                   "ZO_TIMESTAMP, ZO_DISABLED";
    std::string groupMode = "none";
    int group = 0;
    bool like = false;
    double timeout = 30;
};

/// The line for a directory that found nothing: what was asked for, in
/// words. The query text goes to the trace (KLD_TRACE=quixctl=1).
std::string NothingFound(const Words& w, const QUIXFrameworkException& e) {
    // The query text goes to the trace at level 1 under "quixctl".
    TarnLib301::STraceFmt(1, "quixctl", u"servers: the directory's query found nothing: %1", e.details());
    // With kind "aps" or no kind, the help text says the management server's own object is left
    // out and cluster names matter, so the message adds that case.
    const bool management = w.kind.empty() || w.kind == "aps";
    std::string what = "no server";
    if (!w.kind.empty()) what += " of kind '" + w.kind + "'";
    // For example, kind pageserver and --like ps% give "no server of kind 'pageserver' whose name
    // matches 'ps%' is known to the management server cms1".
    if (!w.name.empty()) what += (w.like ? " whose name matches '" : " named '") + w.name + "'";
    what += " is known to the management server " + w.cms;
    // Its own entry is left out, and the others need its cluster's name.
    if (management) what += " besides itself, or it has no cluster name";
    return what;
}

// Maps --group-mode to a ServerSpec mode and builds the server spec. It runs the directory's find
// with the timeout applied to every remote wait. Two failures get their own messages: the
// directory's own "nothing found" and a missing group. Every other framework failure gets the
// generic text, and the results are printed as a JSON array of property bags.
int Servers(const Words& w) {
    int mode = ServerSpec::GROUP_UNSPECIFIED;
    if (w.groupMode == "preferred") mode = ServerSpec::GROUP_PREFERRED;
    else if (w.groupMode == "forced") mode = ServerSpec::GROUP_FORCED;
    else if (w.groupMode != "none") return UsageError("servers: --group-mode is none, preferred or forced");
    // A group id with mode none becomes preferred, e.g. --group 5 alone selects GROUP_PREFERRED.
    if (w.group != 0 && mode == ServerSpec::GROUP_UNSPECIFIED) mode = ServerSpec::GROUP_PREFERRED;

    auto spec = TarnLib301::MakeSmartRefCount<ServerSpec>(SWCharString::FromUtf8(w.name), SWCharString::FromUtf8(w.kind),
                                                         SWCharString::FromUtf8(w.cms), SWCharString::FromUtf8(w.cluster),
                                                         true, w.group, mode);
    const SWCharString select = SWCharString::FromUtf8(w.select);
    ClientORB();
    // Every remote wait of the directory ends within --timeout: the port
    // listener, the factory, the store and its iterator.
    const auto limit = Millis(w.timeout);
    // The provider gets the limit for its port listener and factory waits; setCallTimeout gives it
    // to the directory's store and iterator calls.
    RawCMSDirectory directory(TarnLib301::MakeSmartRefCount<Roradirezozor301::SocketInfoStoreProvider>(limit));
    directory.setCallTimeout(limit);
    TarnLib301::ZOArray<TarnLib301::CSmartRefCountPtr<Roradirezozor301::CPropWireObject>> results;
    try {
        // The last flag is 1 for pattern matching with --like, otherwise 0; buildQuery below must
        // get the same value.
        directory.find(spec, u"vesk:iiop://;S2SDSCVRY=true", select, w.like ? 1 : 0, results);
    } catch (const QUIXFrameworkException& e) {
        // The directory's own "nothing found" carries the query it sent.
        if (e.errCode() == QUIXFrameworkException::ServerNotFound &&
            e.details() == RawCMSDirectory::buildQuery(*spec, select, w.like ? 1 : 0))
            return Fail("servers: " + NothingFound(w, e));
        // A group failure is reported as an unknown group, with the details sent to the trace.
        if (e.errCode() == QUIXFrameworkException::ServerGroupFailure) {
            TarnLib301::STraceFmt(1, "quixctl", u"servers: the group query found nothing: %1", e.details());
            return Fail("servers: no server group " + std::to_string(w.group) + " is known to the management server " +
                        w.cms);
        }
        return Fail("servers: " + FrameworkFailureText(e));
    }
    Json out = Json::array();
    // Each property bag becomes one JSON element, in the order the directory returned them.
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
        "subgroups), 0 for the others. Fails (status 1) when nothing matches, and when\n"
        "the management server cannot be asked, with the reason (refused, timed out,\n"
        "a bad answer, ...). Every remote wait ends within --timeout seconds.");
    auto w = std::make_shared<Words>();
    servers.add_option("--cms", w->cms, "the management server: HOST or HOST:PORT")->required();
    servers.add_option("--kind", w->kind, "the kind of server (e.g. pageserver; aps: management servers)");
    servers.add_option("--name", w->name, "the server's name (a pattern with --like)");
    servers.add_flag("--like", w->like, "match --name as a pattern");
    // capture_default_str shows the default property list in the help.
    servers.add_option("--select", w->select, "the properties to fetch, comma-separated")->capture_default_str();
    servers.add_option("--cluster", w->cluster, "the management server's cluster");
    // Left at 0, no group is asked for and the mode stays as --group-mode sets it.
    servers.add_option("--group", w->group, "a server group's id");
    servers.add_option("--group-mode", w->groupMode, "none, preferred or forced")->capture_default_str();
    AddSeconds(servers, "--timeout", w->timeout, 0.001, 3600, "seconds each remote wait may take");
    OnRun(servers, [w] { return Servers(*w); });
}

}  // namespace quixctl
