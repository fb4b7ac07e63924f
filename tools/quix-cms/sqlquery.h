// A parsed repository query as parameterised SQL over the object store's
// tables (objectstore.h): every name and value of the query travels as a
// bound parameter, never as SQL text. The statement selects the ids of the
// matching objects in the query's order (ties by id).
//
// Meaning (see docs/management-server.md): ZO_ID, ZO_PARENTID, ZO_OBTYPE and
// ZO_NAME are the object's own columns; any other property compares with
// its text values (a string, "1"/"0" for a boolean, the decimal text of a
// 32-bit integer, each element of a list). Texts compare ignoring letter
// case. "P = v" holds when some value of P equals v, "P <> v" when none does
// (also when P is absent); LIKE takes "%" for any run of characters and "_"
// for exactly one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cmsquery.h"

namespace quixcms {

/// A bound parameter: a whole number or a UTF-8 text.
using SqlValue = std::variant<std::int64_t, std::string>;

struct CompiledQuery {
    std::string sql;                ///< SELECT o.id FROM objects o ... ORDER BY ...
    std::vector<SqlValue> params;   ///< the values of the parameters ("?"), in their order in the SQL
};

/// The statement for `query`.
CompiledQuery CompileQuery(const Query& query);

/// The form texts and property names are compared and indexed in: upper
/// case (the library's case mapping), as UTF-8.
std::string Fold(std::u16string_view text);

/// A LIKE pattern as the GLOB pattern that matches the same folded texts:
/// "%" becomes "*", "_" becomes "?", and GLOB's own "*", "?" and "[" stand
/// for themselves.
std::string LikeToGlob(std::u16string_view pattern);

}  // namespace quixcms
