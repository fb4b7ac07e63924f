// Mapping what a remote call throws into a GenericClientException: CORBA
// system exceptions, CORBA user exceptions, any CORBA exception, and the
// platform's server exception quix_abuse (messages, details and batch
// outcome carried over). Every Map... writes the caller's source location
// into the detail; the MapThrow... forms throw the result.
//
//     try { store->commitEx3(objects); }
//     catch (const QUIX_quix_abuse& e) { MapThrowServer(e, __FILE__, __LINE__); }
//     catch (const CORBA_SystemException& e) { MapThrowCORBASystem(e, __FILE__, __LINE__); }
#pragma once

#include <cstdint>

#include <quixidl/flat.h>
#include <quixorb/corba.h>

#include "quixlibhelper/genericclientexception.h"

namespace Roradirezozor301 {

/// `out` becomes the exception built from `e`; its detail then reads
/// "file(line) ", a line feed, and the constructor's detail. Writes an
/// operational log entry (level 2, category 21, message 34700 with the
/// reason) and a trace line.
void MapCORBASystemException(const CORBA_SystemException& e, const char* file, int line,
                             GenericClientException& out);
/// As MapCORBASystemException, from the user-exception constructor; logged at level 0.
void MapCORBAUserException(const CORBA_UserException& e, const char* file, int line, GenericClientException& out);
/// As MapCORBASystemException, from the general constructor; logged at level 0.
void MapCORBAException(const CORBA_Exception& e, const char* file, int line, GenericClientException& out);

/// The server exception: its messages, its batch outcome (supplErrInfo
/// holding a QUIXi BatchError) and its details. The status code is
/// Map_Server_ErrorCode(e.errCode), except for a batch whose only message
/// is 48162 without arguments: that message then gets the batch's
/// FullErrorMessage() as its argument and the code is the first failure
/// code. The detail reads the server's details, a line feed, then
/// "Server exception caught at file(line) ".
void MapServerException(const QUIX_quix_abuse& e, const char* file, int line, GenericClientException& out);

/// Each builds a default exception, fills it with the matching Map... and throws it.
[[noreturn]] void MapThrowCORBASystem(const CORBA_SystemException& e, const char* file, int line);
[[noreturn]] void MapThrowCORBAUser(const CORBA_UserException& e, const char* file, int line);
[[noreturn]] void MapThrowCORBAException(const CORBA_Exception& e, const char* file, int line);
[[noreturn]] void MapThrowServer(const QUIX_quix_abuse& e, const char* file, int line);

/// A server error code as a status code: sign-extended to 32 bits, OR-ed
/// with 0x80040000 (5 gives 0x80040005, -1 gives 0xFFFFFFFF).
std::uint32_t Map_Server_ErrorCode(std::int16_t code) noexcept;

}  // namespace Roradirezozor301
