// The criteria parser.
#define QUIX_MODULE "queryparser"

#include "quixframework/queryparser.h"

#include "outofmemory.h"
#include "report.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

// Quote that may wrap a name or value, as in 'abc'.
constexpr char16_t kQuote = u'\'';

bool IsBlank(char16_t c) noexcept {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

/// The text without the white space around it.
SWCharString Trimmed(std::u16string_view s) {
    std::size_t first = 0, last = s.size();
    while (first < last && IsBlank(s[first])) ++first;
    while (last > first && IsBlank(s[last - 1])) --last;
    return SWCharString(s.substr(first, last - first));
}

/// Splits `text` at the first `separator` into the trimmed parts before
/// and after it; false when there is none.
bool SplitTrimmed(std::u16string_view text, char16_t separator, SWCharString& before, SWCharString& after) {
    const std::size_t at = text.find(separator);
    if (at == std::u16string_view::npos) return false;
    before = Trimmed(text.substr(0, at));
    after = Trimmed(text.substr(at + 1));
    return true;
}

// Handles a criterion with its first '(' at index `bracket`. The trimmed text before it is the
// function name, and the text from it on, bracket included, holds the parameters. For NAME( 'a' ,
// 'b' ) the rest is "( 'a' , 'b' )", which becomes " 'a' , 'b' " and is split into 'a' and 'b',
// then unquoted to a and b.
bool ParseFunctionCall(const SWCharString& criterion, std::size_t bracket, CSmartRefCountPtr<AbstractOperator>& op) {
    const std::u16string_view text(criterion);
    SWCharString name = Trimmed(text.substr(0, bracket));
    SWCharString rest = Trimmed(text.substr(bracket));
    if (!QueryParser::removeQuote(name)) return false;
    if (name.compareNoCase(QueryParser::PropertyListContains) != 0) {
        QUIX_REPORT(u"Syntax not supported: %1", name);
        return false;
    }
    if (!QueryParser::removeBrackets(rest)) return false;
    SWCharString first, second;
    // Only the first comma splits, so any later comma stays inside the second parameter.
    if (!SplitTrimmed(rest, u',', first, second)) {
        QUIX_REPORT(u"Syntax error, failed to get parameters for function call: %1", rest);
        return false;
    }
    if (!QueryParser::removeQuote(first) || !QueryParser::removeQuote(second)) return false;
    auto call = MakeSmartRefCount<FunctionCall>(name);
    call->setParameters(first, second);
    op = std::move(call);
    return true;
}

// Any criterion without a bracket must read left = right. Everything after the first '=' is the
// right side, so "a = b = c" gives left a and right "b = c".
bool ParseRelational(const SWCharString& criterion, CSmartRefCountPtr<AbstractOperator>& op) {
    SWCharString left, right;
    if (!SplitTrimmed(criterion, u'=', left, right)) {
        QUIX_ASSERT_FAIL("Syntax error or not syntax not supported");
        return false;
    }
    if (!QueryParser::removeQuote(left) || !QueryParser::removeQuote(right)) return false;
    auto relation = MakeSmartRefCount<RelationalOperator>();
    relation->setLeft(left);
    relation->setRight(right);
    op = std::move(relation);
    return true;
}

}  // namespace

// op must arrive null. Any '(' anywhere in the text selects the function-call form; otherwise the
// relational form is tried. Both run inside GuardAllocation.
bool QueryParser::parse(const SWCharString& criterion, CSmartRefCountPtr<AbstractOperator>& op) {
    if (op) {
        QUIX_ASSERT_FAIL("The AbstractOperator should be null");
        return false;
    }
    return GuardAllocation([&] {
        const std::size_t bracket = std::u16string_view(criterion).find(u'(');
        if (bracket != std::u16string_view::npos) return ParseFunctionCall(criterion, bracket, op);
        return ParseRelational(criterion, op);
    });
}

// Strips one enclosing pair of quotes in place, so 'abc' becomes abc. Text that does not start
// with a quote goes to the unpaired-quote check. Empty text fails.
bool QueryParser::removeQuote(SWCharString& text) {
    if (text.empty()) {
        QUIX_ASSERT_FAIL("removeQuote the string is empty");
        return false;
    }
    if (text.front() != kQuote) {
        if (text.find(kQuote) >= 0) {
            QUIX_REPORT(u"syntax error, quote doesn't in pair %1", text);
            return false;
        }
        return true;
    }
    // A lone quote is reported, but it is turned into an empty value and accepted.
    if (text.size() == 1) {
        QUIX_ASSERT_FAIL("removeQuote find one quote, string must longer than 2");
        text.clear();
        return true;
    }
    if (text.back() != kQuote) {
        QUIX_REPORT(u"syntax error, quote doesn't in pair %1", text);
        return false;
    }
    // mid(1, size - 2) drops the first and last characters: "'ab'" of size 4 keeps 2 characters,
    // giving ab.
    text = text.mid(1, text.size() - 2);
    return true;
}

// Same steps as removeQuote, but for a bracket pair, and the text must start with '('. A lone "("
// is reported, becomes empty and is accepted.
bool QueryParser::removeBrackets(SWCharString& text) {
    if (text.empty()) {
        QUIX_ASSERT_FAIL("removeBrackets the string is empty");
        return false;
    }
    if (text.front() != u'(') {
        QUIX_REPORT(u"removeBrackets the first char in the string is not bracket, %1", text);
        return false;
    }
    if (text.size() == 1) {
        QUIX_ASSERT_FAIL("removeBrackets find one bracket, string must longer than 2");
        text.clear();
        return true;
    }
    if (text.back() != u')') {
        QUIX_REPORT(u"syntax error, bracket doesn't in pair %1", text);
        return false;
    }
    text = text.mid(1, text.size() - 2);
    return true;
}

}  // namespace Roradirezozor301
