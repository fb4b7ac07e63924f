// The message ids the library raises or maps. Their English patterns are
// compiled into the library and registered with TarnLib301::SResManager
// (module 0) when it loads; a locale's override file can replace them (see
// <tarnlib/sres.h>). The comment after each id names its arguments.
#pragma once

#include <cstdint>
#include <span>

#include <tarnlib/sres.h>

namespace Roradirezozor301::MessageIds {

// ---- client exceptions -----------------------------------------------------
inline constexpr std::uint32_t GenericError = 48133;       // none
inline constexpr std::uint32_t BatchFailureFirst = 48160;  // none; failure code 0x80041E00 + k is 48160 + k
inline constexpr std::uint32_t BatchFailureLast = 48169;   // last failure code with a pattern here
inline constexpr std::uint32_t BatchFailed = 48162;        // %1 the list of failures (one per line)
inline constexpr std::uint32_t OutOfMemory = 42502;        // none

// ---- CORBA system exceptions (none take arguments) ------------------------
inline constexpr std::uint32_t CorbaUnknown = 42154;
inline constexpr std::uint32_t CorbaBadParam = 42155;
inline constexpr std::uint32_t CorbaNoMemory = 42156;
inline constexpr std::uint32_t CorbaImpLimit = 42157;
inline constexpr std::uint32_t CorbaCommFailure = 42158;
inline constexpr std::uint32_t CorbaInvalidObject = 42159;
inline constexpr std::uint32_t CorbaNoPermission = 42160;
inline constexpr std::uint32_t CorbaInternal = 42161;
inline constexpr std::uint32_t CorbaNoImplement = 42162;
inline constexpr std::uint32_t CorbaBadTypecode = 42163;
inline constexpr std::uint32_t CorbaBadOperation = 42164;
inline constexpr std::uint32_t CorbaNoResources = 42165;
inline constexpr std::uint32_t CorbaPersistStore = 42166;
inline constexpr std::uint32_t CorbaFreeMem = 42167;
inline constexpr std::uint32_t CorbaNoResponse = 42193;

// ---- SOCKS proxies -----------------------------------------------------------
inline constexpr std::uint32_t SocksReasonFirst = 47611;  // 47611 to 47629: reasons, no arguments
inline constexpr std::uint32_t SocksReasonLast = 47629;
inline constexpr std::uint32_t SocksNegotiation = 47630;  // %1 proxy number (from 1), %2 the reason
inline constexpr std::uint32_t SocksServer = 47631;       // %1 proxy number (from 1)

// ---- service layer (QUIXFrameworkException) ----------------------------------
inline constexpr std::uint32_t SessionExpired = 61300;      // %1 management server
inline constexpr std::uint32_t ServerFailure = 61301;       // %1 server
inline constexpr std::uint32_t NarrowFailed = 61302;        // %1 service, %2 server
inline constexpr std::uint32_t ServerNotFound = 61303;      // %1 server
inline constexpr std::uint32_t GeneralFailure = 61304;      // %1 server
inline constexpr std::uint32_t ServerGroupFailure = 61305;  // %1 server
inline constexpr std::uint32_t ClusterNotFound = 61306;     // %1 cluster
inline constexpr std::uint32_t AllServersDown = 61307;      // none
inline constexpr std::uint32_t InvalidPortNumber = 61308;   // %1 server address
inline constexpr std::uint32_t ServiceUnavailable = 61309;  // %1 service

// ---- operational log -------------------------------------------------------
inline constexpr std::uint32_t CorbaExceptionLog = 34700;  // %1 the exception's messages

// ---- server factory ------------------------------------------------------------
inline constexpr std::uint32_t FactoryError = 46301;         // none
inline constexpr std::uint32_t FactorySocket = 46302;        // none
inline constexpr std::uint32_t FactoryNamingService = 46303; // none
inline constexpr std::uint32_t FactoryParameters = 46305;    // none
inline constexpr std::uint32_t FactoryUnknown = 46306;       // none
inline constexpr std::uint32_t FactoryFailBound = 46327;     // none
inline constexpr std::uint32_t FactoryExceptionText = 34201; // %1 what failed, %2 the kind of failure
inline constexpr std::uint32_t FactoryPortInUse = 49600;     // %1 port

/// Every pattern the library registers (module 0), in ascending id order.
std::span<const TarnLib301::SResMessage> LibraryMessages() noexcept;

}  // namespace Roradirezozor301::MessageIds
