// What travels back for a stored object: the information-store record
// (info_wire_ob3) whose property bag holds only the selected properties, in
// the text form. A stored text in the current form whose selected entries
// are all there is to send travels as its entries stand, without being
// decoded into a bag and encoded again (the text is the same either way);
// any other is decoded and encoded.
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

    using Cache = std::unordered_map<std::int32_t, bool>;

    /// Fills `r` with the record of `row` (in place: a record's strings
    /// are not moved, only copied). `cache` remembers, per property id,
    /// whether it is selected; keep one per batch.
    void record(const StoredRow& row, Cache& cache, QUIX_QUIXi_info_wire_ob3& r) const;
    /// The text of the selected properties of `row` (its bag's and its
    /// columns'), as record writes it.
    std::string bagText(const StoredRow& row, Cache& cache) const;
    /// The same text made by decoding the stored text into a bag, copying
    /// the selected properties and encoding them.
    std::string decodedBagText(const StoredRow& row, Cache& cache) const;

private:
    bool selectedId(std::int32_t id, Cache& cache) const;
    enum class Copied {
        No,       ///< the text is in another form or not well formed, or a column is selected
        Whole,    ///< every entry is selected: the stored text as it is
        Entries,  ///< the selected entries, in `out` ("" for none)
    };
    /// The selected entries of a stored text in the current form, as they stand.
    Copied copyEntries(std::string_view stored, Cache& cache, std::string& out) const;

    bool m_all = false;
    bool m_columns = false;  ///< a property kept as a column is selected
    std::set<std::string> m_names;
};

}  // namespace quixcms
