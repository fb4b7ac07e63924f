/*
 * Handles patterns whose only wildcard is AnyChars, standing for any run of characters, with
 * EscapeChar making the following character literal. WrapWildCardCharsFromString turns literal
 * text into a pattern, UnwrapWildCardChars and HasWildCards read a pattern back, and Matches
 * compares text with a pattern, ignoring case through ToUpperChar.
 */
#include <tarnlib/squerystring.h>

#include <vector>

namespace TarnLib301 {

SWCharString SQueryString::WrapWildCardCharsFromString(const SWCharString& text) {
    SWCharString out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // Only AnyChars and EscapeChar are escaped, each by putting EscapeChar before it.
        if (c == AnyChars || c == EscapeChar) out += EscapeChar;
        out += c;
    }
    return out;
}

SWCharString SQueryString::UnwrapWildCardChars(const SWCharString& pattern) {
    SWCharString out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A trailing EscapeChar with nothing after it is kept as a literal.
        if (pattern[i] == EscapeChar && i + 1 < pattern.size()) ++i;
        out += pattern[i];
    }
    return out;
}

bool SQueryString::HasWildCards(const SWCharString& pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The character after EscapeChar is skipped, so an escaped AnyChars is not a wildcard.
        if (pattern[i] == EscapeChar)
            ++i;
        else if (pattern[i] == AnyChars)
            return true;
    }
    return false;
}

bool SQueryString::Matches(const SWCharString& pattern, const SWCharString& text) {
    // Compile into literal characters and "any run" marks, then match greedily
    // with one backtracking point (the last "%"), which is linear for these
    // patterns.
    struct Item {
        bool any;
        char16_t c;
    };
    std::vector<Item> items;
    items.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == EscapeChar && i + 1 < pattern.size())
            items.push_back({false, ToUpperChar(pattern[++i])});
        else if (pattern[i] == AnyChars)
            items.push_back({true, 0});
        else
            items.push_back({false, ToUpperChar(pattern[i])});
    }
    // starP and starT remember the last wildcard and where in the text it started; on a mismatch
    // that wildcard absorbs one more text character and matching resumes after it.
    std::size_t p = 0, t = 0, starP = SWCharString::npos, starT = 0;
    while (t < text.size()) {
        if (p < items.size() && !items[p].any && items[p].c == ToUpperChar(text[t])) {
            ++p;
            ++t;
        } else if (p < items.size() && items[p].any) {
            starP = p++;
            starT = t;
        } else if (starP != SWCharString::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < items.size() && items[p].any) ++p;
    // Leftover wildcards match the empty remainder; any other leftover item means no match.
    return p == items.size();
}

}  // namespace TarnLib301
