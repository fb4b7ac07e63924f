// The properties of the management server's server records, as the
// directories return them and the server handlers cache them, and typed
// reading and writing of them.
#pragma once

#include <cstdint>
#include <optional>

#include <quixlibhelper/propwireob.h>
#include <tarnlib/sstring.h>

namespace Roradirezozor301::ServerEntry {

using TarnLib301::SWCharString;

inline constexpr std::int32_t Id = 2;                // ZO_ID
inline constexpr std::int32_t Name = 3;              // ZO_NAME
inline constexpr std::int32_t Total = 32;            // ZO_TOTAL (a list's member count)
inline constexpr std::int32_t Disabled = 36;         // ZO_DISABLED
inline constexpr std::int32_t Server = 80;           // ZO_SERVER
inline constexpr std::int32_t ApsName = 183;         // ZO_APS_NAME
inline constexpr std::int32_t ServerKind = 235;      // ZO_SERVER_KIND
inline constexpr std::int32_t ServerIor = 236;       // ZO_SERVER_IOR
inline constexpr std::int32_t ServerIsAlive = 237;   // ZO_SERVER_IS_ALIVE
inline constexpr std::int32_t ServerName = 239;      // ZO_SERVER_NAME
inline constexpr std::int32_t ClusterName = 240;     // ZO_CLUSTER_NAME
inline constexpr std::int32_t GroupMembers = 253;    // ZO_GROUP_MEMBERS
inline constexpr std::int32_t Subgroups = 255;       // ZO_SUBGROUPS
inline constexpr std::int32_t GroupId = 670;         // ZO_GROUP_ID
inline constexpr std::int32_t ServerValid = 697;     // ZO_SERVER_VALID
inline constexpr std::int32_t ServerTimestamp = 698; // ZO_SERVER_TIMESTAMP

/// The text of property `id` (empty when absent).
SWCharString Text(const CPropWireObject& entry, std::int32_t id);
/// A 32-bit integer property, or a boolean one as 1 or 0; nothing when
/// absent or of another type.
std::optional<std::int32_t> Number(const CPropWireObject& entry, std::int32_t id);
/// Sets (or adds) a text or 32-bit integer property.
void SetText(CPropWireObject& entry, std::int32_t id, const SWCharString& value);
void SetNumber(CPropWireObject& entry, std::int32_t id, std::int32_t value);

/// The entry's state, ZO_SERVER_VALID (nothing when it has none).
inline std::optional<std::int32_t> State(const CPropWireObject& entry) { return Number(entry, ServerValid); }

}  // namespace Roradirezozor301::ServerEntry
