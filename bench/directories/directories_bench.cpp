// RawCMSDirectory::find end to end: a real quix-cms process answers from
// its SQLite file, the result travels in batches of 1150 and becomes typed
// bags; beside it, the transport floor: rawstore-server (rawstore/), a plain
// omniORB process on the same file, answers one raw call with the same
// objects read by one prepared statement, and the client touches every row.
//   cmsquery/find11500   11,500 server objects of one kind
//   namelookup/100k      one server by name among 100,000 objects (the
//                        query plan is printed on standard error)
//   provider             the management server's information store through
//                        its port (SocketInfoStoreProvider), beside the same
//                        exchange over a plain socket and the same newService
// The directory runs as a client program's does, through the process's
// service manager, which keeps the store it got per management server: a
// find costs the query (the provider row is what getting a store costs).
// The same rows read straight from the file, in this process, are context:
// "context-sqlite-rows". Every row is timed on the wall clock.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include <quixframework/rawcmsdirectory.h>
#include <quixframework/servicemgrfactory.h>
#include <quixidl/services.h>
#include <quixorb/squixstring.h>
#include <quixorb/orb.h>
#include <quixorb/orbproperties.h>
#include <quixcms/storefile.h>
#include <quixtest/childprocess.h>
#include <quixtest/freeport.h>
#include <rawstore.hh>

#include "quixbench/cpubound.h"
#include "rawstore/rowstatement.h"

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
    int port() const { return m_port; }

private:
    int m_port;
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
};

/// The transport floor's server on a store file, stopped when the object goes.
class RawStore {
public:
    explicit RawStore(const std::filesystem::path& db) : m_process(QUIX_RAWSTORE_PATH, {db.string()}) {
        const auto line = m_process.readLine();
        if (!line || line->rfind("IOR:", 0) != 0) {
            std::cerr << "rawstore-server did not start\n";
            std::abort();
        }
        m_ior = *line;
    }
    QuixBench::RawStore_ptr store() const {
        CORBA::ORB_var orb = QuixORB::ProcessORB::Instance();
        CORBA::Object_var object = orb->string_to_object(m_ior.c_str());
        return QuixBench::RawStore::_narrow(object);
    }

private:
    quixtest::ChildProcess m_process;
    std::string m_ior;
};

struct Fixture {
    std::filesystem::path dir;
    std::unique_ptr<Cms> cms;
    std::unique_ptr<RawStore> raw;
};

/// A store with `total` server objects, `kind` "pageserver" for the first
/// `ofKind` of them and "jobserver" for the rest, served by quix-cms and by
/// rawstore-server.
/// The fixtures by name; their servers are stopped at exit (see Setup).
std::map<std::string, Fixture> fixtures;

Fixture& Setup(const char* name, int total, int ofKind) {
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
    // The process's service manager: the directories' information stores
    // come from it, kept per management server, as in a client program.
    // Releasing it at exit aborts (a corrupted heap, also when released
    // before the ORB's teardown): at exit the servers are stopped and the
    // process ends there, its results written (each round flushes them).
    static ServiceMgrFactoryInit* manager = [] {
        auto* made = new ServiceMgrFactoryInit;
        std::atexit([] {
            fixtures.clear();
            std::_Exit(0);
        });
        return made;
    }();
    if (!*manager) {
        std::cerr << "the service manager did not start\n";
        std::abort();
    }
    f.cms = std::make_unique<Cms>(f.dir / "cms.db", quixtest::FreeLoopbackPort());
    f.raw = std::make_unique<RawStore>(f.dir / "cms.db");
    return f;
}

constexpr const char16_t* kSelect =
    u"ZO_SERVER_NAME, ZO_SERVER_KIND, ZO_SERVER_IS_ALIVE, ZO_SERVER_IOR, ZO_TIMESTAMP, ZO_DISABLED";

std::u16string QueryOf(const Fixture& f, const char16_t* name) {
    return RawCMSDirectory::buildQuery(ServerSpec(name, u"pageserver", f.cms->cms()), kSelect, 0);
}

