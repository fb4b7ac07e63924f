// quixctl's road to a management server: servers (what the directory
// returns, as JSON), query (a raw query), and the operator's cms commands
// whose changes the running server answers with at once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <quixtest/runprocess.h>
#include <quixtest/tempdir.h>

#include "cmsfixture.h"

using namespace directorytest;

namespace {

quixtest::ProcessResult Quixctl(std::vector<std::string> args) {
    args.insert(args.begin(), QUIXCTL_PATH);
    return quixtest::RunProcess(args);
}

/// name -> (property name -> JSON value) of `quixctl servers` output.
std::map<std::string, std::map<std::string, nlohmann::json>> Servers(const std::string& out) {
    std::map<std::string, std::map<std::string, nlohmann::json>> servers;
    for (const auto& bag : nlohmann::json::parse(out)) {
        std::map<std::string, nlohmann::json> props;
        for (const auto& p : bag["properties"]) props[p["name"]] = p["value"];
        servers[props["ZO_NAME"]] = props;
    }
    return servers;
}

}  // namespace

TEST(QuixctlCms, OperatorCommandsAndServers) {
    quixtest::TempDir dir;
    const std::string db = (dir / "cms.db").string();
    CmsServer cms(dir / "cms.db", {"--cluster", "prod"});
    const std::string address = "127.0.0.1:" + std::to_string(cms.port());

    // A reference that parses (the CMS's own serves).
    const std::string ior = cms.ready()["ior"];
    auto r = Quixctl({"cms", "add-server", "--db", db, "ps1", "--kind", "pageserver", "--ior", ior});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Quixctl({"cms", "add-server", "--db", db, "O'Brien", "--kind", "pageserver", "--alive", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Quixctl({"cms", "add-group", "--db", db, "pages", "--member", "ps1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string group = r.out.substr(0, r.out.find('\n'));
    ASSERT_EQ(Quixctl({"cms", "disable", "--db", db, "O'Brien"}).exitCode, 0);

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

    ASSERT_EQ(Quixctl({"cms", "enable", "--db", db, "o'brien", "--kind", "PageServer"}).exitCode, 0);
    r = Quixctl({"servers", "--cms", address, "--kind", "pageserver", "--name", "O'Brien"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Servers(r.out)["O'Brien"]["ZO_DISABLED"], false);

    r = Quixctl({"servers", "--cms", address, "--kind", "aps"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Servers(r.out)["cms1"]["ZO_CLUSTER_NAME"], "@prod");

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

    r = Quixctl({"query", "--cms", address, "SELECT ZO_NAME FROM KE_SYSTEMOBJS WHERE ZO_NAME = "});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("syntax error at position 51: expected a string or a number, found the end of the query"),
              std::string::npos)
        << r.err;
}
