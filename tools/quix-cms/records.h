// What travels back for a stored object: the information-store record
// (info_wire_ob3) whose property bag holds only the selected properties, in
// the text form.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include <quixidl/flat.h>

#include "cmsquery.h"
#include "objectstore.h"

namespace quixcms {

/// The properties a query selects, by folded name (see Fold).
class Selection {
public:
    Selection() = default;
    explicit Selection(const Query& query);

    bool all() const noexcept { return m_all; }
    bool has(const std::string& foldedName) const { return m_all || m_names.count(foldedName) > 0; }

    /// Fills `r` with the record of `object` (in place: a record's strings
    /// are not moved, only copied). `cache` remembers, per property id,
    /// whether it is selected; keep one per batch.
    void record(const StoredObject& object, std::unordered_map<std::int32_t, bool>& cache,
                QUIX_QUIXi_info_wire_ob3& r) const;

private:
    bool selectedId(std::int32_t id, std::unordered_map<std::int32_t, bool>& cache) const;

    bool m_all = false;
    std::set<std::string> m_names;
};

}  // namespace quixcms
