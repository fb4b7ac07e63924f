#include "objectstore.h"

#include <sqlite3.h>

#include <chrono>

#include <quixframework/propertytexts.h>
#include <quixlibhelper/proplist.h>
#include <quixlibhelper/typeholder.h>
#include <tarnlib/containers.h>

namespace quixcms {

namespace {

using Roradirezozor301::CPropList;
using Roradirezozor301::CWireObject;
using TarnLib301::SWCharString;
using TarnLib301::SWCharStringCI;

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;

// objects: one row per object; name_key is the folded name. props: one row
// per text value of an object's property (folded name and folded value), so
// that conditions on any property use the index props_lookup.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS objects("
    " id INTEGER PRIMARY KEY,"
    " parent_id INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " name_key TEXT NOT NULL,"
    " type INTEGER NOT NULL DEFAULT 0,"
    " modified INTEGER NOT NULL DEFAULT 0,"
    " bag TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS objects_parent_name ON objects(parent_id, name_key);"
    "CREATE INDEX IF NOT EXISTS objects_name ON objects(name_key);"
    "CREATE TABLE IF NOT EXISTS props("
    " obj_id INTEGER NOT NULL,"
    " prop TEXT NOT NULL,"
    " value TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS props_lookup ON props(prop, value, obj_id);"
    "CREATE INDEX IF NOT EXISTS props_object ON props(obj_id);";

std::uint32_t Now() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

bool IsColumnProperty(std::int32_t id) {
    return id == kIdProperty || id == kNameProperty || id == kTypeProperty || id == kParentIdProperty;
}

/// A prepared statement that finalises itself.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw StoreError(std::string("cannot prepare a statement: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(m_stmt, index, value));
        return *this;
    }
    Statement& bind(int index, const std::string& text) {
        check(sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(const std::vector<SqlValue>& values) {
        for (std::size_t i = 0; i < values.size(); ++i)
            std::visit([&](const auto& v) { bind(static_cast<int>(i + 1), v); }, values[i]);
        return *this;
    }
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw StoreError(std::string("statement failed: ") + sqlite3_errmsg(m_db));
    }
    void run() {
        while (step()) {
        }
    }
    /// Makes the statement ready to run again with new values.
    void reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    std::string text(int column) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
    }

private:
    void check(int rc) const {
        if (rc != SQLITE_OK) throw StoreError(std::string("cannot bind a value: ") + sqlite3_errmsg(m_db));
    }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

/// The indexed rows of a bag: (folded property name, folded text value).
std::vector<std::pair<std::string, std::string>> IndexRows(const CWireObject& bag) {
    std::vector<std::pair<std::string, std::string>> rows;
    CPropList ids;
    bag.GetPropertyIds(ids);
    for (std::int32_t i = 0; i < ids.GetSize(); ++i) {
        const std::int32_t id = ids.GetAt(i);
        SWCharStringCI name;
        if (IsColumnProperty(id) || !CWireObject::LookupProperty(id, name)) continue;
        // Dates, reals and other values have no text form to index.
        const auto* slot = bag.Properties().Find(id & Roradirezozor301::kPropIdMask);
        if (!slot || !slot->get()) continue;
        const auto family = (*slot)->getFamily();
        if (family != Roradirezozor301::TypeHolder::Family::WString && family != Roradirezozor301::TypeHolder::Family::Boolean &&
            family != Roradirezozor301::TypeHolder::Family::Long && family != Roradirezozor301::TypeHolder::Family::Bag)
            continue;
        // Only lists among the nested bags have text values.
        if (bag.isBagProp(id)) {
            auto nested = bag.GetPropBag(id);
            std::int32_t total = 0;
            if (!nested || !nested->GetPropLong(32 /* ZO_TOTAL */, total))
                continue;
        }
        TarnLib301::ZOArray<SWCharString> texts;
        if (!Roradirezozor301::GetPropertyTexts(bag, id, texts)) continue;
        const std::string folded = Fold(name);
        for (const auto& text : texts) rows.emplace_back(folded, Fold(text));
    }
    return rows;
}

}  // namespace

ObjectStore::ObjectStore(const std::filesystem::path& file) : m_path(file) {
    if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string why = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError("object store " + file.string() + ": " + why);
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    try {
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        Statement version(m_db, "PRAGMA user_version");
        const std::int64_t found = version.step() ? version.integer(0) : 0;
        if (found > kSchemaVersion)
            throw StoreError("object store " + file.string() + ": layout version " + std::to_string(found) +
                             " is newer than this program's (" + std::to_string(kSchemaVersion) + ")");
        if (found < kSchemaVersion) {
            transaction([&] {
                exec(kSchema);
                const auto seed = [&](std::uint32_t id, const char16_t* name) {
                    if (get(id)) return;
                    StoredObject o;
                    o.id = id;
                    o.name = name;
                    o.properties = TarnLib301::MakeSmartRefCount<CWireObject>();
                    put(o);
                };
                seed(kCmsObjectId, u"Management server");
                seed(kServersFolderId, u"Servers");
                seed(kGroupsFolderId, u"Server groups");
                exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
            });
        }
    } catch (...) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

ObjectStore::~ObjectStore() {
    // Lets SQLite refresh the statistics its query planner uses.
    sqlite3_exec(m_db, "PRAGMA optimize", nullptr, nullptr, nullptr);
    sqlite3_close(m_db);
}

void ObjectStore::exec(const char* sql) const {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : sqlite3_errmsg(m_db);
        sqlite3_free(error);
        fail(why);
    }
}

void ObjectStore::fail(const std::string& what) const { throw StoreError("object store " + m_path.string() + ": " + what); }

