// CWireObject: the property bag passed around by the whole platform, an
// ordered map from numeric property id to a shared typed value (TypeHolder),
// with its compact text form and the process-wide map between property ids
// and names. Holders are shared between bags and copied before a write when
// anyone else holds them. A bag is not synchronised: one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "quixlibhelper/propflags.h"
#include "quixlibhelper/proplist.h"
#include "quixlibhelper/typeholder.h"
#include "quixlibhelper/wireobmap.h"
#include "tarnlib/containers.h"
#include "tarnlib/refcount.h"
#include "tarnlib/smallblocks.h"
#include "tarnlib/sstring.h"
#include "tarnlib/stime.h"

// The sequence form's records (<quixidl/flat.h> has the whole types:
// QUIX::property is QUIX_property, QUIX::SeqProperty is OBVarSeq<QUIX_property>).
namespace QUIX {
struct property;
class SeqProperty;
}  // namespace QUIX

namespace Roradirezozor301 {

namespace detail {
/// The fixed table's names by id (an empty view where an id has none),
/// computed when the library is built; read by CWireObject::LookupProperty.
extern const std::u16string_view* const kFixedNameById;
extern const std::size_t kFixedNameByIdCount;
}  // namespace detail

using TarnLib301::SDateTime;
using TarnLib301::STimeZone;
using TarnLib301::ZOSet;

class CWireObject : public TarnLib301::CRefCount, public TarnLib301::SmallBlockAllocated {
public:
    using UrlVersion = TypeHolder::UrlVersion;

    // ---- failures of GetPropBag and SetPropBag ----------------------------------
    class PropError {
    public:
        PropError(std::int32_t id, SWCharString name) : m_id(id), m_name(std::move(name)) {}
        virtual ~PropError() = default;
        std::int32_t m_id;
        SWCharString m_name;
    };
    class PropNotFound : public PropError {
    public:
        using PropError::PropError;
    };
    class WrongPropType : public PropError {
    public:
        WrongPropType(std::int32_t id, SWCharString name, std::int32_t actualKind, std::int32_t expectedKind)
            : PropError(id, std::move(name)), m_actualKind(actualKind), m_expectedKind(expectedKind) {}
        std::int32_t m_actualKind;
        std::int32_t m_expectedKind;
    };
    class ReadOnlyProperty : public PropError {
    public:
        using PropError::PropError;
    };

    // ---- construction ---------------------------------------------------------------
    // Every constructor makes sure the property identifier map exists.

    explicit CWireObject(UrlVersion version = TypeHolder::CurrentVersion);
    /// A bag decoded from its text form (Set(text, true)).
    explicit CWireObject(std::string_view text, UrlVersion version = TypeHolder::CurrentVersion);
    explicit CWireObject(const std::string& text, UrlVersion version = TypeHolder::CurrentVersion)
        : CWireObject(std::string_view(text), version) {}
    explicit CWireObject(const char* text, UrlVersion version = TypeHolder::CurrentVersion)
        : CWireObject(std::string_view(text ? text : ""), version) {}
    /// The same from UTF-16 text, narrowed to ASCII first.
    explicit CWireObject(const SWCharString& text, UrlVersion version = TypeHolder::CurrentVersion);
    explicit CWireObject(const char16_t* text, UrlVersion version = TypeHolder::CurrentVersion);
    /// A bag rebuilt from its sequence form (Set(seq, ePropAll, false)).
    explicit CWireObject(const QUIX::SeqProperty& seq, UrlVersion version = TypeHolder::CurrentVersion);
    CWireObject(const CWireObject&) = delete;
    /// Replaces the contents by those of `o` (holders shared, converted when
    /// the versions differ).
    CWireObject& operator=(const CWireObject& o);

    UrlVersion getVersion() const noexcept { return m_version; }
    std::int32_t GetSize() const noexcept { return m_ProperitesBag.GetSize(); }
    bool IsEmpty() const noexcept { return m_ProperitesBag.IsEmpty(); }
    /// The entries in ascending id order (read-only view).
    const WireObjectMap& Properties() const noexcept { return m_ProperitesBag; }

    // ---- typed access by id ---------------------------------------------------------
    // Getters return 1 and the value (and *flags: the flag word with bits 0-7
    // cleared) when present and of the getter's class, else 0 (a debug
    // assertion names a wrong class). Setters return 1 on success; they
    // create current-version holders, and refuse (0, assertion) a read-only
    // property or a property of another class.

