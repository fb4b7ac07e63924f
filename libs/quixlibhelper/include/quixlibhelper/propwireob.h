// CPropWireObject: the property bag application code edits. A CWireObject
// with a lock per object, change tracking (dirty, delete and hidden bits on
// the properties), a tree of nested bags in which each nested bag knows its
// parent and the property that holds it, a time zone for VARIANT dates, and
// typed AddProperty / GetProperty / SetProperty families that report failure
// by a false result. CTopLevelPropWireObjectPtr owns the root of a tree.
//
// Trees and ownership. GetPropertyBag hands out a wrapper for a nested bag;
// from then on the wrapper IS that nested bag: changes made through it show
// in the parent's text and sequence forms, and mark the holding property
// dirty in every ancestor. Parent and children refer to each other
// strongly, so a tree is freed only after RemoveChildReferences() on its
// root, which CTopLevelPropWireObjectPtr makes when the last such pointer to
// the root goes. A wrapper whose property is removed, renamed away or
// replaced is cut from the tree (it keeps its contents but no longer
// changes the parent); ask the parent again for the current one.
//
// Threads. Every operation of this class holds the object's recursive lock.
// Locks are taken child before parent: an edit marks its ancestors while
// holding its own lock, and operations that read nested bags (the text and
// sequence forms, sizes, the text of a bag property) lock the cached
// descendants first, deepest first, and the bag itself last. So threads may
// edit different nested bags of one tree while another reads the text of
// the root. The operations inherited from CWireObject and not redeclared
// here take no lock: on a bag shared between threads use this class's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "quixlibhelper/wireob.h"
#include "tarnlib/containers.h"
#include "tarnlib/locks.h"

namespace Roradirezozor301 {

/// A property's name and id, as GetPropertyArray lists them.
struct PropertyArrayElement {
    SWCharStringCI m_Name;
    std::int32_t m_Id = 0;
};

/// Results of GetPropertyBag.
enum PropWireObError : std::int32_t {
    ePropWireObSuccess = 0,       ///< the nested bag was handed out
    ePropWireObCreateFailed = 1,  ///< its wrapper could not be created (or its text is malformed)
    ePropWireObNotFound = 2,      ///< no property with that id
    ePropWireObNotABag = 3,       ///< the property is not a nested bag
};

class CPropWireObject : public CWireObject {
public:
    using Ptr = CSmartRefCountPtr<CPropWireObject>;
    /// ZO_TOTAL: the member count's default property id.
    static constexpr std::int32_t kDefaultMemberCountId = 32;

    // ---- construction ---------------------------------------------------------------
    // Objects live on the heap and are owned through CSmartRefCountPtr or
    // CTopLevelPropWireObjectPtr. A constructor with a parent takes a
    // reference on it (the nested wrappers GetPropertyBag creates).

    CPropWireObject();
    CPropWireObject(const STimeZone& zone, UrlVersion version);
    CPropWireObject(CPropWireObject* parent, std::int32_t parentPropId, const STimeZone& zone,
                    const SWCharString& text, UrlVersion version);
    CPropWireObject(CPropWireObject* parent, std::int32_t parentPropId, const STimeZone& zone,
                    const SAsciiString& text, UrlVersion version);
    /// A bag holding the properties of `copy` (shared holders, converted
    /// when the versions differ).
    CPropWireObject(CPropWireObject* parent, std::int32_t parentPropId, const STimeZone& zone,
                    const CWireObject& copy, UrlVersion version);
    /// A top-level copy of `o` (same version, time zone and member settings):
    /// values are shared until written, nested bags handed out from `o` are
    /// copied. Neither parent, children nor mapped properties are copied.
    CPropWireObject(const CPropWireObject& o);
    /// The same in another version (every holder converted).
    CPropWireObject(const CPropWireObject* o, UrlVersion version);
    /// A top-level bag rebuilt from its sequence form.
    CPropWireObject(const QUIX::SeqProperty& seq, const STimeZone& zone, UrlVersion version);
    CPropWireObject& operator=(const CPropWireObject&) = delete;

    // ---- typed families ----------------------------------------------------------
    // AddProperty adds a property that is absent or removed (a removal mark
    // of any type is replaced); it stores `flags` plus the dirty bit and
    // marks the ancestors. SetProperty changes a property of the same type or
    // adds it: an unchanged value only revives a removed property (nothing
    // is marked); a changed value keeps the flags, clears the delete bit,
    // sets the dirty bit and marks the ancestors. GetProperty is the bag's
    // typed getter (false, with an assertion, for another type). All return
    // false and change nothing for a missing property, another type, a
    // read-only property or a duplicate addition.

