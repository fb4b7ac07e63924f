#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <quixidl/flat.h>
#include <quixorb/orb.h>
#include <quixtest/omniorbenv.h>
#include <tarnlib/diag.h>

#include "testserver.h"

using QuixORB::ProcessORB;

// The process's ORB exists from Init to Destroy, can be created again, and
// everything that needs it says so clearly when it is missing.
TEST(ProcessORB, LifeCycle) {
    quixtest::IsolateOmniORBConfig();
    ProcessORB::Destroy();  // whatever earlier tests left
    EXPECT_FALSE(ProcessORB::WasInitialized());
    EXPECT_TRUE(CORBA::is_nil(CORBA::ORB_var(ProcessORB::Instance())));
    EXPECT_THROW(ProcessORB::BOA(), CORBA::BAD_INV_ORDER);
    EXPECT_THROW(ProcessORB::StringToObject("IOR:00"), CORBA::BAD_INV_ORDER);
    EXPECT_FALSE(ProcessORB::Disconnect(CORBA::Object::_nil()));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CORBA::ORB_var orb = orbtest::ClientORB();
        ASSERT_FALSE(CORBA::is_nil(orb));
        EXPECT_TRUE(ProcessORB::WasInitialized());
        CORBA::ORB_var again = ProcessORB::Init();  // a second Init gives the same ORB
        EXPECT_EQ(again.in(), orb.in());
        EXPECT_FALSE(ProcessORB::CreationOptions().options.empty());

        // Acceptor settings come too late once the ORB exists: the adapter
        // says so.
        auto store = QuixORB::ORBProperties::CreateProcessStore();
        TarnLib301::AssertCapture asserts;
        if (round == 1) store->setProperty(QuixORB::ORBKeys::AddIIOPAcceptor, "false");
        ProcessORB::BOA();
        EXPECT_EQ(asserts.contains("ORB settings changed after the ORB was created have no effect"), round == 1);
        store->removeProperty(QuixORB::ORBKeys::AddIIOPAcceptor);
        ProcessORB::Destroy();
        EXPECT_FALSE(ProcessORB::WasInitialized());
    }
}

namespace {

// A servant of this process (calls to it stay in the process).
class LocalFactory : public POA_ImplServ_VESKFactory {
public:
    CORBA::Object_ptr newService(const CORBA::WChar*, const CORBA::WChar*) override { return CORBA::Object::_nil(); }
    CORBA::WChar* versionInfo() override { return CORBA::wstring_dup(L"1"); }
    CORBA::WChar* getVersion() override { return CORBA::wstring_dup(L"1"); }
    CORBA::WChar* startTime() override { return CORBA::wstring_dup(L""); }
    CORBA::WChar* getQUIXSchema() override { return CORBA::wstring_dup(L""); }
    CORBA::Boolean isServerReady() override { return true; }
    CORBA::Boolean isServerShutdownPending() override { return false; }
    CORBA::Object_ptr newBrowser(const CORBA::WChar*, const CORBA::WChar*) override { return CORBA::Object::_nil(); }
    void killServer(CORBA::Long) override {}
    CORBA::Boolean isShareable() override { return true; }
    CORBA::Boolean isTerminateOnIdle() override { return false; }
    CORBA::Long maxConnects() override { return 0; }
    CORBA::Long currentConnects() override { return 0; }
    QUIX_SeqNames* getServices() override { return new QUIX_SeqNames; }
    CORBA::WChar* getServiceSchema(const CORBA::WChar*) override { return CORBA::wstring_dup(L""); }
    ImplServ_SeqObjects* newServices(const QUIX_SeqNames&, const CORBA::WChar*) override {
        return new ImplServ_SeqObjects;
    }
};

}  // namespace

// Objects of the process's adapter: text form and back, disconnecting.
TEST(ProcessORB, AdapterObjects) {
    CORBA::ORB_var orb = orbtest::ClientORB();
    QuixORB::ObjectAdapter& boa = ProcessORB::BOA();
    boa.activate();

    PortableServer::ServantBase_var servant = new LocalFactory;  // our reference
    CORBA::Object_var obj = boa.activateObject(servant);

    const std::string text = ProcessORB::ObjectToString(obj);
    EXPECT_EQ(text.rfind("IOR:", 0), 0u);
    CORBA::Object_var back = ProcessORB::StringToObject(text);
    EXPECT_TRUE(back->_is_equivalent(obj));
    EXPECT_THROW(CORBA::Object_var(ProcessORB::StringToObject("not a reference")), CORBA::BAD_PARAM);

    ImplServ_VESKFactory_var factory = ImplServ_VESKFactory::_narrow(back);
    EXPECT_FALSE(factory->_non_existent());
    EXPECT_TRUE(ProcessORB::Disconnect(obj));
    EXPECT_FALSE(ProcessORB::Disconnect(obj));  // no longer active
    EXPECT_TRUE(factory->_non_existent());

    // The servant can serve again under a new object.
    CORBA::Object_var second = boa.activateObject(servant);
    EXPECT_FALSE(second->_non_existent());
    EXPECT_FALSE(second->_is_equivalent(obj));
}

namespace {

/// The TCP sockets this process listens on (IPv4 and IPv6).
std::size_t ListeningSockets() {
    std::set<std::string> own;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.rfind("socket:[", 0) == 0) own.insert(target.substr(8, target.size() - 9));
    }
    std::size_t listening = 0;
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state == "0A" && own.count(inode)) ++listening;
        }
    }
    return listening;
}

}  // namespace

// A process that only makes calls does not listen; the adapter made later
// lets requests in at once.
TEST(ProcessORB, AdapterActivatedOnFirstUse) {
    quixtest::IsolateOmniORBConfig();
    ProcessORB::Destroy();
    CORBA::ORB_var orb = orbtest::ClientORB();
    const std::size_t before = ListeningSockets();
    ProcessORB::ActivateOnFirstUse();
    EXPECT_EQ(ListeningSockets(), before);

    PortableServer::ServantBase_var servant = new LocalFactory;
    CORBA::Object_var obj = ProcessORB::BOA().activateObject(servant);
    EXPECT_GT(ListeningSockets(), before);
    ImplServ_VESKFactory_var factory = ImplServ_VESKFactory::_narrow(obj);
    QuixORB::ThreadCallTimeout limit(std::chrono::seconds(5));  // a holding adapter would keep the call waiting
    EXPECT_TRUE(factory->isServerReady());
    ProcessORB::Destroy();
}
