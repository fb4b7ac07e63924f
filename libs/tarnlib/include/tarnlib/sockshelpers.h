// Texts that carry SOCKS proxies and server lists.
//
// A SOCKS list is "socks://" followed by proxy entries joined by "&":
//   "5;" [user ":" password "@"] host ":" port    a SOCKS 5 proxy
//   "4;" host ":" port                            a SOCKS 4 proxy
// An address reached through proxies is written "socks://LIST/ADDRESS": the
// list ends at the first "/" after "socks://" and the rest is the address,
// which may itself hold "/" (corbaloc::h:2809/NameService). An address
// without the "socks://" prefix is reached directly. User names and
// passwords in these texts cannot hold "/", "@", ":", ";" or "&".
//
// Registry quoting: members of a ";"-separated list are stored with ";" and
// "%" escaped as "%3B" and "%25" (UnquoteForRegistry accepts either letter
// case and leaves a "%" that starts no valid escape as it is).
#pragma once

#include <vector>

#include <tarnlib/socksregistry.h>
#include <tarnlib/sstring.h>

namespace TarnLib301 {

class SocksHelpers {
public:
    static constexpr const char16_t* Scheme = u"socks://";

    /// Splits an address into its SOCKS list ("socks://LIST", empty when the
    /// address is direct) and the address proper. True when a SOCKS list is
    /// present.
    static bool SplitURI(const SWCharString& uri, SWCharString& socks, SWCharString& address);
    /// The inverse of SplitURI: MakeURI(socks, address) gives back the text.
    static SWCharString MakeURI(const SWCharString& socks, const SWCharString& address);

    /// Parses a SOCKS list (with or without "socks://"); false, with the
    /// entries parsed so far, at the first malformed entry. `name` stays
    /// empty; passwords are taken as they stand.
    static bool ParseSocksList(const SWCharString& socks, std::vector<SocksServer>& servers);
    /// Writes a SOCKS list ("socks://" and the entries); false (text empty)
    /// when an entry has a version other than 4 or 5 or there is no entry.
    /// The text holds passwords: never trace or log it.
    static bool MakeSocksList(const std::vector<SocksServer>& servers, SWCharString& text);

    /// One list member with ";" and "%" escaped.
    static SWCharString QuoteForRegistry(const SWCharString& member);
    /// The inverse of QuoteForRegistry.
    static SWCharString UnquoteForRegistry(const SWCharString& text);
    /// A ";"-separated list of quoted server names in lower case, except the
    /// user names and passwords of members that are SOCKS addresses, which
    /// keep their case.
    static SWCharString CMSListToLower(const SWCharString& list);
};

}  // namespace TarnLib301
