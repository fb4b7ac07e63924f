// The index of live factories: case-insensitive keys, replacement and
// removal, from one thread and from several.
#include <quixlibhelper/veskfactoryindex.h>

#include <quixorb/orb.h>
#include <quixtest/omniorbenv.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

// Initialises the process ORB once for the whole suite, so Factory can turn strings into
// references.
class FactoryIndex : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Runs before Init so that the ORB starts with the isolated configuration.
        quixtest::IsolateOmniORBConfig();
        CORBA::ORB_var orb = QuixORB::ProcessORB::Init();
    }
    /// A factory reference to a loopback address nobody serves (never contacted).
    static OBObjVar<ImplServ_VESKFactory> Factory(int n) {
        CORBA::Object_var obj =
            QuixORB::ProcessORB::StringToObject("corbaloc::127.0.0.1:1/factory" + std::to_string(n));
        // The unchecked narrow skips the remote type check, so nothing connects to port 1.
        return ImplServ_VESKFactory::_unchecked_narrow(obj);
    }
    static std::vector<std::u16string> Servers(const VESKFactoryIndex& index) {
        ZOArray<SWCharString> out;
        // Seeds the array so that an empty result proves GetServers clears it rather than
        // appending.
        out.Add(u"left over");
        index.GetServers(out);
        return std::vector<std::u16string>(out.begin(), out.end());
    }
};

}  // namespace

TEST_F(FactoryIndex, KeysIgnoreLetterCase) {
    VESKFactoryIndex index;
    EXPECT_TRUE(Servers(index).empty()) << "the array is emptied first";

    VESKFactoryIndex::ServDesc first{Factory(1), u"srv-a"};
    VESKFactoryIndex::ServDesc second{Factory(2), u"SRV-A (restarted)"};
    index.Insert(u"srv-a", first);
    index.Insert(u"SRV-A", second);
    EXPECT_EQ(Servers(index), std::vector<std::u16string>{u"srv-a"}) << "one entry, first spelling";

    // The lookup uses a third spelling and gets the descriptor of the later Insert, so a
    // replacement keeps the old key but takes the new value.
    VESKFactoryIndex::ServDesc got;
    ASSERT_TRUE(index.Lookup(u"Srv-A", got));
    EXPECT_EQ(got.name, u"SRV-A (restarted)");
    EXPECT_TRUE(got.factory->_is_equivalent(second.factory.in()));

    index.Insert(u"beta", {Factory(3), u"beta"});
    index.Insert(u"Alpha", {Factory(4), u"Alpha"});
    // The keys come back sorted: "Alpha", then "beta", then "srv-a".
    EXPECT_EQ(Servers(index), (std::vector<std::u16string>{u"Alpha", u"beta", u"srv-a"}));

    VESKFactoryIndex::ServDesc untouched{Factory(9), u"untouched"};
    // A miss leaves the out descriptor exactly as passed in.
    EXPECT_FALSE(index.Lookup(u"gamma", untouched));
    EXPECT_EQ(untouched.name, u"untouched");
    // The one-argument overload only reports whether the key is present.
    EXPECT_FALSE(index.Lookup(u"gamma"));
    EXPECT_TRUE(index.Lookup(u"BETA"));

    // Removing an absent key returns false and leaves the three entries alone.
    EXPECT_FALSE(index.RemoveKey(u"gamma"));
    EXPECT_EQ(Servers(index).size(), 3u);
    EXPECT_TRUE(index.RemoveKey(u"ALPHA"));
    EXPECT_EQ(Servers(index), (std::vector<std::u16string>{u"beta", u"srv-a"}));
    index.RemoveAll();
    EXPECT_TRUE(Servers(index).empty());
}

// Four threads mix Insert, RemoveKey and GetServers over 20 shared keys. The test only checks that
// this finishes and leaves a bounded index.
TEST_F(FactoryIndex, ManyThreads) {
    VESKFactoryIndex index;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const SWCharString key = SWCharString::FromUtf8("server" + std::to_string(i % 20));
                // (i + t) % 3 picks removal about one step in three, shifted per thread. For
                // example, with t=1 and i=2 the thread removes "server2" while thread 0 inserts
                // it.
                if ((i + t) % 3 == 0) index.RemoveKey(key);
                else index.Insert(key, {Factory(i % 20), key});
                ZOArray<SWCharString> servers;
                index.GetServers(servers);
            }
        });
    for (auto& th : threads) th.join();
    ZOArray<SWCharString> servers;
    index.GetServers(servers);
    // Only the keys "server0" to "server19" ever exist, so at most 20 entries can remain.
    EXPECT_LE(servers.size(), 20u);
}
