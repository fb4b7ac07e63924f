// QBQuery: a query over property bags, one required value text per
// property id (kept in ascending id order). A bag matches when, for every
// term, some text value of its property (see propertytexts.h) equals the
// term's value ignoring letter case. QBSet answers queries from its
// indexes; QueryTerm is a single (id, value) pair.
#pragma once

#include <cstdint>

#include "quixlibhelper/wireob.h"
#include "tarnlib/containers.h"
#include "tarnlib/refcount.h"
#include "tarnlib/sstring.h"

namespace Roradirezozor301 {

using TarnLib301::SWCharString;
using TarnLib301::ZOMap;

class QBQuery : public TarnLib301::CRefCount {
public:
    using Terms = ZOMap<std::int32_t, SWCharString>;

    QBQuery() = default;
    QBQuery(const QBQuery& o) : CRefCount(), m_terms(o.m_terms) {}
    QBQuery& operator=(const QBQuery& o) {
        m_terms = o.m_terms;
        return *this;
    }
    ~QBQuery() override = default;

    /// Requires property id to have the text `value`, replacing an earlier
    /// term for id. Ids are masked like bag ids (bits 29-31 cleared).
    void addTerm(std::int32_t id, const SWCharString& value);
    void addTerm(std::int32_t id, const char16_t* value) { addTerm(id, SWCharString(value)); }
    /// The decimal text of `value`.
    void addTerm(std::int32_t id, std::int32_t value);
    /// "1" for true, "0" for false.
    void addTerm(std::int32_t id, bool value);
    /// Other pointers would silently become booleans.
    template <class P>
    void addTerm(std::int32_t, const P*) = delete;
    /// Drops the term for id (nothing happens when there is none).
    void removeTerm(std::int32_t id);
    void clear() noexcept { m_terms.RemoveAll(); }
    Terms getTerms() const { return m_terms; }
    /// The terms without a copy (valid while the query lives unchanged).
    const Terms& terms() const noexcept { return m_terms; }
    bool isEmpty() const noexcept { return m_terms.IsEmpty(); }

    /// True when `bag` satisfies every term (always for an empty query).
    bool matches(const CWireObject& bag) const;

private:
    Terms m_terms;
};

/// One term: a property id and the text its value must have.
class QueryTerm {
public:
    QueryTerm(std::int32_t id, const SWCharString& value) : m_id(id), m_value(value) {}
    QueryTerm(std::int32_t id, const char16_t* value) : m_id(id), m_value(value) {}
    /// The decimal text of `value`.
    QueryTerm(std::int32_t id, std::int32_t value);
    /// "1" or "0".
    QueryTerm(std::int32_t id, bool value) : m_id(id), m_value(value ? u"1" : u"0") {}
    template <class P>
    QueryTerm(std::int32_t, const P*) = delete;

    std::int32_t getID() const noexcept { return m_id; }
    /// The value text.
    void getValue(SWCharString& value) const { value = m_value; }
    /// The value as a 32-bit number; false (value unchanged) when the text
    /// is not a decimal number in range.
    bool getValue(std::int32_t& value) const;
    /// True for "1", false for "0"; false (value unchanged) for other texts.
    bool getValue(bool& value) const;

private:
    std::int32_t m_id;
    SWCharString m_value;
};

}  // namespace Roradirezozor301
