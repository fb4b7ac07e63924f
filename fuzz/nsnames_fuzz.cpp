// Names of the naming-service client: the keys callers pass, the context of
// a search, and the matching of bound names against a search's patterns.
// A key is accepted exactly when its id and kind end within their arrays and
// hold no unpaired surrogate (and, for the context of a search, no unescaped
// "%"); anything else is refused with NS_ERR_INVALID_NAME alone. An accepted
// key round-trips through the callers' structure and through a name
// component. Matching agrees with a plain matcher of the documented syntax
// (on the bound name, the pattern's own text and that text in the other
// letter case), and a pattern that spells a name exactly matches what the
// name lookup finds.
//
// Input: a first byte of flags, then UTF-16 units (byte pairs, low byte
// first) in up to six pieces split at U+FFFF: context id and kind, item id
// and kind patterns, and the id and kind of a bound name. Flag bit 0 makes
// the bound name raw bytes (the low byte of each unit) from the naming
// service, any UTF-8 or none.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <tarnlib/squerystring.h>

#include "nsclient/errors.h"
#include "nsclient/keys.h"

using namespace nsclient;
using TarnLib301::SQueryString;
using TarnLib301::SWCharString;

namespace {

[[noreturn]] void Fault(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

/// Copies `text` into an array of `size` units: terminated when it fits,
/// cut and unterminated when it does not.
void Fill(char16_t* out, std::size_t size, const std::u16string& text) {
    std::fill(out, out + size, u'\0');
    std::copy_n(text.begin(), std::min(text.size(), size), out);
}

/// What ReadKey must make of one array: its text, or nothing when refused.
bool Readable(const char16_t* chars, std::size_t size) {
    const std::size_t length = std::find(chars, chars + size, u'\0') - chars;
    if (length == size) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const bool high = chars[i] >= 0xD800 && chars[i] <= 0xDBFF;
        const bool low = chars[i] >= 0xDC00 && chars[i] <= 0xDFFF;
        if (low) return false;
        if (high) {
            if (i + 1 == length || chars[i + 1] < 0xDC00 || chars[i + 1] > 0xDFFF) return false;
            ++i;
        }
    }
    return true;
}

/// Reads a key the way the client does; nothing when it is refused, which
/// must be with NS_ERR_INVALID_NAME.
template <class Read>
bool TryRead(Read read, Key& key) {
    try {
        key = read();
        return true;
    } catch (const NSFailure& e) {
        if (e.code() != NS_ERR_INVALID_NAME) Fault(std::string("refused with another code: ") + e.what());
        return false;
    }
}

bool Same(const Key& a, const Key& b) { return a.id == b.id && a.kind == b.kind; }

/// The documented syntax matched by dynamic programming over positions of
/// the pattern and the text: "%" any run, "\" makes the next character
/// literal (a "\" at the end stands for itself), letter case aside.
bool Reference(const SWCharString& pattern, const SWCharString& text) {
    const std::size_t width = text.size() + 1;
    // at[p * width + t]: the pattern from p matches the text from t.
    std::vector<char> at((pattern.size() + 1) * width, 0);
    at[pattern.size() * width + text.size()] = 1;
    for (std::size_t p = pattern.size(); p-- > 0;) {
        for (std::size_t t = text.size() + 1; t-- > 0;) {
            char& cell = at[p * width + t];
            if (pattern[p] == SQueryString::AnyChars) {
                cell = at[(p + 1) * width + t] || (t < text.size() && at[p * width + t + 1]);
                continue;
            }
            // A "\" with a character after it takes that character literally.
            const bool escape = pattern[p] == SQueryString::EscapeChar && p + 1 < pattern.size();
            const char16_t literal = escape ? pattern[p + 1] : pattern[p];
            const std::size_t after = p + (escape ? 2 : 1);
            cell = t < text.size() && TarnLib301::ToUpperChar(literal) == TarnLib301::ToUpperChar(text[t]) &&
                   at[after * width + t + 1];
        }
    }
    return at[0] != 0;
}

/// The reference takes pattern length times text length: compare on short texts.
bool Comparable(const SWCharString& pattern, const SWCharString& text) {
    return text.size() <= 256 && pattern.size() <= 256;
}

/// Every character of `text` escaped.
SWCharString EscapeAll(const SWCharString& text) {
    SWCharString out;
    for (char16_t c : text) {
        out += SQueryString::EscapeChar;
        out += c;
    }
    return out;
}

/// `text` with the letter case of each character turned over.
SWCharString OtherCase(const SWCharString& text) {
    SWCharString out;
    for (char16_t c : text) out += TarnLib301::ToLowerChar(c) != c ? TarnLib301::ToLowerChar(c) : TarnLib301::ToUpperChar(c);
    return out;
}

/// The text of an array up to its terminator (all of it when it has none).
std::u16string Terminated(const char16_t* chars, std::size_t size) {
    return std::u16string(chars, std::find(chars, chars + size, u'\0'));
}

void CheckRoundTrips(const Key& key) {
    ID_Kind_Struct out;
    if (!WriteKey(key, out)) Fault("an accepted key does not fit its own structure");
    Key back;
    if (!TryRead([&] { return ReadKey(&out, "item"); }, back) || !Same(back, key)) Fault("a key changed in the structure");
    if (!Same(FromComponent(ToComponent(key)), key)) Fault("a key changed in a name component");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool rawBound = data[0] & 1;
    std::vector<std::u16string> pieces(1);
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        const char16_t c = char16_t(data[i] | data[i + 1] << 8);
        if (c == 0xFFFF) {
            if (pieces.size() == 6) break;
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    pieces.resize(6);

    ID_Kind_Struct context, item;
    Fill(context.id, MAX_NCKEY_ID_LENGTH, pieces[0]);
    Fill(context.kind, MAX_NCKEY_KIND_LENGTH, pieces[1]);
    Fill(item.id, MAX_NCKEY_ID_LENGTH, pieces[2]);
    Fill(item.kind, MAX_NCKEY_KIND_LENGTH, pieces[3]);
    const bool contextReadable = Readable(context.id, MAX_NCKEY_ID_LENGTH) && Readable(context.kind, MAX_NCKEY_KIND_LENGTH);
    const bool itemReadable = Readable(item.id, MAX_NCKEY_ID_LENGTH) && Readable(item.kind, MAX_NCKEY_KIND_LENGTH);

    // The context of a search: one context, its id unescaped.
    Key where;
    const bool whereRead = TryRead([&] { return ReadSearchContext(&context); }, where);
    const SWCharString contextId = Terminated(context.id, MAX_NCKEY_ID_LENGTH);
    const bool expected = contextReadable && !SQueryString::HasWildCards(contextId);
    if (whereRead != expected) Fault(whereRead ? "a context accepted that should be refused" : "a good context refused");
    if (whereRead) {
        if (where.id != SQueryString::UnwrapWildCardChars(contextId)) Fault("the context's escapes");
        // The context's id written as a pattern reads back as that id.
        const SWCharString wrapped = SQueryString::WrapWildCardCharsFromString(where.id);
        if (wrapped.size() < MAX_NCKEY_ID_LENGTH) {
            ID_Kind_Struct again = context;
            Fill(again.id, MAX_NCKEY_ID_LENGTH, wrapped);
            Key read;
            if (!TryRead([&] { return ReadSearchContext(&again); }, read) || !Same(read, where))
                Fault("a context id written as a pattern reads back as another");
        }
    }

    // The item key, which holds patterns.
    Key pattern;
    const bool patternRead = TryRead([&] { return ReadKey(&item, "item"); }, pattern);
    if (patternRead != itemReadable) Fault(patternRead ? "an item accepted that should be refused" : "a good item refused");
    if (patternRead) CheckRoundTrips(pattern);

    // A name as the naming service lists it.
    CosNaming::NameComponent component;
    if (rawBound) {
        std::string id, kind;
        for (char16_t c : pieces[4]) id += char(c & 0xFF);
        for (char16_t c : pieces[5]) kind += char(c & 0xFF);
        component.id = id.c_str();
        component.kind = kind.c_str();
    } else {
        component.id = SWCharString(pieces[4]).toUtf8().c_str();
        component.kind = SWCharString(pieces[5]).toUtf8().c_str();
    }
    const Key bound = FromComponent(component);

    if (patternRead) {
        // Exact patterns of the item's name: its "%" and "\" escaped, and
        // every character escaped (an escape makes any character literal).
        const Key exact{SQueryString::WrapWildCardCharsFromString(pattern.id),
                        SQueryString::WrapWildCardCharsFromString(pattern.kind)};
        const Key escaped{EscapeAll(pattern.id), EscapeAll(pattern.kind)};
        const Key otherCase{OtherCase(pattern.id), OtherCase(pattern.kind)};
        const Key* const names[] = {&bound, &pattern, &otherCase};
        for (const Key* name : names) {
            const bool matched = MatchesPattern(pattern, *name);
            if (Comparable(pattern.id, name->id) && Comparable(pattern.kind, name->kind) &&
                matched != (Reference(pattern.id, name->id) && Reference(pattern.kind, name->kind)))
                Fault(std::string("matching disagrees with the reference: ") + (matched ? "matched " : "missed ") +
                      Describe(*name) + " with " + Describe(pattern));
            // A search that spells the item's name exactly finds what a
            // lookup of that name finds.
            const bool same = SameNameNoCase(pattern, *name);
            if (MatchesPattern(exact, *name) != same || MatchesPattern(escaped, *name) != same)
                Fault("an exact pattern of " + Describe(pattern) + " and the name lookup disagree on " + Describe(*name));
        }
        if (!SameNameNoCase(pattern, pattern)) Fault("a name is not its own name");
    }
    return 0;
}
