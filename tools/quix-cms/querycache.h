// The parsed forms of the query texts an information store answered last:
// a text asked again (a client's look-up of the same servers) is neither
// parsed nor turned into SQL again. At most kCapacity texts of at most
// kMaxText characters are kept, the one asked longest ago giving way; a
// text the parser refuses is never kept. Shared by the store's request
// threads (its own lock, held for the look-up only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "cmsquery.h"
#include "records.h"
#include "sqlquery.h"

namespace quixcms {

/// A query text parsed, its statement and the properties its records carry.
struct ParsedQuery {
    Query query;
    CompiledQuery compiled;
    Selection selection;
};

class QueryCache {
public:
    static constexpr std::size_t kCapacity = 64;
    static constexpr std::size_t kMaxText = 4096;  ///< UTF-16 characters

    /// The parsed form of `text`, from the cache or parsed now (and kept).
    /// Throws QuerySyntaxError.
    std::shared_ptr<const ParsedQuery> get(const std::u16string& text);
    /// The texts kept.
    std::size_t size() const;

private:
    struct Entry {
        std::shared_ptr<const ParsedQuery> parsed;
        std::uint64_t lastUse = 0;
    };

    mutable std::mutex m_mutex;
    std::unordered_map<std::u16string, Entry> m_entries;
    std::uint64_t m_uses = 0;
};

}  // namespace quixcms
