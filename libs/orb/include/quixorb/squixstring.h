// SQUIXString: the ORB's wide-string form of the library's UTF-16 text.
//
// The library's wide text is UTF-16 (TarnLib301::SWCharString); the ORB's
// wide strings (CORBA::WChar, 32 bits wide on Linux) hold what omniORB sends
// and receives. omniORB marshals wide strings as UTF-16 and treats each
// CORBA::WChar as one UTF-16 code unit: a value above 0xFFFF is refused with
// BAD_PARAM, and a surrogate pair received from a peer arrives as two
// CORBA::WChar values. So:
//   - UTF-16 to ORB: each code unit becomes one CORBA::WChar of the same value
//     (a pair stays two units, a lone surrogate stays itself). Every UTF-16
//     text, unpaired surrogates included, travels and comes back unchanged.
//   - ORB to UTF-16: values up to 0xFFFF become one code unit each; a value
//     from 0x10000 to 0x10FFFF (a whole code point, as a C++ L"" literal or
//     other UTF-32 source gives it) becomes its surrogate pair; a value above
//     0x10FFFF becomes U+FFFD.
// CORBA wide strings end at their first zero: text after an embedded U+0000
// is cut off on the way to the ORB.
#pragma once

#include <omniORB4/CORBA.h>

#include <string>
#include <string_view>

#include <tarnlib/sstring.h>

namespace QuixORB {

/// A CORBA wide string built from UTF-16 text, or the reverse.
class SQUIXString {
public:
    SQUIXString() = default;
    /// From UTF-16 text (see the header comment for the mapping).
    explicit SQUIXString(std::u16string_view text);
    /// From a zero-terminated ORB wide string; null gives the empty string.
    explicit SQUIXString(const CORBA::WChar* text);

    /// The zero-terminated ORB wide string; valid while this object lives
    /// unchanged. Insert it into an Any or pass it as an in argument.
    const CORBA::WChar* c_str() const noexcept { return m_text.c_str(); }
    operator const CORBA::WChar*() const noexcept { return m_text.c_str(); }
    /// A new ORB-allocated copy (for out arguments, results and record
    /// fields, which take ownership).
    CORBA::WChar* dup() const;
    /// Number of CORBA::WChar values before the terminating zero.
    std::size_t length() const noexcept { return m_text.size(); }
    bool empty() const noexcept { return m_text.empty(); }

    /// The text as UTF-16.
    TarnLib301::SWCharString toSWCharString() const { return ToSWCharString(m_text.c_str()); }
    operator TarnLib301::SWCharString() const { return toSWCharString(); }

    /// UTF-16 text of a zero-terminated ORB wide string; null gives empty.
    static TarnLib301::SWCharString ToSWCharString(const CORBA::WChar* text);
    /// A new ORB-allocated wide string holding `text`.
    static CORBA::WChar* ToCORBA(std::u16string_view text);

private:
    std::basic_string<CORBA::WChar> m_text;
};

}  // namespace QuixORB

using QuixORB::SQUIXString;
