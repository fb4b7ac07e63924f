// Stringified references built byte by byte for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <quixlibhelper/parseior.h>

namespace iortest {

using Roradirezozor301::IOP_TAG_SSL_SEC_TRANS;

/// A CDR encapsulation under construction (alignment counts from its first octet).
class Cdr {
public:
    // The first octet is the byte-order flag, 1 for little-endian and 0 for big-endian, and it
    // counts toward alignment; for example, a ulong written right after it gets three zero pad
    // bytes first.
    explicit Cdr(bool little = false) : m_little(little) { octet(little ? 1 : 0); }
    Cdr& octet(std::uint8_t v) {
        m_bytes += static_cast<char>(v);
        return *this;
    }
    // Writes big-endian by default: 0x0102 becomes 01 02, or 02 01 when little-endian.
    Cdr& ushort(std::uint16_t v) {
        align(2);
        return m_little ? octet(v & 0xFF).octet(v >> 8) : octet(v >> 8).octet(v & 0xFF);
    }
    Cdr& ulong(std::uint32_t v) {
        align(4);
        for (int i = 0; i < 4; ++i) octet(static_cast<std::uint8_t>(m_little ? v >> (8 * i) : v >> (8 * (3 - i))));
        return *this;
    }
    // The length counts the terminating NUL, so "ab" is written as ulong 3, then 'a', 'b', 0.
    Cdr& string(const std::string& s) {
        ulong(static_cast<std::uint32_t>(s.size() + 1));
        m_bytes += s;
        return octet(0);
    }
    // A sequence of octets: the length, then the bytes, with no terminator.
    Cdr& octets(const std::string& s) {
        ulong(static_cast<std::uint32_t>(s.size()));
        m_bytes += s;
        return *this;
    }
    // Appends bytes with no length and no alignment, which allows deliberately malformed data to
    // be built.
    Cdr& raw(const std::string& s) {
        m_bytes += s;
        return *this;
    }
    const std::string& bytes() const { return m_bytes; }

private:
    // Pads with zero bytes until the size is a multiple of `a`, measured from the byte-order flag.
    void align(std::size_t a) {
        while (m_bytes.size() % a) m_bytes += '\0';
    }
    bool m_little;
    std::string m_bytes;
};

struct Component {
    std::uint32_t tag;
    std::string data;
};

// Three ushorts, two fixed at 0x66 and then the port; big-endian with port 1 this gives 00 00 00
// 66 00 66 00 01, where the second byte pads the first ushort.
inline std::string SslComponent(std::uint16_t port, bool little = false) {
    return Cdr(little).ushort(0x66).ushort(0x66).ushort(port).bytes();
}

// Version 1.minor, then host, port and the object key "key"; the tagged-component list is written
// only when the minor version is above 0, as IIOP 1.0 bodies have none.
inline std::string IiopBody(std::uint8_t minor, const std::string& host, std::uint16_t port,
                     const std::vector<Component>& components = {}, bool little = false) {
    Cdr c(little);
    c.octet(1).octet(minor).string(host).ushort(port).octets("key");
    if (minor > 0) {
        c.ulong(static_cast<std::uint32_t>(components.size()));
        for (const auto& comp : components) c.ulong(comp.tag).octets(comp.data);
    }
    return c.bytes();
}

// Prefixes "IOR:" and writes each byte as two lowercase hex digits, high nibble first, so 0xA5
// becomes "a5".
inline std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out = "IOR:";
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct Profile {
    std::uint32_t tag;
    std::string body;
};

// Writes the type id, the profile count, and then each profile's tag with its body as an octet
// sequence; each body keeps its own byte-order flag.
inline std::string Reference(const std::vector<Profile>& profiles, bool little = false,
                      const std::string& typeId = "IDL:velmor.com/ImplServ/VESKFactory:3.1") {
    Cdr c(little);
    c.string(typeId).ulong(static_cast<std::uint32_t>(profiles.size()));
    for (const auto& p : profiles) c.ulong(p.tag).octets(p.body);
    return Hex(c.bytes());
}

}  // namespace iortest