    int GetPropLong(std::int32_t id, std::int32_t& value, std::int32_t* flags = nullptr) const;
    int GetPropInt64(std::int32_t id, std::int64_t& value, std::int32_t* flags = nullptr) const;
    int GetPropShort(std::int32_t id, std::int16_t& value, std::int32_t* flags = nullptr) const;
    int GetPropDouble(std::int32_t id, double& value, std::int32_t* flags = nullptr) const;
    int GetPropBoolean(std::int32_t id, int& value, std::int32_t* flags = nullptr) const;
    /// A date-time double (an OLE automation date in UTC) as a date and time.
    int GetPropDateTime(std::int32_t id, SDateTime& value, std::int32_t* flags = nullptr) const;
    /// The text of any property (ToString); a date-time as "yyyy-MM-dd HH:mm:ss".
    int GetPropString(std::int32_t id, SWCharString& value, std::int32_t* flags = nullptr) const;
    /// The text form of a nested-bag property; 0 for other kinds.
    int GetPropURLString(std::int32_t id, SAsciiString& value, std::int32_t* flags = nullptr) const;
    /// The value as an Any (a nested bag as its text in this bag's version).
    int GetPropAny(std::int32_t id, CORBA_Any& value, std::int32_t* flags = nullptr) const;
    /// The value as a VARIANT; a date-time becomes VT_DATE in `zone` (UTC when null).
    int GetPropVARIANT(std::int32_t id, VARIANT& value, std::int32_t* flags = nullptr,
                       const STimeZone* zone = nullptr) const;
    /// The holder itself (shared).
    int GetPropWireProp(std::int32_t id, CSmartRefCountPtr<const TypeHolder>& holder) const;

    bool isStringProp(std::int32_t id) const;
    bool isLongProp(std::int32_t id) const;
    bool isBoolProp(std::int32_t id) const;
    bool isDateTimeProp(std::int32_t id) const;
    bool isBagProp(std::int32_t id) const;

    int SetPropLong(std::int32_t id, std::int32_t value, std::int32_t flags = 0);
    int SetPropInt64(std::int32_t id, std::int64_t value, std::int32_t flags = 0);
    int SetPropShort(std::int32_t id, std::int16_t value, std::int32_t flags = 0);
    int SetPropDouble(std::int32_t id, double value, std::int32_t flags = 0);
    int SetPropBoolean(std::int32_t id, bool value, std::int32_t flags = 0);
    int SetPropString(std::int32_t id, const char16_t* value, std::int32_t flags = 0);
    /// With flag bit 27 in `flags` the text is a nested bag's text form.
    int SetPropString(std::int32_t id, const SWCharString& value, std::int32_t flags = 0);
    /// A new property takes the holder the Any's type gives; an existing one
    /// takes the value when the Any holds its type.
    int SetPropAny(std::int32_t id, const CORBA_Any& value, std::int32_t flags = 0);
    /// Stores the instant as an OLE automation date in UTC with flag bit 28.
    int SetPropDateTime(std::int32_t id, const SDateTime& value, std::int32_t flags = 0);
    /// A nested bag from its text form.
    int SetPropURLString(std::int32_t id, const SAsciiString& text, std::int32_t flags = 0);
    /// With flag bit 27 in `flags` the variant must be a BSTR holding a bag's
    /// text; a VT_DATE is wall-clock time in `zone` (UTC when null) and
    /// becomes a date-time.
    int SetPropVARIANT(std::int32_t id, const VARIANT& value, std::int32_t flags = 0, const STimeZone* zone = nullptr);
    /// Stores a copy of h (in this bag's version), or assigns h's value and
    /// flags to the property there.
    int SetPropWireProp(std::int32_t id, const TypeHolder& h);

    /// The nested bag at id, decoded on first use. Throws PropNotFound,
    /// WrongPropType (expected kind 63) or PropError (its text is malformed,
    /// or memory ran out).
    CSmartRefCountPtr<CWireObject> GetPropBag(std::int32_t id) const;
    /// The nested bag at id, created empty when absent; throws
    /// ReadOnlyProperty or WrongPropType.
    CSmartRefCountPtr<CWireObject> SetPropBag(std::int32_t id, std::int32_t flags = 0);
    /// Removes the property; 1 when it existed.
    int RemovePropW(std::int32_t id);
    virtual void RemoveAll();

