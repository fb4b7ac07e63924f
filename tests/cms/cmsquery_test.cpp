// The management server's query language: what the parser accepts (the
// grammar), where it stops on malformed text and what it says, and string
// literals with apostrophes.
#include <gtest/gtest.h>

#include <string>

#include "cmsquery.h"
#include "sqlquery.h"

using namespace quixcms;

namespace {

// Widens each byte to one char16_t, so only ASCII text converts faithfully; the test texts are
// ASCII.
std::u16string U(std::string_view s) { return std::u16string(s.begin(), s.end()); }

/// A condition tree written back in a canonical form, for comparison.
std::string Show(const Condition& c) {
    // Numbers are printed with to_string. Text is narrowed one unit at a time with apostrophes
    // left undoubled, so the literal O'Brien shows as 'O'Brien'.
    const auto value = [](const Literal& l) {
        if (l.kind == Literal::Kind::Number) return std::to_string(l.number);
        return "'" + std::string(l.text.begin(), l.text.end()) + "'";
    };
    const std::string property(c.property.begin(), c.property.end());
    switch (c.op) {
        // Children are joined by " & " or " | " inside one pair of parentheses. For "A = 1 OR B =
        // 2 AND C = 3" this gives (A=1 | (B=2 & C=3)), which shows that AND binds tighter than OR.
        case Condition::Op::And:
        case Condition::Op::Or: {
            std::string s = "(";
            for (std::size_t i = 0; i < c.children.size(); ++i)
                s += (i ? (c.op == Condition::Op::And ? " & " : " | ") : "") + Show(c.children[i]);
            return s + ")";
        }
        // Each single comparison shows only its first value.
        case Condition::Op::Equal: return property + "=" + value(c.values[0]);
        case Condition::Op::NotEqual: return property + "<>" + value(c.values[0]);
        case Condition::Op::Like: return property + "~" + value(c.values[0]);
        // IN shows every value in order, separated by commas.
        case Condition::Op::In: {
            std::string s = property + " in[";
            for (std::size_t i = 0; i < c.values.size(); ++i) s += (i ? "," : "") + value(c.values[i]);
            return s + "]";
        }
    }
    // Only reached for an op that the switch does not list.
    return {};
}

}  // namespace

