/*
 * Defines, through one macro, every member of two CORBA system exceptions for SOCKS proxy
 * failures: raising, repository id, minor-code text, downcasting, duplication and type id.
 */
#include "quixorb/systemexceptions.h"

// The repository-id size comes from sizeof on the same literal, so it counts the terminating zero.
// _raise throws a copy of *this by value, and _NP_duplicate returns a new heap copy.
#define QUIXORB_DEFINE_LOCAL_SYS_EXCEPTION(name, reason)                                          \
    CORBA_##name::~CORBA_##name() = default;                                                      \
    void CORBA_##name::_raise() const { throw *this; }                                            \
    const char* const CORBA_##name::_PD_repoId = "IDL:velmor.com/QUIX/" #name ":1.0";            \
    const char* CORBA_##name::_NP_repoId(int* size) const {                                       \
        *size = static_cast<int>(sizeof("IDL:velmor.com/QUIX/" #name ":1.0"));                   \
        return _PD_repoId;                                                                        \
    }                                                                                             \
    const char* CORBA_##name::NP_minorString() const { return reason; }                          \
    CORBA_##name* CORBA_##name::_downcast(CORBA::Exception* e) {                                  \
        return dynamic_cast<CORBA_##name*>(e);                                                    \
    }                                                                                             \
    const CORBA_##name* CORBA_##name::_downcast(const CORBA::Exception* e) {                      \
        return dynamic_cast<const CORBA_##name*>(e);                                              \
    }                                                                                             \
    CORBA::Exception* CORBA_##name::_NP_duplicate() const { return new CORBA_##name(*this); }     \
    const char* CORBA_##name::_NP_typeId() const { return "Exception/SystemException/" #name; }

// Each line expands to the full member set of CORBA_ followed by the given name. Its
// NP_minorString returns the reason text passed here.
QUIXORB_DEFINE_LOCAL_SYS_EXCEPTION(SOCKS_NEGOTIATION, "SOCKS proxy negotiation failed")
QUIXORB_DEFINE_LOCAL_SYS_EXCEPTION(SOCKS_SERVER, "SOCKS proxy server refused the request")