void ObjectStore::transaction(const std::function<void()>& body) {
    std::lock_guard lock(m_mutex);
    if (m_depth > 0) {
        ++m_depth;
        try {
            body();
        } catch (...) {
            --m_depth;
            throw;
        }
        --m_depth;
        return;
    }
    exec("BEGIN IMMEDIATE");
    m_depth = 1;
    try {
        body();
        exec("COMMIT");
    } catch (...) {
        m_depth = 0;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    m_depth = 0;
}

void ObjectStore::writeObject(const StoredObject& o, const CWireObject* properties, std::uint32_t timestamp) {
    // The bag without the properties kept as columns.
    auto bag = TarnLib301::MakeSmartRefCount<CWireObject>();
    if (properties) bag->Set(*properties, Roradirezozor301::ePropAll, true);
    for (std::int32_t id : {kIdProperty, kNameProperty, kTypeProperty, kParentIdProperty}) bag->RemovePropW(id);

    Statement(m_db, "DELETE FROM props WHERE obj_id = ?1").bind(1, std::int64_t{o.id}).run();
    Statement(m_db,
              "INSERT OR REPLACE INTO objects(id, parent_id, name, name_key, type, modified, bag)"
              " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, std::int64_t{o.id})
        .bind(2, std::int64_t{o.parentId})
        .bind(3, SWCharString(o.name).toUtf8())
        .bind(4, Fold(o.name))
        .bind(5, std::int64_t{o.type})
        .bind(6, std::int64_t{timestamp})
        .bind(7, std::string(bag->MakeURLA()))
        .run();
    Statement row(m_db, "INSERT INTO props(obj_id, prop, value) VALUES(?1, ?2, ?3)");
    for (const auto& [prop, value] : IndexRows(*bag)) {
        row.reset();
        row.bind(1, std::int64_t{o.id}).bind(2, prop).bind(3, value).run();
    }
}

std::uint32_t ObjectStore::add(std::uint32_t parentId, std::u16string_view name, std::uint16_t type,
                               const CWireObject& properties) {
    std::lock_guard lock(m_mutex);
    std::uint32_t id = 0;
    transaction([&] {
        Statement last(m_db, "SELECT MAX(id) FROM objects");
        const std::int64_t max = last.step() ? last.integer(0) : 0;
        if (max >= std::int64_t{0xFFFFFFFF}) fail("no object id left");
        id = static_cast<std::uint32_t>(std::max<std::int64_t>(max + 1, kFirstObjectId));
        StoredObject o;
        o.id = id;
        o.parentId = parentId;
        o.name = std::u16string(name);
        o.type = type;
        writeObject(o, &properties, Now());
    });
    return id;
}

void ObjectStore::put(const StoredObject& object) {
    std::lock_guard lock(m_mutex);
    transaction([&] { writeObject(object, object.properties.get(), Now()); });
}

std::optional<StoredObject> ObjectStore::get(std::uint32_t id) const {
    auto found = getMany(&id, 1);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<StoredObject> ObjectStore::getMany(const std::uint32_t* ids, std::size_t count) const {
    std::lock_guard lock(m_mutex);
    Statement st(m_db, "SELECT parent_id, name, type, modified, bag FROM objects WHERE id = ?1");
    std::vector<StoredObject> objects;
    objects.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        st.reset();
        st.bind(1, std::int64_t{ids[i]});
        if (!st.step()) continue;
        StoredObject o;
        o.id = ids[i];
        o.parentId = static_cast<std::uint32_t>(st.integer(0));
        o.name = SWCharString::FromUtf8(st.text(1));
        o.type = static_cast<std::uint16_t>(st.integer(2));
        o.timestamp = static_cast<std::uint32_t>(st.integer(3));
        o.properties = TarnLib301::MakeSmartRefCount<CWireObject>();
        const std::string bag = st.text(4);
        if (!bag.empty()) o.properties->Set(bag, true);
        objects.push_back(std::move(o));
    }
    return objects;
}

std::optional<std::uint32_t> ObjectStore::findChild(std::uint32_t parentId, std::u16string_view name) const {
    std::lock_guard lock(m_mutex);
    Statement st(m_db, "SELECT id FROM objects WHERE parent_id = ?1 AND name_key = ?2 ORDER BY id LIMIT 1");
    st.bind(1, std::int64_t{parentId}).bind(2, Fold(name));
    if (!st.step()) return std::nullopt;
    return static_cast<std::uint32_t>(st.integer(0));
}

bool ObjectStore::remove(std::uint32_t id) {
    std::lock_guard lock(m_mutex);
    bool removed = false;
    transaction([&] {
        Statement(m_db, "DELETE FROM props WHERE obj_id = ?1").bind(1, std::int64_t{id}).run();
        Statement(m_db, "DELETE FROM objects WHERE id = ?1").bind(1, std::int64_t{id}).run();
        removed = sqlite3_changes(m_db) > 0;
    });
    return removed;
}

std::vector<std::uint32_t> ObjectStore::select(const CompiledQuery& query) const {
    std::lock_guard lock(m_mutex);
    Statement st(m_db, query.sql);
    st.bind(query.params);
    std::vector<std::uint32_t> ids;
    while (st.step()) ids.push_back(static_cast<std::uint32_t>(st.integer(0)));
    return ids;
}

std::vector<std::string> ObjectStore::plan(const CompiledQuery& query) const {
    std::lock_guard lock(m_mutex);
    Statement st(m_db, "EXPLAIN QUERY PLAN " + query.sql);
    st.bind(query.params);
    std::vector<std::string> lines;
    while (st.step()) lines.push_back(st.text(3));
    return lines;
}

std::size_t ObjectStore::count() const {
    std::lock_guard lock(m_mutex);
    Statement st(m_db, "SELECT COUNT(*) FROM objects");
    return st.step() ? static_cast<std::size_t>(st.integer(0)) : 0;
}

}  // namespace quixcms
