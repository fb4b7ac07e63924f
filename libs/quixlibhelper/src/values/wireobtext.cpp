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

#include "holdertext.h"
#include "quixlibhelper/wireob.h"
#include "tarnlib/diag.h"
#include "textscan.h"
#include "tarnlib/strconv.h"
#include "tarnlib/urlcode.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

constexpr char kWrongParameters[] = "Error: Wrong number of parameters in URL ";
constexpr char kNestingLimit[] = "at most 100 levels of nested bags";
static_assert(kMaxBagNestingDepth == 100, "kNestingLimit names the limit");
constexpr char kKnownKindDigits[] = "a kind digit of a kind with a text form (2 to 8, L, P or z)";
constexpr char kKnownKinds[] = "a kind with a text form (2 to 8, 23, 27 or 63)";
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
    {
        EntryWriter w(out);
        for (const auto& [id, h] : m_ProperitesBag) {
            if (filter && excluded.count(id)) continue;
            h->EncodeEntry(w, id, h->m_kindFlags, form);
        }
        w.finish();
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
    const bool everyProperty = include == ePropAll && !excludeBit;
    // The dirty bit is left out of the text when the filter is "all" or "dirty".
    const std::uint32_t keep = include == ePropAll || include == ePropAllDirty ? ~PropBit(ePropDirty) : ~0u;
    EncodeAllocateString(out, m_ProperitesBag.size());
    EncodeInitializeString(out, form);
    std::int32_t count = 0;
    // Summed here, not through the reference: the text's writes could alias it.
    std::uint32_t size = 0;
    EntryWriter w(out);
    for (const auto& [id, h] : m_ProperitesBag) {
        if (!everyProperty) {
            const bool qualifies = include == ePropAll        ? true
                                   : include == ePropAllDirty ? h->isPropBitSet(ePropDirty)
                                                              : h->isPropBitSet(short(include));
            if (!qualifies || (excludeBit && h->isPropBitSet(short(exclude)))) continue;
        }
        // A holder without a text form (an Any) writes nothing and gives 0.
        if (const std::uint32_t written = h->EncodeEntry(w, id, h->m_kindFlags & keep, form)) {
            size += written;
            ++count;
        }
    }
    w.finish();
    totalSize = size;
    if (count == 0) out.clear();
    return count;
}

// ---- reading ----------------------------------------------------------------------------

// A text being read: where it lies in the outermost text, and where its
// first fault goes. A nested bag's text is a piece of its parent's, or, in
// the oldest form, the URL-decoded form of a piece of it.
struct CWireObject::DecodeContext {
    TextError* error = nullptr;
    /// Decode nested bags now, whatever their version.
    bool deep = false;
    /// The first character of this text.
    const char* origin = nullptr;
    const DecodeContext* parent = nullptr;
    /// Where this text begins in the parent's (with `escaped`: the piece
    /// of the parent's text this one was URL-decoded from).
    std::size_t base = 0;
    std::string_view escaped;
    bool escapedText = false;

    /// The context of a nested text beginning at `at` of this one.
    DecodeContext nested(const char* at) const {
        DecodeContext c{error, deep, at, this, std::size_t(at - origin), {}, false};
        return c;
    }
    /// The context of a nested text URL-decoded (into `decoded`) from `escaped` in this one.
    DecodeContext unescaped(std::string_view decoded, std::string_view escapedPiece) const {
        DecodeContext c{error, deep, decoded.data(), this, std::size_t(escapedPiece.data() - origin), escapedPiece, true};
        return c;
    }
    /// Where the character at `at` of this text is in the outermost one.
    std::size_t outerOffset(const char* at) const {
        std::size_t local = std::size_t(at - origin);
        for (const DecodeContext* c = this; c->parent; c = c->parent) {
            local = c->base + (c->escapedText ? CNameValuePairs::URLStrEncodedOffset(c->escaped, local) : local);
        }
        return local;
    }
    /// Reports a fault at `at` (after the assertion, when there is one); false.
    [[gnu::cold, gnu::noinline]] bool fail(const char* at, const char* expected, const char* assertion) const {
        if (assertion) QUIX_ASSERT_FAIL(assertion);
        if (error) {
            error->offset = outerOffset(at);
            error->expected = expected;
        }
        return false;
    }
    [[gnu::cold, gnu::noinline]] bool fail(const detail::TextFault& f, const char* assertion) const {
        return fail(f.at, f.expected, assertion);
    }
};