    // ---- the same by name (resolved with LookupProperty) ---------------------------
    int GetPropLong(std::u16string_view name, std::int32_t& value, std::int32_t* flags = nullptr) const { return GetPropLong(LookupProperty(name), value, flags); }
    int GetPropInt64(std::u16string_view name, std::int64_t& value, std::int32_t* flags = nullptr) const { return GetPropInt64(LookupProperty(name), value, flags); }
    int GetPropShort(std::u16string_view name, std::int16_t& value, std::int32_t* flags = nullptr) const { return GetPropShort(LookupProperty(name), value, flags); }
    int GetPropDouble(std::u16string_view name, double& value, std::int32_t* flags = nullptr) const { return GetPropDouble(LookupProperty(name), value, flags); }
    int GetPropBoolean(std::u16string_view name, int& value, std::int32_t* flags = nullptr) const { return GetPropBoolean(LookupProperty(name), value, flags); }
    int GetPropDateTime(std::u16string_view name, SDateTime& value, std::int32_t* flags = nullptr) const { return GetPropDateTime(LookupProperty(name), value, flags); }
    int GetPropString(std::u16string_view name, SWCharString& value, std::int32_t* flags = nullptr) const { return GetPropString(LookupProperty(name), value, flags); }
    int GetPropURLString(std::u16string_view name, SAsciiString& value, std::int32_t* flags = nullptr) const { return GetPropURLString(LookupProperty(name), value, flags); }
    int GetPropAny(std::u16string_view name, CORBA_Any& value, std::int32_t* flags = nullptr) const { return GetPropAny(LookupProperty(name), value, flags); }
    int GetPropVARIANT(std::u16string_view name, VARIANT& value, std::int32_t* flags = nullptr, const STimeZone* zone = nullptr) const { return GetPropVARIANT(LookupProperty(name), value, flags, zone); }
    int GetPropWireProp(std::u16string_view name, CSmartRefCountPtr<const TypeHolder>& holder) const { return GetPropWireProp(LookupProperty(name), holder); }
    bool isStringProp(std::u16string_view name) const { return isStringProp(LookupProperty(name)); }
    bool isLongProp(std::u16string_view name) const { return isLongProp(LookupProperty(name)); }
    bool isBoolProp(std::u16string_view name) const { return isBoolProp(LookupProperty(name)); }
    bool isDateTimeProp(std::u16string_view name) const { return isDateTimeProp(LookupProperty(name)); }
    bool isBagProp(std::u16string_view name) const { return isBagProp(LookupProperty(name)); }
    int SetPropLong(std::u16string_view name, std::int32_t value, std::int32_t flags = 0) { return SetPropLong(LookupProperty(name), value, flags); }
    int SetPropInt64(std::u16string_view name, std::int64_t value, std::int32_t flags = 0) { return SetPropInt64(LookupProperty(name), value, flags); }
    int SetPropShort(std::u16string_view name, std::int16_t value, std::int32_t flags = 0) { return SetPropShort(LookupProperty(name), value, flags); }
    int SetPropDouble(std::u16string_view name, double value, std::int32_t flags = 0) { return SetPropDouble(LookupProperty(name), value, flags); }
    int SetPropBoolean(std::u16string_view name, bool value, std::int32_t flags = 0) { return SetPropBoolean(LookupProperty(name), value, flags); }
    int SetPropString(std::u16string_view name, const char16_t* value, std::int32_t flags = 0) { return SetPropString(LookupProperty(name), value, flags); }
    int SetPropString(std::u16string_view name, const SWCharString& value, std::int32_t flags = 0) { return SetPropString(LookupProperty(name), value, flags); }
    int SetPropAny(std::u16string_view name, const CORBA_Any& value, std::int32_t flags = 0) { return SetPropAny(LookupProperty(name), value, flags); }
    int SetPropDateTime(std::u16string_view name, const SDateTime& value, std::int32_t flags = 0) { return SetPropDateTime(LookupProperty(name), value, flags); }
    int SetPropURLString(std::u16string_view name, const SAsciiString& text, std::int32_t flags = 0) { return SetPropURLString(LookupProperty(name), text, flags); }
    int SetPropVARIANT(std::u16string_view name, const VARIANT& value, std::int32_t flags = 0, const STimeZone* zone = nullptr) { return SetPropVARIANT(LookupProperty(name), value, flags, zone); }
    int SetPropWireProp(std::u16string_view name, const TypeHolder& h) { return SetPropWireProp(LookupProperty(name), h); }
    CSmartRefCountPtr<CWireObject> GetPropBag(std::u16string_view name) const { return GetPropBag(LookupProperty(name)); }
    CSmartRefCountPtr<CWireObject> SetPropBag(std::u16string_view name, std::int32_t flags = 0) { return SetPropBag(LookupProperty(name), flags); }
    int RemovePropW(std::u16string_view name) { return RemovePropW(LookupProperty(name)); }

