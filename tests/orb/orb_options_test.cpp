#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <quixorb/orboptions.h>

using QuixORB::ORBInitOptions;
using QuixORB::ORBProperties;
using QuixORB::TranslateORBProperties;
namespace Keys = QuixORB::ORBKeys;

TEST(ORBProperties, SetReplaceRemove) {
    ORBProperties p;
    EXPECT_TRUE(p.empty());
    p.setProperty("ooc.orb.connectionPool", "5");
    p.setProperty("ooc.orb.connectionPool", "7");
    p.setProperty("ooc.boa.numeric", "true");
    EXPECT_EQ(p.getProperty("ooc.orb.connectionPool"), "7");
    EXPECT_EQ(p.getProperty("OOC.ORB.CONNECTIONPOOL"), std::nullopt);  // keys are exact
    EXPECT_EQ(p.properties().front().first, "ooc.boa.numeric");       // ordered by key

    ORBProperties copy(p);
    EXPECT_TRUE(p.removeProperty("ooc.orb.connectionPool"));
    EXPECT_FALSE(p.removeProperty("ooc.orb.connectionPool"));
    EXPECT_EQ(copy.getProperty("ooc.orb.connectionPool"), "7");
}

TEST(ORBProperties, ProcessStoreExistsOnlyOnceCreated) {
    ORBProperties::ResetProcessStore();
    EXPECT_EQ(ORBProperties::ProcessStore(), nullptr);
    auto a = ORBProperties::CreateProcessStore();
    auto b = ORBProperties::CreateProcessStore();
    EXPECT_EQ(a, b);
    EXPECT_EQ(ORBProperties::ProcessStore(), a);
    ORBProperties::ResetProcessStore();
    EXPECT_EQ(ORBProperties::ProcessStore(), nullptr);
}

namespace {

struct TranslationCase {
    const char* what;
    std::vector<std::pair<std::string_view, std::string>> settings;
    bool ssl;  // an SSL context is installed
    std::vector<std::pair<std::string, std::vector<std::string>>> expected;  // option -> all its values
};

}  // namespace

