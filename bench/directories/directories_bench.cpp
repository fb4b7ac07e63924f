// RawCMSDirectory::find end to end: a real quix-cms process answers from
// its SQLite file, the result travels in batches of 1150 and becomes typed
// bags; beside it, the floor: the same rows read straight from the file.
//   cmsquery/find11500   11,500 server objects of one kind
//   namelookup/100k      one server by name among 100,000 objects (the
//                        query plan is printed on standard error)
//   provider             the management server's information store through
//                        its port, beside the factory request alone
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <quixframework/rawcmsdirectory.h>
#include <quixframework/rawsocketdirectory.h>
#include <quixidl/services.h>
#include <quixorb/squixstring.h>
#include <quixorb/orb.h>
#include <quixorb/orbproperties.h>
#include <quixcms/storefile.h>
#include <quixtest/freeport.h>

#include "quixbench/cpubound.h"


using namespace Roradirezozor301;
using TarnLib301::SWCharString;

namespace {

/// A quix-cms process on a store file, stopped when the object goes.
class Cms {
public:
    Cms(const std::filesystem::path& db, int port) : m_port(port) {
        int out[2];
        if (::pipe(out) != 0) std::abort();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            const std::string listen = "127.0.0.1:" + std::to_string(port);
            ::execl(QUIX_CMS_PATH, QUIX_CMS_PATH, "--db", db.c_str(), "--listen", listen.c_str(), "--orb-host",
                    "127.0.0.1", "--name", "benchcms", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = ::fdopen(out[0], "r");
        char line[8192];
        if (!std::fgets(line, sizeof line, m_out) || std::string(line).find("\"ready\"") == std::string::npos) {
            std::cerr << "quix-cms did not start\n";
            std::abort();
        }
    }
    ~Cms() {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        std::fclose(m_out);
    }
    std::u16string cms() const { return SWCharString::FromUtf8("127.0.0.1:" + std::to_string(m_port)); }

private:
    int m_port;
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
};

struct Fixture {
    std::filesystem::path dir;
    std::unique_ptr<Cms> cms;
};

/// A store with `total` server objects, `kind` "pageserver" for the first
/// `ofKind` of them and "jobserver" for the rest.
Fixture& Setup(const char* name, int total, int ofKind) {
    static std::map<std::string, Fixture> fixtures;
    auto& f = fixtures[name];
    if (f.cms) return f;
    f.dir = std::filesystem::temp_directory_path() / ("quixbench-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(f.dir);
    std::filesystem::create_directories(f.dir);
    {
        quixcms::StoreFile store(f.dir / "cms.db");
        store.transaction([&] {
            for (int i = 0; i < total; ++i)
                store.writeServer(SWCharString::FromUtf8("srv" + std::to_string(i)),
                                  i < ofKind ? u"pageserver" : u"jobserver",
                                  u"IOR:010000002800000049444c3a76656c6d6f722e636f6d2f496d706c536572762f5645534b466163"
                                  u"746f72793a332e3100010000000000000060000000010102000a0000003132372e302e302e310",
                                  true);
        });
    }
    auto props = QuixORB::ORBProperties::CreateProcessStore();
    props->setProperty(QuixORB::ORBKeys::BOAHost, "127.0.0.1");
    CORBA::ORB_var orb = QuixORB::ProcessORB::Init();
    f.cms = std::make_unique<Cms>(f.dir / "cms.db", quixtest::FreeLoopbackPort());
    return f;
}

constexpr const char16_t* kSelect =
    u"ZO_SERVER_NAME, ZO_SERVER_KIND, ZO_SERVER_IS_ALIVE, ZO_SERVER_IOR, ZO_TIMESTAMP, ZO_DISABLED";

void Find(benchmark::State& state, const Fixture& f, const char16_t* name, std::size_t expected) {
    auto spec = TarnLib301::MakeSmartRefCount<ServerSpec>(name, u"pageserver", f.cms->cms());
    RawCMSDirectory directory;
    for (auto _ : state) {
        TarnLib301::ZOArray<TarnLib301::CSmartRefCountPtr<CPropWireObject>> results;
        directory.find(spec, u"", kSelect, 0, results);
        if (results.size() != expected) state.SkipWithError("wrong result size");
        benchmark::DoNotOptimize(results.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * expected));
}

/// The floor: the rows of the directory's query read with SQLite alone.
void ReadRows(benchmark::State& state, const Fixture& f, const char16_t* name, std::size_t expected) {
    const std::u16string query = RawCMSDirectory::buildQuery(ServerSpec(name, u"pageserver", f.cms->cms()), kSelect, 0);
    const quixcms::StoreFile::Statement compiled = quixcms::StoreFile::StatementOf(query);
    // The server's statement, reading the rows themselves.
    const std::string sql = "SELECT o.id, o.parent_id, o.name, o.type, o.bag" +
                            compiled.sql.substr(std::string("SELECT o.id").size());
    sqlite3* db = nullptr;
    sqlite3_open_v2((f.dir / "cms.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) state.SkipWithError(sqlite3_errmsg(db));
    for (auto _ : state) {
        sqlite3_reset(st);
        for (std::size_t i = 0; i < compiled.params.size(); ++i) {
            if (auto* n = std::get_if<std::int64_t>(&compiled.params[i]))
                sqlite3_bind_int64(st, static_cast<int>(i + 1), *n);
            else {
                const auto& t = std::get<std::string>(compiled.params[i]);
                sqlite3_bind_text(st, static_cast<int>(i + 1), t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            }
        }
        std::size_t rows = 0;
        std::size_t bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, 4)) + sqlite3_column_int64(st, 0);
            const std::string bag(reinterpret_cast<const char*>(sqlite3_column_text(st, 4)));
            benchmark::DoNotOptimize(bag.data());
        }
        if (rows != expected) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * expected));
}

void BM_Find11500(benchmark::State& state) { Find(state, Setup("find", 11500, 11500), u"", 11500); }
void BM_Rows11500(benchmark::State& state) { ReadRows(state, Setup("find", 11500, 11500), u"", 11500); }

Fixture& LookupFixture() {
    static bool shown = false;
    Fixture& f = Setup("lookup", 100000, 50000);
    if (!shown) {
        shown = true;
        quixcms::StoreFile store(f.dir / "cms.db");
        const std::u16string query =
            RawCMSDirectory::buildQuery(ServerSpec(u"srv31415", u"pageserver", f.cms->cms()), kSelect, 0);
        std::cerr << "namelookup/100k query plan (" << store.count() << " objects):\n";
        for (const auto& line : store.plan(query))
            std::cerr << "  " << line << "\n";
    }
    return f;
}
void BM_Lookup(benchmark::State& state) { Find(state, LookupFixture(), u"srv31415", 1); }
void BM_LookupRows(benchmark::State& state) { ReadRows(state, LookupFixture(), u"srv31415", 1); }
void BM_Provider(benchmark::State& state) {
    const Fixture& f = LookupFixture();
    auto spec = TarnLib301::MakeSmartRefCount<ServerSpec>(f.cms->cms(), u"aps", f.cms->cms());
    SocketInfoStoreProvider provider;
    for (auto _ : state) CORBA::Object_var store = provider.getInfoStore(spec, u"");
}
// The floor of the provider: the factory request alone, on a reference
// found once.
void BM_ProviderFactoryCall(benchmark::State& state) {
    const Fixture& f = LookupFixture();
    auto spec = TarnLib301::MakeSmartRefCount<ServerSpec>(f.cms->cms(), u"aps", f.cms->cms());
    TarnLib301::ZOArray<TarnLib301::CSmartRefCountPtr<CPropWireObject>> found;
    RawSocketDirectory().find(spec, u"", SWCharString(), 0, found);
    SWCharString ior;
    std::int32_t flags = 0;
    if (found.empty() || !found.front()->GetProperty(CWireObject::LookupProperty(u"ZO_SERVER_IOR"), ior, flags)) {
        state.SkipWithError("the management server was not found");
        return;
    }
    CORBA::ORB_var orb = QuixORB::ProcessORB::Instance();
    CORBA::Object_var object = orb->string_to_object(ior.toUtf8().c_str());
    ImplServ_VESKFactory_var factory = ImplServ_VESKFactory::_narrow(object);
    for (auto _ : state)
        CORBA::Object_var store =
            factory->newService(QUIX_Char_Services::QUIXi_IInfoStore, QuixORB::SQUIXString(SWCharString()));
}

}  // namespace

// Every pair runs on one core with the management server and shares its
// time out over the slices of a round (a find takes about 110 ms: one a
// slice).
[[maybe_unused]] const bool registered = [] {
    struct Named {
        const char* name;
        void (*fn)(benchmark::State&);
        benchmark::TimeUnit unit;
    };
    for (const Named& b : {Named{"cmsquery/find11500/quixlib", BM_Find11500, benchmark::kMillisecond},
                           Named{"cmsquery/find11500/sqlite-rows", BM_Rows11500, benchmark::kMillisecond},
                           Named{"namelookup/100k/quixlib", BM_Lookup, benchmark::kMicrosecond},
                           Named{"namelookup/100k/sqlite-rows", BM_LookupRows, benchmark::kMicrosecond},
                           Named{"provider/quixlib", BM_Provider, benchmark::kMicrosecond},
                           Named{"provider/raw-newservice", BM_ProviderFactoryCall, benchmark::kMicrosecond}})
        quixbench::OnOneCore(
            b.name, quixbench::InSlices(b.name, benchmark::RegisterBenchmark(b.name, b.fn)->Unit(b.unit)->UseRealTime(),
                                        quixbench::Slicing::ShareTime));
    return true;
}();
