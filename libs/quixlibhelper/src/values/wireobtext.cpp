// The text form of a bag: writing versions 1 to 3, the filtered text, and
// reading any version.
//
// Reading never looks outside the text it is given and never loops: one
// pass over the characters, each entry decoded once. Nested bags are
// bounded to kMaxBagNestingDepth levels, counted both as braces in one text
// and as decodes running inside one another on a thread, so no text can
// exhaust the stack.
#define QUIX_MODULE "wireob"

#include <algorithm>

#include "quixlibhelper/wireob.h"
#include "tarnlib/diag.h"
#include "textscan.h"
#include "tarnlib/strconv.h"
#include "tarnlib/urlcode.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

constexpr char kWrongParameters[] = "Error: Wrong number of parameters in URL ";
constexpr std::string_view kV1Prefix = "wireob01://";
constexpr std::size_t kReservePerProperty = 50;

// Decodes running inside one another on this thread.
thread_local int t_decodeDepth = 0;

class DecodeDepth {
public:
    DecodeDepth() noexcept { ++t_decodeDepth; }
    ~DecodeDepth() { --t_decodeDepth; }
    DecodeDepth(const DecodeDepth&) = delete;
    DecodeDepth& operator=(const DecodeDepth&) = delete;
    /// The outermost text and kMaxBagNestingDepth nested ones are allowed.
    static bool TooDeep() noexcept { return t_decodeDepth > kMaxBagNestingDepth + 1; }
};

// The value text of the oldest form. Reals are written in the locale's form
// its reader expects, but with every digit needed to read the same value
// back (a date-time would otherwise lose its time of day).
void AppendV1Value(const TypeHolder& h, SWCharString& out) {
    out.clear();
    if (h.getFamily() == TypeHolder::Family::Double)
        SWCharStringConv::Append(out, static_cast<const DoubleHolder&>(h).value(), 17);
    else if (h.getFamily() == TypeHolder::Family::Float)
        SWCharStringConv::Append(out, double(static_cast<const FloatHolder&>(h).value()), 9);
    else
        h.ToString(out);
}

bool Fail() {
    QUIX_ASSERT_FAIL(kWrongParameters);
    return false;
}

// The end of a text: an incomplete last entry is dropped (true); a complete
// one is stored, and false when it gives no holder.
template <class AddLast>
bool Finish(bool complete, const char* stateAssertion, AddLast addLast) {
    if (!complete) {
        QUIX_ASSERT_FAIL(stateAssertion);
        QUIX_ASSERT_FAIL(kWrongParameters);
        return true;
    }
    if (!addLast()) {
        QUIX_ASSERT_FAIL("Out of memory or unknown type to create!");
        return false;
    }
    return true;
}

}  // namespace

// ---- writing -------------------------------------------------------------------------

void CWireObject::EncodeInitializeString(SAsciiString& out, UrlVersion version) {
    // Below version 3 the entries name their properties (version-2 form).
    out += version >= TypeHolder::Version3 ? '3' : '2';
}

void CWireObject::EncodeAllocateString(SAsciiString& out, std::size_t count) {
    out.reserve(out.size() + kReservePerProperty * count);
}

void CWireObject::EncodeAllocateString(SWCharString& out, std::size_t count) {
    out.reserve(out.size() + kReservePerProperty * count);
}

void CWireObject::EncodeAndAppendToString(SAsciiString& out, const ZOSet<std::int32_t>& excluded) const {
    if (m_ProperitesBag.empty()) return;
    EncodeAllocateString(out, m_ProperitesBag.size());
    const std::size_t mark = out.size();
    EncodeInitializeString(out, m_version);
    const UrlVersion form = m_version >= TypeHolder::Version3 ? TypeHolder::Version3 : TypeHolder::Version2;
    const bool filter = !excluded.empty();
    for (const auto& [id, h] : m_ProperitesBag) {
        if (filter && excluded.count(id)) continue;
        h->EncodeEntry(out, id, h->m_kindFlags, form);
    }
    if (form < TypeHolder::Version3 && out.size() > mark + 1) out[mark + 1] = ':';
}

