// quixctl's road to a management server: servers (what the directory
// returns, as JSON), query (a raw query), and the operator's cms commands
// whose changes the running server answers with at once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>

#include <quixtest/freeport.h>
#include <quixtest/omninames.h>
#include <quixtest/runprocess.h>
#include <quixtest/scriptedserver.h>
#include <quixtest/tempdir.h>

#include "../quixctl/quixctl_run.h"
#include "cmsfixture.h"

using namespace directorytest;

using quixctltest::ExpectOneLineError;
using quixctltest::Quixctl;

namespace {

/// name -> (property name -> JSON value) of `quixctl servers` output.
std::map<std::string, std::map<std::string, nlohmann::json>> Servers(const std::string& out) {
    // Each element of the JSON array is one server's bag, whose "properties" list holds {name,
    // value} pairs; they are flattened into a map so the checks below can look a property up by
    // name.
    std::map<std::string, std::map<std::string, nlohmann::json>> servers;
    for (const auto& bag : nlohmann::json::parse(out)) {
        std::map<std::string, nlohmann::json> props;
        for (const auto& p : bag["properties"]) props[p["name"]] = p["value"];
        // Servers are keyed by the value of their ZO_NAME property, so a later bag with the same
        // name replaces an earlier one.
        servers[props["ZO_NAME"]] = props;
    }
    return servers;
}

}  // namespace

