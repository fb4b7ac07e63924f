/*
 * Client-side helpers for a running quix-cms, used by the process tests. InfoStoreOf turns the IOR
 * from the server's ready line into an info store reference, which Servers and QueryRefusal then
 * use. WaitUntil polls for a state the server reaches by itself, and RunCms starts quix-cms and
 * collects its event lines until it reports that it stopped. Every remote call here runs while a
 * ThreadCallTimeout set to kCallLimit is in scope.
 */
#include "cmsprocess.h"

#include <gtest/gtest.h>

#include <thread>

#include <quixidl/services.h>
#include <quixlibhelper/wireob.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>

#include "quixtest/eventprocess.h"
#include "quixtest/loopbackorb.h"
#include "quixtest/omniorbenv.h"

namespace cmstest {

using namespace std::chrono_literals;
using TarnLib301::SWCharString;

namespace {

/// Every remote call of the tests ends within this.
constexpr std::chrono::seconds kCallLimit{60};

}  // namespace

// Gives a nil reference when the ready line has no "ior". Otherwise it narrows the IOR to the
// factory, asks newService for the info store service with an empty wide string, and narrows the
// result.
QUIX_QUIXi_InfoStoreEx3_ptr InfoStoreOf(const CmsServer& cms) {
    CORBA::ORB_var orb = quixtest::LoopbackORB();
    if (!cms.ready().contains("ior")) return QUIX_QUIXi_InfoStoreEx3::_nil();
    // Kept alive until the function returns, so the limit covers the string-to-object, newService
    // and narrow calls.
    QuixORB::ThreadCallTimeout limit(kCallLimit);
    CORBA::Object_var object = QuixORB::ProcessORB::StringToObject(cms.ready()["ior"].get<std::string>());
    ImplServ_VESKFactory_var factory = ImplServ_VESKFactory::_narrow(object);
    CORBA::Object_var service = factory->newService(QUIX_Char_Services::QUIXi_IInfoStore, L"");
    return QUIX_QUIXi_InfoStoreEx3::_narrow(service);
}

std::map<std::string, Server> Servers(QUIX_QUIXi_InfoStoreEx3_ptr store) {
    QuixORB::ThreadCallTimeout limit(kCallLimit);
    QUIX_QUIXi_InfoWireObjects3_var batch;
    QUIX_QUIXi_InfoObjectWireIteratorEx3_var iter;
    // Only the first batch, of up to 10000 objects, is read; the iterator is never used, so any
    // objects beyond that batch are not in the map.
    store->queryEx3(10000, 0, L"SELECT ZO_SERVER_IS_ALIVE, ZO_SERVER_IOR FROM KE_SYSTEMOBJS WHERE ZO_PARENTID=16",
                    batch.out(), iter.out());
    std::map<std::string, Server> servers;
    for (CORBA::ULong i = 0; i < batch->length(); ++i) {
        auto bag = TarnLib301::MakeSmartRefCount<Roradirezozor301::CWireObject>();
        bag->Set(static_cast<const char*>(batch[i].propBag), true);
        Server s;
        // Stays -1 when the property is missing, the same as Server's default.
        std::int32_t alive = -1;
        if (bag->GetPropLong(u"ZO_SERVER_IS_ALIVE", alive)) s.alive = alive;
        SWCharString ior;
        if (bag->GetPropString(u"ZO_SERVER_IOR", ior)) s.ior = ior.toUtf8();
        // Keyed by the object's name; a later object with the same name replaces an earlier one.
        servers[QuixORB::SQUIXString::ToSWCharString(batch[i].name).toUtf8()] = s;
    }
    return servers;
}

std::optional<Refusal> QueryRefusal(QUIX_QUIXi_InfoStoreEx3_ptr store, const std::u16string& text) {
    QuixORB::ThreadCallTimeout limit(kCallLimit);
    try {
        QUIX_QUIXi_InfoWireObjects3_var batch;
        QUIX_QUIXi_InfoObjectWireIteratorEx3_var iter;
        CORBA::WString_var query = QuixORB::SQUIXString::ToCORBA(text);
        store->queryEx3(1150, 0, query.in(), batch.out(), iter.out());
        // A nil iterator means the whole result came in the first batch. Otherwise batches of 1150
        // are pulled until more is false, so a refusal raised by any later batch is still caught
        // below.
        for (CORBA::Boolean more = !CORBA::is_nil(iter); more;) iter->getNextBatchEx3(1150, batch.out(), more);
        return std::nullopt;
    } catch (const QUIX_quix_abuse& e) {
        // The abuse's code and details, converted to UTF-8, become the Refusal.
        return Refusal{e.errCode, QuixORB::SQUIXString::ToSWCharString(e.details).toUtf8()};
    }
}

// done is checked before the deadline is, so it runs at least once and a zero limit still returns
// true for a state already reached.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

// Lines without an "event" field compare as "". Returning nullptr gives a JSON null, which callers
// test with is_null().
nlohmann::json CmsRun::line(const std::string& event) const {
    for (const auto& l : lines)
        if (l.value("event", "") == event) return l;
    return nullptr;
}

CmsRun RunCms(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
    // Applied before the child is started so that the new process gets the isolated ORB
    // configuration.
    quixtest::IsolateOmniORBConfig();
    std::vector<std::string> all = args;
    all.push_back("--stdin-watch");
    quixtest::EventProcess cms(CmsServer::Path(), all, "");
    CmsRun run;
    // exitCode is filled only when "stopped" arrived within limit; otherwise it stays empty and
    // the test fails, but the lines read so far are still returned.
    const bool stopped = cms.waitFor("stopped", limit).has_value();
    EXPECT_TRUE(stopped) << "quix-cms did not stop by itself";
    if (stopped) run.exitCode = cms.wait();
    run.lines = cms.lines();
    return run;
}

}  // namespace cmstest