    // ---- bag-level operations ---------------------------------------------------------
    /// Replaces the contents by the properties of src that pass the filter:
    /// opt 16 takes every property, otherwise a property whose bit opt
    /// equals `value` is skipped.
    void Set(const CWireObject& src, EnumPropOptions opt, bool value);
    /// Merges src into this bag (an empty string of src never blanks a value
    /// here). Returns 1.
    int Append(const CWireObject& src);
    /// Copies property id of src into this bag; 0 when src lacks it.
    int CopyProp(std::int32_t id, const CSmartRefCountPtr<const CWireObject>& src);
    /// As CopyProp, but a property of src marked delete (bit 26) removes id here.
    int UpdateProp(std::int32_t id, const CWireObject& src);
    /// The ids in ascending order.
    virtual void GetPropertyIds(CPropList& list) const;
    /// Estimated heap footprint of the bag and its values, in bytes.
    virtual std::uint32_t GetTotalSize() const;
    /// Diagnostic listing, one property a line, nested bags indented.
    void Dump(std::ostream& os, int indent) const;
    void Dump() const;
    /// Expands "%NAME%" references to the named properties' values
    /// (a date-time as "yyyy-MM-dd-HH-mm-ss"). An absent property expands to
    /// nothing, "%%" is a literal "%", and a "%" without a closing one is
    /// kept as it is.
    SWCharString FormatPropString(const SWCharStringCI& pattern) const;
    /// The object as a bag when it is one, else null.
    static CSmartRefCountPtr<CWireObject> SafeCast(TarnLib301::CRefCount* p);

    // ---- text form ----------------------------------------------------------------------
    /// The text form: the version-1 text narrowed for a version-1 bag, else
    /// the version-2/3 text; properties in `excluded` are left out.
    virtual SAsciiString MakeURLA(const ZOSet<std::int32_t>& excluded) const;
    SAsciiString MakeURLA() const { return MakeURLA(ZOSet<std::int32_t>()); }
    virtual SWCharString MakeURLW() const;
    /// Filtered text (docs/property-bags.md): the properties with bit
    /// `include` set (16: all; 32: the dirty ones) and bit `exclude` clear,
    /// in the entry form of `version`. Returns the number written and, in
    /// totalSize, their summed size estimate.
    std::int32_t Get(SAsciiString& out, std::uint32_t& totalSize, EnumPropOptions include,
                     EnumPropOptions exclude, UrlVersion version) const;
    /// Where a text went wrong: the byte offset in the outermost text and what was expected there.
    struct TextError {
        std::size_t offset = 0;
        std::string expected;
    };

    /// Decodes a text of any version into the bag. With isNewObject the bag
    /// is expected to be empty. False for an empty or malformed text
    /// (docs/property-bags.md lists what is refused): decoding stops at the
    /// fault and the properties read before it stay. Never reads outside the
    /// text; texts nested deeper than kMaxBagNestingDepth are refused. A
    /// nested bag's text in the bag's own version is checked when the nested
    /// bag is first used (GetPropBag then fails for a malformed one).
    bool Set(std::string_view text, bool isNewObject);
    /// Set(text, isNewObject) that also tells, on failure, where the text went wrong.
    bool Set(std::string_view text, bool isNewObject, TextError* error);
    /// Decodes the whole text, nested bags included (every level), into a new bag without keeping it;
    /// false with the first error when any level is malformed.
    static bool CheckText(std::string_view text, TextError* error);
    bool Set(const std::string& text, bool isNewObject) { return Set(std::string_view(text), isNewObject); }
    bool Set(const char* text, bool isNewObject) { return Set(std::string_view(text ? text : ""), isNewObject); }
    bool Set(const SWCharString& text, bool isNewObject);
    bool Set(const char16_t* text, bool isNewObject) { return Set(SWCharString(text), isNewObject); }