// The cms commands write to the store file given by --db while the server is running, and every
// servers call that follows must already reflect the change.
TEST(QuixctlCms, OperatorCommandsAndServers) {
    quixtest::TempDir dir;
    const std::string db = (dir / "cms.db").string();
    CmsServer cms(dir / "cms.db", {"--cluster", "prod"});
    const std::string address = "127.0.0.1:" + std::to_string(cms.port());

    // A reference that parses (the CMS's own serves).
    const std::string ior = cms.ready()["ior"];
    // The management server's own reference is used because it parses; it comes back unchanged as
    // ZO_SERVER_IOR below.
    auto r = Quixctl({"cms", "add-server", "--db", db, "ps1", "--kind", "pageserver", "--ior", ior});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The apostrophe in the name exercises quoting, and this server gets no --ior at all.
    r = Quixctl({"cms", "add-server", "--db", db, "O'Brien", "--kind", "pageserver", "--alive", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Quixctl({"cms", "add-group", "--db", db, "pages", "--member", "ps1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // add-group prints the new group's id on its first line; std::stoi turns it into the number
    // compared with ZO_GROUP_ID.
    const std::string group = r.out.substr(0, r.out.find('\n'));
    ASSERT_EQ(Quixctl({"cms", "disable", "--db", db, "O'Brien"}).exitCode, 0);

    // Both servers come back although only ps1 is in the group: O'Brien, disabled and outside it,
    // is still listed, with ZO_GROUP_ID 0 and ZO_DISABLED true.
    r = Quixctl({"servers", "--cms", address, "--kind", "pageserver", "--group", group});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto servers = Servers(r.out);
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers["ps1"]["ZO_SERVER_IOR"], ior);
    EXPECT_EQ(servers["ps1"]["ZO_SERVER_IS_ALIVE"], 1);
    EXPECT_EQ(servers["ps1"]["ZO_DISABLED"], false);
    EXPECT_EQ(servers["ps1"]["ZO_GROUP_ID"], std::stoi(group));
    EXPECT_EQ(servers["O'Brien"]["ZO_SERVER_IS_ALIVE"], 0);
    EXPECT_EQ(servers["O'Brien"]["ZO_DISABLED"], true);
    EXPECT_EQ(servers["O'Brien"]["ZO_GROUP_ID"], 0);

    // The name and kind are given in a different case from how they were stored, yet the server is
    // found: the next servers call shows O'Brien enabled again.
    ASSERT_EQ(Quixctl({"cms", "enable", "--db", db, "o'brien", "--kind", "PageServer"}).exitCode, 0);
    r = Quixctl({"servers", "--cms", address, "--kind", "pageserver", "--name", "O'Brien"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Servers(r.out)["O'Brien"]["ZO_DISABLED"], false);

    // Kind "aps" returns the management server's own entry, cms1, with the cluster prefixed by
    // "@".
    r = Quixctl({"servers", "--cms", address, "--kind", "aps"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Servers(r.out)["cms1"]["ZO_CLUSTER_NAME"], "@prod");

    // Once ps1 is removed, the pattern ps% matches nothing, so servers fails with status 1.
    // Removing ps1 a second time also fails, naming the missing server.
    ASSERT_EQ(Quixctl({"cms", "remove", "--db", db, "ps1"}).exitCode, 0);
    r = Quixctl({"servers", "--cms", address, "--kind", "pageserver", "--name", "ps%", "--like"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("quixctl: servers: "), std::string::npos) << r.err;
    r = Quixctl({"cms", "remove", "--db", db, "ps1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no server named 'ps1'"), std::string::npos) << r.err;
}

TEST(QuixctlCms, Query) {
    quixtest::TempDir dir;
    CmsServer cms(dir / "cms.db", {"--cluster", "prod"});
    const std::string address = "127.0.0.1:" + std::to_string(cms.port());
    // Records arrive in the ORDER BY order, ZO_ID 16 before 4, with the id given as "uid". Only
    // the selected column is present, and its value is "prod" without the "@" that servers adds.
    auto r = Quixctl({"query", "--cms", address, "--batch", "1",
                      "SELECT ZO_CLUSTER_NAME FROM KE_SYSTEMOBJS WHERE ZO_ID in (4, 16) ORDER BY ZO_ID DESC"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto records = nlohmann::json::parse(r.out);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["uid"], 16);
    EXPECT_EQ(records[1]["uid"], 4);
    EXPECT_EQ(records[1]["name"], "cms1");
    ASSERT_EQ(records[1]["properties"]["properties"].size(), 1u);
    EXPECT_EQ(records[1]["properties"]["properties"][0]["value"], "prod");

    // One line: the server's explanation, not its source file.
    ExpectOneLineError(Quixctl({"query", "--cms", address, "SELECT ZO_NAME FROM KE_SYSTEMOBJS WHERE ZO_NAME = "}),
                       "query: the server refused the query: syntax error at position 51: expected a string or a "
                       "number, found the end of the query",
                       1);
}

// Why servers and query failed, in one line each: nothing of the kind (in
// words, the query text left to the trace), and every way the management
// server's port can fail to answer, each within --timeout.
TEST(QuixctlCms, FailuresSayWhy) {
    using namespace std::chrono_literals;
    using quixtest::RecvSome;
    using quixtest::SendAll;
    // The naming service's port accepts connections but is not a management server, so it stands
    // for a port that never gives a complete answer.
    quixtest::TempDir dir;
    CmsServer cms(dir / "cms.db", {"--cluster", "prod"});
    const std::string address = "127.0.0.1:" + std::to_string(cms.port());
    quixtest::OmniNames names;
    const std::string namingPort = "127.0.0.1:" + std::to_string(names.port());

    // When serve is set, a ScriptedServer runs it on the accepted socket and its own port replaces
    // at. status is the expected exit code: 1 when the server could not answer, 2 for a rejected
    // option.
    struct Case {
        const char* what;
        std::function<void(int)> serve;  // a port listener of the test's; null: `at` as given
        std::string at;
        std::vector<std::string> options;
        std::string fragment;
        int status;
    } cases[] = {
        {"no server of the kind", nullptr, address, {"--kind", "nosuchkind"},
         "no server of kind 'nosuchkind' is known to the management server " + address, 1},
        {"no server of the name", nullptr, address, {"--kind", "pageserver", "--name", "ps%", "--like"},
         "no server of kind 'pageserver' whose name matches 'ps%' is known", 1},
        {"refused", nullptr, "127.0.0.1:" + std::to_string(quixtest::FreeLoopbackPort()), {},
         "was not found. (Failed to get IOR: connection refused)", 1},
        {"silent", [](int fd) { RecvSome(fd, 500), RecvSome(fd, 3000); }, "", {"--timeout", "1"},
         "(Failed to get IOR: timed out: no complete answer within 1 second)", 1},
        {"the naming service's port", nullptr, namingPort, {"--timeout", "1"},
         "(Failed to get IOR: timed out: no complete answer within 1 second)", 1},
        {"garbage", [](int fd) { RecvSome(fd, 500), SendAll(fd, "garbage, not an answer"); }, "", {},
         "(Failed to get IOR: bad answer: cut short, or a length beyond its bound)", 1},
        {"another kind", [](int fd) { RecvSome(fd, 500); }, "", {},
         "(Failed to get IOR: the server closed without answering: it does not serve the kind 'aps')", 1},
        {"not a reference", [](int fd) { RecvSome(fd, 500), SendAll(fd, quixtest::Answer("corbaloc::x", "c")); }, "",
         {}, "(Failed to get IOR: the port listener's answer is not an object reference)", 1},
        {"a time-out that is not a number", nullptr, address, {"--timeout", "nan"},
         "--timeout: must be a number of seconds from 0.001 to 3600, not 'nan'", 2},
    };
    // Each case gets its own listener, which is destroyed when that iteration ends.
    for (const auto& c : cases) {
        std::unique_ptr<quixtest::ScriptedServer> listener;
        if (c.serve) listener = std::make_unique<quixtest::ScriptedServer>(c.serve);
        const std::string at = listener ? "127.0.0.1:" + std::to_string(listener->port()) : c.at;
        for (const char* command : {"servers", "query"}) {
            // Cases against the real server that expect status 1 depend on a kind or name finding
            // nothing; a query has no kind, so it would succeed, and it is skipped. The nan case
            // still runs for both commands.
            if (std::string(command) == "query" && c.at == address && c.status == 1) continue;  // no kind in a query
            SCOPED_TRACE(std::string(c.what) + ", " + command);
            std::vector<std::string> args = {command, "--cms", at};
            // The query text is added so that the check further down can confirm it never appears
            // in the one-line error message.
            if (std::string(command) == "query") args.push_back("SELECT ZO_NAME FROM KE_SYSTEMOBJS");
            args.insert(args.end(), c.options.begin(), c.options.end());
            const auto start = std::chrono::steady_clock::now();
            const auto r = Quixctl(args);
            // Every message starts with the command name and a colon, for example "servers: ",
            // followed by the case's own fragment.
            ExpectOneLineError(r, std::string(command) + ": ", c.status);
            EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("SELECT"), std::string::npos) << r.err;
            // Before the old fixed wait of 10 seconds was out.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
        }
    }
}