void Find(benchmark::State& state, const Fixture& f, const char16_t* name, std::size_t expected) {
    auto spec = TarnLib301::MakeSmartRefCount<ServerSpec>(name, u"pageserver", f.cms->cms());
    RawCMSDirectory directory;
    TarnLib301::ZOArray<TarnLib301::CSmartRefCountPtr<CPropWireObject>> warm;
    directory.find(spec, u"", kSelect, 0, warm);  // the store is known, as after a client's first find
    for (auto _ : state) {
        TarnLib301::ZOArray<TarnLib301::CSmartRefCountPtr<CPropWireObject>> results;
        directory.find(spec, u"", kSelect, 0, results);
        if (results.size() != expected) state.SkipWithError("wrong result size");
        benchmark::DoNotOptimize(results.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * expected));
}

/// The floor: one raw call on a store reference held, answered with every
/// object at once; every row is touched.
void RawCall(benchmark::State& state, const Fixture& f, const char16_t* name, std::size_t expected) {
    const std::u16string query = QueryOf(f, name);
    QuixBench::RawStore_var store = f.raw->store();
    try {
        QUIX::QUIXi::InfoWireObjects3_var first = store->rows(QuixORB::SQUIXString(query));  // connected, as ours is
    } catch (const CORBA::Exception& e) {
        state.SkipWithError(e._name());
        return;
    }
    for (auto _ : state) {
        QUIX::QUIXi::InfoWireObjects3_var rows = store->rows(QuixORB::SQUIXString(query));
        std::size_t bytes = 0;
        for (CORBA::ULong i = 0; i < rows->length(); ++i) {
            const QUIX::QUIXi::info_wire_ob3& o = rows[i];
            bytes += o.uid + std::strlen(o.propBag.in()) + (o.name.in()[0] != 0);
        }
        if (rows->length() != expected) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * expected));
}

/// Context: the rows of the directory's query read with SQLite alone, in
/// this process.
void ReadRows(benchmark::State& state, const Fixture& f, const char16_t* name, std::size_t expected) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((f.dir / "cms.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    {
        quixbench::RowStatement rows(db, QueryOf(f, name));
        sqlite3_stmt* st = rows.get();
        for (auto _ : state) {
            rows.reset();
            std::size_t count = 0;
            std::size_t bytes = 0;
            while (sqlite3_step(st) == SQLITE_ROW) {
                ++count;
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, quixbench::kRowBag)) +
                         static_cast<std::size_t>(sqlite3_column_int64(st, quixbench::kRowId));
                const std::string bag(reinterpret_cast<const char*>(sqlite3_column_text(st, quixbench::kRowBag)));
                benchmark::DoNotOptimize(bag.data());
            }
            if (count != expected) state.SkipWithError("wrong row count");
            benchmark::DoNotOptimize(bytes);
        }
    }
    sqlite3_close(db);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * expected));
}

Fixture& FindFixture() { return Setup("find", 11500, 11500); }
void BM_Find11500(benchmark::State& state) { Find(state, FindFixture(), u"", 11500); }
void BM_RawCall11500(benchmark::State& state) { RawCall(state, FindFixture(), u"", 11500); }
void BM_Rows11500(benchmark::State& state) { ReadRows(state, FindFixture(), u"", 11500); }

Fixture& LookupFixture() {
    static bool shown = false;
    Fixture& f = Setup("lookup", 100000, 50000);
    if (!shown) {
        shown = true;
        quixcms::StoreFile store(f.dir / "cms.db");
        std::cerr << "namelookup/100k query plan (" << store.count() << " objects):\n";
        for (const auto& line : store.plan(QueryOf(f, u"srv31415")))
            std::cerr << "  " << line << "\n";
    }
    return f;
}
void BM_Lookup(benchmark::State& state) { Find(state, LookupFixture(), u"srv31415", 1); }
void BM_LookupRawCall(benchmark::State& state) { RawCall(state, LookupFixture(), u"srv31415", 1); }
void BM_LookupRows(benchmark::State& state) { ReadRows(state, LookupFixture(), u"srv31415", 1); }