    bool AddProperty(std::int32_t id, std::int32_t value, std::int32_t flags = 0);
    bool AddProperty(std::int32_t id, std::int16_t value, std::int32_t flags = 0);
    bool AddProperty(std::int32_t id, bool value, std::int32_t flags = 0);
    bool AddProperty(std::int32_t id, double value, std::int32_t flags = 0);
    bool AddProperty(std::int32_t id, const SDateTime& value, std::int32_t flags = 0);
    /// With flag bit 27 in `flags` the text is a nested bag's text form.
    bool AddProperty(std::int32_t id, const SWCharString& value, std::int32_t flags = 0);
    bool AddProperty(std::int32_t id, const char16_t* value, std::int32_t flags = 0) {
        return AddProperty(id, SWCharString(value), flags);
    }
    /// Conversions as SetPropVARIANT: a VT_DATE is wall-clock time in this
    /// bag's zone; with flag bit 27 a VT_BSTR holds a nested bag's text.
    bool AddProperty(std::int32_t id, const VARIANT& value, std::int32_t flags = 0);
    bool AddProperty(const SWCharStringCI& name, const VARIANT& value, std::int32_t flags = 0) {
        return AddProperty(LookupProperty(name), value, flags);
    }
    /// Other pointers would silently become booleans.
    template <class P>
    bool AddProperty(std::int32_t, const P*, std::int32_t = 0) = delete;

    bool GetProperty(std::int32_t id, std::int32_t& value, std::int32_t& flags) const;
    bool GetProperty(std::int32_t id, std::int16_t& value, std::int32_t& flags) const;
    bool GetProperty(std::int32_t id, bool& value, std::int32_t& flags) const;
    bool GetProperty(std::int32_t id, double& value, std::int32_t& flags) const;
    bool GetProperty(std::int32_t id, SDateTime& value, std::int32_t& flags) const;
    /// The text of a property of any type (a nested bag's text form; a
    /// date-time as "yyyy-MM-dd HH:mm:ss").
    bool GetProperty(std::int32_t id, SWCharString& value, std::int32_t& flags) const;
    /// A date-time as VT_DATE in this bag's zone.
    bool GetProperty(std::int32_t id, VARIANT& value, std::int32_t& flags) const;
    bool GetProperty(const SWCharStringCI& name, VARIANT& value, std::int32_t& flags) const {
        return GetProperty(LookupProperty(name), value, flags);
    }

    bool SetProperty(std::int32_t id, std::int32_t value);
    bool SetProperty(std::int32_t id, std::int16_t value);
    bool SetProperty(std::int32_t id, bool value);
    bool SetProperty(std::int32_t id, double value);
    bool SetProperty(std::int32_t id, const SDateTime& value);
    bool SetProperty(std::int32_t id, const SWCharString& value);
    bool SetProperty(std::int32_t id, const char16_t* value) { return SetProperty(id, SWCharString(value)); }
    /// The VARIANT must convert to the property's type (VT_DATE to a
    /// date-time); nested-bag properties are not set this way.
    bool SetProperty(std::int32_t id, const VARIANT& value);
    bool SetProperty(const SWCharStringCI& name, const VARIANT& value) {
        return SetProperty(LookupProperty(name), value);
    }
    template <class P>
    bool SetProperty(std::int32_t, const P*) = delete;

    /// The flag word (bits 0-7 cleared); false when absent.
    bool GetPropertyFlags(std::int32_t id, std::int32_t& flags) const;

    /// Adds an empty nested bag (dirty, ancestors marked); true when a
    /// nested bag is there already.
    bool AddPropertyBag(std::int32_t id);
    /// Makes property id of this bag a copy of property id of `src` (value
    /// and flags; a nested bag deep-copied), then, when `value` is given,
    /// gives it that value (VARIANT conversions as SetProperty). The copy is
    /// a change here: dirty, delete bit cleared, ancestors marked. False,
    /// changing nothing, when src lacks the property (or it is removed
    /// there), when the property here is read-only, or when the value does
    /// not convert.
    bool CopyProperty(std::int32_t id, const Ptr& src, const VARIANT* value);
    /// Moves the property `from` to the name `to` (value and flags, a handed
    /// out nested bag included): `to` must be absent or removed, `from`
    /// present and not removed. `to` becomes dirty; `from` is removed as
    /// RemoveProperty does. Renaming a property to itself succeeds.
    bool RenameProperty(const SWCharStringCI& from, const SWCharStringCI& to);