// Every form of the grammar, with the tree it gives.
TEST(CmsQueryParser, Grammar) {
    struct Case {
        const char* text;
        const char* where;  // the condition as Show writes it ("" for none)
    };
    // Keywords are case-insensitive, and KE_SYSTEMOBJECTS is taken as well as KE_SYSTEMOBJS.
    // Redundant parentheses collapse to the bare comparison. A doubled apostrophe inside a literal
    // is one apostrophe, so '''' is a one-character literal and 'x'' OR ''1''=''1' stays one
    // string. A trailing ';', tabs and CR LF are accepted as blanks.
    const Case cases[] = {
        {"SELECT ZO_NAME FROM KE_SYSTEMOBJS", ""},
        {"select zo_name from ke_systemobjects", ""},
        {"SELECT * FROM KE_SYSTEMOBJS WHERE ZO_ID=4", "ZO_ID=4"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A = 'x' AND B <> -7", "(A='x' & B<>-7)"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A = 1 OR B = 2 AND C = 3", "(A=1 | (B=2 & C=3))"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE (A = 1 OR B = 2) AND C = 3", "((A=1 | B=2) & C=3)"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE ((((A = 1))))", "A=1"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A like 'ab%_'", "A~'ab%_'"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A IN (1, 'two',3)", "A in[1,'two',3]"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A='O''Brien'", "A='O'Brien'"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A=''''", "A='''"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A=''", "A=''"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A='x'' OR ''1''=''1'", "A='x' OR '1'='1'"},
        {"SELECT A, B ,C FROM KE_SYSTEMOBJS WHERE A=1 ORDER BY B DESC, C", "A=1"},
        {"SELECT A FROM KE_SYSTEMOBJS ORDER BY A ASC;", ""},
        {"\tSELECT\nA\r\nFROM KE_SYSTEMOBJS WHERE A=1 ;", "A=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Query q;
        // An ASSERT inside the loop ends the whole test at the first text that fails to parse.
        ASSERT_NO_THROW(q = ParseQuery(U(c.text)));
        // A query with no WHERE part must compare against the empty string.
        EXPECT_EQ(q.hasCondition ? Show(q.condition) : std::string(), c.where);
    }

    // Selected names keep the case they were written in ("b"), and an ORDER BY entry without a
    // direction is ascending.
    const Query q = ParseQuery(u"SELECT A, b FROM KE_SYSTEMOBJS WHERE A=1 ORDER BY B DESC, C");
    EXPECT_FALSE(q.selectAll);
    EXPECT_EQ(q.selection, (std::vector<std::u16string>{u"A", u"b"}));
    ASSERT_EQ(q.order.size(), 2u);
    EXPECT_EQ(q.order[0].property, u"B");
    EXPECT_TRUE(q.order[0].descending);
    EXPECT_FALSE(q.order[1].descending);
    EXPECT_TRUE(ParseQuery(u"SELECT * FROM KE_SYSTEMOBJS").selectAll);
}

// A malformed text stops the parser at the right place with what it wanted.
TEST(CmsQueryParser, ErrorsNamePositionAndExpectation) {
    struct Case {
        const char* text;
        std::size_t position;
        const char* expected;
        const char* found;
    };
    // Positions count characters from 1. In "SELECT FROM ...", FROM starts at 8. The end of the
    // text is reported one past its last character: "... WHERE" is 33 long and fails at 34. An
    // unterminated string, or a number too large for 64 bits, is reported where it starts: the
    // apostrophe at 39 in "A = 'x". What was found is quoted for words, described for numbers, the
    // end of the query and stray characters such as '!'.
    const Case cases[] = {
        {"", 1, "SELECT", "the end of the query"},
        {"SELEC A FROM KE_SYSTEMOBJS", 1, "SELECT", "'SELEC'"},
        {"SELECT FROM KE_SYSTEMOBJS", 8, "a property name or '*'", "'FROM'"},
        {"SELECT A B FROM KE_SYSTEMOBJS", 10, "',' or FROM", "'B'"},
        {"SELECT A, FROM KE_SYSTEMOBJS", 11, "a property name", "'FROM'"},
        {"SELECT A FROM USERS", 15, "KE_SYSTEMOBJS or KE_SYSTEMOBJECTS", "'USERS'"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE", 34, "a property name or '('", "the end of the query"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A", 36, "'=', '<>', LIKE or IN", "the end of the query"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A = ", 39, "a string or a number", "the end of the query"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A = B", 39, "a string or a number", "'B'"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A = 'x", 39, "a closing apostrophe", "the end of the query"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A = 'x''", 39, "a closing apostrophe", "the end of the query"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A like 5", 42, "a string (the pattern)", "the number 5"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A in 5", 40, "'('", "the number 5"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A in (1 2)", 43, "',' or ')'", "the number 2"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A in ()", 41, "a string or a number", "')'"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE (A = 1", 41, "AND, OR or ')'", "the end of the query"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A = 1)", 40, "AND, OR, ORDER BY or the end of the query", "')'"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A = 1 AND", 44, "a property name or '('", "the end of the query"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A == 1", 38, "a string or a number", "'='"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A != 1", 37, "a word, a string, a number or one of ( ) , * = <> ;",
         "the character '!'"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A = 12x", 41, "a blank or a symbol after a number", "'x'"},
        {"SELECT A FROM KE_SYSTEMOBJS WHERE A = 99999999999999999999", 39, "a number that fits 64 bits",
         "the number 99999999999999999999"},
        {"SELECT A FROM KE_SYSTEMOBJS ORDER A", 35, "BY", "'A'"},
        {"SELECT A FROM KE_SYSTEMOBJS ORDER BY A UP", 40, "',', ASC, DESC or the end of the query", "'UP'"},
        {"SELECT A FROM KE_SYSTEMOBJS; DROP TABLE objects", 30, "WHERE, ORDER BY or the end of the query",
         "'DROP'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Only QuerySyntaxError is caught, so any other exception escapes and fails the test.
        try {
            ParseQuery(U(c.text));
            ADD_FAILURE() << "accepted";
        } catch (const QuerySyntaxError& e) {
            EXPECT_EQ(e.position(), c.position);
            EXPECT_EQ(e.expected(), c.expected);
            EXPECT_EQ(e.found(), c.found);
            // what() must also name the position.
            EXPECT_NE(std::string(e.what()).find("position " + std::to_string(c.position)), std::string::npos)
                << e.what();
        }
    }
}

// The limits that bound one query's work are refused as syntax errors, not
// passed on to the database.
TEST(CmsQueryParser, Limits) {
    std::u16string nested = u"SELECT A FROM KE_SYSTEMOBJS WHERE ";
    // The loop runs for i = 0 through kMaxNesting, giving one opening parenthesis more than
    // kMaxNesting.
    for (std::size_t i = 0; i <= kMaxNesting; ++i) nested += u"(";
    nested += u"A=1";
    EXPECT_THROW(ParseQuery(nested), QuerySyntaxError);

    std::u16string many = u"SELECT A FROM KE_SYSTEMOBJS WHERE A=0";
    // A=0 plus kMaxComparisons - 1 more makes exactly kMaxComparisons comparisons, which is
    // accepted; one more comparison is refused. With a limit of 3 the text would be A=0 OR A=1 OR
    // A=2.
    for (std::size_t i = 1; i < kMaxComparisons; ++i) many += u" OR A=" + U(std::to_string(i));
    EXPECT_NO_THROW(ParseQuery(many));
    EXPECT_THROW(ParseQuery(many + u" OR A=1"), QuerySyntaxError);

    std::u16string list = u"SELECT A FROM KE_SYSTEMOBJS WHERE A IN (0";
    // Exactly kMaxInValues values are accepted; a list one value longer is refused.
    for (std::size_t i = 1; i < kMaxInValues; ++i) list += u"," + U(std::to_string(i));
    EXPECT_NO_THROW(ParseQuery(list + u")"));
    EXPECT_THROW(ParseQuery(list + u",1)"), QuerySyntaxError);

    // The text is one character over kMaxQueryLength.
    EXPECT_THROW(ParseQuery(std::u16string(kMaxQueryLength + 1, u' ')), QuerySyntaxError);
}

// Names and values reach the SQL only as parameters: the statement's text
// depends on the query's shape, never on what the texts say.
TEST(CmsQueryCompiler, ValuesAreParameters) {
    // Both queries have the same shape, but the second one's literals hold apostrophes, a comment
    // mark and a semicolon. Equal SQL text shows that none of them reached the statement.
    const auto plain = CompileQuery(ParseQuery(u"SELECT A FROM KE_SYSTEMOBJS WHERE ZO_NAME = 'x' AND K = 'y'"));
    const auto hostile = CompileQuery(
        ParseQuery(u"SELECT A FROM KE_SYSTEMOBJS WHERE ZO_NAME = 'x'') OR 1=1 --' AND K = ''';DROP TABLE objects'"));
    EXPECT_EQ(plain.sql, hostile.sql);
    // Three parameters for two comparisons: the ZO_NAME comparison adds only its value, while the
    // K comparison adds both its name and its value. Values arrive uppercased, for example "x') OR
    // 1=1 --" becomes "X') OR 1=1 --".
    ASSERT_EQ(hostile.params.size(), 3u);
    EXPECT_EQ(std::get<std::string>(hostile.params[0]), "X') OR 1=1 --");
    EXPECT_EQ(std::get<std::string>(hostile.params[1]), "K");
    EXPECT_EQ(std::get<std::string>(hostile.params[2]), "';DROP TABLE OBJECTS");
}

TEST(CmsQueryCompiler, LikePatternsAsGlob) {
    // % becomes * and _ becomes ?, and the result is uppercased. Glob metacharacters * ? [ are
    // each wrapped in brackets ([ becomes [[]), while ] passes unchanged. Non-ASCII text goes
    // through Fold, so é matches É.
    EXPECT_EQ(LikeToGlob(u"ab%"), "AB*");
    EXPECT_EQ(LikeToGlob(u"a_c"), "A?C");
    EXPECT_EQ(LikeToGlob(u"a*b?[c]"), "A[*]B[?][[]C]");
    EXPECT_EQ(LikeToGlob(u"\u00e9t\u00e9%"), Fold(u"\u00c9T\u00c9") + "*");
}