void CWireObject::EncodeAndAppendToString_V1(SWCharString& out, const ZOSet<std::int32_t>& excluded) const {
    if (m_ProperitesBag.empty()) return;
    EncodeAllocateString(out, m_ProperitesBag.size());
    out.append(kV1Prefix.begin(), kV1Prefix.end());
    bool first = true;
    SWCharStringCI name;
    SWCharString value;
    for (const auto& [id, h] : m_ProperitesBag) {
        if (excluded.count(id)) continue;
        // An Any value has no text form in any version.
        if (h->getFamily() == TypeHolder::Family::Any) continue;
        if (!first) out += u'&';
        first = false;
        if (!LookupProperty(id, name)) {
            QUIX_ASSERT_FAIL("LookupProperty(iter.GetKey(),name)");
            name.clear();
        }
        CNameValuePairs::URLStrEncode(out, name);
        out += u'=';
        AppendV1Value(*h, value);
        CNameValuePairs::URLStrEncode(out, value);
        h->AppendStringFlagKind(out);
    }
}

SAsciiString CWireObject::MakeURLA(const ZOSet<std::int32_t>& excluded) const {
    SAsciiString out;
    if (m_version == TypeHolder::Version1) {
        SWCharString wide;
        EncodeAndAppendToString_V1(wide, excluded);
        out = wide.toLatin1();  // the version-1 text is plain ASCII
    } else {
        EncodeAndAppendToString(out, excluded);
    }
    return out;
}

SWCharString CWireObject::MakeURLW() const { return MakeURLA().toWide(); }

std::int32_t CWireObject::Get(SAsciiString& out, std::uint32_t& totalSize, EnumPropOptions include,
                              EnumPropOptions exclude, UrlVersion version) const {
    out.clear();
    totalSize = 0;
    if (exclude == ePropAll) return 0;
    const UrlVersion form = version == TypeHolder::Version2 ? TypeHolder::Version2 : TypeHolder::Version3;
    const bool excludeBit = exclude >= 8 && exclude <= 31;
    // The dirty bit is left out of the text when the filter is "all" or "dirty".
    const bool clearDirty = include == ePropAll || include == ePropAllDirty;
    EncodeAllocateString(out, m_ProperitesBag.size());
    EncodeInitializeString(out, form);
    std::int32_t count = 0;
    for (const auto& [id, h] : m_ProperitesBag) {
        if (h->getFamily() == TypeHolder::Family::Any) continue;
        bool qualifies = false;
        if (include == ePropAll) qualifies = true;
        else if (include == ePropAllDirty) qualifies = h->isPropBitSet(ePropDirty);
        else qualifies = h->isPropBitSet(short(include));
        if (!qualifies || (excludeBit && h->isPropBitSet(short(exclude)))) continue;
        std::uint32_t word = h->m_kindFlags;
        if (clearDirty) word &= ~PropBit(ePropDirty);
        h->EncodeEntry(out, id, word, form);
        totalSize += h->getSize();
        ++count;
    }
    if (count == 0) out.clear();
    return count;
}

// ---- reading ----------------------------------------------------------------------------

bool CWireObject::Set(const SWCharString& text, bool isNewObject) {
    return Set(std::string_view(SAsciiString(text.toLatin1())), isNewObject);
}

bool CWireObject::Set(std::string_view text, bool isNewObject) {
    if (text.empty()) return false;
    QUIX_ASSERT((isNewObject && m_ProperitesBag.IsEmpty()) || !isNewObject,
                "(isNewObject && m_ProperitesBag.IsEmpty()) || !isNewObject");
    DecodeDepth depth;
    if (DecodeDepth::TooDeep()) {
        QUIX_ASSERT_FAIL("Error: property bags nested too deeply in URL");
        return false;
    }
    if (text[0] == '3' || text[0] == '2') return decodeCurrent(text, isNewObject);
    return Decode_V1(text, isNewObject);
}

