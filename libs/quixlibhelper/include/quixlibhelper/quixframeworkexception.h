// QUIXFrameworkException: the failure of the service-management layer. It
// carries a numbered error kind, a detail text, a message id and the
// message's substitution parameters; toString() gives the message's text,
// and what() (it is a std::exception) the same in UTF-8. Its cause, when the
// thrower knows it, says what lay behind the failure in one line ("connection
// refused", "timed out: no complete answer within 2 seconds") while the
// details keep their fixed text ("Failed to get IOR", "All CMS are down").
#pragma once

#include <cstdint>
#include <exception>

#include <quixorb/corba.h>
#include <tarnlib/containers.h>
#include <tarnlib/sstring.h>
#include <tarnlib/whattext.h>

namespace Roradirezozor301 {

using TarnLib301::SWCharString;
using TarnLib301::ZOArray;

class QUIXFrameworkException : public std::exception {
public:
    /// The kinds of failure, with the message id the library gives each.
    enum ErrorCodes {
        GeneralFailure = 0,            ///< 61304
        SessionExpired = 1,            ///< 61300
        ServerNotFound = 2,            ///< 61303
        InvalidPortNumber = 3,         ///< 61308
        ClusterNotFound = 5,           ///< 61306
        ServiceUnavailable = 6,        ///< 61309
        AllServersDown = 9,            ///< 61307
        ServerFailure = 10,            ///< 61301
        ServerGroupFailure = 11,       ///< 61305
        NarrowFailed = 12,             ///< 61302
        OutOfMemory = 13,              ///< 42502, every failed allocation of the service layer
        NoServerMatchesCriteria = 18,  ///< 61307
    };

    /// Copies the parameters; a null `details` is the empty text.
    QUIXFrameworkException(ErrorCodes code, const char16_t* details, std::uint32_t messageId,
                           const ZOArray<SWCharString>& params);
    /// The leading non-null parameters, up to the first null one, become the
    /// substitution parameters in order (a null p1 gives none).
    QUIXFrameworkException(ErrorCodes code, const char16_t* details, std::uint32_t messageId,
                           const char16_t* p1 = nullptr, const char16_t* p2 = nullptr,
                           const char16_t* p3 = nullptr, const char16_t* p4 = nullptr,
                           const char16_t* p5 = nullptr, const char16_t* p6 = nullptr,
                           const char16_t* p7 = nullptr, const char16_t* p8 = nullptr);
    /// The first parameter is the reason text of `cause` (the
    /// GenericClientException built from it, by its dynamic type); the
    /// leading non-null ones of p1 to p3 follow.
    QUIXFrameworkException(ErrorCodes code, const char16_t* details, std::uint32_t messageId,
                           const CORBA_Exception& cause, const char16_t* p1 = nullptr,
                           const char16_t* p2 = nullptr, const char16_t* p3 = nullptr);

    QUIXFrameworkException(const QUIXFrameworkException&) = default;
    QUIXFrameworkException& operator=(const QUIXFrameworkException&) = default;
    QUIXFrameworkException(QUIXFrameworkException&&) noexcept = default;
    QUIXFrameworkException& operator=(QUIXFrameworkException&&) noexcept = default;
    ~QUIXFrameworkException() override = default;

    /// toString() in UTF-8, made on the first call and kept.
    const char* what() const noexcept override;

    ErrorCodes errCode() const noexcept { return m_errCode; }
    std::uint32_t getResId() const noexcept { return m_resId; }
    const ZOArray<SWCharString>& getSubstParam() const noexcept { return m_substParams; }
    SWCharString details() const { return m_details; }
    /// What lay behind the failure, one line ("" when not known).
    const SWCharString& cause() const noexcept { return m_cause; }
    void setCause(const SWCharString& cause) { m_cause = cause; }
    /// The message's pattern with the substitution parameters filled in order.
    SWCharString toString() const;

private:
    std::uint32_t m_resId;
    ErrorCodes m_errCode;
    SWCharString m_details;
    ZOArray<SWCharString> m_substParams;
    SWCharString m_cause;
    TarnLib301::WhatText m_what;
};

}  // namespace Roradirezozor301