TEST(ORBOptions, TranslationTable) {
    const TranslationCase cases[] = {
        {"nothing set",
         {},
         false,
         {{"clientTransportRule", {"* tcp"}},
          {"endPoint", {"giop:tcp::"}},
          {"endPointPublish", {"addr"}},
          {"giopMaxMsgSize", {"67108864"}},
          {"supportPerThreadTimeOut", {"1"}},
          {"verifyObjectExistsAndType", {"0"}},
          {"maxGIOPConnectionPerServer", {}},
          {"threadPerConnectionPolicy", {}}}},
        {"nothing set, SSL available",
         {},
         true,
         {{"clientTransportRule", {"* ssl,tcp"}}, {"endPoint", {"giop:tcp::", "giop:ssl::"}}}},
        {"client: IIOP connector off",
         {{Keys::AddIIOPConnector, "false"}},
         true,
         {{"clientTransportRule", {"* ssl"}}}},
        {"client: SSL connector off",
         {{Keys::AddFSSLConnector, "false"}},
         true,
         {{"clientTransportRule", {"* tcp"}}}},
        {"client: every connector off",
         {{Keys::AddIIOPConnector, "false"}, {Keys::AddFSSLConnector, "FALSE"}},
         true,
         {{"clientTransportRule", {"* none"}}}},
        {"server: IIOP acceptor off (SSL only)",
         {{Keys::AddIIOPAcceptor, "false"}, {Keys::BOAHost, "127.0.0.1"}, {Keys::FSSLPort, "4433"}},
         true,
         {{"endPoint", {"giop:ssl:127.0.0.1:4433"}}}},
        {"server: SSL acceptor off",
         {{Keys::AddFSSLAcceptor, "false"}, {Keys::BOAPort, "2809"}},
         true,
         {{"endPoint", {"giop:tcp::2809"}}}},
        {"server: IIOP acceptor off without SSL: local socket only",
         {{Keys::AddIIOPAcceptor, "false"}},
         false,
         {{"endPoint", {"giop:unix:"}}}},
        {"host names in references",
         {{Keys::Numeric, "false"}},
         false,
         {{"endPointPublish", {"name"}}}},
        {"bootstrap settings",
         {{Keys::ConnectionPool, "5"}, {Keys::ClientTimeout, "1200"}, {Keys::ServerTimeout, "1200"}},
         false,
         {{"maxGIOPConnectionPerServer", {"5"}}, {"outConScanPeriod", {"1200"}}, {"inConScanPeriod", {"1200"}}}},
        {"thread pool of 32",
         {{Keys::BOAConcModel, "5"}, {Keys::BOAThreadPool, "32"}},
         false,
         {{"threadPerConnectionPolicy", {"0"}}, {"maxServerThreadPoolSize", {"32"}}}},
        {"thread per request",
         {{Keys::BOAConcModel, "thread_per_request"}},
         false,
         {{"threadPerConnectionPolicy", {"1"}}, {"maxServerThreadPerConnection", {}}}},
        {"thread per client",
         {{Keys::BOAConcModel, "Thread_Per_Client"}},
         false,
         {{"threadPerConnectionPolicy", {"1"}}, {"maxServerThreadPerConnection", {"1"}}}},
        {"message size",
         {{Keys::MaxMessageSize, "1048576"}},
         false,
         {{"giopMaxMsgSize", {"1048576"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ORBProperties p;
        for (const auto& [k, v] : c.settings) p.setProperty(k, v);
        const ORBInitOptions o = TranslateORBProperties(p, c.ssl);
        for (const auto& [name, values] : c.expected) EXPECT_EQ(o.values(name), values) << name;
        EXPECT_TRUE(o.notes.empty()) << o.notes.front();
    }
}

// Settings without an omniORB equivalent, unknown keys and unusable values
// stay in the store, change nothing and are reported.
TEST(ORBOptions, UnusableSettingsAreReported) {
    ORBProperties p;
    p.setProperty(Keys::InboundSocksServer, "socks://4;proxy:1080");
    p.setProperty(Keys::ORBConcModel, "2");
    p.setProperty(Keys::AddIIOPAcceptor, "maybe");
    p.setProperty(Keys::ConnectionPool, "abc");
    p.setProperty(Keys::BOAPort, "70000");
    p.setProperty(Keys::BOAConcModel, "reactive");
    p.setProperty("ooc.orb.unheard_of", "1");

    const ORBInitOptions o = TranslateORBProperties(p, false);
    EXPECT_EQ(o.values("endPoint"), std::vector<std::string>{"giop:tcp::"});
    EXPECT_TRUE(o.values("maxGIOPConnectionPerServer").empty());
    EXPECT_TRUE(o.values("threadPerConnectionPolicy").empty());

    const char* reported[] = {"ooc.orb.inboundSocksServer=", "ooc.orb.conc_model=", "ooc.boa.add_iiop_acceptor=maybe",
                              "ooc.orb.connectionPool=abc", "ooc.boa.port=70000", "ooc.boa.conc_model=reactive",
                              "ooc.orb.unheard_of=1"};
    ASSERT_EQ(o.notes.size(), std::size(reported));
    for (const char* r : reported) {
        EXPECT_TRUE(std::any_of(o.notes.begin(), o.notes.end(),
                                [r](const std::string& n) { return n.rfind(r, 0) == 0; }))
            << r;
    }
}

// The note about a SOCKS list is traced: its passwords never appear in it.
TEST(ORBOptions, SocksNoteHidesPasswords) {
    const struct {
        const char* list;
        const char* shown;
    } cases[] = {
        {"socks://5;alice:pa55word@proxy:1080&4;other:1081", "socks://5;alice:***@proxy:1080&4;other:1081"},
        {"socks://5;alice:pa55word@", "(not shown: it may hold passwords)"},
    };
    for (const auto& c : cases) {
        ORBProperties p;
        p.setProperty(Keys::InboundSocksServer, c.list);
        const ORBInitOptions o = TranslateORBProperties(p, false);
        ASSERT_EQ(o.notes.size(), 1u);
        EXPECT_EQ(o.notes[0].rfind(std::string("ooc.orb.inboundSocksServer=") + c.shown + ": ", 0), 0u) << o.notes[0];
        EXPECT_EQ(o.notes[0].find("pa55word"), std::string::npos);
    }
}

TEST(ORBOptions, ArgumentArrayForORBInit) {
    ORBProperties p;
    p.setProperty(Keys::ConnectionPool, "3");
    ORBInitOptions o = TranslateORBProperties(p, false);
    const char* (*args)[2] = o.args();
    std::size_t n = 0;
    for (; args[n][0]; ++n) {
        EXPECT_EQ(std::string(args[n][0]), o.options[n].first);
        EXPECT_EQ(std::string(args[n][1]), o.options[n].second);
    }
    EXPECT_EQ(n, o.options.size());
    EXPECT_EQ(args[n][1], nullptr);
}