    // ---- sequence form (wireobseq.cpp) -----------------------------------------------
    //
    // A record per property: its name (never its number, so that sequences
    // mean the same in every process), its value as an Any (a nested bag as
    // the wide-string text of the requested version) and its flag word with
    // bits 0-7 cleared. Values of type Any travel as they are.

    /// Writes the properties that pass the one-option filter (opt 16 writes
    /// every property, otherwise a property whose bit opt equals `value` is
    /// skipped) in ascending id order; nested bags as text of `version`.
    /// Returns the number written and, in totalSize, their summed size
    /// estimate. An id without a name is written with an empty name (after
    /// an assertion).
    std::int32_t Get(QUIX::SeqProperty& seq, std::uint32_t& totalSize, EnumPropOptions opt, bool value,
                     UrlVersion version) const;
    /// The two-option filter: the properties with bit `include` set (16:
    /// all; any value outside 8-31 but 16: none) and bit `exclude` clear
    /// (exclude 16: nothing at all). Flags are written as they stand.
    std::int32_t Get(QUIX::SeqProperty& seq, std::uint32_t& totalSize, EnumPropOptions include,
                     EnumPropOptions exclude, UrlVersion version) const;
    /// The same with nested bags in version-2 text.
    std::int32_t Get(QUIX::SeqProperty& seq, EnumPropOptions opt, bool value) const;
    std::int32_t Get(QUIX::SeqProperty& seq, EnumPropOptions include, EnumPropOptions exclude) const;
    /// Every property that is not read-only, nested bags in version-2 text.
    std::int32_t GetNonReadOnlyProperties(QUIX::SeqProperty& seq) const;
    /// Replaces the contents by the records that pass the one-option filter,
    /// in sequence order (a later record of the same name wins).
    void Set(const QUIX::SeqProperty& seq, EnumPropOptions opt, bool value);
    /// Adds or replaces the property a record describes: flag bit 27 means
    /// a nested bag whose text is the Any's wide string (kept as text until
    /// first used); otherwise the holder the Any's type gives. False (after
    /// an assertion) when no holder can be made or the record has no name.
    bool Set(const QUIX::property& p);

    // ---- property identifier map ------------------------------------------------------
    //
    // Ids are 29-bit numbers: bits 0-23 a number, bits 24-27 a group (0 for
    // the fixed table of well-known names, 1-14 for numbered names such as
    // "ZO_FILE3" or the bare "7" of array elements), bit 28 for names this
    // process numbered at run time. Names compare case-insensitively.

    /// Creates the shared map when needed, fills it once and counts one
    /// reference. Pair every call with TerminateStaticPropertyMap.
    static void InitializeStaticPropertyMap();
    /// Releases one reference; the last one deletes the map and with it every
    /// run-time number. No lookup may run concurrently with the last release.
    static void TerminateStaticPropertyMap();
    /// The id of a name. Unknown names are numbered on first use (from
    /// 0x10000001, thread-safe: a name always gets one id). 0 only when the
    /// map cannot be created.
    static std::int32_t LookupProperty(std::u16string_view name);
    /// The name of an id: the fixed name, "#n#" for a nameless fixed id, the
    /// numbered form or the run-time name. False for an unknown run-time id or
    /// an unregistered group.
    static bool LookupProperty(std::int32_t id, SWCharStringCI& name) {
        // A fixed name comes straight from the library's table: no map, no lock.
        const std::uint32_t m = std::uint32_t(id) & std::uint32_t(kPropIdMask);
        if (m < detail::kFixedNameByIdCount) {
            const std::u16string_view fixed = detail::kFixedNameById[m];
            if (!fixed.empty()) {
                TarnLib301::AssignReusing(name, fixed);
                return true;
            }
        }
        return LookupOtherProperty(id, name);
    }
    /// References counted on the shared map (0 when it does not exist).
    static std::int32_t PropertyMapReferenceCount();

protected:
    ~CWireObject() override;

