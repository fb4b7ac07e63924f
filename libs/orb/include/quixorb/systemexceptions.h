// The two system exceptions the library adds to the ORB's own: a failed
// negotiation with a SOCKS proxy and a refusal by the proxy server. They
// derive from CORBA::SystemException, are raised, caught and duplicated like
// the ORB's system exceptions, and are told apart by their exact type
// (_downcast or dynamic_cast). The minor code carries the details: the high
// 16 bits number the proxy in the proxy list (from 0), the low 16 bits the
// failure. They are local to the process: they are not sent to remote peers
// and cannot be inserted into an Any.
#pragma once

#include <omniORB4/CORBA.h>

namespace QuixORB {

/// Common base of the library's own system exceptions.
class LocalSystemException : public CORBA::SystemException {
public:
    using CORBA::SystemException::SystemException;
};

}  // namespace QuixORB

#define QUIXORB_DECLARE_LOCAL_SYS_EXCEPTION(name)                                                  \
    class CORBA_##name : public ::QuixORB::LocalSystemException {                                  \
    public:                                                                                        \
        explicit CORBA_##name(CORBA::ULong minor = 0,                                              \
                              CORBA::CompletionStatus completed = CORBA::COMPLETED_NO)             \
            : ::QuixORB::LocalSystemException(minor, completed) {}                                 \
        CORBA_##name(const CORBA_##name&) = default;                                               \
        CORBA_##name& operator=(const CORBA_##name&) = default;                                    \
        ~CORBA_##name() override;                                                                  \
        void _raise() const override;                                                              \
        const char* _NP_repoId(int* size) const override;                                          \
        const char* NP_minorString() const override;                                               \
        static CORBA_##name* _downcast(CORBA::Exception* e);                                       \
        static const CORBA_##name* _downcast(const CORBA::Exception* e);                           \
        static CORBA_##name* _narrow(CORBA::Exception* e) { return _downcast(e); }                 \
        /** The repository id, "IDL:velmor.com/QUIX/" #name ":1.0". */                              \
        static const char* const _PD_repoId;                                                       \
                                                                                                   \
    private:                                                                                       \
        CORBA::Exception* _NP_duplicate() const override;                                          \
        const char* _NP_typeId() const override;                                                   \
    };

/// Negotiation with a SOCKS proxy failed (protocol error, authentication
/// refused, proxy unreachable).
QUIXORB_DECLARE_LOCAL_SYS_EXCEPTION(SOCKS_NEGOTIATION)
/// The SOCKS proxy server refused or could not carry out the request.
QUIXORB_DECLARE_LOCAL_SYS_EXCEPTION(SOCKS_SERVER)

#undef QUIXORB_DECLARE_LOCAL_SYS_EXCEPTION