bool CWireObject::Set(const SWCharString& text, bool isNewObject) {
    return Set(std::string_view(detail::NarrowBagText(text)), isNewObject);
}

bool CWireObject::Set(std::string_view text, bool isNewObject) { return Set(text, isNewObject, nullptr); }

bool CWireObject::Set(std::string_view text, bool isNewObject, TextError* error) {
    if (error) *error = TextError{};
    DecodeContext ctx;
    ctx.error = error;
    ctx.origin = text.data();
    return decodeText(text, isNewObject, ctx);
}

bool CWireObject::CheckText(std::string_view text, TextError* error) {
    if (error) *error = TextError{};
    DecodeContext ctx;
    ctx.error = error;
    ctx.deep = true;
    ctx.origin = text.data();
    try {
        auto bag = MakeSmartRefCount<CWireObject>();
        return bag->decodeText(text, true, ctx);
    } catch (const std::bad_alloc&) {
        return ctx.fail(text.data(), "memory to decode the text into", nullptr);
    }
}

bool CWireObject::Decode_V1(std::string_view text, bool /*isNewObject*/) {
    DecodeContext ctx;
    ctx.origin = text.data();
    return decodeOldest(text, ctx);
}

bool CWireObject::decodeText(std::string_view text, bool isNewObject, const DecodeContext& ctx) {
    if (text.empty()) return ctx.fail(text.data(), "a version mark ('3' or '2') or a 'wireob01://' text", nullptr);
    QUIX_ASSERT((isNewObject && m_ProperitesBag.IsEmpty()) || !isNewObject,
                "(isNewObject && m_ProperitesBag.IsEmpty()) || !isNewObject");
    DecodeDepth depth;
    if (DecodeDepth::TooDeep())
        return ctx.fail(text.data(), kNestingLimit, "Error: property bags nested too deeply in URL");
    if (text[0] == '3' || text[0] == '2') return decodeCurrent(text, ctx);
    return decodeOldest(text, ctx);
}

CSmartRefCountPtr<TypeHolder> CWireObject::nestedBag(std::string_view text, const DecodeContext& ctx) const {
    constexpr std::uint32_t kBagWord = PropBit(ePropBag) | std::uint32_t(TypeHolder::KindBag);
    const bool keepText = text.empty() || (!ctx.deep && WireObjectHolder::KeepsAsText(text, m_version));
    CSmartRefCountPtr<TypeHolder> h =
        TypeHolder::CreateFromEntry(keepText ? text : std::string_view(), kBagWord, m_version, m_version);
    CSmartRefCountPtr<CWireObject> bag;
    if (h && !keepText) {
        try {
            bag = MakeSmartRefCount<CWireObject>(static_cast<WireObjectHolder&>(*h).getVersion());
        } catch (const std::bad_alloc&) {
            h.reset();
        }
    }
    if (!h) {
        ctx.fail(ctx.origin, "memory to hold a nested bag", "Out of memory or unknown type to create!");
        return {};
    }
    if (keepText) return h;
    if (!bag->decodeText(text, true, ctx)) return {};
    static_cast<WireObjectHolder&>(*h).setValueShared(bag);
    return h;
}

