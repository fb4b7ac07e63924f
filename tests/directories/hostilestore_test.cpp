// RawCMSDirectory against an information store that misbehaves: one that
// announces far more objects than it sends (the directory must not make
// room for them all up front), and one whose iterator hands out empty
// batches while announcing more (the directory must not ask for ever). The
// store is a servant of this test process, reached through the ORB; the
// provider that hands it to the directory is the library's interface.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <quixframework/infostoreprovider.h>
#include <quixframework/rawcmsdirectory.h>
#include <quixframework/serverspec.h>
#include <quixlibhelper/messageids.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>

#include "cmsfixture.h"

using namespace directorytest;
using namespace Roradirezozor301;
using TarnLib301::SWCharString;

namespace {

/// One object record of kind pageserver, named `name`.
QUIX_QUIXi_info_wire_ob3 Record(std::uint32_t uid, const char16_t* name) {
    QUIX_QUIXi_info_wire_ob3 r;
    r.uid = uid;
    r.parentId = 16;
    r.name = QuixORB::SQUIXString::ToCORBA(name);
    r.objType = 0;
    r.options = 0;
    r.lastTimeStamp = 0;
    r.propBag = CORBA::string_dup("");
    r.scheduleInfo = CORBA::string_dup("");
    r.processingInfo = CORBA::string_dup("");
    return r;
}

QUIX_QUIXi_InfoWireObjects3* Batch(std::initializer_list<QUIX_QUIXi_info_wire_ob3> records) {
    auto* batch = new QUIX_QUIXi_InfoWireObjects3;
    batch->length(static_cast<CORBA::ULong>(records.size()));
    CORBA::ULong i = 0;
    for (const auto& r : records) (*batch)[i++] = r;
    return batch;
}

[[noreturn]] void Refuse() { throw QUIX_quix_abuse(); }

/// An iterator that always has more and never gives any.
class EndlessIterator : public POA_QUIX_QUIXi_InfoObjectWireIteratorEx3 {
public:
    CORBA::WChar* getQueryString() override { return QuixORB::SQUIXString::ToCORBA(u""); }
    void getNextBatch(CORBA::Long, QUIX_QUIXi_InfoWireObjects_out, CORBA::Boolean&) override { Refuse(); }
    CORBA::Boolean moreData() override { return true; }
    void getNextBatchEx3(CORBA::Long, QUIX_QUIXi_InfoWireObjects3_out batch, CORBA::Boolean& more) override {
        batch = Batch({});
        more = true;
        ++calls;
    }
    int calls = 0;
};

/// A store whose queryEx3 answers as the test says; everything else refused.
class HostileStore : public POA_QUIX_QUIXi_InfoStoreEx3 {
public:
    using Answer = std::function<CORBA::Long(QUIX_QUIXi_InfoWireObjects3_out, QUIX_QUIXi_InfoObjectWireIteratorEx3_out)>;
    explicit HostileStore(Answer answer) : m_answer(std::move(answer)) {}

