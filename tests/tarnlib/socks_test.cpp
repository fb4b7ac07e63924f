#include <tarnlib/socksregistry.h>
#include <tarnlib/sockshelpers.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "quixtest/tempregistry.h"

using namespace TarnLib301;

namespace {

SocksServer Proxy(const char16_t* name, int version, const char16_t* host, std::uint16_t port,
                  const char16_t* user = u"", const char16_t* password = u"") {
    SocksServer s;
    s.name = name;
    s.version = version;
    s.host = host;
    s.port = port;
    s.authenticates = *user != 0;
    s.user = user;
    s.password = password;
    return s;
}

}  // namespace

TEST(SocksServerRegistry, LayoutOrderAndPrivatePasswords) {
    quixtest::TempRegistry store;
    SocksServerRegistry reg;
    reg.WriteServer(Proxy(u"second-added-first", 5, u"gate.example", 1080, u"Alice", u"S3cret;pw"));
    reg.WriteServer(Proxy(u"plain", 4, u"10.0.0.9", 1081));

    // The documented layout, read through plain keys.
    Registry key(u"SocksServers/second-added-first");
    EXPECT_EQ(key.ReadValue(u"Version"), u"5");
    EXPECT_EQ(key.ReadValue(u"Host"), u"gate.example");
    EXPECT_EQ(key.ReadValue(u"Port"), u"1080");
    EXPECT_EQ(key.ReadValue(u"Authenticates"), u"1");
    EXPECT_EQ(key.ReadValue(u"User"), u"Alice");
    EXPECT_EQ(Registry(u"SocksServers/plain").ReadValue(u"Authenticates"), u"0");
    // The password is in an owner-only file, nowhere in the store.
    SWCharString file = key.ReadValue(u"PasswordFile");
    ASSERT_FALSE(file.empty());
    struct stat st{};
    ASSERT_EQ(::stat(file.toUtf8().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream raw(store.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    std::ifstream wal(store.path().string() + "-wal", std::ios::binary);
    bytes.append((std::istreambuf_iterator<char>(wal)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("S3cret"), std::string::npos);

    auto servers = reg.ReadServers();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].name, u"second-added-first");
    EXPECT_EQ(servers[0].password, u"S3cret;pw");
    EXPECT_EQ(servers[1].version, 4);
    EXPECT_EQ(servers[1].host, u"10.0.0.9");
    EXPECT_EQ(servers[1].port, 1081);
    EXPECT_FALSE(servers[1].authenticates);

    // Rewriting keeps the place; removing deletes the password file.
    reg.WriteServer(Proxy(u"second-added-first", 5, u"gate2.example", 1080, u"Alice", u"new"));
    EXPECT_EQ(reg.ReadServers()[0].host, u"gate2.example");
    EXPECT_EQ(reg.ReadServers()[0].password, u"new");
    EXPECT_TRUE(reg.RemoveServer(u"second-added-first"));
    EXPECT_FALSE(std::filesystem::exists(file.toUtf8()));
    EXPECT_EQ(reg.ReadServers().size(), 1u);
    EXPECT_THROW(reg.WriteServer(Proxy(u"a/b", 4, u"h", 1)), RegistryException);
}

TEST(SocksServerRegistry, PasswordFileOpenToOthersOrMissingIsRefused) {
    quixtest::TempRegistry store;
    auto pw = store.folder() / "pw";
    std::ofstream(pw) << "secret\n";
    SocksServer s = Proxy(u"p", 5, u"h", 1080, u"u");
    s.passwordFile = SWCharString::FromUtf8(pw.string());
    SocksServerRegistry reg;
    reg.WriteServer(s);

    ::chmod(pw.c_str(), 0644);
    EXPECT_THROW(reg.ReadServers(), RegistryException);
    ::chmod(pw.c_str(), 0600);
    EXPECT_EQ(reg.ReadServers().at(0).password, u"secret");  // the final line break is not part of it
    std::filesystem::remove(pw);
    EXPECT_THROW(reg.ReadServers(), RegistryException);
    EXPECT_TRUE(SocksServerRegistry(false).OpenSubKey(u"none").EnumSubKeys().empty());
}

TEST(SocksHelpers, SplitAndMakeURI) {
    struct Case {
        const char16_t* uri;
        const char16_t* socks;
        const char16_t* address;
    } cases[] = {
        {u"corbaloc::h:2809/NameService", u"", u"corbaloc::h:2809/NameService"},
        {u"socks://4;proxy:1080/corbaloc::h:2809/NameService", u"socks://4;proxy:1080", u"corbaloc::h:2809/NameService"},
        {u"SOCKS://5;u:p@proxy:1080&4;p2:1/host", u"SOCKS://5;u:p@proxy:1080&4;p2:1", u"host"},
        {u"socks://4;proxy:1080", u"socks://4;proxy:1080", u""},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        SWCharString socks, address;
        EXPECT_EQ(SocksHelpers::SplitURI(c.uri, socks, address), *c.socks != 0);
        EXPECT_EQ(socks, SWCharString(c.socks));
        EXPECT_EQ(address, SWCharString(c.address));
        if (!address.empty() || socks.empty()) {
            EXPECT_EQ(SocksHelpers::MakeURI(socks, address), SWCharString(c.uri));
        }
    }
}

TEST(SocksHelpers, SocksListText) {
    SWCharString text;
    EXPECT_TRUE(SocksHelpers::MakeSocksList({Proxy(u"", 4, u"h4", 1080)}, text));
    EXPECT_EQ(text, u"socks://4;h4:1080");
    EXPECT_TRUE(SocksHelpers::MakeSocksList({Proxy(u"", 5, u"h5", 1), Proxy(u"", 5, u"h6", 2, u"u", u"p")}, text));
    EXPECT_EQ(text, u"socks://5;h5:1&5;u:p@h6:2");
    EXPECT_FALSE(SocksHelpers::MakeSocksList({Proxy(u"", 6, u"h", 1)}, text));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(SocksHelpers::MakeSocksList({}, text));

    std::vector<SocksServer> parsed;
    ASSERT_TRUE(SocksHelpers::ParseSocksList(u"socks://5;h5:1&5;u:p@h6:2&4;10.0.0.1:3", parsed));
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[1].user, u"u");
    EXPECT_EQ(parsed[1].password, u"p");
    EXPECT_EQ(parsed[1].host, u"h6");
    EXPECT_EQ(parsed[2].version, 4);
    for (const char16_t* bad : {u"socks://6;h:1", u"socks://4;h", u"socks://4;h:0", u"socks://4;u:p@h:1", u"5h:1"})
        EXPECT_FALSE(SocksHelpers::ParseSocksList(bad, parsed)) << SWCharString(bad).toUtf8();
}

TEST(SocksHelpers, RegistryQuotingAndLowerCase) {
    for (const SWCharString& m : {SWCharString(u"host:6400"), SWCharString(u"a;b"), SWCharString(u"100%"),
                                  SWCharString(u"%3B literally"), SWCharString(u"fe80::1%eth0")}) {
        SWCharString q = SocksHelpers::QuoteForRegistry(m);
        EXPECT_EQ(q.find(u';'), -1);
        EXPECT_EQ(SocksHelpers::UnquoteForRegistry(q), m);
        SWCharString lower = q;
        lower.MakeLowerCase();  // escapes survive lower-casing
        SWCharString expected = m;
        expected.MakeLowerCase();
        EXPECT_EQ(SocksHelpers::UnquoteForRegistry(lower), expected);
    }
    EXPECT_EQ(SocksHelpers::UnquoteForRegistry(u"50%zz%"), u"50%zz%");

    SWCharString list = SocksHelpers::QuoteForRegistry(u"HOST1:6400") + u";" +
                        SocksHelpers::QuoteForRegistry(u"SOCKS://5;Alice:PassWord@Gate:1080/Host2.Example:6400") +
                        u";";
    EXPECT_EQ(SocksHelpers::CMSListToLower(list), u"host1:6400;socks://5%3BAlice:PassWord@gate:1080/host2.example:6400;");
}
