// Reading stringified object references ("IOR:" and the hexadecimal form of
// a CDR encapsulation of an IOP::IOR) without the ORB: a bounds-checked
// reader of its own for both byte orders, IIOP profiles of versions 1.0 to
// 1.2 and the SSL transport component the ORB puts in them
// (TAG_SSL_SEC_TRANS, carrying the SSL port). Other profiles and components
// are listed but not read. Malformed input raises CORBA_INV_OBJREF (no
// "IOR:" prefix, odd length, a character that is not hexadecimal) or
// CORBA_MARSHAL (truncated encapsulations, lengths or counts that point past
// the end, strings without terminator); nothing is read past the input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tarnlib/sstring.h>

namespace Roradirezozor301 {

/// Profile and component tags the reader knows.
inline constexpr std::uint32_t IOP_TAG_INTERNET_IOP = 0;
inline constexpr std::uint32_t IOP_TAG_MULTIPLE_COMPONENTS = 1;
inline constexpr std::uint32_t IOP_TAG_ALTERNATE_IIOP_ADDRESS = 3;
inline constexpr std::uint32_t IOP_TAG_SSL_SEC_TRANS = 20;

/// One tagged profile of a reference.
struct IORProfile {
    std::uint32_t tag = 0;
    bool iiop = false;               ///< an IIOP profile whose body was read
    std::uint8_t major = 0, minor = 0; ///< IIOP version
    std::string host;                ///< IIOP host
    std::uint16_t port = 0;          ///< IIOP port (0 when the server only takes SSL)
    bool ssl = false;                ///< an SSL transport component was found
    std::uint16_t sslPort = 0;       ///< its port
    std::vector<std::uint32_t> componentTags; ///< tags of the profile's components, in order
    std::size_t size = 0;            ///< bytes of the profile body
};

/// What a reference holds.
struct IORDescription {
    bool littleEndian = false;
    std::string typeId;
    std::vector<IORProfile> profiles;
};

/// Decodes a stringified reference; throws CORBA_INV_OBJREF or CORBA_MARSHAL.
IORDescription DescribeIOR(std::string_view reference);

/// The host and port a reference names: `host` emptied and `port` 0 first
/// (a null reference returns then). Each IIOP profile in turn sets them (a
/// second one reports the assertion "!gotHost"); an SSL component sets the
/// port to the SSL port. Without IIOP profiles both stay empty. Throws
/// CORBA_INV_OBJREF or CORBA_MARSHAL for malformed text.
void ParseIOR(const char* reference, TarnLib301::SAnsiString& host, int& port);

}  // namespace Roradirezozor301
