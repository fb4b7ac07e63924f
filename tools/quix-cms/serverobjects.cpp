/*
 * Reads and writes the store's server and group objects through queries built as Condition trees
 * and compiled, so names and kinds are passed as literal values. Each write runs its look-up and
 * its put or add inside one store.transaction, and reports through a captured local whether
 * anything changed. Server state lives in the bag as ZO_SERVER_IOR and ZO_SERVER_IS_ALIVE. StateOf
 * reads it back for the comparisons in MarkServerDown and ReplaceServerState.
 */
#include "serverobjects.h"

#include <functional>

#include <quixlibhelper/wireob.h>
#include <tarnlib/stime.h>

#include "cmsquery.h"
#include "sqlquery.h"

namespace quixcms {

namespace {

using Roradirezozor301::CWireObject;
using TarnLib301::MakeSmartRefCount;
using TarnLib301::SWCharString;

// One property compared for equality with a single literal.
Condition Equals(const char16_t* property, Literal value) {
    Condition c;
    c.op = Condition::Op::Equal;
    c.property = property;
    c.values.push_back(std::move(value));
    return c;
}

Literal Text(const std::u16string& text) {
    Literal l;
    l.text = text;
    return l;
}

Literal Number(std::int64_t n) {
    Literal l;
    l.kind = Literal::Kind::Number;
    l.number = n;
    return l;
}

/// The first object under `parent` named `name` (with ZO_SERVER_KIND
/// `kind` when not empty), by a query built from values, never from text.
std::optional<std::uint32_t> FindChild(const ObjectStore& store, std::uint32_t parent, const std::u16string& name,
                                       const std::u16string& kind) {
    Query q;
    q.selection.push_back(u"ZO_NAME");
    q.table = u"KE_SYSTEMOBJS";
    q.hasCondition = true;
    q.condition.op = Condition::Op::And;
    q.condition.children.push_back(Equals(u"ZO_PARENTID", Number(parent)));
    q.condition.children.push_back(Equals(u"ZO_NAME", Text(name)));
    if (!kind.empty()) q.condition.children.push_back(Equals(u"ZO_SERVER_KIND", Text(kind)));
    // Only the first selected id is returned; further matches are ignored.
    const auto ids = store.select(CompileQuery(q));
    if (ids.empty()) return std::nullopt;
    return ids.front();
}

// Stores a list as a nested bag in which ZO_TOTAL holds the count and element i goes under the
// name i+1, so three members become entries "1", "2" and "3".
void SetList(CWireObject& bag, const char16_t* property, std::size_t count,
             const std::function<void(CWireObject&, const SWCharString&, std::size_t)>& element) {
    auto list = bag.SetPropBag(property);
    list->SetPropLong(Roradirezozor301::CWireObject::LookupProperty(u"ZO_TOTAL"), static_cast<std::int32_t>(count));
    for (std::size_t i = 0; i < count; ++i) element(*list, SWCharString::FromUtf8(std::to_string(i + 1)), i);
}

}  // namespace

std::optional<std::uint32_t> FindServer(const ObjectStore& store, const std::u16string& name,
                                        const std::u16string& kind) {
    return FindChild(store, kServersFolderId, name, kind);
}

std::optional<std::uint32_t> FindGroup(const ObjectStore& store, const std::u16string& name) {
    return FindChild(store, kGroupsFolderId, name, {});
}

std::uint32_t WriteServer(ObjectStore& store, const std::u16string& name, const std::u16string& kind,
                          const std::u16string& ior, bool alive) {
    std::uint32_t id = 0;
    store.transaction([&] {
        StoredObject o;
        // A server is matched by name and kind, so the same name under another kind is a separate
        // object.
        if (auto found = FindServer(store, name, kind)) {
            o = *store.get(*found);
        } else {
            o.parentId = kServersFolderId;
            o.name = name;
            o.properties = MakeSmartRefCount<CWireObject>();
            // New servers start enabled; an existing one keeps its ZO_DISABLED.
            o.properties->SetPropBoolean(u"ZO_DISABLED", false);
        }
        auto& bag = *o.properties;
        bag.SetPropString(u"ZO_SERVER_NAME", SWCharString(name));
        bag.SetPropString(u"ZO_SERVER_KIND", SWCharString(kind));
        // An empty ior leaves any stored reference in place rather than clearing it.
        if (!ior.empty()) bag.SetPropString(u"ZO_SERVER_IOR", SWCharString(ior));
        bag.SetPropLong(u"ZO_SERVER_IS_ALIVE", alive ? 1 : 0);
        bag.SetPropDateTime(u"ZO_TIMESTAMP", TarnLib301::SDateTime::Now());
        // An id of 0 is taken to mean nothing was found, and the object is added under the servers
        // folder.
        if (o.id == 0) {
            id = store.add(o.parentId, o.name, o.type, bag);
        } else {
            store.put(o);
            id = o.id;
        }
    });
    return id;
}

bool MarkServerDown(ObjectStore& store, const std::u16string& name, const std::u16string& kind,
                    const std::u16string& ior) {
    bool marked = false;
    store.transaction([&] {
        auto found = FindServer(store, name, kind);
        if (!found) return;
        StoredObject o = *store.get(*found);
        // With an ior given, the server is marked down only while its stored reference is still
        // that ior; otherwise nothing is written and false comes back.
        if (!ior.empty() && StateOf(o).ior != ior) return;
        o.properties->SetPropLong(u"ZO_SERVER_IS_ALIVE", 0);
        o.properties->SetPropDateTime(u"ZO_TIMESTAMP", TarnLib301::SDateTime::Now());
        store.put(o);
        marked = true;
    });
    return marked;
}

ServerState StateOf(const StoredObject& server) {
    ServerState state;
    SWCharString ior;
    if (server.properties && server.properties->GetPropString(u"ZO_SERVER_IOR", ior)) state.ior = ior;
    std::int32_t alive = 0;
    // A missing bag or property counts as not alive with an empty ior; only the value 1 means
    // alive.
    state.alive = server.properties && server.properties->GetPropLong(u"ZO_SERVER_IS_ALIVE", alive) && alive == 1;
    return state;
}

std::vector<StoredObject> ServersOfKind(const ObjectStore& store, const std::u16string& kind) {
    Query q;
    q.selectAll = true;
    q.table = u"KE_SYSTEMOBJS";
    q.hasCondition = true;
    q.condition.op = Condition::Op::And;
    q.condition.children.push_back(Equals(u"ZO_PARENTID", Number(kServersFolderId)));
    q.condition.children.push_back(Equals(u"ZO_SERVER_KIND", Text(kind)));
    // All properties are selected, and the ids found are read as whole objects in one getMany
    // call.
    const auto ids = store.select(CompileQuery(q));
    return store.getMany(ids.data(), ids.size());
}

bool ReplaceServerState(ObjectStore& store, std::uint32_t id, const ServerState& from, const ServerState& to) {
    bool replaced = false;
    store.transaction([&] {
        auto o = store.get(id);
        // Compare and set: the write happens only while the stored state still equals `from`, so a
        // change made since the caller read it makes this return false.
        if (!o || StateOf(*o) != from) return;
        // An empty to.ior keeps the stored reference.
        if (!to.ior.empty()) o->properties->SetPropString(u"ZO_SERVER_IOR", SWCharString(to.ior));
        o->properties->SetPropLong(u"ZO_SERVER_IS_ALIVE", to.alive ? 1 : 0);
        o->properties->SetPropDateTime(u"ZO_TIMESTAMP", TarnLib301::SDateTime::Now());
        store.put(*o);
        replaced = true;
    });
    return replaced;
}

bool SetDisabled(ObjectStore& store, std::uint32_t id, bool disabled) {
    bool done = false;
    store.transaction([&] {
        auto o = store.get(id);
        // An unknown id returns false without writing.
        if (!o) return;
        o->properties->SetPropBoolean(u"ZO_DISABLED", disabled);
        o->properties->SetPropDateTime(u"ZO_TIMESTAMP", TarnLib301::SDateTime::Now());
        store.put(*o);
        done = true;
    });
    return done;
}

std::uint32_t WriteGroup(ObjectStore& store, const std::u16string& name, const std::vector<std::u16string>& members,
                         const std::vector<std::int32_t>& subgroups) {
    std::uint32_t id = 0;
    store.transaction([&] {
        auto bag = MakeSmartRefCount<CWireObject>();
        bag->SetPropBoolean(u"ZO_DISABLED", false);
        SetList(*bag, u"ZO_GROUP_MEMBERS", members.size(), [&](CWireObject& list, const SWCharString& n, std::size_t i) {
            list.SetPropString(n, SWCharString(members[i]));
        });
        SetList(*bag, u"ZO_SUBGROUPS", subgroups.size(), [&](CWireObject& list, const SWCharString& n, std::size_t i) {
            list.SetPropLong(n, subgroups[i]);
        });
        if (auto found = FindGroup(store, name)) {
            StoredObject o = *store.get(*found);
            // The group's bag is replaced whole, so properties other than these lists do not
            // survive, and ZO_DISABLED is reset to false.
            o.properties = bag;
            store.put(o);
            id = o.id;
        } else {
            // A new group is added under the groups folder with type 0.
            id = store.add(kGroupsFolderId, name, 0, *bag);
        }
    });
    return id;
}

void WriteManagementServer(ObjectStore& store, const std::u16string& name, const std::u16string& cluster,
                           const std::u16string& ior, bool alive) {
    store.transaction([&] {
        // Works on the fixed kCmsObjectId object, renaming it and setting its kind to "aps";
        // unlike WriteServer it also writes ZO_CLUSTER_NAME and writes the ior even when it is
        // empty.
        StoredObject o = *store.get(kCmsObjectId);
        o.name = name;
        auto& bag = *o.properties;
        bag.SetPropString(u"ZO_SERVER_NAME", SWCharString(name));
        bag.SetPropString(u"ZO_SERVER_KIND", u"aps");
        bag.SetPropString(u"ZO_CLUSTER_NAME", SWCharString(cluster));
        bag.SetPropString(u"ZO_SERVER_IOR", SWCharString(ior));
        bag.SetPropLong(u"ZO_SERVER_IS_ALIVE", alive ? 1 : 0);
        bag.SetPropDateTime(u"ZO_TIMESTAMP", TarnLib301::SDateTime::Now());
        store.put(o);
    });
}

}  // namespace quixcms
