/*
 * Parses, builds and normalizes proxy URIs made of Scheme, a proxy list, '/' and an address. The
 * list joins entries with '&', each written 'version;[user:password@]host:port' with version 4 or
 * 5 and credentials only for version 5. SplitURI and MakeURI separate and join the proxy part and
 * the address; ParseSocksList and MakeSocksList convert the list to SocksServer values and back.
 * The registry helpers percent-escape '%' and ';', so CMSListToLower can treat a ';'-separated
 * list of such members, lower-casing hosts and addresses while keeping credentials.
 */
#include <tarnlib/sockshelpers.h>

#include <tarnlib/strconv.h>

namespace TarnLib301 {

namespace {

// Case-insensitive prefix test against SocksHelpers::Scheme.
bool StartsWithScheme(const SWCharString& s) {
    const SWCharString scheme(SocksHelpers::Scheme);
    return s.size() >= scheme.size() && CompareNoCase(std::u16string_view(s).substr(0, scheme.size()), scheme) == 0;
}

// Value of one hex digit in either case, or -1 for any other character.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Accepts only 1 to 65535, so port 0 is rejected.
bool ParsePort(const SWCharString& text, std::uint16_t& port) {
    std::int64_t v = 0;
    if (!StringConvToInteger(text, v, 1, 65535)) return false;
    port = static_cast<std::uint16_t>(v);
    return true;
}

SWCharString Lower(SWCharString s) {
    s.MakeLowerCase();
    return s;
}

}  // namespace

// On success `socks` keeps the scheme prefix and runs to the first '/' after it, and `address` is
// everything after that slash, further slashes included. Without a slash the whole URI is the
// proxy part; without the scheme the whole text becomes the address and the result is false.
bool SocksHelpers::SplitURI(const SWCharString& uri, SWCharString& socks, SWCharString& address) {
    if (!StartsWithScheme(uri)) {
        socks.clear();
        address = uri;
        return false;
    }
    const std::size_t from = SWCharString(Scheme).size();
    int slash = uri.find(u'/', from);
    if (slash < 0) {
        socks = uri;
        address.clear();
    } else {
        socks = uri.left(static_cast<std::size_t>(slash));
        address = uri.mid(static_cast<std::size_t>(slash) + 1);
    }
    return true;
}

// Joins what SplitURI separates; an empty proxy part returns the address alone.
SWCharString SocksHelpers::MakeURI(const SWCharString& socks, const SWCharString& address) {
    if (socks.empty()) return address;
    return socks + u"/" + address;
}

// Accepts the list with or without the scheme prefix; an empty list is valid and yields no
// servers. One malformed entry fails the whole parse, leaving the entries parsed before it in
// `servers`.
bool SocksHelpers::ParseSocksList(const SWCharString& socksText, std::vector<SocksServer>& servers) {
    servers.clear();
    SWCharString list = StartsWithScheme(socksText) ? socksText.mid(SWCharString(Scheme).size()) : socksText;
    if (list.empty()) return true;
    for (const SWCharString& entry : SplitString(list, u'&')) {
        int semi = entry.find(u';');
        if (semi < 0) return false;
        SocksServer s;
        SWCharString version = entry.left(static_cast<std::size_t>(semi));
        if (version == u"4")
            s.version = 4;
        else if (version == u"5")
            s.version = 5;
        else
            return false;
        SWCharString rest = entry.mid(static_cast<std::size_t>(semi) + 1);
        // The last '@' ends the credentials and their first ':' ends the user. Example:
        // "5;bob:p@ss@host:1080" gives user bob, password p@ss, host "host", port 1080.
        auto at = rest.rfind(u'@');
        if (at != SWCharString::npos) {
            // Credentials are accepted only for version 5.
            if (s.version != 5) return false;
            SWCharString credentials = rest.left(at);
            int colon = credentials.find(u':');
            if (colon < 0) return false;
            s.authenticates = true;
            s.user = credentials.left(static_cast<std::size_t>(colon));
            s.password = credentials.mid(static_cast<std::size_t>(colon) + 1);
            rest = rest.mid(at + 1);
        }
        // The last ':' splits host from port, so colons inside the host stay; an empty host, a
        // missing port or one outside 1 to 65535 fails.
        auto colon = rest.rfind(u':');
        if (colon == SWCharString::npos || colon == 0 || !ParsePort(rest.mid(colon + 1), s.port)) return false;
        s.host = rest.left(colon);
        servers.push_back(std::move(s));
    }
    return true;
}

// Fails with empty text for an empty list or any version other than 4 or 5; credentials are
// written only for version 5 with authenticates set.
bool SocksHelpers::MakeSocksList(const std::vector<SocksServer>& servers, SWCharString& text) {
    text.clear();
    if (servers.empty()) return false;
    SWCharString out(Scheme);
    bool first = true;
    for (const SocksServer& s : servers) {
        if (s.version != 4 && s.version != 5) return false;
        if (!first) out += u'&';
        first = false;
        out << s.version << u";";
        if (s.version == 5 && s.authenticates) out << s.user << u":" << s.password << u"@";
        out << s.host << u":" << static_cast<std::uint32_t>(s.port);
    }
    text = std::move(out);
    return true;
}

// Escapes only '%' and ';' so a member fits in a ';'-separated list. Example: "a;b%" becomes
// "a%3Bb%25".
SWCharString SocksHelpers::QuoteForRegistry(const SWCharString& member) {
    SWCharString out;
    out.reserve(member.size());
    for (char16_t c : member) {
        if (c == u'%')
            out += u"%25";
        else if (c == u';')
            out += u"%3B";
        else
            out += c;
    }
    return out;
}

SWCharString SocksHelpers::UnquoteForRegistry(const SWCharString& text) {
    SWCharString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Decodes any '%' followed by two hex digits into one UTF-16 unit, not just the two forms
        // QuoteForRegistry writes; any other '%' is kept as is.
        if (text[i] == u'%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char16_t>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Each member is unquoted, normalized and quoted again: members that are not proxy URIs are
// lower-cased whole, and proxy URIs get lower-cased proxy hosts and address while user and
// password keep their case.
SWCharString SocksHelpers::CMSListToLower(const SWCharString& list) {
    const auto members = SplitString(list, u';');
    SWCharString out;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out += u';';
        SWCharString member = UnquoteForRegistry(members[i]);
        SWCharString socks, address;
        if (!SplitURI(member, socks, address)) {
            out += QuoteForRegistry(Lower(member));
            continue;
        }
        // Lower-case the proxies' hosts but keep credentials as they are.
        std::vector<SocksServer> proxies;
        SWCharString lowered;
        // A proxy list that fails to parse, or yields no server, is lower-cased whole, credentials
        // included.
        if (ParseSocksList(socks, proxies) && !proxies.empty()) {
            for (auto& p : proxies) p.host = Lower(p.host);
            // The rebuilt text starts with Scheme exactly as the constant spells it.
            MakeSocksList(proxies, lowered);
        } else {
            lowered = Lower(socks);
        }
        out += QuoteForRegistry(MakeURI(lowered, Lower(address)));
    }
    return out;
}

}  // namespace TarnLib301
