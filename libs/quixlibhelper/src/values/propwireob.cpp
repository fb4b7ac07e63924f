// CPropWireObject: construction, locks, the tree of nested bags, change
// tracking, property lists and the synchronised bag-level operations.
#define QUIX_MODULE "propwireob"

#include "quixlibhelper/propwireob.h"

#include <quixidl/flat.h>
#include <quixorb/squixstring.h>

#include <algorithm>
#include <new>
#include <utility>

#include "holdertext.h"
#include "propwireobtree.h"
#include "tarnlib/diag.h"

namespace Roradirezozor301 {

using namespace TarnLib301;
using namespace propbag;

// ---- construction -------------------------------------------------------------------------------

CPropWireObject::CPropWireObject() : CPropWireObject(STimeZone::TZ_UTC, TypeHolder::CurrentVersion) {}

// Builds an empty bag with no parent link, so m_parentPropId keeps its default and the bag counts
// as top-level in removeLocked.
CPropWireObject::CPropWireObject(const STimeZone& zone, UrlVersion version) : CWireObject(version), m_timeZone(zone) {}

// Nested-bag wrapper decoded from wide text; the parent is held by a strong reference and the
// parent property id is stored masked with kPropIdMask, as every id lookup here expects.
CPropWireObject::CPropWireObject(CPropWireObject* parent, std::int32_t parentPropId, const STimeZone& zone,
                                 const SWCharString& text, UrlVersion version)
    : CWireObject(text, version), m_timeZone(zone), m_parent(Ptr::Share(parent)),
      m_parentPropId(parentPropId & kPropIdMask) {}

CPropWireObject::CPropWireObject(CPropWireObject* parent, std::int32_t parentPropId, const STimeZone& zone,
                                 const SAsciiString& text, UrlVersion version)
    : CWireObject(std::string_view(text), version), m_timeZone(zone), m_parent(Ptr::Share(parent)),
      m_parentPropId(parentPropId & kPropIdMask) {}

// Nested-bag wrapper filled by copying every property of an existing wire object, with change
// flags not applied as new.
CPropWireObject::CPropWireObject(CPropWireObject* parent, std::int32_t parentPropId, const STimeZone& zone,
                                 const CWireObject& copy, UrlVersion version)
    : CWireObject(version), m_timeZone(zone), m_parent(Ptr::Share(parent)), m_parentPropId(parentPropId & kPropIdMask) {
    CWireObject::Set(copy, ePropAll, false);
}

// The copy constructor goes through the pointer form, so a copy keeps the source's version and
// gets its own copies of any handed-out nested bags.
CPropWireObject::CPropWireObject(const CPropWireObject& o) : CPropWireObject(&o, o.getVersion()) {}

// A null source gives an empty UTC bag of the given version; the copy never gets the source's
// parent link, so it is always top-level.
CPropWireObject::CPropWireObject(const CPropWireObject* o, UrlVersion version)
    : CWireObject(version), m_timeZone(o ? o->m_timeZone : STimeZone::TZ_UTC) {
    if (!o) return;
    // The source's tree stays locked for the whole copy, so its properties, member settings and
    // children are read as one state.
    TreeLock lock(*o);
    CWireObject::Set(*o, ePropAll, false);
    m_memberCountId = o->m_memberCountId;
    m_memberPrefix = o->m_memberPrefix;
    // A nested bag handed out from `o` belongs to o's tree: copy it (with
    // its own handed-out bags) instead of sharing it.
    for (const auto& [id, child] : o->childrenSnapshot()) {
        auto* slot = m_ProperitesBag.Find(id);
        const auto* from = o->m_ProperitesBag.Find(id);
        // Only children whose property still exists in both bags are replaced; a child without a
        // matching slot is left as the plain copy made by Set.
        if (!slot || !*slot || !from || !*from) continue;
        // If the deep copy cannot be made the property is dropped rather than shared with the
        // source tree.
        if (auto copy = CopyOfHandedOut(**from, *child, (*slot)->getUrlVersion())) *slot = std::move(copy);
        else m_ProperitesBag.RemoveKey(id);
    }
}

// Builds a new bag holder with the original holder's flags whose value is a fresh CPropWireObject
// copied from the handed-out child (recursively copying that child's own handed-out bags); returns
// null on allocation failure, and the caller chooses what to do then.
CSmartRefCountPtr<TypeHolder> CPropWireObject::CopyOfHandedOut(const TypeHolder& h, const CPropWireObject& child,
                                                               UrlVersion version) {
    try {
        CSmartRefCountPtr<TypeHolder> copy = TypeHolder::CreateTypeHolder(SAsciiString(), version);
        if (!copy) return {};
        copy->setFlag(h.getFlag());
        const UrlVersion bagVersion = static_cast<const WireObjectHolder&>(*copy).getVersion();
        // The inner bag uses the holder's own version, which may differ from the version asked
        // for.
        static_cast<WireObjectHolder&>(*copy).setValueShared(MakeSmartRefCount<CPropWireObject>(&child, bagVersion));
        return copy;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

CPropWireObject::CPropWireObject(const QUIX::SeqProperty& seq, const STimeZone& zone, UrlVersion version)
    : CWireObject(seq, version), m_timeZone(zone) {}

CPropWireObject::~CPropWireObject() = default;

// ---- links ------------------------------------------------------------------------------------------

CPropWireObject::Ptr CPropWireObject::cachedChild(std::int32_t id) const {
    // Only the link lock is taken, so this can be called with or without m_cs held.
    std::lock_guard link(m_linkMutex);
    const Ptr* c = m_children.Find(id & kPropIdMask);
    return c ? *c : Ptr();
}

// Copies the child links under the link lock so callers can walk them, and call into the children,
// without holding it.
std::vector<std::pair<std::int32_t, CPropWireObject::Ptr>> CPropWireObject::childrenSnapshot() const {
    std::lock_guard link(m_linkMutex);
    return {m_children.begin(), m_children.end()};
}

// The link is removed under the lock, but the child's subtree is cut after the lock is released,
// since that touches other bags' link locks.
void CPropWireObject::detachChild(std::int32_t id) {
    Ptr child;
    {
        std::lock_guard link(m_linkMutex);
        auto it = m_children.find(id & kPropIdMask);
        if (it == m_children.end()) return;
        child = std::move(it->second);
        m_children.erase(it);
    }
    child->RemoveChildReferences();
}

void CPropWireObject::detachChildren() {
    // Swapping with an empty map empties m_children in one step under the lock; the old links are
    // cut afterwards.
    TarnLib301::ZOMap<std::int32_t, Ptr> children;
    {
        std::lock_guard link(m_linkMutex);
        children.swap(m_children);
    }
    for (auto& c : children) c.second->RemoveChildReferences();
}

// The wrapper moves with its property to the new id and its recorded parent property id is updated
// to match; both callers here pass ids already masked with kPropIdMask.
void CPropWireObject::moveChild(std::int32_t from, std::int32_t to) {
    Ptr child;
    {
        std::lock_guard link(m_linkMutex);
        auto it = m_children.find(from);
        if (it == m_children.end()) return;
        child = std::move(it->second);
        m_children.erase(it);
        m_children.SetAt(to, child);
    }
    // The child's own link lock is taken only after this bag's is released, so two link locks are
    // never held together.
    std::lock_guard link(child->m_linkMutex);
    child->m_parentPropId = to;
}

// Parent and child links are both strong references, so a tree keeps itself alive until this cuts
// every link below this bag and this bag's own parent link.
void CPropWireObject::RemoveChildReferences() {
    // Links are cut one bag at a time, each under its own link lock only, so
    // this may run from any thread whatever it holds. References are dropped
    // outside the link locks (dropping one may delete a bag).
    std::vector<Ptr> pending;
    // Declared before the lock so the parent reference is dropped only after the lock is released.
    Ptr parent;
    {
        std::lock_guard link(m_linkMutex);
        for (auto& c : m_children) pending.push_back(std::move(c.second));
        m_children.clear();
        parent = std::move(m_parent);
    }
    // Walks the subtree with an explicit stack instead of recursion, so deep trees do not deepen
    // the call stack.
    while (!pending.empty()) {
        Ptr bag = std::move(pending.back());
        pending.pop_back();
        // Declared before the lock guard: the guard is destroyed first, so the bag's parent
        // reference and the bag itself are dropped only after its link lock is released.
        Ptr itsParent;
        std::lock_guard link(bag->m_linkMutex);
        for (auto& c : bag->m_children) pending.push_back(std::move(c.second));
        bag->m_children.clear();
        itsParent = std::move(bag->m_parent);
    }
}

CSmartRefCountPtr<const CPropWireObject> CPropWireObject::getParent() const {
    std::lock_guard link(m_linkMutex);
    return m_parent;
}

std::int32_t CPropWireObject::getParentPropId() const {
    std::lock_guard link(m_linkMutex);
    return m_parentPropId;
}

CPropWireObject::Ptr CPropWireObject::GetMappedProperties() const {
    CS_Lock lock(m_cs);
    return m_mappedProperties;
}

void CPropWireObject::SetMappedProperties(const Ptr& mapped) {
    // Declared before the lock, so the previous mapped bag is released after m_cs is let go.
    Ptr old;
    CS_Lock lock(m_cs);
    old = std::exchange(m_mappedProperties, mapped);
}

// ---- change tracking ---------------------------------------------------------------------------

CSmartRefCountPtr<TypeHolder> CPropWireObject::writeHolder(std::int32_t id) {
    // Returns the holder at id in a form this bag may change: the same holder if nothing else
    // shares it, otherwise a private copy filed in the slot; null if the property is absent or no
    // copy can be made.
    id &= kPropIdMask;
    auto* slot = m_ProperitesBag.Find(id);
    if (!slot || !*slot) return {};
    // A reference count of one means only this slot holds it, so it is changed in place.
    if ((*slot)->getRefCount() == 1) return *slot;
    // A shared bag holder with a handed-out wrapper gets a new holder pointing at that same
    // wrapper, so writes through the wrapper stay visible here.
    if ((*slot)->getFamily() == TypeHolder::Family::Bag) {
        if (Ptr child = cachedChild(id)) {
            // The copy shares the wrapper, which stays this bag's nested bag.
            CSmartRefCountPtr<TypeHolder> copy = TypeHolder::CreateTypeHolder(SAsciiString(), (*slot)->getUrlVersion());
            if (!copy) return {};
            copy->setFlag((*slot)->getFlag());
            static_cast<WireObjectHolder&>(*copy).setValueShared(child);
            *slot = copy;
            return copy;
        }
    }
    CSmartRefCountPtr<TypeHolder> out;
    return GetWriteProp(id, out) ? out : CSmartRefCountPtr<TypeHolder>();
}

// Sets then clears bits; for example flags 0x1 with set 0x4 and clear 0x1 give 0x4. The caller
// must hold m_cs.
bool CPropWireObject::changeFlags(std::int32_t id, std::uint32_t set, std::uint32_t clear) {
    const auto* slot = m_ProperitesBag.Find(id & kPropIdMask);
    if (!slot || !*slot) return false;
    const auto before = static_cast<std::uint32_t>((*slot)->getFlag());
    const std::uint32_t after = (before | set) & ~clear;
    // Nothing changes, so a shared holder is not copied just to rewrite the same flags.
    if (after == before) return true;
    CSmartRefCountPtr<TypeHolder> h = writeHolder(id);
    if (!h) return false;
    h->setFlag(static_cast<std::int32_t>(after));
    return true;
}

bool CPropWireObject::MarkPropertyDirty(std::int32_t id) {
    CS_Lock lock(m_cs);
    return changeFlags(id, kDirty, 0);
}

bool CPropWireObject::CleanupDirtyProperty(std::int32_t id) {
    CS_Lock lock(m_cs);
    return changeFlags(id, 0, kDirty);
}

// Only holders whose dirty bit is set are touched, so clean shared holders stay shared.
void CPropWireObject::CleanupDirtyProperties() {
    CS_Lock lock(m_cs);
    for (const auto& entry : m_ProperitesBag)
        if (entry.second && entry.second->isPropBitSet(ePropDirty)) changeFlags(entry.first, 0, kDirty);
}

void CPropWireObject::MarkParentDirty(std::int32_t) {
    // Parent and its property id are read together under the link lock, then the parent is called
    // with no link lock held.
    Ptr parent;
    std::int32_t parentPropId = 0;
    {
        std::lock_guard link(m_linkMutex);
        parent = m_parent;
        parentPropId = m_parentPropId;
    }
    if (!parent) return;
    // Marks this bag's entry in the parent dirty and continues upward, so each ancestor up to the
    // top-level bag is marked.
    parent->MarkPropertyDirty(parentPropId);
    parent->MarkParentDirty(parentPropId);
}

bool CPropWireObject::RemoveProperty(const SWCharStringCI& name) { return RemoveProperty(LookupProperty(name)); }

bool CPropWireObject::RemoveProperty(std::int32_t id) {
    CS_Lock lock(m_cs);
    return removeLocked(id);
}

// Caller holds m_cs; the handed-out wrapper for the id is cut first in both branches.
bool CPropWireObject::removeLocked(std::int32_t id) {
    id &= kPropIdMask;
    detachChild(id);
    bool nested = false;
    {
        std::lock_guard link(m_linkMutex);
        nested = static_cast<bool>(m_parent);
    }
    auto* slot = m_ProperitesBag.Find(id);
    // Inside a nested bag the entry is simply dropped; the change is carried by the parent entry
    // marked dirty above it.
    if (nested) {
        if (!slot) return false;
        m_ProperitesBag.RemoveKey(id);
        MarkParentDirty(id);
        return true;
    }
    // A top-level bag keeps a removal mark instead (dirty plus delete); an entry that is already a
    // mark returns false.
    if (!slot || !*slot || IsRemoved(**slot)) return false;
    if ((*slot)->getFamily() == TypeHolder::Family::Bag) {
        // The removal mark of a nested bag carries no contents.
        CSmartRefCountPtr<TypeHolder> mark = TypeHolder::CreateTypeHolder(SAsciiString(), (*slot)->getUrlVersion());
        if (!mark) return false;
        mark->setFlag(static_cast<std::int32_t>(static_cast<std::uint32_t>((*slot)->getFlag()) | kDirty | kDelete));
        *slot = std::move(mark);
    } else if (!changeFlags(id, kDirty | kDelete, 0)) {
        return false;
    }
    MarkParentDirty(id);
    return true;
}

// ---- nested bags --------------------------------------------------------------------------------

PropWireObError CPropWireObject::GetPropertyBag(const SWCharStringCI& name, Ptr& bag) {
    return GetPropertyBag(LookupProperty(name), bag);
}

// A wrapper already handed out for the id is returned again, so each caller of a property gets the
// same nested bag.
PropWireObError CPropWireObject::GetPropertyBag(std::int32_t id, Ptr& bag) {
    id &= kPropIdMask;
    CS_Lock lock(m_cs);
    if (Ptr cached = cachedChild(id)) {
        bag = std::move(cached);
        return ePropWireObSuccess;
    }
    const auto* slot = m_ProperitesBag.Find(id);
    if (!slot || !*slot) return ePropWireObNotFound;
    const TypeHolder& h = **slot;
    // Both the bag flag and the bag family are required; either missing gives NotABag.
    if (!h.isPropBitSet(ePropBag) || h.getFamily() != TypeHolder::Family::Bag) return ePropWireObNotABag;
    const auto& holder = static_cast<const WireObjectHolder&>(h);
    const UrlVersion version = holder.getVersion();
    // The wrapper is built before any link is made, so each failure below leaves the tree
    // unchanged.
    Ptr wrapper;
    try {
        if (holder.isString()) {
            // Decoded straight into the wrapper; a malformed text gives no bag.
            SAsciiString text;
            holder.ToString(text);
            wrapper = Ptr::Adopt(new CPropWireObject(this, id, m_timeZone, SAsciiString(), version));
            // An empty text yields an empty nested bag; only a non-empty text that fails to decode
            // gives CreateFailed.
            if (!text.empty() && !wrapper->CWireObject::Set(std::string_view(text), true)) return ePropWireObCreateFailed;
        } else {
            CSmartRefCountPtr<const CWireObject> nested = holder.value();
            if (!nested) return ePropWireObCreateFailed;
            wrapper = Ptr::Adopt(new CPropWireObject(this, id, m_timeZone, *nested, version));
        }
    } catch (const std::bad_alloc&) {
        return ePropWireObCreateFailed;
    }
    {
        // Linking before writeHolder lets its bag path find the wrapper and file a holder that
        // shares it.
        std::lock_guard link(m_linkMutex);
        m_children.SetAt(id, wrapper);
    }
    // From here on the wrapper is the nested bag.
    CSmartRefCountPtr<TypeHolder> writable = writeHolder(id);
    if (!writable) {
        detachChild(id);
        return ePropWireObCreateFailed;
    }
    static_cast<WireObjectHolder&>(*writable).setValueShared(wrapper);
    // Clears a removal mark, so asking for a removed bag brings it back.
    writable->unsetPropBit(ePropDelete);
    bag = std::move(wrapper);
    return ePropWireObSuccess;
}

bool CPropWireObject::IsPropertyBagCreated(std::int32_t id, Ptr& bag) const {
    bag = cachedChild(id);
    return static_cast<bool>(bag);
}

// Adds a nested bag at id, returns true for one already there, and revives a removed one.
bool CPropWireObject::AddPropertyBag(std::int32_t id) {
    CS_Lock lock(m_cs);
    const auto* slot = m_ProperitesBag.Find(id & kPropIdMask);
    // Read before GetPropertyBag, which clears the delete bit of a removal mark.
    const bool revived = slot && *slot && IsRemoved(**slot);
    Ptr bag;
    switch (GetPropertyBag(id, bag)) {
    case ePropWireObSuccess:
        // Adding a removed bag back is a change to send.
        if (revived) {
            changeFlags(id, kDirty, 0);
            MarkParentDirty(id);
        }
        return true;
    // A missing property is created as an empty text with the bag flag; it is decoded into a
    // wrapper on the first GetPropertyBag.
    case ePropWireObNotFound: return AddProperty(id, SWCharString(), static_cast<std::int32_t>(PropBit(ePropBag)));
    default: return false;
    }
}

// ---- property lists ----------------------------------------------------------------------------------

void CPropWireObject::GetPropertyArray(ZOArray<PropertyArrayElement>& a) const { GetPropertyArrayHelper(a, false); }

void CPropWireObject::GetHiddenPropertyArray(ZOArray<PropertyArrayElement>& a) const { GetPropertyArrayHelper(a, true); }

// The hidden argument selects exactly one side: hidden properties only, or visible only; removal
// marks are left out of both.
void CPropWireObject::GetPropertyArrayHelper(ZOArray<PropertyArrayElement>& a, bool hidden) const {
    CS_Lock lock(m_cs);
    a.clear();
    a.reserve(m_ProperitesBag.size());
    for (const auto& [id, h] : m_ProperitesBag) {
        if (!h || IsRemoved(*h) || h->isPropBitSet(ePropHidden) != hidden) continue;
        PropertyArrayElement e;
        LookupProperty(id, e.m_Name);
        e.m_Id = id;
        a.push_back(std::move(e));
    }
}

void CPropWireObject::GetPropertyIds(CPropList& list) const {
    CS_Lock lock(m_cs);
    CWireObject::GetPropertyIds(list);
}

// ---- text -------------------------------------------------------------------------------------------

void CPropWireObject::UpdateUrlProps() {
    // Children whose parent entry is dirty are gathered under m_cs and processed after it is
    // released.
    std::vector<Ptr> changed;
    {
        CS_Lock lock(m_cs);
        for (auto& [id, child] : childrenSnapshot()) {
            const auto* slot = m_ProperitesBag.Find(id);
            if (!slot || !*slot) {
                // Every handed-out wrapper is expected to have a property slot at its id.
                QUIX_ASSERT_FAIL("FALSE");
                continue;
            }
            // Clean children are skipped, so only changed branches are refreshed.
            if ((*slot)->isPropBitSet(ePropDirty)) changed.push_back(std::move(child));
        }
    }
    // The children are reached after this bag's lock is let go (child locks
    // are never taken under a parent's).
    for (const auto& child : changed) {
        child->CleanupDirtyProperties();
        child->UpdateUrlProps();
    }
}

// Refreshes the changed nested bags before building this bag's text.
SAsciiString CPropWireObject::MakeFullURLA() {
    UpdateUrlProps();
    return MakeURLA();
}

SWCharString CPropWireObject::MakeFullURLW() {
    UpdateUrlProps();
    return MakeURLW();
}

SAsciiString CPropWireObject::MakeURLA(const ZOSet<std::int32_t>& excluded) const {
    TreeLock lock(*this);
    return CWireObject::MakeURLA(excluded);
}

SWCharString CPropWireObject::MakeURLW() const {
    TreeLock lock(*this);
    return CWireObject::MakeURLW();
}

std::uint32_t CPropWireObject::GetTotalSize() const {
    TreeLock lock(*this);
    return CWireObject::GetTotalSize();
}

std::int32_t CPropWireObject::Get(SAsciiString& out, std::uint32_t& totalSize, EnumPropOptions include,
                                  EnumPropOptions exclude, UrlVersion version) const {
    TreeLock lock(*this);
    return CWireObject::Get(out, totalSize, include, exclude, version);
}

// ---- sequence form -------------------------------------------------------------------------------

std::int32_t CPropWireObject::Get(QUIX::SeqProperty& seq, std::uint32_t& totalSize, EnumPropOptions opt, bool value,
                                  UrlVersion version) const {
    TreeLock lock(*this);
    return CWireObject::Get(seq, totalSize, opt, value, version);
}

std::int32_t CPropWireObject::Get(QUIX::SeqProperty& seq, std::uint32_t& totalSize, EnumPropOptions include,
                                  EnumPropOptions exclude, UrlVersion version) const {
    TreeLock lock(*this);
    return CWireObject::Get(seq, totalSize, include, exclude, version);
}

std::int32_t CPropWireObject::Get(QUIX::SeqProperty& seq, EnumPropOptions opt, bool value) const {
    TreeLock lock(*this);
    return CWireObject::Get(seq, opt, value);
}

std::int32_t CPropWireObject::Get(QUIX::SeqProperty& seq, EnumPropOptions include, EnumPropOptions exclude) const {
    TreeLock lock(*this);
    return CWireObject::Get(seq, include, exclude);
}

std::int32_t CPropWireObject::GetNonReadOnlyProperties(QUIX::SeqProperty& seq) const {
    TreeLock lock(*this);
    return CWireObject::GetNonReadOnlyProperties(seq);
}

// ---- loading -------------------------------------------------------------------------------------

void CPropWireObject::RemoveAll() {
    CS_Lock lock(m_cs);
    detachChildren();
    CWireObject::RemoveAll();
}

// A handed-out wrapper whose slot is gone or now holds a different holder no longer backs the
// property, so its link is cut.
void CPropWireObject::detachReplaced(const std::vector<std::pair<std::int32_t, const TypeHolder*>>& before) {
    for (const auto& [id, holder] : before) {
        const auto* slot = m_ProperitesBag.Find(id);
        if (!slot || slot->get() != holder) detachChild(id);
    }
}

// Records, for each handed-out wrapper, the holder its slot held at that moment (null if absent);
// the pointers are used only for identity comparison in detachReplaced.
std::vector<std::pair<std::int32_t, const TypeHolder*>> CPropWireObject::wrappedHolders() const {
    std::vector<std::pair<std::int32_t, const TypeHolder*>> held;
    for (const auto& c : childrenSnapshot()) {
        const auto* slot = m_ProperitesBag.Find(c.first);
        held.emplace_back(c.first, slot ? slot->get() : nullptr);
    }
    return held;
}

void CPropWireObject::Set(const QUIX::SeqProperty& seq, EnumPropOptions opt, bool value) {
    CS_Lock lock(m_cs);
    CWireObject::Set(seq, opt, value);  // RemoveAll cuts the handed-out bags first
}

bool CPropWireObject::Set(const QUIX::property& p) {
    CS_Lock lock(m_cs);
    // Taken before the base Set so detachReplaced can tell which slots it replaced.
    const auto held = wrappedHolders();
    const bool stored = CWireObject::Set(p);
    detachReplaced(held);
    return stored;
}

bool CPropWireObject::Set(std::string_view text, bool isNewObject) { return Set(text, isNewObject, nullptr); }

bool CPropWireObject::Set(std::string_view text, bool isNewObject, TextError* error) {
    CS_Lock lock(m_cs);
    const auto held = wrappedHolders();
    const bool ok = CWireObject::Set(text, isNewObject, error);
    detachReplaced(held);
    return ok;
}

bool CPropWireObject::Set(const SWCharString& text, bool isNewObject) {
    // Wide text is narrowed and then goes through the text form, which keeps the handed-out
    // wrappers in step.
    return Set(std::string_view(detail::NarrowBagText(text)), isNewObject);
}

void CPropWireObject::Set(const CWireObject& src, EnumPropOptions opt, bool value) {
    // A tree is copied first (under its own locks), so that no nested bag
    // handed out there is shared here and no two bags' locks are held at once.
    Ptr copy;
    const CWireObject* from = &src;
    // A plain CWireObject has no handed-out bags and is read directly.
    if (const auto* tree = dynamic_cast<const CPropWireObject*>(&src)) {
        copy = MakeSmartRefCount<CPropWireObject>(tree, getVersion());
        from = copy.get();
    }
    CS_Lock lock(m_cs);
    // Every handed-out wrapper is cut before the properties are replaced.
    detachChildren();
    CWireObject::Set(*from, opt, value);
}

// ---- the top-level pointer ------------------------------------------------------------------------

CTopLevelPropWireObjectPtr::CTopLevelPropWireObjectPtr(CPropWireObject::Ptr p) noexcept : m_p(std::move(p)) {
    // Counts how many top-level pointers hold the bag; plain smart pointers are not counted.
    if (m_p) m_p->m_topLevelOwners.fetch_add(1, std::memory_order_relaxed);
}

CTopLevelPropWireObjectPtr& CTopLevelPropWireObjectPtr::operator=(const CTopLevelPropWireObjectPtr& o) noexcept {
    if (this != &o) {
        // Copy-and-move: the copy adds one owner, and the move assignment then releases this
        // pointer's old bag.
        CTopLevelPropWireObjectPtr copy(o);
        *this = std::move(copy);
    }
    return *this;
}

CTopLevelPropWireObjectPtr& CTopLevelPropWireObjectPtr::operator=(CTopLevelPropWireObjectPtr&& o) noexcept {
    if (this != &o) {
        // The old bag loses an owner; the moved pointer keeps its count unchanged, since it is
        // only carried over.
        reset();
        m_p = std::move(o.m_p);
    }
    return *this;
}

CTopLevelPropWireObjectPtr::~CTopLevelPropWireObjectPtr() { reset(); }

void CTopLevelPropWireObjectPtr::reset() noexcept {
    CPropWireObject::Ptr p = std::move(m_p);
    // fetch_sub returns the previous value, so 1 means this was the last top-level owner; its tree
    // links are then cut so the bags can be freed.
    if (p && p->m_topLevelOwners.fetch_sub(1, std::memory_order_acq_rel) == 1) p->RemoveChildReferences();
}

CTopLevelPropWireObjectPtr CTopLevelPropWireObjectPtr::Create(const STimeZone& zone, UrlVersion version) {
    return CTopLevelPropWireObjectPtr(MakeSmartRefCount<CPropWireObject>(zone, version));
}

}  // namespace Roradirezozor301
