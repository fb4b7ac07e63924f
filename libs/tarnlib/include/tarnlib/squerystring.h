// Name patterns of the naming-service queries.
//
// Syntax: "%" matches any run of characters (also none); "\" makes the next
// character literal ("\%" is a percent sign, "\\" a backslash; a "\" at the
// end stands for itself). Every other character matches itself, ignoring
// letter case. So "%" matches every name, "report%" every name that starts
// with "report", and WrapWildCardCharsFromString("50%") ("50\%") only "50%".
#pragma once

#include <tarnlib/sstring.h>

namespace TarnLib301 {

class SQueryString {
public:
    static constexpr char16_t AnyChars = u'%';
    static constexpr char16_t EscapeChar = u'\\';

    /// A pattern that matches exactly `text` (its "%" and "\" escaped).
    static SWCharString WrapWildCardCharsFromString(const SWCharString& text);
    /// The text that a pattern without wildcards matches, its escapes
    /// removed (the reverse of WrapWildCardCharsFromString); an unescaped
    /// "%" is kept as it stands.
    static SWCharString UnwrapWildCardChars(const SWCharString& pattern);
    /// True when the pattern holds an unescaped "%".
    static bool HasWildCards(const SWCharString& pattern);
    /// True when `text` matches `pattern` (letter case ignored).
    static bool Matches(const SWCharString& pattern, const SWCharString& text);
};

}  // namespace TarnLib301
