// QueryEngine applies a parsed criterion (QueryParser) to a query: both
// "name = value" and "propertyListContains(name, value)" add the term
// (id of name, value), the list behaviour of the latter coming from the
// matching rule, which accepts any element of a list property.
#pragma once

#include "quixframework/qbquery.h"
#include "quixframework/relationaloperator.h"
#include "tarnlib/refcount.h"

namespace Roradirezozor301 {

class QueryEngine {
public:
    QueryEngine() = delete;

    /// Adds the term `op` stands for to `query`; a null operator adds
    /// nothing and succeeds. False (after an assertion report, with the
    /// query unchanged) for an operator of another kind or name, or with a
    /// parameter count other than two. Property names resolve through the
    /// process's property-name map, ignoring case.
    static bool evaluate(const TarnLib301::CSmartRefCountPtr<AbstractOperator>& op, QBQuery& query);
};

}  // namespace Roradirezozor301