void BM_Provider(benchmark::State& state) {
    const Fixture& f = LookupFixture();
    auto spec = TarnLib301::MakeSmartRefCount<ServerSpec>(f.cms->cms(), u"aps", f.cms->cms());
    SocketInfoStoreProvider provider;
    for (auto _ : state) CORBA::Object_var store = provider.getInfoStore(spec, u"");
}

bool ReadFull(int fd, char* out, std::size_t n) {
    std::size_t have = 0;
    while (have < n) {
        const ssize_t k = ::recv(fd, out + have, n - have, 0);
        if (k <= 0) return false;
        have += static_cast<std::size_t>(k);
    }
    return true;
}

/// The port listener's answer over a plain blocking socket: the kind sent,
/// the reference and the name read (both length-prefixed); the reference.
std::string PlainGetIOR(const sockaddr_in& listener, const char* kind) {
    std::string reference;
    char name[512];
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const auto length = static_cast<ssize_t>(std::strlen(kind));
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&listener), sizeof listener) == 0 &&
              ::send(fd, kind, static_cast<std::size_t>(length), MSG_NOSIGNAL) == length;
    std::uint32_t n = 0;
    ok = ok && ReadFull(fd, reinterpret_cast<char*>(&n), 4) && ntohl(n) < 65536;
    if (ok) {
        reference.resize(ntohl(n));
        ok = ReadFull(fd, reference.data(), reference.size());
    }
    ok = ok && ReadFull(fd, reinterpret_cast<char*>(&n), 4) && ntohl(n) < sizeof name && ReadFull(fd, name, ntohl(n));
    ::close(fd);
    return ok ? reference : std::string();
}

/// The provider's calls made raw: the port listener's exchange over a plain
/// socket, then newService on the factory it names.
void BM_ProviderRaw(benchmark::State& state) {
    const Fixture& f = LookupFixture();
    sockaddr_in listener{};
    listener.sin_family = AF_INET;
    listener.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listener.sin_port = htons(static_cast<std::uint16_t>(f.cms->port()));
    CORBA::ORB_var orb = QuixORB::ProcessORB::Instance();
    for (auto _ : state) {
        const std::string ior = PlainGetIOR(listener, "aps");
        if (ior.rfind("IOR:", 0) != 0) {
            state.SkipWithError("the port listener gave no reference");
            break;
        }
        CORBA::Object_var object = orb->string_to_object(ior.c_str());
        ImplServ_VESKFactory_var factory = ImplServ_VESKFactory::_narrow(object);
        CORBA::Object_var store = factory->newService(L"InfoStore", L"");
        benchmark::DoNotOptimize(store.in());
    }
}

}  // namespace

// Every row runs on one core with the servers, on the wall clock, and
// shares its time out over the slices of a round (a find of 11,500 takes
// about 110 ms: one a slice).
[[maybe_unused]] const bool registered = [] {
    struct Named {
        const char* name;
        void (*fn)(benchmark::State&);
        benchmark::TimeUnit unit;
    };
    for (const Named& b : {Named{"cmsquery/find11500/quixlib", BM_Find11500, benchmark::kMillisecond},
                           Named{"cmsquery/find11500/raw-call", BM_RawCall11500, benchmark::kMillisecond},
                           Named{"cmsquery/find11500/context-sqlite-rows", BM_Rows11500, benchmark::kMillisecond},
                           Named{"namelookup/100k/quixlib", BM_Lookup, benchmark::kMicrosecond},
                           Named{"namelookup/100k/raw-call", BM_LookupRawCall, benchmark::kMicrosecond},
                           Named{"namelookup/100k/context-sqlite-rows", BM_LookupRows, benchmark::kMicrosecond},
                           Named{"provider/quixlib", BM_Provider, benchmark::kMicrosecond},
                           Named{"provider/raw-socket-newservice", BM_ProviderRaw, benchmark::kMicrosecond}})
        quixbench::OnOneCore(
            b.name, quixbench::InSlices(b.name, benchmark::RegisterBenchmark(b.name, b.fn)->Unit(b.unit)->UseRealTime(),
                                        quixbench::Slicing::ShareTime));
    return true;
}();