bool CWireObject::decodeCurrent(std::string_view text, const DecodeContext& ctx) {
    // The version mark alone: an empty bag.
    if (text.size() == 1) return true;
    const UrlVersion textVersion = text[0] == '3' ? TypeHolder::Version3 : TypeHolder::Version2;
    const char* const end = text.data() + text.size();
    // The version mark and the separator after it are skipped unread.
    const char* cur = text.data() + 2;

    // kClosed: a nested bag's "}" was read; only the "," may follow.
    enum State { kId, kValue, kBraces, kClosed, kFlags };
    State state = kId;
    int depth = 0;
    const char* idFirst = cur;
    const char* idLast = cur;
    const char* valueFirst = cur;
    const char* valueLast = cur;
    const char* flagsFirst = cur;

    // One entry per "&" at most (nested ones included): room for them at once.
    m_ProperitesBag.reserve(m_ProperitesBag.size() + std::min<std::size_t>(detail::CountOf(cur, end, '&') + 1, 4096));

    // A character that does not belong where it stands, and a text that
    // ends inside an entry.
    const auto misplaced = [&](const char* at) {
        return ctx.fail(at, state == kId ? "'=' or ','" : (state == kFlags ? "a flag digit" : "','"), kWrongParameters);
    };
    const auto incomplete = [&] {
        QUIX_ASSERT_FAIL("state == foundValue");
        return ctx.fail(end, state == kBraces ? "'}'" : (state == kId ? "'=' or ','" : "','"), kWrongParameters);
    };

    detail::SeparatorScanner separators(cur, end);
    for (;;) {
        cur = separators.next();
        const bool atEnd = cur == end;
        if (state == kBraces && !atEnd) {
            // Only braces count inside a nested bag's text.
            if (*cur == '{') {
                if (++depth > kMaxBagNestingDepth)
                    return ctx.fail(cur, kNestingLimit, "Error: property bags nested too deeply in URL");
            } else if (*cur == '}' && --depth == 0) {
                if (cur + 1 != end && cur[1] != ',') return ctx.fail(cur + 1, "','", kWrongParameters);
                state = kClosed;
            }
            continue;
        }
        // The end of the text closes the last entry as an "&" does.
        switch (atEnd ? '&' : *cur) {
        case '=':
            if (state != kId) return misplaced(cur);
            idLast = cur;
            valueFirst = cur + 1;
            state = kValue;
            break;
        case ',':
            if (state == kId) {
                idLast = cur;
                valueFirst = valueLast = cur;
            } else if (state == kValue || state == kClosed) {
                valueLast = cur;
            } else {
                return misplaced(cur);
            }
            flagsFirst = cur + 1;
            state = kFlags;
            break;
        case '&': {
            if (state != kFlags) return atEnd ? incomplete() : misplaced(cur);
            // The entry [idFirst, cur): the id part's form first; a name is
            // looked up only once the entry has given a value.
            const bool byName = textVersion < TypeHolder::Version3 || (idFirst != idLast && *idFirst == '_');
            std::uint32_t id = 0;
            if (!byName)
                if (const auto fault = detail::ReadCompactId(idFirst, idLast, id)) return ctx.fail(fault, kWrongParameters);
            std::uint32_t word = 0;
            if (const auto fault = detail::ReadFlags(flagsFirst, cur, word)) return ctx.fail(fault, kWrongParameters);
            const std::int32_t kind = TypeHolder::EntryKind(word);
            const char* vf = valueFirst;
            const char* vl = valueLast;
            if (vf != vl && *vf == '{') {  // "{" nested text "}"
                ++vf;
                --vl;
            }
            const std::string_view value(vf, std::size_t(vl - vf));
            CSmartRefCountPtr<TypeHolder> h;
            if (kind == TypeHolder::KindBag) {
                h = nestedBag(value, ctx.nested(vf));
                if (!h) return false;
                h->m_kindFlags = std::uint32_t(TypeHolder::KindBag) | (word & 0xFFFF0000u);
            } else {
                h = TypeHolder::CreateFromEntry(value, word, m_version, textVersion);
                if (!h) {
                    if (const char* expected = detail::ValueExpectation(kind))
                        return ctx.fail(valueFirst, expected, "Out of memory or unknown type to create!");
                    return ctx.fail(cur - 1, kKnownKindDigits, "Out of memory or unknown type to create!");
                }
            }
            store(byName ? TypeHolder::DecodePropertyId(idFirst, idLast, textVersion) : std::int32_t(id), std::move(h));
            if (atEnd) return true;
            state = kId;
            idFirst = cur + 1;
            break;
        }
        case '{':
            // Braces open a whole value only.
            if (state != kValue || cur != valueFirst) return misplaced(cur);
            depth = 1;
            state = kBraces;
            break;
        default:  // '}'
            return misplaced(cur);
        }
    }
}