    /// Whether a wrapper for the nested bag at id was handed out, and which.
    bool IsPropertyBagCreated(std::int32_t id, Ptr& bag) const;
    bool IsPropertyBagCreated(const SWCharStringCI& name, Ptr& bag) const {
        return IsPropertyBagCreated(LookupProperty(name), bag);
    }

    // ---- members: a list stored in the bag ---------------------------------------
    // Member n (from 1) is the property named by the member-name prefix
    // followed by the decimal n ("7" with the default empty prefix: the
    // group-1 id 7); the count is the long member-count property (ZO_TOTAL
    // by default), which must exist for the writing operations.

    /// The count; false when the count property is absent or not a long.
    bool GetMemberCount(std::int32_t& count) const;
    /// Sets the count property (SetProperty).
    bool SetMemberCount(std::int32_t count);
    /// Member n (1 <= n); false when absent or of another type.
    bool GetMember(std::int32_t n, SWCharString& value, std::int32_t& flags) const;
    bool GetMember(std::int32_t n, std::int32_t& value, std::int32_t& flags) const;
    bool GetMember(std::int32_t n, VARIANT& value, std::int32_t& flags) const;
    /// Sets member n (SetProperty) for 1 <= n <= count; n = count + 1 appends
    /// (the count grows). Any other n is refused and nothing is written.
    bool SetMember(std::int32_t n, const SWCharString& value);
    bool SetMember(std::int32_t n, std::int32_t value);
    bool SetMember(std::int32_t n, const VARIANT& value);
    /// Adds member count + 1 (AddProperty) and stores the new count.
    bool AddMember(const SWCharString& value);
    bool AddMember(std::int32_t value);
    bool AddMember(const VARIANT& value);
    /// Adds an empty nested bag as member count + 1 and hands it out.
    bool AddMemberBag(Ptr* bag = nullptr);
    /// The nested bag of member n (GetPropertyBag).
    PropWireObError GetMemberBag(std::int32_t n, Ptr& bag);
    /// The name of member n: the prefix followed by the decimal n.
    SWCharString GetMemberProp(std::int32_t n) const;
    /// Removes member n, moving the later members down by one (they become
    /// dirty; a handed-out nested bag moves with its member) and storing the
    /// smaller count. The last position is removed as RemoveProperty does.
    bool RemoveMember(std::int32_t n);
    /// Sets the count's property id and the member-name prefix. A count
    /// stored as a string is converted to a long with the same flags; an
    /// absent count is created as 0. False when the count is neither (or its
    /// text is no number).
    bool SetMemberManagedProperties(std::int32_t countId, const SWCharStringCI& prefix);

    // ---- tree -----------------------------------------------------------------------
    CSmartRefCountPtr<const CPropWireObject> getParent() const;
    std::int32_t getParentPropId() const;
    const STimeZone& GetTimeZone() const noexcept { return m_timeZone; }

    /// An auxiliary bag attached to this one (for example the properties a
    /// caller maps onto this object's). It is not part of this bag's forms,
    /// is not copied with it, and has its own lock. Null at construction.
    Ptr GetMappedProperties() const;
    void SetMappedProperties(const Ptr& mapped);

    /// UpdateUrlProps(), then the text form of the whole bag (nested bags
    /// that changed are carried whole, marked dirty in their parent, without
    /// dirty marks inside).
    SAsciiString MakeFullURLA();
    SWCharString MakeFullURLW();

    // ---- virtual operations ---------------------------------------------------------
    /// The (name, id) of every property that is not removed and not hidden
    /// (flag bit 24), in ascending id order.
    virtual void GetPropertyArray(TarnLib301::ZOArray<PropertyArrayElement>& a) const;
    /// The same for the hidden properties.
    virtual void GetHiddenPropertyArray(TarnLib301::ZOArray<PropertyArrayElement>& a) const;
    virtual void GetPropertyArrayHelper(TarnLib301::ZOArray<PropertyArrayElement>& a, bool hidden) const;
    /// The nested bag at id as a wrapper of this tree (created on first use
    /// and cached). A removed nested bag is revived.
    virtual PropWireObError GetPropertyBag(std::int32_t id, Ptr& bag);
    virtual PropWireObError GetPropertyBag(const SWCharStringCI& name, Ptr& bag);
    virtual bool RemoveProperty(const SWCharStringCI& name);
    /// In a nested bag: erases the property. In a top-level bag: keeps it as
    /// a removal mark (bits 29 and 26; a nested bag's mark is emptied); false
    /// when absent or already removed. The ancestors are marked either way.
    virtual bool RemoveProperty(std::int32_t id);
    /// Sets the dirty bit; false when absent.
    virtual bool MarkPropertyDirty(std::int32_t id);
    /// Clears the dirty bit; false when absent.
    virtual bool CleanupDirtyProperty(std::int32_t id);
    /// Cuts the links of this bag's subtree: every cached descendant loses
    /// its children and its parent, and so does this bag.
    virtual void RemoveChildReferences();
    /// Clears the dirty bit of every property.
    virtual void CleanupDirtyProperties();
    /// Marks, in every ancestor, the property through which this bag is reached.
    virtual void MarkParentDirty(std::int32_t id);