bool CWireObject::decodeCurrent(std::string_view text, bool /*isNewObject*/) {
    const UrlVersion textVersion = text[0] == '3' ? TypeHolder::Version3 : TypeHolder::Version2;
    const char* const end = text.data() + text.size();
    // The version mark and the separator after it are skipped unread.
    const char* cur = text.data() + std::min<std::size_t>(2, text.size());

    enum State { kId, kValue, kFlags, kBraces };
    State state = kId;
    int depth = 0;
    const char* idFirst = cur;
    const char* idLast = cur;
    const char* valueFirst = cur;
    const char* valueLast = cur;
    const char* flagsFirst = cur;

    // One entry per "&" at most (nested ones included): room for them at once.
    m_ProperitesBag.reserve(m_ProperitesBag.size() + std::min<std::size_t>(detail::CountOf(cur, end, '&') + 1, 4096));

    // Creates and stores the entry that ends at `flagsLast`; false when it
    // gives no holder.
    const auto addEntry = [&](const char* flagsLast) {
        const char* vf = valueFirst;
        const char* vl = valueLast;
        if (vl - vf >= 2 && *vf == '{') {
            ++vf;
            --vl;
        }
        CSmartRefCountPtr<TypeHolder> h =
            TypeHolder::CreateTypeHolder(vf, vl, flagsFirst, flagsLast, m_version, textVersion);
        if (!h) return false;
        const std::int32_t id = TypeHolder::DecodePropertyId(idFirst, idLast, textVersion);
        store(id, std::move(h));  // replaces any property with that id
        return true;
    };

    detail::SeparatorScanner separators(cur, end);
    for (cur = separators.next(); cur != end; cur = separators.next()) {
        if (state == kBraces) {
            // Only braces count inside a nested bag's text.
            if (*cur == '{') {
                if (++depth > kMaxBagNestingDepth) {
                    QUIX_ASSERT_FAIL("Error: property bags nested too deeply in URL");
                    return false;
                }
            } else if (*cur == '}' && --depth == 0) {
                state = kValue;
            }
            continue;
        }
        switch (*cur) {
        case '=':
            if (state != kId) return Fail();
            idLast = cur;
            valueFirst = cur + 1;
            state = kValue;
            break;
        case ',':
            if (state == kId) {
                idLast = cur;
                valueFirst = valueLast = cur;
            } else if (state == kValue) {
                valueLast = cur;
            } else {
                return Fail();
            }
            flagsFirst = cur + 1;
            state = kFlags;
            break;
        case '&':
            if (state != kFlags) return Fail();
            addEntry(cur);  // an entry that gives no holder is skipped
            state = kId;
            idFirst = cur + 1;
            break;
        case '{':
            // Braces open only a value.
            if (state != kValue) return Fail();
            depth = 1;
            state = kBraces;
            break;
        default:  // '}'
            return Fail();
        }
    }
    return Finish(state == kFlags, "state == foundValue", [&] { return addEntry(end); });
}

bool CWireObject::Decode_V1(std::string_view text, bool /*isNewObject*/) {
    // The prefix itself is not checked, but a text too short to hold it has
    // no entries at all.
    if (text.size() < kV1Prefix.size()) return Fail();
    const char* const end = text.data() + text.size();
    const char* cur = text.data() + kV1Prefix.size();

    enum State { kName, kValue, kFlags, kKind };
    State state = kName;
    const char* start = cur;  // start of the part being read
    SWCharString name;
    SWCharString value;
    std::int32_t flags = 0;

    const auto addEntry = [&](const char* kindLast) {
        std::uint32_t kind = 0;
        if (!StringConvToInteger(std::string_view(start, std::size_t(kindLast - start)), kind))
            QUIX_ASSERT_FAIL("SWCharStringConv::FromString( str, value )");
        const std::int32_t holderKind =
            (std::uint32_t(flags) & PropBit(ePropBag)) ? std::int32_t(TypeHolder::KindBag) : std::int32_t(kind & 0x7FFFFFFF);
        CSmartRefCountPtr<TypeHolder> h = TypeHolder::CreateTypeHolder(value, holderKind, m_version, TypeHolder::Version1);
        if (!h) return false;
        h->m_kindFlags = std::uint32_t(h->getKind()) | (std::uint32_t(flags) & ~std::uint32_t(0xFF));
        store(LookupProperty(name), std::move(h));
        return true;
    };

    for (; cur != end; ++cur) {
        const char c = *cur;
        if (c == '=') {
            if (state != kName) return Fail();
            CNameValuePairs::URLStrDecode(std::string_view(start, std::size_t(cur - start)), name);
            state = kValue;
            start = cur + 1;
        } else if (c == ',') {
            if (state == kValue) {
                CNameValuePairs::URLStrDecode(std::string_view(start, std::size_t(cur - start)), value);
                state = kFlags;
            } else if (state == kFlags) {
                if (!StringConvToInteger(std::string_view(start, std::size_t(cur - start)), flags)) {
                    QUIX_ASSERT_FAIL("SWCharStringConv::FromString( str, value )");
                    flags = 0;
                }
                state = kKind;
            } else {
                return Fail();
            }
            start = cur + 1;
        } else if (c == '&') {
            if (state != kKind) return Fail();
            if (!addEntry(cur)) {
                QUIX_ASSERT_FAIL("Out of memory or unknown TypeHolder to create!");
                return false;
            }
            state = kName;
            start = cur + 1;
        }
    }
    return Finish(state == kKind, "state == foundFlag", [&] { return addEntry(end); });
}

}  // namespace Roradirezozor301
