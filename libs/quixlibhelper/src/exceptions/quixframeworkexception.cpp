/*
 * Carries an error code, a detail text, a message id and a list of substitution texts. toString
 * fills the pattern registered for the id with those texts through FillPattern, and what() obtains
 * the UTF-8 form through m_what. The constructors take the texts as an array, as up to eight
 * pointers, or as a CORBA exception whose reason becomes the first text.
 */
#include "quixlibhelper/quixframeworkexception.h"

#include <initializer_list>

#include "messagepatterns.h"
#include "quixlibhelper/genericclientexception.h"

namespace Roradirezozor301 {

namespace {

// Appends the leading non-null texts, up to the first null one.
void AddLeading(ZOArray<SWCharString>& out, std::initializer_list<const char16_t*> texts) {
    for (const char16_t* t : texts) {
        // Stops at the first null, so arguments p1, null, p3 keep only p1, and later texts are
        // ignored.
        if (t == nullptr) break;
        out.push_back(SWCharString(t));
    }
}

}  // namespace

QUIXFrameworkException::QUIXFrameworkException(ErrorCodes code, const char16_t* details, std::uint32_t messageId,
                                               const ZOArray<SWCharString>& params)
    : m_resId(messageId), m_errCode(code), m_details(details), m_substParams(params) {}

QUIXFrameworkException::QUIXFrameworkException(ErrorCodes code, const char16_t* details, std::uint32_t messageId,
                                               const char16_t* p1, const char16_t* p2, const char16_t* p3,
                                               const char16_t* p4, const char16_t* p5, const char16_t* p6,
                                               const char16_t* p7, const char16_t* p8)
    : m_resId(messageId), m_errCode(code), m_details(details) {
    AddLeading(m_substParams, {p1, p2, p3, p4, p5, p6, p7, p8});
}

QUIXFrameworkException::QUIXFrameworkException(ErrorCodes code, const char16_t* details, std::uint32_t messageId,
                                               const CORBA_Exception& cause, const char16_t* p1,
                                               const char16_t* p2, const char16_t* p3)
    : m_resId(messageId), m_errCode(code), m_details(details) {
    // The cause's formatted reason goes first, ahead of p1 to p3, so the caller's texts follow it
    // in the list.
    m_substParams.push_back(GenericClientException(cause).get_Reason());
    AddLeading(m_substParams, {p1, p2, p3});
}

SWCharString QUIXFrameworkException::toString() const { return detail::FillPattern(m_resId, m_substParams); }

const char* QUIXFrameworkException::what() const noexcept {
    return m_what.get([this] { return toString().toUtf8(); }, "QUIXFrameworkException");
}

}  // namespace Roradirezozor301
