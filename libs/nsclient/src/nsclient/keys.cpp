/*
 * Reads the callers' fixed-size ID_Kind_Struct keys into Key values, checking each for a
 * terminator and a clean UTF-8 round trip, and writes keys back into that structure. It also
 * converts keys to and from CosNaming name components as UTF-8, compares them ignoring letter case
 * and matches them against SQueryString patterns. Each rejected key raises an NSFailure whose
 * detail names the key's role and part.
 */
#include "nsclient/keys.h"

#include <algorithm>

#include <tarnlib/squerystring.h>

#include "nsclient/errors.h"

namespace nsclient {

using TarnLib301::SWCharString;

namespace {

/// The zero-terminated text in `chars`, which holds `size` characters.
SWCharString ReadText(const char16_t* chars, std::size_t size, const char* role, const char* part) {
    // The search is bounded by size, so an array filled to its end with no terminator is caught
    // without reading past it.
    const char16_t* end = std::find(chars, chars + size, u'\0');
    if (end == chars + size)
        throw NSFailure(NS_ERR_INVALID_NAME, std::string("the ") + role + " " + part + " has no terminator within " +
                                                 std::to_string(size) + " characters");
    SWCharString text(chars, end);
    // A UTF-16 text that does not come back unchanged from UTF-8 holds an unpaired surrogate. It
    // is refused here because ToComponent sends names as UTF-8.
    if (SWCharString::FromUtf8(text.toUtf8()) != text)
        throw NSFailure(NS_ERR_INVALID_NAME, std::string("the ") + role + " " + part +
                                                 " holds an unpaired surrogate: \"" + text.toUtf8() + "\"");
    return text;
}

}  // namespace

Key ReadKey(const ID_Kind_Struct* key, const char* role) {
    if (!key) throw NSFailure(NS_ERR_INVALID_ARGUMENT, std::string("no ") + role + " key");
    return {ReadText(key->id, MAX_NCKEY_ID_LENGTH, role, "id"), ReadText(key->kind, MAX_NCKEY_KIND_LENGTH, role, "kind")};
}

Key ReadSearchContext(const ID_Kind_Struct* key) {
    Key context = ReadKey(key, "context");
    // An unescaped % would turn the context into a pattern over many contexts, so it is refused
    // before the escapes are removed.
    if (TarnLib301::SQueryString::HasWildCards(context.id))
        throw NSFailure(NS_ERR_INVALID_NAME, "the context of a search is one context: \"" + context.id.toUtf8() +
                                                 "\" holds an unescaped %");
    context.id = TarnLib301::SQueryString::UnwrapWildCardChars(context.id);
    return context;
}

bool WriteKey(const Key& key, ID_Kind_Struct& out) noexcept {
    // Each part must leave room for its terminator: an id fits with at most MAX_NCKEY_ID_LENGTH -
    // 1 characters. Both arrays are zeroed first, so nothing earlier remains after the text.
    if (key.id.size() >= MAX_NCKEY_ID_LENGTH || key.kind.size() >= MAX_NCKEY_KIND_LENGTH) return false;
    std::fill(std::begin(out.id), std::end(out.id), u'\0');
    std::fill(std::begin(out.kind), std::end(out.kind), u'\0');
    std::copy(key.id.begin(), key.id.end(), out.id);
    std::copy(key.kind.begin(), key.kind.end(), out.kind);
    return true;
}

CosNaming::NameComponent ToComponent(const Key& key) {
    CosNaming::NameComponent component;
    // Assigning a const char* copies the text into the component, so the temporary returned by
    // toUtf8 can end with the statement.
    component.id = key.id.toUtf8().c_str();
    component.kind = key.kind.toUtf8().c_str();
    return component;
}

Key FromComponent(const CosNaming::NameComponent& component) {
    return {SWCharString::FromUtf8(component.id.in()), SWCharString::FromUtf8(component.kind.in())};
}

bool SameNameNoCase(const Key& a, const Key& b) noexcept {
    return a.id.compareNoCase(b.id) == 0 && a.kind.compareNoCase(b.kind) == 0;
}

bool MatchesPattern(const Key& pattern, const Key& key) {
    return TarnLib301::SQueryString::Matches(pattern.id, key.id) &&
           TarnLib301::SQueryString::Matches(pattern.kind, key.kind);
}

std::string Describe(const Key& key) {
    std::string text = "\"" + key.id.toUtf8() + "\"";
    // An empty kind is left out of the message.
    if (!key.kind.empty()) text += " (kind \"" + key.kind.toUtf8() + "\")";
    return text;
}

}  // namespace nsclient