    // ---- CWireObject operations, synchronised here -------------------------------------
    /// Empties the bag; handed-out nested bags are cut from it, while this
    /// bag keeps its own parent.
    void RemoveAll() override;
    SAsciiString MakeURLA(const ZOSet<std::int32_t>& excluded) const override;
    SAsciiString MakeURLA() const { return MakeURLA(ZOSet<std::int32_t>()); }
    SWCharString MakeURLW() const override;
    void GetPropertyIds(CPropList& list) const override;
    std::uint32_t GetTotalSize() const override;

    std::int32_t Get(SAsciiString& out, std::uint32_t& totalSize, EnumPropOptions include,
                     EnumPropOptions exclude, UrlVersion version) const;
    std::int32_t Get(QUIX::SeqProperty& seq, std::uint32_t& totalSize, EnumPropOptions opt, bool value,
                     UrlVersion version) const;
    std::int32_t Get(QUIX::SeqProperty& seq, std::uint32_t& totalSize, EnumPropOptions include,
                     EnumPropOptions exclude, UrlVersion version) const;
    std::int32_t Get(QUIX::SeqProperty& seq, EnumPropOptions opt, bool value) const;
    std::int32_t Get(QUIX::SeqProperty& seq, EnumPropOptions include, EnumPropOptions exclude) const;
    std::int32_t GetNonReadOnlyProperties(QUIX::SeqProperty& seq) const;
    // Loading replaces or merges contents wholesale: handed-out nested bags
    // are cut from this bag first. Nothing is marked dirty.
    void Set(const QUIX::SeqProperty& seq, EnumPropOptions opt, bool value);
    bool Set(const QUIX::property& p);
    bool Set(std::string_view text, bool isNewObject);
    bool Set(std::string_view text, bool isNewObject, TextError* error);
    bool Set(const SWCharString& text, bool isNewObject);
    void Set(const CWireObject& src, EnumPropOptions opt, bool value);

protected:
    ~CPropWireObject() override;

    /// Called after a VARIANT value was added or set; does nothing here.
    virtual void SetSpecialProperties(std::int32_t id, const VARIANT& value);
    /// Before the full text is written: every handed-out nested bag whose
    /// holding property is dirty is cleaned of its own dirty marks.
    virtual void UpdateUrlProps();

private:
    class TreeLock;
    friend class CTopLevelPropWireObjectPtr;
    using HeldHolders = std::vector<std::pair<std::int32_t, const TypeHolder*>>;

    // Links (their own lock only).
    /// The cached wrapper of the nested bag at id, or null.
    Ptr cachedChild(std::int32_t id) const;
    /// The cached wrappers and their ids, in id order.
    std::vector<std::pair<std::int32_t, Ptr>> childrenSnapshot() const;
    /// Takes the wrapper of id out of the cache and cuts it from this bag.
    void detachChild(std::int32_t id);
    /// Cuts every cached wrapper from this bag.
    void detachChildren();
    /// Files the wrapper of `from` under `to` (its parent property becomes `to`).
    void moveChild(std::int32_t from, std::int32_t to);

