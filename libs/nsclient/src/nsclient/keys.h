// Context and item keys: reading and checking the callers' ID_Kind_Struct,
// turning them into naming-service name components and back, and comparing
// names the way the platform does (letter case ignored).
#pragma once

#include <string>

#include <omniORB4/Naming.hh>
#include <tarnlib/sstring.h>

#include "nsclient/nsclient.h"

namespace nsclient {

/// One name: an id and a kind.
struct Key {
    TarnLib301::SWCharString id;
    TarnLib301::SWCharString kind;
};

/// The key a caller passed. Throws NSFailure (NS_ERR_INVALID_NAME) for an
/// id or kind without a terminator within its array, or one that cannot
/// travel as UTF-8 (an unpaired surrogate); NS_ERR_INVALID_ARGUMENT for a
/// null key. `role` ("context", "item") names the key in the message.
Key ReadKey(const ID_Kind_Struct* key, const char* role);
/// The context key of a search (NS_FindNSItems): one context, its id
/// written as a pattern without wildcards; the key returned holds the id
/// with its escapes removed. Throws as ReadKey, and NSFailure
/// (NS_ERR_INVALID_NAME) for an id with an unescaped "%".
Key ReadSearchContext(const ID_Kind_Struct* key);
/// Copies a key into the callers' structure; false when it does not fit.
bool WriteKey(const Key& key, ID_Kind_Struct& out) noexcept;

/// The name component of a key (UTF-8 texts).
CosNaming::NameComponent ToComponent(const Key& key);
/// The key of a name component.
Key FromComponent(const CosNaming::NameComponent& component);
/// True when the key names the same entry, ignoring letter case.
bool SameNameNoCase(const Key& a, const Key& b) noexcept;
/// True when the id and the kind of `key` match those of `pattern`
/// (TarnLib301::SQueryString patterns).
bool MatchesPattern(const Key& pattern, const Key& key);
/// "id" or "id" (kind "kind") for messages, UTF-8.
std::string Describe(const Key& key);

}  // namespace nsclient
