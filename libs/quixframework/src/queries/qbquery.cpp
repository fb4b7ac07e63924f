/*
 * Keeps a query as one text value per masked property id and tests bags against it. Numbers and
 * booleans become text when added, and a bag matches only when PropertyHasText finds every term's
 * value.
 */
#include "quixframework/qbquery.h"

#include "quixframework/propertytexts.h"
#include "quixlibhelper/propflags.h"
#include "tarnlib/strconv.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

void QBQuery::addTerm(std::int32_t id, const SWCharString& value) {
    // SetAt replaces, so a second term for the same id overrides the first.
    m_terms.SetAt(id & kPropIdMask, value);
}

void QBQuery::addTerm(std::int32_t id, std::int32_t value) {
    m_terms.SetAt(id & kPropIdMask, SWCharStringConv::ToString(value));
}

void QBQuery::addTerm(std::int32_t id, bool value) {
    m_terms.SetAt(id & kPropIdMask, SWCharString(value ? u"1" : u"0"));
}

void QBQuery::removeTerm(std::int32_t id) {
    m_terms.RemoveKey(id & kPropIdMask);
}

bool QBQuery::matches(const CWireObject& bag) const {
    for (const auto& [id, value] : m_terms)
        if (!PropertyHasText(bag, id, value)) return false;
    return true;
}

QueryTerm::QueryTerm(std::int32_t id, std::int32_t value) : m_id(id), m_value(SWCharStringConv::ToString(value)) {}

bool QueryTerm::getValue(std::int32_t& value) const {
    return StringConvToInteger(std::u16string_view(m_value), value);
}

bool QueryTerm::getValue(bool& value) const {
    // Only exactly "1" or "0" parse; any other text returns false and leaves value untouched.
    if (m_value == u"1") value = true;
    else if (m_value == u"0") value = false;
    else return false;
    return true;
}

}  // namespace Roradirezozor301
