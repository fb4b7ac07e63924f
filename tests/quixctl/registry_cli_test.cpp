/*
 * Runs quixctl registry set, get, list, delete and path against a temporary store and checks that
 * what the CLI writes is what TarnLib301::Registry reads. Keys and value names match regardless of
 * case; list prints values as NAME=VALUE and then subkeys with a trailing '/', and --json gives
 * the same listing as an object. Errors follow the one-line contract: a missing value or key is a
 * failure, a wrong argument count or an unknown word is a usage error.
 */
#include <tarnlib/registry.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

#include "quixctl_run.h"
#include "quixtest/tempregistry.h"

using namespace quixctltest;

TEST(QuixctlRegistry, SetGetListDelete) {
    quixtest::TempRegistry store;
    EXPECT_EQ(Quixctl({"registry", "set", "Options", "PingServerTimeout", "5"}).exitCode, 0);
    EXPECT_EQ(Quixctl({"registry", "set", "CMSClusterMembers", "@prod", "a:6400;b;"}).exitCode, 0);
    EXPECT_EQ(Quixctl({"registry", "set", "Options/Sub", "Empty", ""}).exitCode, 0);
    // Same key and name in another case: this overwrites the value set to 5 instead of adding a
    // second one, so get prints 7.
    EXPECT_EQ(Quixctl({"registry", "set", "options", "PINGSERVERTIMEOUT", "7"}).exitCode, 0);

    ProcessResult get = Quixctl({"registry", "get", "OPTIONS", "pingservertimeout"});
    EXPECT_EQ(get.exitCode, 0);
    EXPECT_EQ(get.out, "7\n");
    // What the CLI wrote is what the library reads.
    EXPECT_EQ(TarnLib301::Registry(u"CMSClusterMembers").ReadValue(u"@PROD"), u"a:6400;b;");

    ProcessResult list = Quixctl({"registry", "list", "Options"});
    EXPECT_EQ(list.exitCode, 0);
    // Values come first, then subkeys marked with '/'; an empty value prints as "Empty=".
    EXPECT_EQ(list.out, "PingServerTimeout=7\nSub/\n");
    // The top-level keys are listed in the order they were made, not sorted.
    EXPECT_EQ(Quixctl({"registry", "list"}).out, "Options/\nCMSClusterMembers/\n");
    EXPECT_EQ(Quixctl({"registry", "list", "Options/Sub"}).out, "Empty=\n");

    EXPECT_EQ(Quixctl({"registry", "delete", "Options", "PingServerTimeout"}).exitCode, 0);
    EXPECT_EQ(Quixctl({"registry", "list", "Options"}).out, "Sub/\n");
    // path prints the file of the store set up for this test.
    EXPECT_EQ(Quixctl({"registry", "path"}).out, store.path().string() + "\n");
}

TEST(QuixctlRegistry, BadInputFailsWithOneLine) {
    quixtest::TempRegistry store;
    // The result is not checked; this only gives the cases below a value A to find.
    Quixctl({"registry", "set", "Options", "A", "1"});
    struct Case {
        std::vector<std::string> args;
        const char* fragment;
        int status;
    } cases[] = {
        {{"registry", "get", "Options", "Missing"}, "no value 'Missing'", kFailed},
        {{"registry", "get", "NoKey", "A"}, "no value 'A'", kFailed},
        {{"registry", "delete", "Options", "Missing"}, "no value 'Missing'", kFailed},
        {{"registry", "list", "NoKey"}, "no key 'NoKey'", kFailed},
        {{"registry", "set", "Options", "A"}, "expected KEY NAME VALUE", kUsage},
        {{"registry", "get", "Options", "A", "extra"}, "expected KEY NAME", kUsage},
        {{"registry", "frobnicate"}, "unknown subcommand 'frobnicate'", kUsage},
        {{"nosuchcommand"}, "unknown command 'nosuchcommand'", kUsage},
    };
    // A missing value or key is a failure (1); a wrong argument count or an unknown word is a
    // usage error (2).
    for (const auto& c : cases) ExpectOneLineError(Quixctl(c.args), c.fragment, c.status);

    // A store that is not a database is an error, not an empty store.
    auto bad = store.folder() / "bad.db";
    std::ofstream(bad) << "not a database, only text that is long enough to be read as a header....";
    // KLD_REGISTRY points quixctl at the non-database file, and the error must name that file
    // instead of treating it as an empty store.
    ProcessResult r = quixtest::RunProcess({QUIXCTL_PATH, "registry", "get", "Options", "A"},
                                           {{"KLD_REGISTRY", bad.string()}});
    ExpectOneLineError(r, "bad.db", kFailed);
}

TEST(QuixctlRegistry, HelpOnEveryLevel) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"registry", "--help"}, {"registry", "set", "--help"},
          {"registry", "get", "-h"}, {"registry", "delete", "--help"}, {"registry", "list", "--help"}}) {
        ProcessResult r = Quixctl(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.rfind("usage: quixctl", 0), 0u) << r.out;
    }
    // With no subcommand the exit status is non-zero; only that is checked, not the text.
    EXPECT_NE(Quixctl({"registry"}).exitCode, 0);  // no subcommand: usage on standard error
}

TEST(QuixctlRegistry, ListAsJson) {
    quixtest::TempRegistry store;
    Ok(Quixctl({"registry", "set", "Options", "Zeta", "last = \"quoted\""}));
    Ok(Quixctl({"registry", "set", "Options", "alpha", "r\u00e9sum\u00e9"}));
    Ok(Quixctl({"registry", "set", "Options/Sub", "A", "1"}));
    // ordered_json compares members in order, so "Zeta" must come before "alpha"; the escaped
    // quotes and the non-ASCII value must survive the round trip unchanged.
    const auto json = nlohmann::ordered_json::parse(Ok(Quixctl({"registry", "list", "--json", "Options"})));
    EXPECT_EQ(json, nlohmann::ordered_json::parse(
                        R"({"key": "Options", "values": {"Zeta": "last = \"quoted\"", "alpha": "r\u00e9sum\u00e9"},
                            "subkeys": ["Sub"]})"));
    EXPECT_EQ(nlohmann::json::parse(Ok(Quixctl({"registry", "list", "Options/Sub", "--json"}))),
              nlohmann::json::parse(R"({"key": "Options/Sub", "values": {"A": "1"}, "subkeys": []})"));
    // Only Options was created in this store, so the top level has exactly one subkey.
    EXPECT_EQ(nlohmann::json::parse(Ok(Quixctl({"registry", "list", "--json"})))["subkeys"],
              nlohmann::json::parse(R"(["Options"])"));
    // --json does not change the error: an unknown key is still one line and exit 1.
    ExpectOneLineError(Quixctl({"registry", "list", "--json", "NoKey"}), "no key 'NoKey'", kFailed);
}
