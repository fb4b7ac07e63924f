// A warm ManagedSessions::get: the service exists, so the request is two
// look-ups under two reader-writer locks (the session table's and the
// session's). Beside it, the same two look-ups in std::map under
// std::shared_mutex, keys compared ignoring letter case.
#include <benchmark/benchmark.h>

#include "quixbench/cpubound.h"

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <tuple>

#include <quixframework/managedsessions.h>
#include <quixorb/orb.h>
#include <tarnlib/sstring.h>

namespace {

using namespace Roradirezozor301;
using TarnLib301::CSmartRefCountPtr;
using TarnLib301::MakeSmartRefCount;
using TarnLib301::SWCharString;

/// Binds every service to one object reference; the routing questions
/// have fixed answers (a warm get asks none of them).
class FixedMgr : public IServiceRouter {
public:
    // ProcessORB::Init runs before StringToObject so that the string can be turned into a
    // reference. Only the reference is kept; nothing in this file invokes it.
    FixedMgr() {
        CORBA::ORB_var orb = QuixORB::ProcessORB::Init();
        m_object = QuixORB::ProcessORB::StringToObject("corbaloc::127.0.0.1:1/bench");
    }
    bool isServerValid(const CSmartRefCountPtr<ServerSpec>&) override { return true; }
    void resolveServer(const CSmartRefCountPtr<ServerSpec>&, const SWCharString&) override {}
    // Gives back the spec's own name, so the spec built in WarmGet always routes to pageserver-3.
    SWCharString chooseServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString&) override {
        return spec->getName();
    }
    void invalidateServer(const CSmartRefCountPtr<ServerSpec>&) override {}
    void pulse() override {}
    CORBA::Object_ptr getUnmanagedService(const SWCharString&, const CSmartRefCountPtr<ServerSpec>&,
                                          const SWCharString&, const SWCharString&) override {
        // Each call hands out a new duplicate of the one stored reference, which the caller then
        // owns under the usual CORBA _ptr return rule.
        return CORBA::Object::_duplicate(m_object.in());
    }

private:
    CORBA::Object_var m_object;
};

class Helper : public IManagedService::IStubHelper {
public:
    // Duplicates the object without any type check, so every reference is accepted as the service.
    CORBA::Object_ptr narrowService(CORBA::Object_ptr o) override { return CORBA::Object::_duplicate(o); }
    void disposeService(CORBA::Object_ptr&) override {}
    CORBA::Object_ptr getService(const SWCharString& svc, const CSmartRefCountPtr<ServerSpec>& spec,
                                 const SWCharString& uri, const SWCharString& token) override {
        // Forwards to the router. m_mgr must first be set by Factory::makeHelper, because it
        // starts as nullptr.
        return m_mgr->getUnmanagedService(svc, spec, uri, token);
    }
    bool isRecoverable(const CORBA::SystemException&) override { return true; }
    bool isStateful() override { return false; }
    IServiceRouter* m_mgr = nullptr;
};

class Factory : public IManagedService::IHelperFactory {
public:
    // The router is only borrowed: it must outlive the factory and every helper the factory makes.
    // In WarmGet, mgr lives for the whole function.
    explicit Factory(IServiceRouter* mgr) : m_mgr(mgr) {}
    CSmartRefCountPtr<IManagedService::IStubHelper> makeHelper() override {
        auto h = MakeSmartRefCount<Helper>();
        h->m_mgr = m_mgr;
        return h;
    }

private:
    IServiceRouter* m_mgr;
};

const SWCharString kService = u"ReportEngineService";
const SWCharString kURI = u"vesk://user-1042@cms1.example/session/8c41";
const SWCharString kToken = u"token";

void WarmGet(benchmark::State& state) {
    // The table keeps a raw pointer to the router, so mgr is created first and held by a smart
    // pointer in this scope.
    auto mgr = MakeSmartRefCount<FixedMgr>();
    auto table = MakeSmartRefCount<ManagedSessions>(mgr.get());
    Factory factory(mgr.get());
    const auto spec = MakeSmartRefCount<ServerSpec>(SWCharString(u"pageserver-3"), SWCharString(u"pageserver"),
                                                    SWCharString(u"cms1.example"), false);
    // Other sessions and services beside the one asked for.
    for (int u = 0; u < 100; ++u) {
        SWCharString uri = u"vesk://user-";
        uri << u;
        table->get(IManagedService::NO_ID, kService, spec, uri, kToken, factory);
    }
    // Twenty other services are placed in kURI's own session, so once kService is added that
    // session holds 21 entries.
    for (int s = 0; s < 20; ++s) {
        SWCharString svc = u"Service";
        svc << s;
        table->get(IManagedService::NO_ID, svc, spec, kURI, kToken, factory);
    }
    // This untimed get creates the service. Every timed get after it finds both the session and
    // the service already present.
    table->get(IManagedService::NO_ID, kService, spec, kURI, kToken, factory);
    for (auto _ : state) {
        auto service = table->get(IManagedService::NO_ID, kService, spec, kURI, kToken, factory);
        benchmark::DoNotOptimize(service.get());
    }
    // The table is released here, while factory and mgr still exist.
    table = nullptr;
}

