/*
 * Probes each place discovery looks in and says why it cannot be used. run checks the naming
 * service, when one is set, and then each port listener, collecting each non-empty reason under a
 * readable key. The naming-client handle is made on the first check, kept for later runs and
 * released by the destructor. The object owns a duplicate of the ORB reference.
 */
#include "sourcecheck.h"


#include <nsclient/nsclient.h>

#include <quixlibhelper/getiortext.h>
#include <tarnlib/squerystring.h>
#include <tarnlib/sstring.h>

namespace quixctl {

namespace {

using TarnLib301::SWCharString;

/// The naming client's last error as a reason.
std::string LastError(void* handle, const std::string& context) {
    NS_ErrorCode code = NS_OK;
    char16_t text[1024] = {};
    NS_GetLastError(handle, &code, text, 1024);
    switch (code) {
        case NS_ERR_CONTEXT_NOT_FOUND:
            // A missing context is reworded to name the context searched and the servers'
            // --context option.
            return "no naming context '" + context + "' (servers register under their --context)";
        default: return SWCharString(text).toUtf8();
    }
}

}  // namespace

SourceCheck::SourceCheck(CORBA::ORB_ptr orb, std::string kind, std::string ns, std::string context,
                         bool contextNamed, std::vector<Port> ports, std::chrono::milliseconds timeout)
    : m_orb(CORBA::ORB::_duplicate(orb)),
      m_kind(std::move(kind)),
      m_ns(std::move(ns)),
      m_context(std::move(context)),
      m_contextNamed(contextNamed),
      m_ports(std::move(ports)),
      m_timeout(timeout) {}

SourceCheck::~SourceCheck() {
    if (m_handle) NS_TermNameService(&m_handle);
}

std::map<std::string, std::string> SourceCheck::run() {
    std::map<std::string, std::string> problems;
    if (!m_ns.empty())
        if (std::string why = checkNamingService(); !why.empty()) problems["naming service " + m_ns] = why;
    // A host and port listed twice map to the same key, so only the last reason for them remains.
    for (const Port& p : m_ports)
        if (std::string why = checkPort(p); !why.empty())
            problems["port " + p.host + ":" + std::to_string(p.port)] = why;
    return problems;
}

std::string SourceCheck::checkNamingService() {
    // The handle is made once; a naming service that did not answer is
    // connected again by the handle's next call.
    if (!m_handle && !NS_InitNameService(m_orb.in(), &m_handle, SWCharString::FromUtf8(m_ns).c_str(), 0)) {
        // Init failed without producing a handle, so there is no client to ask for the error.
        if (!m_handle) return "the naming-service client could not be made";
        return LastError(m_handle, m_context);
    }
    ID_Kind_Struct context{}, item{};
    // Context and kind go through WrapWildCardCharsFromString so their characters are not taken as
    // wildcards; the item key pairs "%" with the kind.
    nsclient::FillKey(context, TarnLib301::SQueryString::WrapWildCardCharsFromString(SWCharString::FromUtf8(m_context)), u"");
    nsclient::FillKey(item, u"%", TarnLib301::SQueryString::WrapWildCardCharsFromString(SWCharString::FromUtf8(m_kind)));
    Naming_Context_Info* items = nullptr;
    std::int32_t count = 0;
    std::string why;
    if (!NS_FindNSItems(m_handle, &context, &item, &items, &count)) {
        NS_ErrorCode code = NS_OK;
        NS_GetLastError(m_handle, &code, nullptr, 0);
        // A missing context is no failure unless the user named it: discovery then simply finds
        // nothing there.
        if (code != NS_ERR_CONTEXT_NOT_FOUND || m_contextNamed) why = LastError(m_handle, m_context);
    }
    // Released on both paths so that no result list outlives the check.
    if (items) NS_Release(&items);
    return why;
}

std::string SourceCheck::checkPort(const Port& p) const {
    std::string reference, name;
    auto failure = Roradirezozor301::GetIORFailure::None;
    const int status = Roradirezozor301::GetIORText(p.host, p.port, m_kind, reference, name, m_timeout, &failure);
    if (status != Roradirezozor301::GETIOR_OK) return Roradirezozor301::GetIORReason(status, failure, m_kind, m_timeout);
    // A listener whose answer does not begin with "IOR" counts as a failure, not as a server.
    if (reference.compare(0, 3, "IOR") != 0) return "the answer is not an object reference";
    return {};
}

}  // namespace quixctl
