/*
 * Implements ObjectStore over one SQLite connection. The constructor reads the layout version from
 * user_version and switches to WAL; on a file without the current layout it creates the tables and
 * seeds the fixed objects in one transaction. Writes go through writeObject, which fills the
 * objects columns and rebuilds the object's props rows from IndexRows. Every public call takes the
 * recursive mutex, and transaction counts nesting in m_depth so that a call made inside a running
 * transaction joins it instead of opening a second one. Reads of objects, selections and plans are
 * passed on to the StoreConnection.
 */
#include "objectstore.h"

#include <sqlite3.h>

#include <chrono>

#include <quixframework/propertytexts.h>
#include <quixlibhelper/proplist.h>
#include <quixlibhelper/typeholder.h>
#include <tarnlib/containers.h>

#include "sqlstatement.h"

namespace quixcms {

namespace {

using Roradirezozor301::CPropList;
using Roradirezozor301::CWireObject;
using TarnLib301::SWCharString;
using TarnLib301::SWCharStringCI;

// Kept in SQLite's user_version once the schema exists: a file with a higher number is refused,
// and one with a lower number gets the schema unless it is opened as existing only.
constexpr int kSchemaVersion = 1;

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

// Seconds since the system clock's epoch, as the 32-bit value writeObject stores in the modified
// column.
std::uint32_t Now() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The four properties kept in their own objects columns: IndexRows skips them and writeObject
// strips them from the stored bag.
bool IsColumnProperty(std::int32_t id) {
    return id == kIdProperty || id == kNameProperty || id == kTypeProperty || id == kParentIdProperty;
}

/// The indexed rows of a bag: (folded property name, folded text value).
std::vector<std::pair<std::string, std::string>> IndexRows(const CWireObject& bag) {
    std::vector<std::pair<std::string, std::string>> rows;
    CPropList ids;
    bag.GetPropertyIds(ids);
    for (std::int32_t i = 0; i < ids.GetSize(); ++i) {
        const std::int32_t id = ids.GetAt(i);
        SWCharStringCI name;
        // A props row needs the folded property name, so ids with no registered name give no rows.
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
            // A nested bag is indexed only when it holds property 32 as a long; any other nested
            // bag yields no rows.
            if (!nested || !nested->GetPropLong(32 /* ZO_TOTAL */, total))
                continue;
        }
        TarnLib301::ZOArray<SWCharString> texts;
        if (!Roradirezozor301::GetPropertyTexts(bag, id, texts)) continue;
        const std::string folded = Fold(name);
        // Each text value becomes one row: a list property with three entries gives three rows
        // that share the folded name.
        for (const auto& text : texts) rows.emplace_back(folded, Fold(text));
    }
    return rows;
}

}  // namespace

