// The management server's own objects in the store: server objects (under
// object 16), server groups (under object 17) and the management server
// itself (object 4). Written by the server's watchers and by the operator's
// "quixctl cms" commands alike.
//
// A server object: ZO_NAME and ZO_SERVER_NAME (the server's name),
// ZO_SERVER_KIND, ZO_SERVER_IOR (its factory's reference), ZO_SERVER_IS_ALIVE
// (1 up, 0 down), ZO_DISABLED (false unless an operator disabled it) and
// ZO_TIMESTAMP (the time of the last change, UTC). A server is known by its
// name and kind (letter case aside). A group: its name, ZO_GROUP_MEMBERS
// (a list of server names) and ZO_SUBGROUPS (a list of group ids).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "objectstore.h"

namespace quixcms {

/// Creates or updates the server object of `name` and `kind`: IOR, alive
/// state and timestamp (ZO_DISABLED is kept; false for a new object).
/// Returns its id.
std::uint32_t WriteServer(ObjectStore& store, const std::u16string& name, const std::u16string& kind,
                          const std::u16string& ior, bool alive);
/// Marks the server object of `name` and `kind` not alive; false when there
/// is none. With `ior`, only while the object holds that reference: a server
/// written since with another reference (found again elsewhere) stays as it is.
bool MarkServerDown(ObjectStore& store, const std::u16string& name, const std::u16string& kind,
                    const std::u16string& ior = {});

/// What the store says of a server: its reference and whether it is alive.
struct ServerState {
    std::u16string ior;
    bool alive = false;
    bool operator==(const ServerState&) const = default;
};
ServerState StateOf(const StoredObject& server);
/// The server objects of `kind` (letter case aside), by id.
std::vector<StoredObject> ServersOfKind(const ObjectStore& store, const std::u16string& kind);
/// Writes `to` into the server object `id` while it holds `from`; false
/// (nothing written) when it was changed meanwhile or is gone.
bool ReplaceServerState(ObjectStore& store, std::uint32_t id, const ServerState& from, const ServerState& to);
/// The id of the server object of `name` (and `kind`, when not empty).
std::optional<std::uint32_t> FindServer(const ObjectStore& store, const std::u16string& name,
                                        const std::u16string& kind = {});
/// The id of the group named `name`.
std::optional<std::uint32_t> FindGroup(const ObjectStore& store, const std::u16string& name);
/// Sets ZO_DISABLED of a server or group object; false when there is none.
bool SetDisabled(ObjectStore& store, std::uint32_t id, bool disabled);
/// Creates or replaces the group `name` with its members and subgroups;
/// returns its id.
std::uint32_t WriteGroup(ObjectStore& store, const std::u16string& name, const std::vector<std::u16string>& members,
                         const std::vector<std::int32_t>& subgroups);
/// Writes object 4: the management server's name, kind "aps", cluster,
/// reference and alive state.
void WriteManagementServer(ObjectStore& store, const std::u16string& name, const std::u16string& cluster,
                           const std::u16string& ior, bool alive);

}  // namespace quixcms
