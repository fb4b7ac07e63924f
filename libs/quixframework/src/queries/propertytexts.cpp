// Text values of a property for queries and indexed bag sets.
#define QUIX_MODULE "qbset"

#include "quixframework/propertytexts.h"

#include "quixlibhelper/typeholder.h"
#include "quixlibhelper/wireobarray.h"
#include "report.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

// A nested list bag stores its element count under the array count id.
constexpr std::int32_t kTotalId = CWireObject_Array_const::kCountId;

/// The decimal text of v in `buf`, which must hold 11 characters.
std::u16string_view DecimalText(std::int32_t v, char16_t (&buf)[11]) noexcept {
    // The magnitude is taken in unsigned arithmetic so INT32_MIN does not overflow; 11 characters
    // hold its text "-2147483648".
    std::uint32_t u = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
    std::size_t pos = sizeof buf / sizeof buf[0];
    // Digits are written from the end backwards: -42 writes '2', then '4', then '-', and the view
    // starts at index 8 with length 3; the do-while makes 0 give "0".
    do {
        buf[--pos] = static_cast<char16_t>(u'0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) buf[--pos] = u'-';
    return std::u16string_view(buf + pos, sizeof buf / sizeof buf[0] - pos);
}

const TypeHolder* HolderOf(const CWireObject& bag, std::int32_t id) noexcept {
    // The id is masked before the lookup, so flag bits do not matter; an absent property gives
    // nullptr.
    const auto* slot = bag.Properties().Find(id & kPropIdMask);
    return slot ? slot->get() : nullptr;
}

bool AppendTexts(const CWireObject& bag, std::int32_t id, ZOArray<SWCharString>& texts, int depth);

/// The texts of the list held by the nested-bag property id (holder h).
bool AppendListTexts(const TypeHolder& h, std::int32_t id, ZOArray<SWCharString>& texts, int depth) {
    CSmartRefCountPtr<const CWireObject> nested;
    // A bag nested deeper than any text can carry can only be a bag that
    // holds itself; it is refused like a bag that cannot be obtained.
    if (depth < kMaxBagNestingDepth) nested = static_cast<const WireObjectHolder&>(h).value();
    if (!nested) {
        QUIX_REPORT(u"Failed to get property bag for property id:%1", id);
        return false;
    }
    // A list bag must carry a Long count; its elements are ids 1 through count, and a count of
    // zero or less yields no text yet succeeds.
    const TypeHolder* total = HolderOf(*nested, kTotalId);
    if (!total || total->getFamily() != TypeHolder::Family::Long) {
        QUIX_ASSERT_FAIL("Only support ZO_TOTAL format in the property bag");
        return false;
    }
    const std::int32_t count = static_cast<const LongHolder*>(total)->value();
    // Elements are gathered aside and moved into texts only after all succeed, so a failure leaves
    // texts unchanged.
    ZOArray<SWCharString> elements;
    for (std::int32_t n = 1; n <= count; ++n) {
        const std::int32_t elementId = CWireObject_Array_const::ElementId(n);
        if (elementId == 0) {
            QUIX_REPORT(u"Failed to find the property id for property name:%1", n);
            return false;
        }
        // An element may itself be a list; each level adds one to depth.
        if (!AppendTexts(*nested, elementId, elements, depth + 1)) {
            QUIX_REPORT(u"Failed to get property %1 from property bag", n);
            return false;
        }
    }
    texts.insert(texts.end(), std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));
    return true;
}

bool AppendTexts(const CWireObject& bag, std::int32_t id, ZOArray<SWCharString>& texts, int depth) {
    const TypeHolder* h = HolderOf(bag, id);
    if (!h) return false;
    // Strings are kept as they are, booleans become "1" or "0" and longs their decimal text; any
    // other family fails.
    switch (h->getFamily()) {
    case TypeHolder::Family::WString:
        texts.Add(static_cast<const SWCharStringHolder*>(h)->value());
        return true;
    case TypeHolder::Family::Boolean:
        texts.Add(static_cast<const BoolHolder*>(h)->value() ? u"1" : u"0");
        return true;
    case TypeHolder::Family::Long: {
        char16_t buf[11];
        texts.Add(SWCharString(DecimalText(static_cast<const LongHolder*>(h)->value(), buf)));
        return true;
    }
    case TypeHolder::Family::Bag:
        return AppendListTexts(*h, id, texts, depth);
    default:
        QUIX_ASSERT_FAIL(
            "Property value can only be String, long, bool and property bag type, other types are not supported");
        return false;
    }
}

}  // namespace

// Appends to texts without clearing it; false means the property is absent, unsupported, or a
// malformed list.
bool GetPropertyTexts(const CWireObject& bag, std::int32_t id, ZOArray<SWCharString>& texts) {
    return AppendTexts(bag, id, texts, 0);
}

// Strings and list elements match without case; booleans and longs match only their exact text, so
// "042" does not match 42.
bool PropertyHasText(const CWireObject& bag, std::int32_t id, std::u16string_view value) {
    const TypeHolder* h = HolderOf(bag, id);
    if (!h) return false;
    // Single values are compared in place; only lists are gathered first.
    switch (h->getFamily()) {
    case TypeHolder::Family::WString:
        return CompareNoCase(static_cast<const SWCharStringHolder*>(h)->value(), value) == 0;
    case TypeHolder::Family::Boolean:
        return value == (static_cast<const BoolHolder*>(h)->value() ? u"1" : u"0");
    case TypeHolder::Family::Long: {
        char16_t buf[11];
        return DecimalText(static_cast<const LongHolder*>(h)->value(), buf) == value;
    }
    // Lists and unsupported families go through AppendTexts; a failure there counts as no match.
    default: {
        ZOArray<SWCharString> texts;
        if (!AppendTexts(bag, id, texts, 0)) return false;
        for (const SWCharString& t : texts)
            if (CompareNoCase(t, value) == 0) return true;
        return false;
    }
    }
}

}  // namespace Roradirezozor301
