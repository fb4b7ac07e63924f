/*
 * Turns the client's failures into codes and texts. ErrorText maps each code to a fixed UTF-16
 * message. IsConnectionLoss and IsNoAnswer sort ORB system exceptions by whether the peer
 * answered. The FailureOf overloads build the NSFailure that Call in the exports stores as the
 * handle's last error, and Describe supplies the exception's name and minor code as its detail.
 */
#include "nsclient/errors.h"

namespace nsclient {

const char16_t* ErrorText(NS_ErrorCode code) noexcept {
    switch (code) {
    case NS_OK: return u"no error";
    case NS_ERR_NO_COMMUNICATION: return u"the naming service does not answer";
    case NS_ERR_BAD_URI: return u"the naming-service address is not an object URL the ORB accepts";
    case NS_ERR_NOT_NAMING_CONTEXT: return u"the naming-service address names an object that is not a naming context";
    case NS_ERR_INVALID_ARGUMENT: return u"an argument is missing or invalid";
    case NS_ERR_BUFFER_TOO_SMALL: return u"the buffer is too small for the name";
    case NS_ERR_CORBA: return u"the call to the naming service failed";
    case NS_ERR_OUT_OF_MEMORY: return u"out of memory";
    case NS_ERR_OBJECT_NOT_ALIVE: return u"the object does not answer";
    case NS_ERR_AMBIGUOUS_CLUSTER: return u"the management server matches members of several clusters";
    case NS_ERR_INTERNAL: return u"unexpected failure in the naming-service client";
    case NS_ERR_ALREADY_BOUND: return u"a live object is already bound under that name";
    case NS_ERR_NOT_FOUND: return u"no entry under that name";
    case NS_ERR_INVALID_NAME: return u"the name is invalid";
    case NS_ERR_CANNOT_PROCEED: return u"the naming service cannot proceed with the request";
    case NS_ERR_CONTEXT_NOT_FOUND: return u"the naming context does not exist";
    // Codes outside the enumeration, such as a number a caller casts in, get this text rather than
    // null, so NS_ErrorText returns a readable string for every value.
    default: return u"unknown error code";
    }
}

bool IsConnectionLoss(const CORBA::SystemException& e) noexcept {
    // _downcast yields null unless e is of that system-exception type, so the result is true for
    // any one of the three. A TIMEOUT is not among them, so Client::run does not resolve the
    // address again for a call that only ran out of time.
    return CORBA::TRANSIENT::_downcast(&e) || CORBA::COMM_FAILURE::_downcast(&e) ||
           CORBA::OBJECT_NOT_EXIST::_downcast(&e);
}

bool IsNoAnswer(const CORBA::SystemException& e) noexcept {
    return IsConnectionLoss(e) || CORBA::TIMEOUT::_downcast(&e);
}

std::string Describe(const CORBA::SystemException& e) {
    std::string text = e._name();
    // NP_minorString gives the name omniORB knows for the minor code; without one the bare number
    // is shown, e.g. "COMM_FAILURE (minor 0)".
    if (const char* minor = e.NP_minorString())
        text += std::string(" (") + minor + ")";
    else
        text += " (minor " + std::to_string(e.minor()) + ")";
    return text;
}

NSFailure FailureOf(const CORBA::SystemException& e, const std::string& where) {
    // A TIMEOUT is reported as no communication here, although run does not retry it.
    return NSFailure(IsNoAnswer(e) ? NS_ERR_NO_COMMUNICATION : NS_ERR_CORBA, Describe(e) + " " + where);
}

NSFailure FailureOf(const CosNaming::NamingContext::NotFound& e, const std::string& where) {
    // Anything other than missing_node or not_context is reported as "not an object".
    const char* why = e.why == CosNaming::NamingContext::missing_node   ? "missing node"
                      : e.why == CosNaming::NamingContext::not_context ? "not a context"
                                                                        : "not an object";
    return NSFailure(NS_ERR_NOT_FOUND, std::string("NotFound (") + why + ") " + where);
}

NSFailure FailureOf(const CosNaming::NamingContext::CannotProceed&, const std::string& where) {
    return NSFailure(NS_ERR_CANNOT_PROCEED, "CannotProceed " + where);
}

NSFailure FailureOf(const CosNaming::NamingContext::InvalidName&, const std::string& where) {
    return NSFailure(NS_ERR_INVALID_NAME, "InvalidName " + where);
}

}  // namespace nsclient
