// The text values of a bag's property, as queries and indexed bag sets see
// them: a string gives its text, a boolean "1" or "0", a 32-bit integer its
// decimal text, and a nested bag in the list layout (the count in ZO_TOTAL,
// the elements under the names "1" to "n") the texts of its elements in
// order, nested lists flattened. Any other type, and a malformed list, gives
// no value (after an assertion report naming the fault).
#pragma once

#include <cstdint>
#include <string_view>

#include "quixlibhelper/wireob.h"
#include "tarnlib/containers.h"
#include "tarnlib/sstring.h"

namespace Roradirezozor301 {

/// Appends the text values of property `id` of `bag` to `texts`. False when
/// the property yields no list: it is absent, of another type, or a nested
/// bag that is not a well-formed list (nothing is appended then). An empty
/// list (a nested bag with ZO_TOTAL 0) is true with nothing appended.
bool GetPropertyTexts(const CWireObject& bag, std::int32_t id, TarnLib301::ZOArray<SWCharString>& texts);

/// True when some text value of property `id` of `bag` equals `value`
/// ignoring letter case.
bool PropertyHasText(const CWireObject& bag, std::int32_t id, std::u16string_view value);

}  // namespace Roradirezozor301
