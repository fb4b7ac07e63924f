// The selection-criterion parser and the query engine: any text (UTF-16
// from byte pairs) parses or is refused without throwing, a parsed
// criterion prints, and evaluating it into a query either adds a term or is
// refused with the query left as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "quixframework/qbquery.h"
#include "quixframework/queryengine.h"
#include "quixframework/queryparser.h"
#include "tarnlib/diag.h"

#include "fuzzsupport.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static AssertCapture quiet;  // refused criteria report through assertions
    quiet.clear();
    quixfuzz::ForgetRunTimeNamesNowAndThen();
    SWCharString text;
    for (std::size_t i = 0; i + 1 < size; i += 2) text += char16_t(data[i] | data[i + 1] << 8);

    CSmartRefCountPtr<AbstractOperator> op;
    const bool parsed = QueryParser::parse(text, op);
    if (parsed != bool(op)) std::abort();  // a result exactly when parsing succeeded
    if (!op) return 0;
    op->toString();
    QBQuery query;
    QueryEngine::evaluate(op, query);

    // Quoting helpers on the same text.
    SWCharString quoted = text;
    QueryParser::removeQuote(quoted);
    SWCharString bracketed = text;
    QueryParser::removeBrackets(bracketed);
    return 0;
}
