// The nested-bag holder: text until first touched, then the decoded bag.
#define QUIX_MODULE "typeholder"

#include <new>
#include <thread>

#include <quixorb/corba.h>
#include <quixorb/squixstring.h>

#include "holdertext.h"
#include "quixlibhelper/wireob.h"
#include "tarnlib/diag.h"
#include "tarnlib/zoprocess.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

// Reads of a held lock before yielding the processor: spinning only pays
// when another processor can release the lock meanwhile.
int SpinCount() noexcept {
    // Computed once: 100 reads on a multiprocessor, and 1 on a single processor, where only a
    // yield lets the owner release the lock.
    static const int n = SSystem::NumberOfCPUs() > 1 ? 100 : 1;
    return n;
}

// Gives the first character of a text in each version: '3' for version 3 and above, '2' for
// version 2, and 'w' otherwise.
char VersionMark(UrlVersion v) noexcept { return v >= TypeHolder::Version3 ? '3' : (v == TypeHolder::Version2 ? '2' : 'w'); }

// A single shared empty set, so EncodeEntry writes every property of a nested bag.
const ZOSet<std::int32_t>& NoExclusions() {
    static const ZOSet<std::int32_t> none;
    return none;
}

}  // namespace

// ---- lock ----------------------------------------------------------------------------

void WireObjectHolder::lock() const noexcept {
    // The exchange claims the word; while another thread holds it, the loop only reads, so waiting
    // threads do not keep writing the word. The lock is not recursive: a thread that already holds
    // it spins forever, so code running under a Guard must not take it again.
    while (m_lockWord.exchange(1, std::memory_order_acquire) == 1) {
        bool freed = false;
        for (int i = 0; i < SpinCount() && !freed; ++i) freed = m_lockWord.load(std::memory_order_relaxed) == 0;
        if (!freed) std::this_thread::yield();
    }
}

// The release store pairs with the acquire exchange, so writes made under the lock are seen by the
// next thread to take it.
void WireObjectHolder::unlock() const noexcept { m_lockWord.store(0, std::memory_order_release); }