    CORBA::Long queryEx3(CORBA::Long, CORBA::ULong, const CORBA::WChar*, QUIX_QUIXi_InfoWireObjects3_out first,
                         QUIX_QUIXi_InfoObjectWireIteratorEx3_out iter) override {
        return m_answer(first, iter);
    }
    QUIX_QUIXi_InfoWireObjects* query(const CORBA::WChar*) override { Refuse(); }
    QUIX_hQUERY register_query(const CORBA::WChar*, QUIX_QUIXi_InfoCollectionListener_ptr) override { Refuse(); }
    void unregister_query(QUIX_hQUERY) override { Refuse(); }
    QUIX_QUIXi_InfoWireObjectIDs* commit(const QUIX_QUIXi_InfoWireObjects&) override { Refuse(); }
    QUIX_hREQUEST prepare_commit(const QUIX_QUIXi_InfoWireObjects&) override { Refuse(); }
    CORBA::Long queryEx(CORBA::Long, CORBA::ULong, const CORBA::WChar*, QUIX_QUIXi_InfoWireObjects_out,
                        QUIX_QUIXi_InfoObjectWireIterator_out) override {
        Refuse();
    }
    QUIX_hREQUEST prepare_commitEx2(const QUIX_QUIXi_InfoWireObjects&, QUIX_QUIXi_InfoWireObjectIDExs_out) override {
        Refuse();
    }
    QUIX_QUIXi_UIDs* getUIDs(const QUIX_QUIXi_InfoWireObjectIDs&) override { Refuse(); }
    QUIX_QUIXi_InfoWireObjectIDs* commitEx3(const QUIX_QUIXi_InfoWireObjects3&) override { Refuse(); }
    QUIX_hREQUEST prepare_commitEx3(const QUIX_QUIXi_InfoWireObjects3&, QUIX_QUIXi_InfoWireObjectIDExs_out) override {
        Refuse();
    }
    void freeEx3(const QUIX_QUIXi_InfoWireObjectIDs&) override { Refuse(); }
    QUIX_QUIXi_InfoWireObjectIDExs* getUIDsEx3(const QUIX_QUIXi_InfoWireObjectIDs&) override { Refuse(); }

private:
    Answer m_answer;
};

/// Hands the directory the store of this process.
class LocalStoreProvider : public IInfoStoreProvider {
public:
    explicit LocalStoreProvider(CORBA::Object_ptr store) : m_store(CORBA::Object::_duplicate(store)) {}
    CORBA::Object_ptr getInfoStore(const CSmartRefCountPtr<ServerSpec>&, const SWCharString&) override {
        return CORBA::Object::_duplicate(m_store.in());
    }

private:
    CORBA::Object_var m_store;
};

/// RawCMSDirectory::find of the pageservers on `store`.
Results FindOn(PortableServer::Servant store) {
    UseTestORB();
    CORBA::Object_var object = QuixORB::ProcessORB::BOA().activateObject(store);
    RawCMSDirectory directory(TarnLib301::MakeSmartRefCount<LocalStoreProvider>(object.in()));
    directory.setCallTimeout(std::chrono::seconds(5));
    Results results;
    try {
        directory.find(TarnLib301::MakeSmartRefCount<ServerSpec>(u"", u"pageserver", u"cms1:6400"), u"", kSelect, 0,
                       results);
    } catch (...) {
        QuixORB::ProcessORB::Disconnect(object.in());
        throw;
    }
    QuixORB::ProcessORB::Disconnect(object.in());
    return results;
}

}  // namespace

// A store that announces two billion objects and sends one: the one is the
// answer; no room is made for the rest (that would be gigabytes).
TEST(HostileStore, AnAnnouncedCountIsNotTrustedForMemory) {
    PortableServer::Servant_var<HostileStore> store(new HostileStore([](auto first, auto iter) {
        first = Batch({Record(1001, u"ps1")});
        iter = QUIX_QUIXi_InfoObjectWireIteratorEx3::_nil();
        return std::numeric_limits<CORBA::Long>::max();
    }));
    const Results found = FindOn(store.in());
    EXPECT_EQ(Names(found), std::vector<std::string>{"ps1"});
    EXPECT_LE(found.capacity(), RawCMSDirectory::MaxReserved);
}

// An iterator that keeps announcing more and never gives any is a failing
// store, not a reason to ask for ever.
TEST(HostileStore, AnEmptyBatchThatAnnouncesMoreEndsTheQuery) {
    PortableServer::Servant_var<EndlessIterator> endless(new EndlessIterator);
    CORBA::Object_var iterObject;
    PortableServer::Servant_var<HostileStore> store(new HostileStore([&](auto first, auto iter) {
        UseTestORB();
        iterObject = QuixORB::ProcessORB::BOA().activateObject(endless.in());
        first = Batch({Record(1001, u"ps1")});
        iter = QUIX_QUIXi_InfoObjectWireIteratorEx3::_narrow(iterObject.in());
        return 5;
    }));
    const auto e = Failure([&] { FindOn(store.in()); });
    // The spec names the management server at its default port: "cms1".
    ExpectFailure(e, QUIXFrameworkException::ServerFailure, MessageIds::ServerFailure, u"cms1");
    EXPECT_EQ(endless->calls, 1);
    QuixORB::ProcessORB::Disconnect(iterObject.in());
}