bool CWireObject::decodeOldest(std::string_view text, const DecodeContext& ctx) {
    // The prefix itself is not checked, but a text too short to hold it has
    // no entries at all; the prefix alone is an empty bag.
    const char* const end = text.data() + text.size();
    if (text.size() < kV1Prefix.size()) return ctx.fail(end, "'wireob01://' and the entries", kWrongParameters);
    if (text.size() == kV1Prefix.size()) return true;
    const char* cur = text.data() + kV1Prefix.size();

    enum State { kName, kValue, kFlags, kKind };
    State state = kName;
    const char* start = cur;  // start of the part being read
    const char* valueStart = cur;
    const char* flagsStart = cur;
    SWCharString name;
    SWCharString value;
    std::int32_t flags = 0;

    const auto addEntry = [&](const char* kindLast) {
        std::uint32_t kind = 0;
        if (!StringConvToInteger(std::string_view(start, std::size_t(kindLast - start)), kind))
            return ctx.fail(start, "a decimal kind", "SWCharStringConv::FromString( str, value )");
        const std::int32_t holderKind =
            (std::uint32_t(flags) & PropBit(ePropBag)) ? std::int32_t(TypeHolder::KindBag) : std::int32_t(kind & 0x7FFFFFFF);
        CSmartRefCountPtr<TypeHolder> h;
        if (holderKind == TypeHolder::KindBag) {
            const SAsciiString nested(detail::NarrowBagText(value));
            h = nestedBag(nested, ctx.unescaped(nested, std::string_view(valueStart, std::size_t(flagsStart - 1 - valueStart))));
            if (!h) return false;
        } else {
            h = TypeHolder::CreateTypeHolder(value, holderKind, m_version, TypeHolder::Version1);
            if (!h) {
                const char* assertion = kindLast == end ? "Out of memory or unknown type to create!"
                                                        : "Out of memory or unknown TypeHolder to create!";
                if (const char* expected = detail::ValueExpectation(holderKind))
                    return ctx.fail(valueStart, expected, assertion);
                return ctx.fail(start, kKnownKinds, assertion);
            }
        }
        h->m_kindFlags = std::uint32_t(h->getKind()) | (std::uint32_t(flags) & ~std::uint32_t(0xFF));
        store(LookupProperty(name), std::move(h));
        return true;
    };
    const auto misplaced = [&](const char* at) {
        return ctx.fail(at, state == kName ? "'='" : (state == kKind ? "'&' or the end of the text" : "','"),
                        kWrongParameters);
    };

    for (; cur != end; ++cur) {
        const char c = *cur;
        if (c == '=') {
            if (state != kName) return misplaced(cur);
            CNameValuePairs::URLStrDecode(std::string_view(start, std::size_t(cur - start)), name);
            state = kValue;
            start = valueStart = cur + 1;
        } else if (c == ',') {
            if (state == kValue) {
                CNameValuePairs::URLStrDecode(std::string_view(start, std::size_t(cur - start)), value);
                state = kFlags;
                flagsStart = cur + 1;
            } else if (state == kFlags) {
                if (!StringConvToInteger(std::string_view(start, std::size_t(cur - start)), flags))
                    return ctx.fail(start, "a decimal flag word", "SWCharStringConv::FromString( str, value )");
                state = kKind;
            } else {
                return misplaced(cur);
            }
            start = cur + 1;
        } else if (c == '&') {
            if (state != kKind) return misplaced(cur);
            if (!addEntry(cur)) return false;
            state = kName;
            start = cur + 1;
        }
    }
    if (state == kKind) return addEntry(end);
    QUIX_ASSERT_FAIL("state == foundFlag");
    return misplaced(end);
}

}  // namespace Roradirezozor301
