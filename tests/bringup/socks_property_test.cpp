// The SOCKS proxies of the settings store handed to the ORB property store.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <quixlibhelper/corba_init.h>
#include <quixorb/orb.h>
#include <quixorb/orbproperties.h>
#include <quixtest/omniorbenv.h>
#include <tarnlib/diag.h>
#include <tarnlib/socksregistry.h>

#include "fixtures.h"

using Roradirezozor301::CORBA_Init;
using TarnLib301::SocksServer;

namespace {

// Fixture for handing the SOCKS proxies of the settings store to the ORB property store.
class SocksPropertyTest : public bringuptest::BringUpTest {
protected:
    // Returns nullopt when no process store exists, so a test can check that nothing was stored
    // even after resetting the store.
    static std::optional<std::string> Stored() {
        auto store = QuixORB::ORBProperties::ProcessStore();
        return store ? store->getProperty(QuixORB::ORBKeys::InboundSocksServer) : std::nullopt;
    }
};

// Builds a proxy entry; authenticates is set exactly when a user is given, and missing credentials
// become empty strings.
SocksServer Proxy(const char* name, std::int32_t version, const char* host, std::uint16_t port,
                  const char* user = nullptr, const char* password = nullptr) {
    SocksServer s;
    s.name = name;
    s.version = version;
    s.host = host;
    s.port = port;
    s.authenticates = user != nullptr;
    s.user = user ? user : "";
    s.password = password ? password : "";
    return s;
}

}  // namespace

TEST_F(SocksPropertyTest, ListTextForEachVersion) {
    struct Case {
        const char* what;
        std::vector<SocksServer> proxies;
        std::optional<std::string> stored;
        bool invalidVersion;
    };
    const Case cases[] = {
        {"version 4", {Proxy("a", 4, "proxy4.example", 1080)}, "socks://4;proxy4.example:1080", false},
        {"version 5 without authentication", {Proxy("a", 5, "10.0.0.5", 1081)}, "socks://5;10.0.0.5:1081", false},
        {"version 5 with authentication",
         {Proxy("a", 5, "proxy5.example", 1082, "alice", "pa ss")},
         "socks://5;alice:pa ss@proxy5.example:1082",
         false},
        {"version 4 never carries credentials", {Proxy("a", 4, "p4", 1083, "bob", "pw")}, "socks://4;p4:1083", false},
        {"several, in registry order",
         {Proxy("z", 5, "first", 1, "u", "p"), Proxy("a", 4, "second", 2), Proxy("m", 5, "third", 3)},
         "socks://5;u:p@first:1&4;second:2&5;third:3",
         false},
        {"invalid version", {Proxy("a", 6, "p6", 1084)}, std::nullopt, true},
        {"one invalid version spoils the list", {Proxy("a", 4, "p4", 1085), Proxy("b", 3, "p3", 1086)}, std::nullopt,
         true},
        {"no proxy", {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh temporary registry per case, so proxies written by earlier cases are gone.
        quixtest::TempRegistry registry;
        TarnLib301::SocksServerRegistry proxies;
        for (const auto& p : c.proxies) proxies.WriteServer(p);
        // Clean store, so any stored value comes from this case alone.
        QuixORB::ORBProperties::ResetProcessStore();
        QuixORB::ORBProperties::CreateProcessStore();

        // Collects the asserts raised by the call, counted below.
        TarnLib301::AssertCapture asserts;
        CORBA_Init::AddSocksProperty();
        EXPECT_EQ(Stored(), c.stored);
        EXPECT_EQ(asserts.contains("Invalid socks version"), c.invalidVersion);
        // Exactly one assert, even when the list also holds a valid proxy.
        EXPECT_EQ(asserts.count(), c.invalidVersion ? 1u : 0u);
    }
}

// A refused password file silently leaves the property unset, with no assert.
TEST_F(SocksPropertyTest, UnreadableProxiesSetNothing) {
    TarnLib301::SocksServerRegistry proxies;
    proxies.WriteServer(Proxy("a", 5, "proxy", 1080, "alice", "secret"));
    // A password file open to other users is refused.
    const auto file = proxies.OpenSubKey(u"a").ReadValue(u"PasswordFile").toUtf8();
    // Mode 0644 lets group and others read the file, which is what gets it refused.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);

    TarnLib301::AssertCapture asserts;
    CORBA_Init::AddSocksProperty();
    EXPECT_EQ(Stored(), std::nullopt);
    EXPECT_EQ(asserts.count(), 0u);
}

// Without a store, AddSocksProperty asserts from module "corba_init" and does not create one. Once
// an ORB exists it asserts again but still stores the list.
TEST_F(SocksPropertyTest, NeedsTheStoreAndComesBeforeTheORB) {
    TarnLib301::SocksServerRegistry().WriteServer(Proxy("a", 4, "proxy", 1080));

    // Leaves the process with no store for the first call.
    QuixORB::ORBProperties::ResetProcessStore();
    {
        TarnLib301::AssertCapture asserts;
        CORBA_Init::AddSocksProperty();
        EXPECT_EQ(asserts.texts(), std::vector<std::string>{"Initialize properties before calling this function"});
        EXPECT_EQ(QuixORB::ORBProperties::ProcessStore(), nullptr);
        EXPECT_EQ(asserts.records().front().module, "corba_init");
    }

    // The omniORB configuration is isolated before the first ORB of this test is created.
    quixtest::IsolateOmniORBConfig();
    QuixORB::ORBProperties::CreateProcessStore();
    CORBA::ORB_var orb = QuixORB::ProcessORB::Init();
    EXPECT_TRUE(CORBA_Init::WasInitialized());
    {
        TarnLib301::AssertCapture asserts;
        CORBA_Init::AddSocksProperty();
        EXPECT_EQ(asserts.texts(),
                  std::vector<std::string>{"Trying to tell the orb about the socks server after the ORB was created."});
        EXPECT_EQ(Stored(), "socks://4;proxy:1080");  // reported, and stored all the same
    }
    QuixORB::ProcessORB::Destroy();
    // Destroying the process ORB clears WasInitialized again.
    EXPECT_FALSE(CORBA_Init::WasInitialized());
}