ObjectStore::ObjectStore(const std::filesystem::path& file, Open open)
    : m_connection(file, open == Open::CreateIfMissing ? StoreConnection::Access::Create
                                                       : StoreConnection::Access::Existing) {
    const std::string name = m_connection.path().string();
    std::int64_t found = 0;
    try {
        Statement version(m_connection.handle(), "PRAGMA user_version");
        // No row is taken as version 0, the same as a new file.
        found = version.step() ? version.integer(0) : 0;
    } catch (const StoreError& e) {
        m_connection.fail(e.what());
    }
    if (found > kSchemaVersion)
        throw StoreError("object store " + name + ": layout version " + std::to_string(found) +
                         " is newer than this program's (" + std::to_string(kSchemaVersion) + ")");
    // A file whose user_version is 0 is refused here under ExistingOnly, but under CreateIfMissing
    // it gets the schema and the seeded objects added.
    if (found < kSchemaVersion && open == Open::ExistingOnly)
        throw StoreError("object store " + name + ": the file holds no object store");
    // The journal settings are applied on every open, before the early return for a file that
    // already has the current layout.
    m_connection.exec("PRAGMA journal_mode=WAL");
    m_connection.exec("PRAGMA synchronous=NORMAL");
    if (found == kSchemaVersion) return;
    // Tables, seeds and the version number are written as one transaction, so a failure leaves
    // user_version unchanged and the next open tries again.
    transaction([&] {
        m_connection.exec(kSchema);
        const auto seed = [&](std::uint32_t id, const char16_t* name) {
            // Seeds are added only where the id is empty, so objects already stored under these
            // ids are kept and not overwritten by put.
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
        m_connection.exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    });
}

ObjectStore::~ObjectStore() {
    // Lets SQLite refresh the statistics its query planner uses.
    sqlite3_exec(m_connection.handle(), "PRAGMA optimize", nullptr, nullptr, nullptr);
}

// A private in-memory store cannot be opened by a second connection, so readers are refused for
// it.
std::unique_ptr<StoreConnection> ObjectStore::openReader() const {
    if (path() == ":memory:") throw StoreError("object store :memory: has no file to read beside it");
    return std::make_unique<StoreConnection>(path(), StoreConnection::Access::ReadOnly);
}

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
    // BEGIN IMMEDIATE takes SQLite's write lock at the start, so the body never has to wait for it
    // partway through.
    m_connection.exec("BEGIN IMMEDIATE");
    m_depth = 1;
    try {
        body();
        m_connection.exec("COMMIT");
    } catch (...) {
        // Depth is reset and ROLLBACK is issued with its result ignored, so the exception that is
        // rethrown is the one from the body or from COMMIT.
        m_depth = 0;
        sqlite3_exec(m_connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    m_depth = 0;
}

// The shown callers run this inside transaction: the delete and the inserts keep objects and props
// consistent only when they are applied together.
void ObjectStore::writeObject(const StoredObject& o, const CWireObject* properties, std::uint32_t timestamp) {
    // The bag without the properties kept as columns.
    auto bag = TarnLib301::MakeSmartRefCount<CWireObject>();
    // A null properties pointer gives an empty bag, so the object is stored with its columns only.
    if (properties) bag->Set(*properties, Roradirezozor301::ePropAll, true);
    for (std::int32_t id : {kIdProperty, kNameProperty, kTypeProperty, kParentIdProperty}) bag->RemovePropW(id);

    // Old index rows are dropped first because INSERT OR REPLACE replaces only the objects row and
    // leaves props alone.
    Statement(m_connection.handle(), "DELETE FROM props WHERE obj_id = ?1").bind(1, std::int64_t{o.id}).run();
    Statement(m_connection.handle(),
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
    // One prepared insert serves every row; reset readies it for the next bind and run.
    Statement row(m_connection.handle(), "INSERT INTO props(obj_id, prop, value) VALUES(?1, ?2, ?3)");
    // IndexRows reads the stripped bag, so column properties never reach props.
    for (const auto& [prop, value] : IndexRows(*bag)) {
        row.reset();
        row.bind(1, std::int64_t{o.id}).bind(2, prop).bind(3, value).run();
    }
}

std::uint32_t ObjectStore::add(std::uint32_t parentId, std::u16string_view name, std::uint16_t type,
                               const CWireObject& properties) {
    // The lock is held across the whole transaction, so no other thread can add an object between
    // reading the maximum id and inserting the new one.
    std::lock_guard lock(m_mutex);
    std::uint32_t id = 0;
    transaction([&] {
        Statement last(m_connection.handle(), "SELECT MAX(id) FROM objects");
        const std::int64_t max = last.step() ? last.integer(0) : 0;
        if (max >= std::int64_t{0xFFFFFFFF}) m_connection.fail("no object id left");
        // The new id is the current maximum plus one, but never below kFirstObjectId: a maximum of
        // 17 gives 1000, and a maximum of 1203 gives 1204. If the object with the highest id has
        // been removed, its id is handed out again.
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
    // An id with no object gets a new row, so put also creates objects.
    transaction([&] { writeObject(object, object.properties.get(), Now()); });
}

std::optional<StoredObject> ObjectStore::get(std::uint32_t id) const {
    // A one-id getMany; an empty result means the id holds no object.
    auto found = getMany(&id, 1);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<StoredObject> ObjectStore::getMany(const std::uint32_t* ids, std::size_t count) const {
    std::lock_guard lock(m_mutex);
    return m_connection.getMany(ids, count);
}

std::optional<std::uint32_t> ObjectStore::findChild(std::uint32_t parentId, std::u16string_view name) const {
    std::lock_guard lock(m_mutex);
    // The folded name is compared with name_key, and the columns match the objects_parent_name
    // index.
    Statement st(m_connection.handle(), "SELECT id FROM objects WHERE parent_id = ?1 AND name_key = ?2 ORDER BY id LIMIT 1");
    st.bind(1, std::int64_t{parentId}).bind(2, Fold(name));
    if (!st.step()) return std::nullopt;
    return static_cast<std::uint32_t>(st.integer(0));
}

bool ObjectStore::remove(std::uint32_t id) {
    std::lock_guard lock(m_mutex);
    bool removed = false;
    transaction([&] {
        Statement(m_connection.handle(), "DELETE FROM props WHERE obj_id = ?1").bind(1, std::int64_t{id}).run();
        Statement(m_connection.handle(), "DELETE FROM objects WHERE id = ?1").bind(1, std::int64_t{id}).run();
        // props rows are deleted first, so sqlite3_changes, which counts only the most recent
        // statement, reports the objects DELETE alone.
        removed = sqlite3_changes(m_connection.handle()) > 0;
    });
    return removed;
}

std::vector<std::uint32_t> ObjectStore::select(const CompiledQuery& query) const {
    std::lock_guard lock(m_mutex);
    return m_connection.select(query);
}

std::vector<std::string> ObjectStore::plan(const CompiledQuery& query) const {
    std::lock_guard lock(m_mutex);
    return m_connection.plan(query);
}

std::size_t ObjectStore::count() const {
    std::lock_guard lock(m_mutex);
    Statement st(m_connection.handle(), "SELECT COUNT(*) FROM objects");
    // No row is read as zero objects.
    return st.step() ? static_cast<std::size_t>(st.integer(0)) : 0;
}

}  // namespace quixcms