    /// A writable holder for id: the stored one when nobody else holds it,
    /// else a copy put in its place. 0 when absent.
    int GetWriteProp(std::int32_t id, CSmartRefCountPtr<TypeHolder>& out);
    /// src's holder for id converted to this bag's version; 0 when src lacks it.
    int GetUpdateWireProp(std::int32_t id, const CWireObject& src, CSmartRefCountPtr<TypeHolder>& out) const;
    /// Makes the existing bag property id share `bag`.
    int UpdateExistingPropertyBag(std::int32_t id, const CSmartRefCountPtr<CWireObject>& bag);
    /// "Property Name: <name> Property Kind: <kind> msg: <msg>".
    SWCharString BuildAssertMSG(std::int32_t id, const char* msg, std::int32_t kind) const;

    /// Appends the version-2/3 text (nothing for an empty bag).
    void EncodeAndAppendToString(SAsciiString& out, const ZOSet<std::int32_t>& excluded) const;
    /// Appends the version-1 text.
    void EncodeAndAppendToString_V1(SWCharString& out, const ZOSet<std::int32_t>& excluded) const;
    /// Appends the version mark: "3" for version 3, else "2".
    static void EncodeInitializeString(SAsciiString& out, UrlVersion version);
    /// Reserves room for `count` properties.
    static void EncodeAllocateString(SAsciiString& out, std::size_t count);
    static void EncodeAllocateString(SWCharString& out, std::size_t count);
    /// Reads a version-1 text.
    bool Decode_V1(std::string_view text, bool isNewObject);

    /// Registers a numbered-name prefix for `group` (1-15).
    static void InitializeStaticNumProps(const SWCharStringCI& prefix, std::int32_t group);

    WireObjectMap m_ProperitesBag;
    const UrlVersion m_version;

private:
    class PropertyNameMap;
    static PropertyNameMap* PropertyMap();
    /// Stores holder h under id (masked).
    void store(std::int32_t id, CSmartRefCountPtr<TypeHolder> h) { m_ProperitesBag.SetAt(id & kPropIdMask, std::move(h)); }
    const TypeHolder* holderAt(std::int32_t id) const noexcept {
        const auto* p = m_ProperitesBag.Find(id & kPropIdMask);
        return p ? p->get() : nullptr;
    }
    /// How a text being read lies in the outermost one, and where a fault goes.
    struct DecodeContext;
    /// Set's common path: a text of any version.
    bool decodeText(std::string_view text, bool isNewObject, const DecodeContext& ctx);
    bool decodeCurrent(std::string_view text, const DecodeContext& ctx);
    bool decodeOldest(std::string_view text, const DecodeContext& ctx);
    /// A nested-bag holder of this bag's version for `text`, which is kept
    /// as text when the holder keeps it and the context does not ask for
    /// every level; null after a fault (reported through ctx).
    CSmartRefCountPtr<TypeHolder> nestedBag(std::string_view text, const DecodeContext& ctx) const;
    /// The setters' common path: a new holder from `create` when id is
    /// absent, else `update` on a writable holder unless it is read-only;
    /// then the flags.
    template <class Create, class Update>
    int setProperty(std::int32_t id, std::int32_t flags, const char* readOnly, Create&& create, Update&& update);
    /// Reports a setter's failure (BuildAssertMSG) and returns false.
    bool refuse(std::int32_t id, const char* msg, std::int32_t kind) const;
    template <class Holder, class Value>
    int setScalar(std::int32_t id, Value value, std::int32_t flags, TypeHolder::Family family, const char* wrongType,
                  const char* readOnly);

    /// LookupProperty(id, name) for every id that is not a named fixed one.
    static bool LookupOtherProperty(std::int32_t id, SWCharStringCI& name);

    static std::atomic<PropertyNameMap*> s_pPropNameMap;
    static std::int32_t s_PropNameMapRefCount;

    friend class WireObjectHolder;
    friend class CWireObject_Array;
    friend bool UnsetPropBitBag(CWireObject& bag, std::int32_t id, short bit);
};

/// Clears flag `bit` of the nested-bag property id (creating an empty one
/// when absent); false for a read-only or non-bag property.
bool UnsetPropBitBag(CWireObject& bag, std::int32_t id, short bit);

}  // namespace Roradirezozor301
