// Applying a parsed criterion to a query.
#define QUIX_MODULE "queryengine"

#include "quixframework/queryengine.h"

#include "outofmemory.h"
#include "quixframework/queryparser.h"
#include "quixlibhelper/wireob.h"
#include "report.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

// A null operator adds no term and counts as success. Only a function call named
// QueryParser::PropertyListContains or a relational "=" is accepted. Its two parameters become one
// query term: the first is a property name turned into an id, the second is the value to match.
// Every rejection reports and returns false, leaving the query untouched.
bool QueryEngine::evaluate(const CSmartRefCountPtr<AbstractOperator>& op, QBQuery& query) {
    if (!op) return true;
    return GuardAllocation([&] {
        const char16_t* expected = nullptr;
        switch (op->getType()) {
        case AbstractOperator::TypeFunctionCall:
            expected = QueryParser::PropertyListContains;
            break;
        case AbstractOperator::TypeRelational:
            expected = u"=";
            break;
        default:
            QUIX_REPORT(u"Unsupported operator type: %1", op->getType());
            return false;
        }
        const SWCharString name = op->getName();
        // compareNoCase makes the check case-insensitive, so any casing of the function name
        // passes.
        if (name.compareNoCase(expected) != 0) {
            QUIX_REPORT(u"Unsupported operation %1", name);
            return false;
        }
        const ZOArray<SWCharString> parameters = op->getParameters();
        if (parameters.GetSize() != 2) {
            QUIX_REPORT(u"Number of parameters is wrong, expecting 2 while getting %1", parameters.GetSize());
            return false;
        }
        const std::int32_t id = CWireObject::LookupProperty(parameters[0]);
        // Id 0 is what the property table gives for a name it does not know; no term is added
        // then.
        if (id == 0) {
            QUIX_REPORT(u"Failed to find the property id for property name:%1", parameters[0]);
            return false;
        }
        query.addTerm(id, parameters[1]);
        return true;
    });
}

}  // namespace Roradirezozor301