    // With the object's lock held.
    /// A holder of id that only this bag holds, for changing its flags or
    /// value (copied when shared; a nested bag whose wrapper was handed out
    /// is not deep-copied: the copy shares the wrapper). Null when absent.
    CSmartRefCountPtr<TypeHolder> writeHolder(std::int32_t id);
    /// Sets and clears flag bits of property id (copy on write); false when absent.
    bool changeFlags(std::int32_t id, std::uint32_t set, std::uint32_t clear);
    /// RemoveProperty's work.
    bool removeLocked(std::int32_t id);
    /// The holders the cached wrappers are filed under.
    HeldHolders wrappedHolders() const;
    /// Cuts the wrappers whose holder is no longer the one in `before`.
    void detachReplaced(const HeldHolders& before);
    /// A scratch bag holding property id converted from `value` as
    /// SetPropVARIANT does in this bag's zone; null when it does not convert.
    CSmartRefCountPtr<CWireObject> variantBag(std::int32_t id, const VARIANT& value, std::int32_t flags) const;
    /// The id of member n (takes the lock itself), and the count (false
    /// when absent or not a long).
    std::int32_t memberId(std::int32_t n) const;
    bool memberCount(std::int32_t& count) const;
    /// SetMember and AddMember for each value type (propwireobmembers.cpp).
    template <class Value>
    bool setMember(std::int32_t n, const Value& value);
    template <class Value>
    bool addMember(const Value& value);

    /// A holder of `version` with h's flags whose value is a copy of the
    /// handed-out nested bag `child` (its own handed-out bags copied too);
    /// the subtree of `child` must be locked.
    static CSmartRefCountPtr<TypeHolder> CopyOfHandedOut(const TypeHolder& h, const CPropWireObject& child,
                                                         UrlVersion version);

    /// The typed families' common paths (propwireobtyped.cpp).
    template <class Kind>
    bool addTyped(std::int32_t id, const typename Kind::Value& value, std::int32_t flags);
    template <class Kind>
    bool setTyped(std::int32_t id, const typename Kind::Value& value);
    /// Runs `read` under the lock the property needs: the bag's own, or the
    /// whole subtree's for a nested bag that was handed out.
    template <class Read>
    bool readProperty(std::int32_t id, Read&& read) const;

    mutable TarnLib301::CS_Wrapper m_cs;  ///< the object's lock
    const STimeZone m_timeZone;
    std::int32_t m_memberCountId = kDefaultMemberCountId;
    SWCharStringCI m_memberPrefix;
    Ptr m_mappedProperties;

    // The links of the tree, guarded by m_linkMutex (taken alone, never
    // while waiting for another lock), so that links can be cut from any
    // thread without taking the object's lock.
    mutable std::mutex m_linkMutex;
    TarnLib301::ZOMap<std::int32_t, Ptr> m_children;
    Ptr m_parent;
    std::int32_t m_parentPropId = 0;

    /// Live CTopLevelPropWireObjectPtr objects pointing here.
    std::atomic<std::int32_t> m_topLevelOwners{0};
};

/// Owns the root of a tree of bags: when the last such pointer to a bag
/// goes, it calls RemoveChildReferences() on it (so that the tree, whose
/// parents and children hold each other, can be freed) and releases its
/// reference. Other pointers to the bag may outlive it; the bag then no
/// longer hands its changes up or down the tree.
class CTopLevelPropWireObjectPtr {
public:
    CTopLevelPropWireObjectPtr() noexcept = default;
    /// Takes a reference on `p` (p may be null).
    explicit CTopLevelPropWireObjectPtr(CPropWireObject* p) noexcept : CTopLevelPropWireObjectPtr(CPropWireObject::Ptr::Share(p)) {}
    explicit CTopLevelPropWireObjectPtr(CPropWireObject::Ptr p) noexcept;
    CTopLevelPropWireObjectPtr(const CTopLevelPropWireObjectPtr& o) noexcept : CTopLevelPropWireObjectPtr(o.m_p) {}
    CTopLevelPropWireObjectPtr(CTopLevelPropWireObjectPtr&& o) noexcept : m_p(std::move(o.m_p)) {}
    CTopLevelPropWireObjectPtr& operator=(const CTopLevelPropWireObjectPtr& o) noexcept;
    CTopLevelPropWireObjectPtr& operator=(CTopLevelPropWireObjectPtr&& o) noexcept;
    ~CTopLevelPropWireObjectPtr();

    /// A new empty top-level bag.
    static CTopLevelPropWireObjectPtr Create(const STimeZone& zone = STimeZone::TZ_UTC,
                                             UrlVersion version = TypeHolder::CurrentVersion);

    CPropWireObject* get() const noexcept { return m_p.get(); }
    CPropWireObject* operator->() const noexcept { return m_p.get(); }
    CPropWireObject& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return static_cast<bool>(m_p); }
    /// A plain shared pointer to the bag.
    const CPropWireObject::Ptr& ptr() const noexcept { return m_p; }
    /// Lets go of the bag (as the destructor does); the pointer becomes null.
    void reset() noexcept;

private:
    CPropWireObject::Ptr m_p;
};

}  // namespace Roradirezozor301