class WireObjectHolder::Guard {
public:
    explicit Guard(const WireObjectHolder& h) noexcept : m_h(h) { m_h.lock(); }
    ~Guard() { m_h.unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    const WireObjectHolder& m_h;
};

// ---- construction ----------------------------------------------------------------------

WireObjectHolder::WireObjectHolder(UrlVersion version) noexcept : TypeHolder(Family::Bag, KindBag, version) {
    // Every bag holder carries the bag bit in its kind flags from construction on.
    m_kindFlags |= PropBit(ePropBag);
}

WireObjectHolder::WireObjectHolder(const WireObjectHolder& h, UrlVersion version) : WireObjectHolder(version) {
    copyFlags(h);
    // assignValueFrom copies a decoded bag rather than sharing it, so the two holders never see
    // each other's changes.
    assignValueFrom(h);
}

WireObjectHolder::WireObjectHolder(const WireObjectHolder& h) : WireObjectHolder(h, Version3) {}
WireObjectHolder::WireObjectHolder(const CWireObject& bag) : WireObjectHolder(Version3) { setValue(bag); }
WireObjectHolder::WireObjectHolder(const SAsciiString& text) : WireObjectHolder(Version3) { setValue(text); }
WireObjectHolder::WireObjectHolder(const TypeHolder& h) : WireObjectHolder(Version3) { *this = h; }
WireObjectHolder::~WireObjectHolder() = default;

WireObjectHolderV2::WireObjectHolderV2(const CWireObject& bag) : WireObjectHolder(Version2) { setValue(bag); }
WireObjectHolderV2::WireObjectHolderV2(const SAsciiString& text) : WireObjectHolder(Version2) { setValue(text); }
WireObjectHolderV2::WireObjectHolderV2(const TypeHolder& h) : WireObjectHolder(Version2) { *this = h; }
WireObjectHolderV1::WireObjectHolderV1(const CWireObject& bag) : WireObjectHolder(Version1) { setValue(bag); }
WireObjectHolderV1::WireObjectHolderV1(const SAsciiString& text) : WireObjectHolder(Version1) { setValue(text); }
WireObjectHolderV1::WireObjectHolderV1(const TypeHolder& h) : WireObjectHolder(Version1) { *this = h; }

// ---- value ---------------------------------------------------------------------------------

void WireObjectHolder::decodeLocked() const {
    // Must be called with the lock held. Decoding happens at most once, and an empty text becomes
    // an empty bag. After success the text is freed, so at most one of text and bag holds the
    // value.
    if (m_value) return;
    try {
        auto bag = MakeSmartRefCount<CWireObject>(getVersion());
        // A malformed text stays as it is, rather than become the part of it
        // that could be read.
        if (!m_text.empty() && !bag->Set(std::string_view(m_text), true)) return;
        m_value = std::move(bag);
        // Swapping with an empty string frees the text's memory, which clear alone might keep.
        SAsciiString().swap(m_text);
    } catch (const std::bad_alloc&) {
        // The text stays; the pointer stays null.
    }
}

// The first access decodes the text; a text that cannot be read leaves the pointer null.
CSmartRefCountPtr<CWireObject>& WireObjectHolder::value() {
    Guard guard(*this);
    decodeLocked();
    return m_value;
}

CSmartRefCountPtr<const CWireObject> WireObjectHolder::value() const {
    Guard guard(*this);
    decodeLocked();
    return m_value;
}

// The copy is made before the lock is taken, which keeps the spin short. On allocation failure the
// holder ends with neither a bag nor a text.
void WireObjectHolder::setValue(const CWireObject& bag) {
    CSmartRefCountPtr<CWireObject> copy;
    try {
        copy = MakeSmartRefCount<CWireObject>(getVersion());
        copy->Set(bag, ePropAll, false);
    } catch (const std::bad_alloc&) {
        copy.reset();
    }
    QUIX_ASSERT(copy, "m_value != NULL");
    Guard guard(*this);
    m_value = std::move(copy);
    SAsciiString().swap(m_text);
}

// The bag is shared, not copied, so later changes through either pointer are seen through the
// other.
void WireObjectHolder::setValueShared(const CSmartRefCountPtr<CWireObject>& bag) {
    QUIX_ASSERT(bag, "m_value != NULL");
    Guard guard(*this);
    m_value = bag;
    SAsciiString().swap(m_text);
}

void WireObjectHolder::setValue(const SAsciiString& text) { assignText(text); }

void WireObjectHolder::assignText(std::string_view text) {
    Guard guard(*this);
    m_text.assign(text);
    m_value.reset();
    // Text of another version is rewritten in the holder's own version.
    if (!KeepsAsText(text, getVersion())) decodeLocked();
}

bool WireObjectHolder::KeepsAsText(std::string_view text, UrlVersion version) noexcept {
    return text.size() <= 1 || text[0] == VersionMark(version);
}

// A decoded bag is written out afresh; an undecoded text is returned as stored.
void WireObjectHolder::ToString(SAsciiString& out) const {
    Guard guard(*this);
    if (m_value) out = m_value->MakeURLA();
    else out = m_text;
}

// True while undecoded, including a text that failed to decode.
bool WireObjectHolder::isString() const {
    Guard guard(*this);
    return !m_value;
}

// The source's lock is released before setValue takes this holder's. This code therefore never
// holds two holder locks at once, and two holders assigned into each other cannot deadlock.
void WireObjectHolder::assignValueFrom(const WireObjectHolder& h) {
    CSmartRefCountPtr<CWireObject> bag;
    SAsciiString text;
    {
        Guard guard(h);
        bag = h.m_value;
        if (!bag) text = h.m_text;
    }
    if (bag) setValue(*bag);
    else setValue(text);
}

// ---- conversions -------------------------------------------------------------------------

void WireObjectHolder::AppendStringFlagKind(SWCharString& out) const {
    // The oldest form names nested bags by the string kind (with bit 27 set).
    out << u',' << getFlag() << u',' << (getVersion() == Version1 ? std::int32_t(KindWString) : getKind());
}

bool WireObjectHolder::ToString(SWCharString& out) const {
    SAsciiString text;
    ToString(text);
    out = text.toWide();
    return true;
}

bool WireObjectHolder::ToAny(CORBA_Any& a, UrlVersion version) const {
    SAsciiString text;
    // Version 0 and anything from 3 up map to 3, version 2 stays 2, and every other version maps
    // to 1.
    const UrlVersion wanted = version >= Version3 || version == Version0 ? Version3 : (version == Version2 ? Version2 : Version1);
    if (wanted != getVersion()) {
        CSmartRefCountPtr<TypeHolder> converted = CreateTypeHolder(*this, wanted);
        if (!converted) return false;
        // The converted holder is taken to be a bag holder of the wanted version.
        static_cast<const WireObjectHolder&>(*converted).ToString(text);
    } else {
        ToString(text);
    }
    a <<= SQUIXString(text.toWide()).c_str();
    return true;
}

bool WireObjectHolder::ToVariant(VARIANT& v) const {
    // The old content is released first. If the string cannot be allocated, false is returned with
    // v already cleared.
    VariantClear(&v);
    SWCharString text;
    ToString(text);
    BSTR s = SysAllocString(text);
    if (!s) return false;
    v.vt = VT_BSTR;
    v.bstrVal = s;
    return true;
}

bool WireObjectHolder::FromVariant(const VARIANT& v) {
    // Only a BSTR is accepted; its text is narrowed and handed to setValue, which may decode it.
    if (v.vt != VT_BSTR) return false;
    setValue(detail::NarrowBagText(BstrToString(v.bstrVal)));
    return true;
}

// A bag holder never takes a wide string this way, so this always gives false.
bool WireObjectHolder::FromString(const SWCharString&) { return false; }

TypeHolder& WireObjectHolder::operator=(const TypeHolder& h) {
    if (&h == this) return *this;
    // A holder of another family leaves this one unchanged.
    if (checkSameFamily(h, "63 == h.getKind()")) {
        copyFlags(h);
        assignValueFrom(static_cast<const WireObjectHolder&>(h));
    }
    return *this;
}

std::uint32_t WireObjectHolder::getSize() const {
    Guard guard(*this);
    // Returns 32 plus the bag's total size, or plus the text's allocation while undecoded.
    return 32 + (m_value ? m_value->GetTotalSize() : GetStringAllocSize(m_text));
}

// ---- text form ------------------------------------------------------------------------------

void WireObjectHolder::AppendBagIdPart(SAsciiString& out, std::int32_t propId, UrlVersion form) const {
    if (form >= Version3) EncodePropertyId(out, propId, true);
    else EncodePropertyId_V2(out, propId);
}

void WireObjectHolder::EncodePropIdWireObHolder(SAsciiString& out, std::int32_t propId) const {
    // Versions below 3 use the version-2 id form.
    AppendBagIdPart(out, propId, getVersion() >= Version3 ? Version3 : Version2);
}

std::uint32_t WireObjectHolder::EncodeEntry(EntryWriter& w, std::int32_t propId, std::uint32_t word,
                                            UrlVersion form) const {
    SAsciiString& out = w.text();
    AppendBagIdPart(out, propId, form);
    out += '{';
    {
        // A nested text that was never decoded is copied as it is.
        Guard guard(*this);
        // Only the read of the content is under the lock. getSize takes the lock itself, so it
        // must run after the guard is gone.
        if (m_value) m_value->EncodeAndAppendToString(out, NoExclusions());
        else out += m_text;
    }
    out += '}';
    AppendFlags(out, word);
    // The result is never 0, which the text-form Get counts as a written entry.
    return getSize();
}

}  // namespace Roradirezozor301
