// VESKSimpleFactoryException: what the server-side factory and the factory
// manager throw when a server cannot be published or servers cannot be
// looked for (naming service unreachable, port in use, bad parameters).
// Also the exported names of the factory's operations (CWC_VESKSF_*).
#pragma once

#include <cstdint>

#include <tarnlib/sstring.h>

namespace Roradirezozor301 {

class VESKSimpleFactoryException {
public:
    static constexpr std::uint16_t ERR_Unknown = 0;
    static constexpr std::uint16_t ERR_Socket = 1;
    static constexpr std::uint16_t ERR_NamingService = 2;
    static constexpr std::uint16_t ERR_FailBound = 3;
    static constexpr std::uint16_t ERR_Parameters = 4;
    static constexpr std::uint16_t ERR_Memory = 5;
    static constexpr std::uint16_t ERR_Threads = 6;

    /// `what` names what failed (a URI, a port text); `detail` adds to it.
    VESKSimpleFactoryException(std::uint16_t code, TarnLib301::SWCharString what = {},
                               TarnLib301::SWCharString detail = {})
        : m_code(code), m_what(std::move(what)), m_detail(std::move(detail)) {}
    virtual ~VESKSimpleFactoryException() = default;
    VESKSimpleFactoryException(const VESKSimpleFactoryException&) = default;
    VESKSimpleFactoryException& operator=(const VESKSimpleFactoryException&) = default;

    std::uint16_t ErrCode() const noexcept { return m_code; }
    const TarnLib301::SWCharString& GetText1() const noexcept { return m_what; }
    const TarnLib301::SWCharString& GetText2() const noexcept { return m_detail; }

    /// The kind of failure of the code (messages 46302, 46303, 46327, 46305,
    /// else 46306) put into message 34201 with the first text.
    virtual TarnLib301::SWCharString toString() const;
    /// toString() followed directly by the second text.
    virtual TarnLib301::SWCharString summary() const;

private:
    std::uint16_t m_code;
    TarnLib301::SWCharString m_what;
    TarnLib301::SWCharString m_detail;
};

// The factory's operation names: the reason text of a refused call.
inline constexpr const char16_t CWC_VESKSF_newService[] = u"newService";
inline constexpr const char16_t CWC_VESKSF_newBrowser[] = u"newBrowser";
inline constexpr const char16_t CWC_VESKSF_getServices[] = u"getServices";
inline constexpr const char16_t CWC_VESKSF_versionInfo[] = u"versionInfo";
inline constexpr const char16_t CWC_VESKSF_getVersion[] = u"getVersion";
inline constexpr const char16_t CWC_VESKSF_getQUIXSchema[] = u"getQUIXSchema";
inline constexpr const char16_t CWC_VESKSF_getServiceSchema[] = u"getServiceSchema";
inline constexpr const char16_t CWC_VESKSF_isServerShutdown[] = u"isServerShutdown";
inline constexpr const char16_t CWC_VESKSF_isShareable[] = u"isShareable";
inline constexpr const char16_t CWC_VESKSF_isTerminateOnIdle[] = u"isTerminateOnIdle";
inline constexpr const char16_t CWC_VESKSF_maxConnects[] = u"maxConnects";
inline constexpr const char16_t CWC_VESKSF_currentConnects[] = u"currentConnects";

}  // namespace Roradirezozor301
