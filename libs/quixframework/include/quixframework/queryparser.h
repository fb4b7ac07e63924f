// QueryParser turns a one-line selection criterion into an operator:
//   name = value                        a RelationalOperator
//   propertyListContains(name, value)   a FunctionCall (name matched ignoring case)
// Blanks around the pieces are dropped; a piece may be quoted with
// apostrophes ('a b'), which keeps its blanks. A text with "(" is always
// read as a function call. Bad input never throws: the fault is reported
// through the assertion facility and the result is false.
#pragma once

#include "quixframework/relationaloperator.h"
#include "tarnlib/refcount.h"
#include "tarnlib/sstring.h"

namespace Roradirezozor301 {

class QueryParser {
public:
    QueryParser() = delete;

    /// The name of the one supported function.
    static constexpr const char16_t* PropertyListContains = u"propertyListContains";

    /// Parses `criterion` into a new operator stored in `op`, which must be
    /// null on entry (a set pointer is refused and left alone). False on a
    /// syntax error. Throws QUIXFrameworkException (OutOfMemory) when memory
    /// runs out.
    static bool parse(const SWCharString& criterion, TarnLib301::CSmartRefCountPtr<AbstractOperator>& op);

    /// Removes the apostrophes around a quoted text, in place. A text that
    /// is not quoted must hold no apostrophe. False for an empty text or an
    /// unpaired apostrophe; a lone "'" becomes empty.
    static bool removeQuote(SWCharString& text);
    /// Removes the brackets around "(...)", in place. False for an empty
    /// text, a text not starting with "(" or one not ending with ")"; a lone
    /// "(" becomes empty.
    static bool removeBrackets(SWCharString& text);
};

}  // namespace Roradirezozor301
