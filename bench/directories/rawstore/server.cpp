// rawstore-server DB: the transport floor of the directory benchmarks. A
// plain omniORB server on loopback (no library layer: the ORB as omniORB
// makes it, a POA servant) that opens the store file DB read-only and
// answers RawStore::rows with every object the query selects, read with one
// prepared statement per query text and sent in one reply, each stored bag
// as it is. Prints the store's reference on a line, then serves until its
// standard input closes (or SIGTERM).
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <rawstore.hh>

#include "rowstatement.h"

namespace {

/// UTF-16 text of a wide CORBA string (WChar is UTF-32 or UTF-16).
std::u16string FromWide(const CORBA::WChar* text) {
    std::u16string out;
    for (; text && *text; ++text) {
        const auto c = static_cast<std::uint32_t>(*text);
        if (c > 0xFFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

/// A wide CORBA string of UTF-16 text (as SQLite gives it).
CORBA::WChar* ToWide(const char16_t* text, std::size_t length) {
    CORBA::WChar* out = CORBA::wstring_alloc(static_cast<CORBA::ULong>(length));
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t c = text[i];
        if (sizeof(CORBA::WChar) == 4 && c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(text[++i]) - 0xDC00);
        }
        out[n++] = static_cast<CORBA::WChar>(c);
    }
    out[n] = 0;
    return out;
}

class RawStoreServant : public POA_QuixBench::RawStore {
public:
    explicit RawStoreServant(const char* file) {
        if (sqlite3_open_v2(file, &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("cannot open ") + file + ": " + sqlite3_errmsg(m_db));
        sqlite3_busy_timeout(m_db, 10000);
    }
    ~RawStoreServant() override {
        m_statements.clear();
        sqlite3_close(m_db);
    }

    QUIX::QUIXi::InfoWireObjects3* rows(const CORBA::WChar* queryString) override {
        // One connection and its statements: one request at a time.
        std::lock_guard lock(m_mutex);
        Prepared& prepared = statementOf(FromWide(queryString));
        sqlite3_stmt* st = prepared.statement->get();
        prepared.statement->reset();
        // Room for as many as the last answer to this query held (the
        // sequence grows past it as omniORB grows sequences).
        auto objects = std::make_unique<QUIX::QUIXi::InfoWireObjects3>(prepared.lastCount);
        CORBA::ULong n = 0;
        int status = SQLITE_ROW;
        while ((status = sqlite3_step(st)) == SQLITE_ROW) {
            objects->length(n + 1);
            QUIX::QUIXi::info_wire_ob3& o = (*objects)[n++];
            o.uid = static_cast<CORBA::ULong>(sqlite3_column_int64(st, quixbench::kRowId));
            o.parentId = static_cast<CORBA::ULong>(sqlite3_column_int64(st, quixbench::kRowParentId));
            const auto* name = static_cast<const char16_t*>(sqlite3_column_text16(st, quixbench::kRowName));
            o.name = ToWide(name ? name : u"", static_cast<std::size_t>(sqlite3_column_bytes16(st, quixbench::kRowName)) / 2);
            o.objType = static_cast<CORBA::UShort>(sqlite3_column_int(st, quixbench::kRowType));
            o.options = 0;
            o.lastTimeStamp = static_cast<CORBA::ULong>(sqlite3_column_int64(st, quixbench::kRowModified));
            const auto* bag = reinterpret_cast<const char*>(sqlite3_column_text(st, quixbench::kRowBag));
            o.propBag = CORBA::string_dup(bag ? bag : "");
            o.scheduleInfo = CORBA::string_dup("");
            o.processingInfo = CORBA::string_dup("");
        }
        if (status != SQLITE_DONE) throw CORBA::PERSIST_STORE(0, CORBA::COMPLETED_NO);
        prepared.lastCount = n;
        return objects.release();
    }

private:
    struct Prepared {
        std::unique_ptr<quixbench::RowStatement> statement;
        CORBA::ULong lastCount = 0;
    };

    Prepared& statementOf(const std::u16string& query) {
        auto it = m_statements.find(query);
        if (it != m_statements.end()) return it->second;
        try {
            Prepared p{std::make_unique<quixbench::RowStatement>(m_db, query)};
            return m_statements.emplace(query, std::move(p)).first->second;
        } catch (const std::exception& e) {
            std::cerr << "rawstore-server: " << e.what() << "\n";
            throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
        }
    }

    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
    std::map<std::u16string, Prepared> m_statements;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: rawstore-server STORE-FILE\n";
        return 2;
    }
    try {
        // omniORB's defaults, on loopback; replies as large as the
        // library's ORB accepts (64 MiB).
        const char* options[][2] = {{"endPoint", "giop:tcp:127.0.0.1:"}, {"giopMaxMsgSize", "67108864"}, {nullptr, nullptr}};
        int orbArgc = 1;
        CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, argv, "omniORB4", options);
        CORBA::Object_var rootObject = orb->resolve_initial_references("RootPOA");
        PortableServer::POA_var poa = PortableServer::POA::_narrow(rootObject);
        PortableServer::Servant_var<RawStoreServant> servant = new RawStoreServant(argv[1]);
        PortableServer::ObjectId_var id = poa->activate_object(servant);
        CORBA::Object_var reference = poa->id_to_reference(id);
        poa->the_POAManager()->activate();
        CORBA::String_var ior = orb->object_to_string(reference);
        std::cout << ior.in() << std::endl;
        // The benchmark closes standard input when it is done.
        std::thread watch([&orb] {
            char c;
            while (::read(0, &c, 1) > 0) {
            }
            orb->shutdown(false);
        });
        orb->run();
        watch.join();
        orb->destroy();
    } catch (const CORBA::Exception& e) {
        std::cerr << "rawstore-server: CORBA exception " << e._name() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "rawstore-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
