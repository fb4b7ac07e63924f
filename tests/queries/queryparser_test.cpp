// Criteria texts to operators, and operators to query terms.
#include <gtest/gtest.h>

#include <string>

#include "quixframework/queryengine.h"
#include "quixframework/queryparser.h"
#include "quixlibhelper/wireob.h"
#include "tarnlib/diag.h"

using namespace Roradirezozor301;
using TarnLib301::AssertCapture;
using TarnLib301::CSmartRefCountPtr;
using TarnLib301::MakeSmartRefCount;

namespace {

// One parser case: the criterion text, the expected toString of the operator, and the report
// expected.
struct ParseCase {
    const char16_t* criterion;
    const char16_t* op;    // the operator's toString(), or null when parsing fails
    const char* report;    // a report the parser must raise, or null for none
};

// The parser trims blanks around tokens but keeps them inside quotes, splits a relation at its
// first '=' ("a = b = c" gives right side "b = c"), keeps a function name's case, and splits
// parameters at the first comma only ("b, c" stays whole). A lone quote becomes an empty text with
// a report, yet parsing succeeds.
const ParseCase kParseCases[] = {
    {u"ZO_NAME = 'abc'", u"=(ZO_NAME,abc,)", nullptr},
    {u"   ZO_NAME   =    '  a b '   ", u"=(ZO_NAME,  a b ,)", nullptr},
    {u"\tZO_NAME=abc\r\n", u"=(ZO_NAME,abc,)", nullptr},
    {u"'ZO_NAME' = x", u"=(ZO_NAME,x,)", nullptr},
    {u"x = ''", u"=(x,,)", nullptr},
    {u"x = '", u"=(x,,)", "removeQuote find one quote, string must longer than 2"},
    {u"a = b = c", u"=(a,b = c,)", nullptr},
    {u"propertyListContains(ZO_NAME, 'x')", u"propertyListContains(ZO_NAME,x,)", nullptr},
    {u"PROPERTYLISTCONTAINS(a, b)", u"PROPERTYLISTCONTAINS(a,b,)", nullptr},
    {u"  'propertyListContains'  ( a ,  b )  ", u"propertyListContains(a,b,)", nullptr},
    {u"propertyListContains(a, b, c)", u"propertyListContains(a,b, c,)", nullptr},
    {u"propertyListContains(a, 'b = c')", u"propertyListContains(a,b = c,)", nullptr},

    {u"x = 'a", nullptr, "syntax error, quote doesn't in pair 'a"},
    {u"x = a'", nullptr, "syntax error, quote doesn't in pair a'"},
    {u"a = b'c", nullptr, "syntax error, quote doesn't in pair b'c"},
    {u"'x = a", nullptr, "syntax error, quote doesn't in pair 'x"},
    {u"= x", nullptr, "removeQuote the string is empty"},
    {u"x =   ", nullptr, "removeQuote the string is empty"},
    {u"", nullptr, "Syntax error or not syntax not supported"},
    {u"ZO_NAME", nullptr, "Syntax error or not syntax not supported"},
    {u"propertyListContains ZO_NAME, x", nullptr, "Syntax error or not syntax not supported"},
    {u"contains(a, b)", nullptr, "Syntax not supported: contains"},
    {u"ZO_NAME = f(x)", nullptr, "Syntax not supported: ZO_NAME = f"},
    {u"(a, b)", nullptr, "removeQuote the string is empty"},
    {u"propertyListContains(a)", nullptr, "Syntax error, failed to get parameters for function call: a"},
    {u"propertyListContains()", nullptr, "Syntax error, failed to get parameters for function call: "},
    {u"propertyListContains(", nullptr, "removeBrackets find one bracket, string must longer than 2"},
    {u"propertyListContains(a, b", nullptr, "syntax error, bracket doesn't in pair (a, b"},
    {u"propertyListContains(a, b) x", nullptr, "syntax error, bracket doesn't in pair (a, b) x"},
    {u"propertyListContains(a, 'b)", nullptr, "syntax error, quote doesn't in pair 'b"},
    {u"propertyListContains(, b)", nullptr, "removeQuote the string is empty"},
    {u"'propertyListContains(a, b)", nullptr, "syntax error, quote doesn't in pair 'propertyListContains"},
};

TEST(QueryParser, CriteriaTable) {
    for (const ParseCase& c : kParseCases) {
        const std::string criterion = SWCharString(c.criterion).toUtf8();
        SCOPED_TRACE(criterion);
        AssertCapture asserts;
        CSmartRefCountPtr<AbstractOperator> op;
        // A successful parse must yield an operator whose text and type match. A failed one must
        // leave op null.
        const bool ok = QueryParser::parse(c.criterion, op);
        if (c.op) {
            ASSERT_TRUE(ok);
            ASSERT_TRUE(op);
            EXPECT_EQ(op->toString().toUtf8(), SWCharString(c.op).toUtf8());
            // The expected type is read from the text: "=(" starts a relation, anything else is a
            // function call.
            const bool relational = SWCharString(c.op).left(2) == u"=(";
            EXPECT_EQ(op->getType(),
                      relational ? AbstractOperator::TypeRelational : AbstractOperator::TypeFunctionCall);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(op);
        }
        if (c.report) {
            EXPECT_TRUE(asserts.contains(c.report)) << "reports: " << ::testing::PrintToString(asserts.texts());
        } else {
            // Cases without a report must raise none at all.
            EXPECT_EQ(asserts.count(), 0u) << ::testing::PrintToString(asserts.texts());
        }
    }
}

TEST(QueryParser, RefusesAnOperatorAlreadySet) {
    AssertCapture asserts;
    CSmartRefCountPtr<AbstractOperator> op = MakeSmartRefCount<RelationalOperator>();
    AbstractOperator* before = op.get();
    // parse refuses an operator that is already set, reports it, and leaves the pointer unchanged.
    EXPECT_FALSE(QueryParser::parse(u"a = b", op));
    EXPECT_EQ(op.get(), before);
    EXPECT_TRUE(asserts.contains("The AbstractOperator should be null"));
}

TEST(QueryParser, OperatorParametersAndText) {
    CSmartRefCountPtr<AbstractOperator> op;
    ASSERT_TRUE(QueryParser::parse(u"propertyListContains(ZO_SERVER, 'x, y')", op));
    EXPECT_EQ(op->getName(), u"propertyListContains");
    const ZOArray<SWCharString> params = op->getParameters();
    ASSERT_EQ(params.GetSize(), 2);
    EXPECT_EQ(params[0], u"ZO_SERVER");
    // The quoted second parameter keeps its comma and blank, because quoting protects it from the
    // split.
    EXPECT_EQ(params[1], u"x, y");

    AbstractOperator plain(u"f", 3);
    EXPECT_EQ(plain.getType(), AbstractOperator::TypeAbstract);
    // Each parameter is printed followed by a comma, so three empty ones give "f(" plus ",,," plus
    // ")" and none gives "g()".
    EXPECT_EQ(plain.toString(), u"f(,,,)");
    EXPECT_EQ(AbstractOperator(u"g").toString(), u"g()");
}

// ---- evaluation ---------------------------------------------------------------

struct EvalCase {
    const char* label;
    // The operator under test; id and value are the single term it should add on success.
    CSmartRefCountPtr<AbstractOperator> op;
    std::int32_t id;        // the term expected, when the report is null
    const char16_t* value;
    const char* report;     // the failure report expected, or null
};

// Builds a relation directly, without going through the parser.
CSmartRefCountPtr<AbstractOperator> Relation(const char16_t* left, const char16_t* right) {
    auto op = MakeSmartRefCount<RelationalOperator>();
    op->setLeft(left);
    op->setRight(right);
    return op;
}

// Parameters are set only when two are asked for; any other count leaves none, to reach the
// parameter-count check.
CSmartRefCountPtr<AbstractOperator> Call(const char16_t* name, int params) {
    auto op = MakeSmartRefCount<FunctionCall>(name);
    if (params == 2) op->setParameters(u"zo_Server_Kind", u"pageserver");
    return op;
}

TEST(QueryEngine, OperatorsToTerms) {
    // Property names are resolved regardless of case, so "zo_name" yields the same id as
    // "ZO_NAME".
    const std::int32_t kZoName = 3, kZoServerKind = 235;
    const EvalCase cases[] = {
        {"relation", Relation(u"ZO_NAME", u"abc"), kZoName, u"abc", nullptr},
        {"relation, name in lower case", Relation(u"zo_name", u"  x "), kZoName, u"  x ", nullptr},
        {"function", Call(u"propertyListContains", 2), kZoServerKind, u"pageserver", nullptr},
        {"function name in any case", Call(u"PropertyListCONTAINS", 2), kZoServerKind, u"pageserver", nullptr},
        {"other function", Call(u"contains", 2), 0, nullptr, "Unsupported operation contains"},
        {"no parameters", Call(u"propertyListContains", 0), 0, nullptr,
         "Number of parameters is wrong, expecting 2 while getting 0"},
        {"base operator", MakeSmartRefCount<AbstractOperator>(u"=", 2), 0, nullptr, "Unsupported operator type: 0"},
    };
    for (const EvalCase& c : cases) {
        SCOPED_TRACE(c.label);
        AssertCapture asserts;
        QBQuery query;
        // A term is added in advance, so failures must leave exactly it and success must add
        // exactly one beside it.
        query.addTerm(1, u"kept");
        const bool ok = QueryEngine::evaluate(c.op, query);
        if (c.report) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(asserts.contains(c.report)) << ::testing::PrintToString(asserts.texts());
            EXPECT_EQ(query.terms().GetSize(), 1);
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(asserts.count(), 0u);
            ASSERT_EQ(query.terms().GetSize(), 2);
            SWCharString value;
            ASSERT_TRUE(query.terms().Lookup(c.id, value));
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(QueryEngine, NullOperatorAddsNothingAndTermsReplaceEarlierOnes) {
    QBQuery query;
    // A null operator succeeds and adds nothing.
    EXPECT_TRUE(QueryEngine::evaluate(nullptr, query));
    EXPECT_TRUE(query.isEmpty());

    EXPECT_TRUE(QueryEngine::evaluate(Relation(u"ZO_NAME", u"a"), query));
    // A second term for the same property replaces the first, leaving one term with "b".
    EXPECT_TRUE(QueryEngine::evaluate(Relation(u"ZO_NAME", u"b"), query));
    ASSERT_EQ(query.terms().GetSize(), 1);
    EXPECT_EQ(query.terms().begin()->second, u"b");
}

TEST(QueryEngine, ParsedCriterionBecomesATerm) {
    // The quoted relation and the function form both give the same single ZO_NAME term "abc", with
    // quotes removed.
    for (const char16_t* criterion : {u"ZO_NAME = 'abc'", u"propertyListContains(ZO_NAME, abc)"}) {
        CSmartRefCountPtr<AbstractOperator> op;
        ASSERT_TRUE(QueryParser::parse(criterion, op));
        QBQuery query;
        ASSERT_TRUE(QueryEngine::evaluate(op, query));
        ASSERT_EQ(query.terms().GetSize(), 1);
        EXPECT_EQ(query.terms().begin()->first, CWireObject::LookupProperty(u"ZO_NAME"));
        EXPECT_EQ(query.terms().begin()->second, u"abc");
    }
}

}  // namespace
