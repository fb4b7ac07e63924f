// Failures of the naming-service client: the exception that carries an
// error code and its detail through the client, the texts of the codes, and
// how ORB and naming-service exceptions turn into codes.
#pragma once

#include <stdexcept>
#include <string>

#include <omniORB4/Naming.hh>

#include "nsclient/nsclient.h"

namespace nsclient {

/// A failure with its code and a detail text (UTF-8) for NS_GetLastError.
class NSFailure : public std::runtime_error {
public:
    NSFailure(NS_ErrorCode code, const std::string& detail) : std::runtime_error(detail), m_code(code) {}
    NS_ErrorCode code() const noexcept { return m_code; }

private:
    NS_ErrorCode m_code;
};

/// The English text of a code.
const char16_t* ErrorText(NS_ErrorCode code) noexcept;

/// True for the system exceptions that say the peer does not answer (the
/// calls that a new connection may cure): TRANSIENT, COMM_FAILURE,
/// OBJECT_NOT_EXIST.
bool IsConnectionLoss(const CORBA::SystemException& e) noexcept;
/// True when the peer did not answer: a connection loss or a call that ran
/// out of time (TIMEOUT).
bool IsNoAnswer(const CORBA::SystemException& e) noexcept;
/// "TRANSIENT (TRANSIENT_ConnectFailed)": the exception's name and minor code.
std::string Describe(const CORBA::SystemException& e);
/// The failure a system exception stands for: NS_ERR_NO_COMMUNICATION for a
/// peer that does not answer, NS_ERR_CORBA otherwise; `where` says what was
/// being done.
NSFailure FailureOf(const CORBA::SystemException& e, const std::string& where);
/// The failure a naming-service exception stands for.
NSFailure FailureOf(const CosNaming::NamingContext::NotFound& e, const std::string& where);
NSFailure FailureOf(const CosNaming::NamingContext::CannotProceed& e, const std::string& where);
NSFailure FailureOf(const CosNaming::NamingContext::InvalidName& e, const std::string& where);

}  // namespace nsclient
