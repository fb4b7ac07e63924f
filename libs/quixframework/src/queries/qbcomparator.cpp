#include "quixframework/qbcomparator.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace Roradirezozor301 {

namespace {

constexpr std::int64_t kDefaultCMSPort = 6400;

/// The port of a CMS address: the decimal number after the first ":", the
/// default port without one, -1 when the text there is not a number.
std::int64_t PortOf(std::u16string_view address, std::size_t colon) {
    if (colon == std::u16string_view::npos) return kDefaultCMSPort;
    const std::u16string_view digits = address.substr(colon + 1);
    if (digits.empty() || digits.size() > 9) return -1;
    std::int64_t port = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return -1;
        port = port * 10 + (c - u'0');
    }
    return port;
}

/// The host up to its first "."; a numeric address stays whole (its first
/// part is no host name).
std::u16string_view ShortHost(std::u16string_view host) {
    const bool numeric =
        !host.empty() && host.find_first_not_of(u"0123456789.") == std::u16string_view::npos;
    return numeric ? host : host.substr(0, host.find(u'.'));
}

}  // namespace

int defaultComparator(const SWCharString& a, const SWCharString& b) {
    return a.compareNoCase(b);
}

int CaseInsensComparator(const SWCharString& a, const SWCharString& b) {
    return a.compareNoCase(b);
}

int CMSComparator(const SWCharString& a, const SWCharString& b) {
    const std::u16string_view va(a), vb(b);
    const std::size_t colonA = va.find(u':'), colonB = vb.find(u':');
    const std::int64_t portA = PortOf(va, colonA), portB = PortOf(vb, colonB);
    if (portA != portB) return portA < portB ? -1 : 1;
    const std::u16string_view hostA = va.substr(0, colonA), hostB = vb.substr(0, colonB);
    if (TarnLib301::CompareNoCase(hostA, hostB) == 0) return 0;
    return TarnLib301::CompareNoCase(ShortHost(hostA), ShortHost(hostB));
}

}  // namespace Roradirezozor301
