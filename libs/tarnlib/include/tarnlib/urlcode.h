// URL text coding of UTF-16 text, used for names and string values inside
// the property-bag text form and in URLs.
//
// Encoding: the ASCII letters, digits and "-", ".", "_", "~" are written as
// they are; every other UTF-16 code unit u is escaped, "%XX" when u is below
// 0x100 and "%uXXXX" otherwise (upper-case hexadecimal). Each code unit is
// escaped on its own, so surrogate pairs and unpaired surrogates alike
// round-trip exactly. The encoded text is plain ASCII and never holds "&",
// "=", ",", "{", "}", "+", blanks or control characters. The three encoders
// write the same text; they are kept apart because the text form's versions
// name them separately.
//
// Decoding undoes the encoding exactly: "%XX" (two hexadecimal digits, any
// case) gives the code unit 0xXX, "%uXXXX" (or "%UXXXX", four digits) gives
// 0xXXXX. Malformed input has a defined result and never fails: a "%" that
// does not start one of these two escapes (a truncated escape, a non-hex
// digit, a "%" at the end) is kept as a literal "%" and decoding continues
// with the character after it; every other byte, including "+" and bytes
// above 0x7F, is widened to the code unit of the same value.
#pragma once

#include <string_view>

#include "tarnlib/sstring.h"

namespace TarnLib301 {

class CNameValuePairs {
public:
    /// Appends the encoded form of `text` to `out` (one allocation at most).
    static void URLStrEncodeAppend(SAsciiString& out, std::u16string_view text);
    /// The same encoder, as used by the current text-form version.
    static void URLStrEncodeAppend3(SAsciiString& out, std::u16string_view text);
    /// Writes the encoded form of `text` at `out`, which has room for
    /// kMaxEncodedPerUnit chars per code unit and kEncodeSlack more (plain
    /// runs are stored sixteen bytes at a time); returns its end.
    static constexpr std::size_t kMaxEncodedPerUnit = 6;
    static constexpr std::size_t kEncodeSlack = 16;
    static char* URLStrEncodeInto(char* out, std::u16string_view text) noexcept;
    /// The encoded form of `text`.
    static SAsciiString URLStrEncode(std::u16string_view text);
    /// Appends the encoded form of `text` to a UTF-16 string (the oldest,
    /// wide-character text form).
    static void URLStrEncode(SWCharString& out, std::u16string_view text);

    /// Decodes `text`.
    static SWCharString URLStrDecode(std::string_view text);
    /// Decodes `text` into `out`, replacing its content (its capacity is reused).
    static void URLStrDecode(std::string_view text, SWCharString& out);
    /// Decodes an encoded text held in UTF-16 (code units above 0xFF are
    /// kept as they are).
    static SWCharString URLStrDecode(std::u16string_view text);

    /// Where the code unit numbered `unit` of the decoded form of `text`
    /// comes from in `text` (text.size() for a unit past the end).
    static std::size_t URLStrEncodedOffset(std::string_view text, std::size_t unit) noexcept;

    /// The length of the encoded form of `text`.
    static std::size_t URLStrEncodedLength(std::u16string_view text) noexcept;
};

}  // namespace TarnLib301
