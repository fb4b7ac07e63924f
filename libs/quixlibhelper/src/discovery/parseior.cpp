/*
 * Decodes a stringified CORBA reference, "IOR:" followed by hex, into a description. The hex
 * becomes bytes, and a CDR encapsulation reader then walks the type id and the profiles. For IIOP
 * profiles it also reads the host, port and tagged components, noting any SSL port. A missing
 * prefix or bad hex throws INV_OBJREF, and truncated or inconsistent contents throw MARSHAL.
 * ParseIOR reduces the description to the host and port of the IIOP profile.
 */
#include <quixlibhelper/parseior.h>

#include <tarnlib/diag.h>

#include <quixorb/corba.h>

#undef QUIX_MODULE
#define QUIX_MODULE "parseior"

namespace Roradirezozor301 {

namespace {

[[noreturn]] void Malformed() { throw CORBA_MARSHAL(0, CORBA::COMPLETED_NO); }
[[noreturn]] void NotAReference() { throw CORBA_INV_OBJREF(0, CORBA::COMPLETED_NO); }

/// A CDR encapsulation: the first octet gives the byte order; alignment
/// counts from that octet. Every read is checked against the end.
class CdrReader {
public:
    // The first octet is 0 for big-endian or 1 for little-endian, and any other value is
    // malformed; positions count from that octet, so alignment is relative to it.
    explicit CdrReader(std::string_view bytes) : m_data(bytes) {
        const std::uint8_t order = octet();
        if (order > 1) Malformed();
        m_little = order == 1;
    }

    bool littleEndian() const { return m_little; }
    std::size_t left() const { return m_data.size() - m_pos; }

    std::uint8_t octet() {
        need(1);
        return static_cast<std::uint8_t>(m_data[m_pos++]);
    }
    std::uint16_t ushort() {
        align(2);
        need(2);
        const auto* p = reinterpret_cast<const unsigned char*>(m_data.data() + m_pos);
        m_pos += 2;
        // The bytes 01 02 read as 0x0201 in little-endian order and 0x0102 in big-endian order.
        return m_little ? std::uint16_t(p[0] | (p[1] << 8)) : std::uint16_t((p[0] << 8) | p[1]);
    }
    std::uint32_t ulong() {
        align(4);
        need(4);
        const auto* p = reinterpret_cast<const unsigned char*>(m_data.data() + m_pos);
        m_pos += 4;
        return m_little ? std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                              (std::uint32_t(p[3]) << 24)
                        : (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
                              std::uint32_t(p[3]);
    }
    /// A string: length (terminator included), characters, a zero octet.
    std::string string() {
        const std::uint32_t n = ulong();
        // The length includes the terminator, so "ab" has n = 3; zero is malformed.
        if (n == 0) Malformed();
        std::string_view bytes = take(n);
        // Requires the last byte to be zero and no earlier zero byte.
        if (bytes.back() != '\0' || bytes.substr(0, n - 1).find('\0') != std::string_view::npos) Malformed();
        return std::string(bytes.substr(0, n - 1));
    }
    /// A sequence<octet>.
    std::string_view octets() { return take(ulong()); }
    /// A count of elements that each take at least `minSize` bytes.
    std::uint32_t count(std::size_t minSize) {
        const std::uint32_t n = ulong();
        // A count that could not fit in the bytes left is refused; with 20 bytes left and minSize
        // 8, at most 2 elements pass.
        if (minSize && n > left() / minSize) Malformed();
        return n;
    }

private:
    void need(std::size_t n) const {
        if (n > left()) Malformed();
    }
    void align(std::size_t a) {
        // Padding up to the next multiple of a: position 5 with a = 4 gives a pad of 3, landing on
        // 8.
        const std::size_t pad = (a - m_pos % a) % a;
        need(pad);
        m_pos += pad;
    }
    std::string_view take(std::size_t n) {
        need(n);
        std::string_view v = m_data.substr(m_pos, n);
        m_pos += n;
        return v;
    }

    std::string_view m_data;
    std::size_t m_pos = 0;
    bool m_little = false;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string HexToBytes(std::string_view hex) {
    // Two hex digits make each byte, so an odd length cannot be a reference.
    if (hex.size() % 2 != 0) NotAReference();
    std::string out(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) NotAReference();
        out[i] = static_cast<char>((hi << 4) | lo);
    }
    return out;
}

void ReadSslComponent(std::string_view data, IORProfile& profile) {
    CdrReader r(data);
    r.ushort();  // association options the target supports
    r.ushort();  // and requires
    // The SSL port follows the two option words and replaces the plain port in ParseIOR.
    profile.sslPort = r.ushort();
    profile.ssl = true;
}

void ReadIiopBody(std::string_view body, IORProfile& profile) {
    CdrReader r(body);
    profile.major = r.octet();
    profile.minor = r.octet();
    // The profile is still listed, but iiop stays false, so ParseIOR skips it.
    if (profile.major != 1) return;  // an IIOP version this reader does not know: listed only
    profile.host = r.string();
    profile.port = r.ushort();
    r.octets();  // object key
    profile.iiop = true;
    // IIOP 1.0 bodies carry no tagged components.
    if (profile.minor == 0) return;
    // Each component holds at least a ulong tag and a ulong length, which is 8 bytes.
    const std::uint32_t n = r.count(8);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t tag = r.ulong();
        const std::string_view data = r.octets();
        profile.componentTags.push_back(tag);
        if (tag == IOP_TAG_SSL_SEC_TRANS) ReadSslComponent(data, profile);
    }
}

}  // namespace

IORDescription DescribeIOR(std::string_view reference) {
    // The prefix check is case-sensitive.
    if (reference.substr(0, 4) != "IOR:") NotAReference();
    const std::string bytes = HexToBytes(reference.substr(4));
    // An empty body has no byte-order octet.
    if (bytes.empty()) Malformed();
    CdrReader r(bytes);
    IORDescription d;
    d.littleEndian = r.littleEndian();
    d.typeId = r.string();
    const std::uint32_t n = r.count(8);
    // The reserve is bounded, because count checked n against the bytes left.
    d.profiles.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        IORProfile p;
        p.tag = r.ulong();
        const std::string_view body = r.octets();
        p.size = body.size();
        // Profiles with other tags keep only their tag and body size.
        if (p.tag == IOP_TAG_INTERNET_IOP) ReadIiopBody(body, p);
        d.profiles.push_back(std::move(p));
    }
    return d;
}

void ParseIOR(const char* reference, TarnLib301::SAnsiString& host, int& port) {
    host.clear();
    port = 0;
    // A null reference yields an empty host and port 0.
    if (!reference) return;
    const IORDescription d = DescribeIOR(reference);
    bool gotHost = false;
    for (const IORProfile& p : d.profiles) {
        if (!p.iiop) continue;
        // The loop expects at most one IIOP profile; if there were more, each later one would
        // overwrite host and port.
        QUIX_ASSERT(!gotHost, "!gotHost");
        host = p.host;
        port = p.port;
        // When the profile carries an SSL component, its port is used instead of the plain one.
        if (p.ssl) port = p.sslPort;
        gotHost = true;
    }
}

}  // namespace Roradirezozor301