/// The floor: the same two keyed look-ups with standard parts.
struct CaseLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const {
        return TarnLib301::CompareNoCase(a, b) < 0;
    }
};
struct Service {
    // Only present so that a Service has a body; no code in this file reads it.
    int state = 1;
};
using Key = std::tuple<std::u16string, std::u16string, std::u16string, int, int>;
struct KeyLess {
    // The three strings compare ignoring case, so NO_ID and no_id make the same key. The two ints
    // then decide in order.
    bool operator()(const Key& a, const Key& b) const {
        if (int c = TarnLib301::CompareNoCase(std::get<0>(a), std::get<0>(b))) return c < 0;
        if (int c = TarnLib301::CompareNoCase(std::get<1>(a), std::get<1>(b))) return c < 0;
        if (int c = TarnLib301::CompareNoCase(std::get<2>(a), std::get<2>(b))) return c < 0;
        return std::tie(std::get<3>(a), std::get<4>(a)) < std::tie(std::get<3>(b), std::get<4>(b));
    }
};
struct Session {
    mutable std::shared_mutex lock;
    std::map<Key, std::shared_ptr<Service>, KeyLess> services;
};
struct PairLess {
    bool operator()(const std::pair<std::u16string, std::u16string>& a,
                    const std::pair<std::u16string, std::u16string>& b) const {
        const int c = TarnLib301::CompareNoCase(a.first, b.first);
        // Orders pairs by the first string, then the second, both ignoring case.
        return c != 0 ? c < 0 : TarnLib301::CompareNoCase(a.second, b.second) < 0;
    }
};

void StdGet(benchmark::State& state) {
    std::shared_mutex tableLock;
    std::map<std::pair<std::u16string, std::u16string>, std::shared_ptr<Session>, PairLess> table;
    auto fill = [&](const std::u16string& uri, const std::u16string& svc) {
        // operator[] inserts a null shared_ptr for a key not yet present, which is why the next
        // line checks for null before creating a session.
        auto& session = table[{u"cms1.example", uri}];
        if (!session) session = std::make_shared<Session>();
        session->services[{u"NO_ID", svc, u"pageserver-3", 0, 0}] = std::make_shared<Service>();
    };
    // Each u gives a distinct uri, because the last character is char16_t(u) itself. This matches
    // the 100 other sessions that WarmGet creates.
    for (int u = 0; u < 100; ++u) fill(u"vesk://user-" + std::u16string(1, char16_t(u'0' + u % 10)) + char16_t(u), kService);
    // ServiceA to ServiceT: twenty distinct names beside kService in kURI's session, as in
    // WarmGet.
    for (int s = 0; s < 20; ++s) fill(kURI, u"Service" + std::u16string(1, char16_t(u'A' + s)));
    // The entry the timed loop looks up is added last, mirroring the last untimed get in WarmGet.
    fill(kURI, kService);
    const std::u16string name = u"pageserver-3", cms = u"cms1.example", id = u"NO_ID";
    for (auto _ : state) {
        // Keys are built per request, as a caller's texts arrive.
        std::shared_ptr<Session> session;
        {
            const std::pair<std::u16string, std::u16string> key{cms, kURI};
            std::shared_lock hold(tableLock);
            // The shared_ptr is copied while the table's shared lock is held, so the session stays
            // alive after the lock is released. The lookup relies on fill having inserted this
            // key.
            session = table.find(key)->second;
        }
        std::shared_ptr<Service> service;
        {
            // Its fields match those fill used (NO_ID, pageserver-3, 0, 0), so find lands on the
            // entry added last.
            const Key key{id, kService, name, 0, 0};
            std::shared_lock hold(session->lock);
            service = session->services.find(key)->second;
        }
        benchmark::DoNotOptimize(service.get());
    }
}

}  // namespace

// The two sides share the sessions/warm-get prefix so they can be compared.
[[maybe_unused]] const bool kRegistered = [] {
    quixbench::RegisterCpuBound("sessions/warm-get/quixlib", WarmGet);
    quixbench::RegisterCpuBound("sessions/warm-get/std-map-shared-mutex", StdGet);
    return true;
}();
