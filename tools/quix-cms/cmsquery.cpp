/*
 * Turns a query text into a Query tree. A Lexer splits the UTF-16 text into words, strings,
 * numbers and symbols, and a recursive-descent Parser keeps one token of lookahead from it while
 * it builds the selection, the table, the condition and the order terms. Both stages refuse bad
 * input with a QuerySyntaxError that carries the 1-based position of the offending token and what
 * was expected there. ParseQuery checks the text's length before any token is read. The parser
 * checks the header's limits on nesting, comparisons, IN lists, ORDER BY terms and LIKE pattern
 * size as it goes.
 */
#include "cmsquery.h"

#include <limits>

#include <tarnlib/sstring.h>

#include "sqlquery.h"

namespace quixcms {

namespace {

using TarnLib301::SWCharString;

// Only ASCII letters and the underscore can start a word, so any non-ASCII letter reaches the
// lexer's unknown-character refusal.
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// These four are the only blanks, so any other control or space character is refused by the lexer.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::string Utf8(std::u16string_view s) { return SWCharString(s).toUtf8(); }

// One lexical unit. A default Token is End, which the lexer returns once only blanks remain; its
// position is then one past the text's length.
struct Token {
    enum class Kind { Word, String, Number, Symbol, End };
    Kind kind = Kind::End;
    std::u16string text;  // the word, the string's value, the number's digits or the symbol
    std::int64_t number = 0;
    std::size_t position = 0;  // 1-based

    /// A keyword or symbol, letter case aside.
    bool is(std::u16string_view what) const {
        // Strings and numbers never match, so a quoted 'FROM' cannot pass for the keyword.
        if (kind != Kind::Word && kind != Kind::Symbol) return false;
        return TarnLib301::CompareNoCase(text, what) == 0;
    }

    // Renders the token for the "found" half of a syntax error; for example, a String token
    // holding abc gives the string 'abc'.
    std::string describe() const {
        switch (kind) {
            case Kind::End: return "the end of the query";
            case Kind::String: return "the string '" + Utf8(text) + "'";
            case Kind::Number: return "the number " + Utf8(text);
            default: return "'" + Utf8(text) + "'";
        }
    }
};

// Hands out tokens one at a time from a view it does not own, so the text must outlive the lexer.
// m_at is the index of the next unread character.
class Lexer {
public:
    explicit Lexer(std::u16string_view text) : m_text(text) {}

    Token next() {
        while (m_at < m_text.size() && IsBlank(m_text[m_at])) ++m_at;
        Token t;
        // Set after blanks are skipped, so a token's position points at its first character, and
        // End gets the text's length + 1.
        t.position = m_at + 1;
        if (m_at >= m_text.size()) return t;
        const char16_t c = m_text[m_at];
        if (IsLetter(c)) {
            t.kind = Token::Kind::Word;
            const std::size_t start = m_at;
            while (m_at < m_text.size() && (IsLetter(m_text[m_at]) || IsDigit(m_text[m_at]))) ++m_at;
            t.text = m_text.substr(start, m_at - start);
        } else if (c == u'\'') {
            t.kind = Token::Kind::String;
            // A doubled apostrophe adds one apostrophe to the value and scanning goes on, while a
            // single one closes the string: 'it''s' yields it's.
            ++m_at;
            for (;;) {
                // An unterminated string is reported at its opening apostrophe, not at the end of
                // the text.
                if (m_at >= m_text.size())
                    throw QuerySyntaxError(t.position, "a closing apostrophe", "the end of the query");
                if (m_text[m_at] == u'\'') {
                    if (m_at + 1 < m_text.size() && m_text[m_at + 1] == u'\'') {
                        t.text.push_back(u'\'');
                        m_at += 2;
                        continue;
                    }
                    ++m_at;
                    break;
                }
                t.text.push_back(m_text[m_at++]);
            }
        } else if (IsDigit(c) || (c == u'-' && m_at + 1 < m_text.size() && IsDigit(m_text[m_at + 1]))) {
            // A minus sign belongs to a number only when a digit follows it directly; otherwise
            // '-' reaches the unknown-character refusal.
            t.kind = Token::Kind::Number;
            const std::size_t start = m_at;
            if (c == u'-') ++m_at;
            while (m_at < m_text.size() && IsDigit(m_text[m_at])) ++m_at;
            t.text = m_text.substr(start, m_at - start);
            // The digits accumulate negatively so that the smallest number fits.
            const bool negative = c == u'-';
            std::int64_t value = 0;
            for (std::size_t i = negative ? 1 : 0; i < t.text.size(); ++i) {
                const int digit = t.text[i] - u'0';
                // Accumulating downward lets -9223372036854775808 fit. Because division truncates
                // toward zero, this test holds exactly when value * 10 - digit would fall below
                // the minimum.
                if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
                    throw QuerySyntaxError(t.position, "a number that fits 64 bits", t.describe());
                value = value * 10 - digit;
            }
            // A positive literal that reached the minimum, such as 9223372036854775808, cannot be
            // negated, so it is refused here.
            if (!negative && value == std::numeric_limits<std::int64_t>::min())
                throw QuerySyntaxError(t.position, "a number that fits 64 bits", t.describe());
            t.number = negative ? value : -value;
            // Digits that run straight into a letter, as in 12abc, are refused at the letter's
            // position rather than lexed as two tokens.
            if (m_at < m_text.size() && IsLetter(m_text[m_at]))
                throw QuerySyntaxError(m_at + 1, "a blank or a symbol after a number",
                                       "'" + Utf8(m_text.substr(m_at, 1)) + "'");
        } else if (c == u'<' && m_at + 1 < m_text.size() && m_text[m_at + 1] == u'>') {
            // Only the two-character <> is a symbol; a lone < falls through to the refusal below.
            t.kind = Token::Kind::Symbol;
            t.text = u"<>";
            m_at += 2;
        } else if (c == u'(' || c == u')' || c == u',' || c == u'*' || c == u'=' || c == u';') {
            t.kind = Token::Kind::Symbol;
            t.text = std::u16string(1, c);
            ++m_at;
        } else {
            throw QuerySyntaxError(t.position, "a word, a string, a number or one of ( ) , * = <> ;",
                                   "the character '" + Utf8(m_text.substr(m_at, 1)) + "'");
        }
        return t;
    }

private:
    std::u16string_view m_text;
    std::size_t m_at = 0;
};

class Parser {
public:
    // Loads the first token at once, so a lexical error in it throws from the constructor. From
    // then on, m_token always holds the one token of lookahead.
    explicit Parser(std::u16string_view text) : m_lexer(text) { advance(); }

    Query parse() {
        Query q;
        expectKeyword(u"SELECT");
        // '*' and a property list exclude each other; selectAll leaves selection empty.
        if (m_token.is(u"*")) {
            q.selectAll = true;
            advance();
        } else {
            q.selection.push_back(property("a property name or '*'"));
            while (m_token.is(u",")) {
                advance();
                q.selection.push_back(property("a property name"));
            }
        }
        expectKeyword(u"FROM", "',' or FROM");
        if (!(m_token.is(u"KE_SYSTEMOBJS") || m_token.is(u"KE_SYSTEMOBJECTS")))
            fail("KE_SYSTEMOBJS or KE_SYSTEMOBJECTS");
        // The table name is kept as written, in its own letter case.
        q.table = m_token.text;
        advance();
        if (m_token.is(u"WHERE")) {
            advance();
            q.hasCondition = true;
            q.condition = condition(0);
        }
        if (m_token.is(u"ORDER")) {
            advance();
            expectKeyword(u"BY");
            do {
                // The first pass starts on the token after BY, and each later pass skips the comma
                // that kept the loop going.
                if (!q.order.empty()) advance();
                // Checked before a term is added, so kMaxOrderTerms terms pass and one more is
                // refused at its own position.
                if (q.order.size() == kMaxOrderTerms)
                    fail("the end of the query (at most " + std::to_string(kMaxOrderTerms) + " ORDER BY terms)");
                OrderTerm term;
                term.property = property("a property name");
                if (m_token.is(u"ASC")) {
                    advance();
                } else if (m_token.is(u"DESC")) {
                    term.descending = true;
                    advance();
                }
                q.order.push_back(std::move(term));
            } while (m_token.is(u","));
        }
        // At most one trailing semicolon is accepted; any token after it is an error.
        if (m_token.is(u";")) advance();
        // The expected text depends on what the query already holds and names the clauses that
        // could still follow.
        if (m_token.kind != Token::Kind::End)
            fail(q.order.empty() ? (q.hasCondition ? "AND, OR, ORDER BY or the end of the query"
                                                   : "WHERE, ORDER BY or the end of the query")
                                 : "',', ASC, DESC or the end of the query");
        return q;
    }

private:
    // Every consuming step goes through here, so a lexical error surfaces when the parser moves
    // past the token before it.
    void advance() { m_token = m_lexer.next(); }

    [[noreturn]] void fail(const std::string& expected) const {
        throw QuerySyntaxError(m_token.position, expected, m_token.describe());
    }

    void expectKeyword(std::u16string_view word, const std::string& expected = {}) {
        // Requiring a Word keeps a symbol from matching. Without an explicit message, the keyword
        // itself is reported as what was expected.
        if (!(m_token.kind == Token::Kind::Word && m_token.is(word))) fail(expected.empty() ? Utf8(word) : expected);
        advance();
    }

    std::u16string property(const std::string& expected) {
        // Keywords cannot serve as property names in any letter case; the table names are not in
        // this list.
        static constexpr std::u16string_view kReserved[] = {u"SELECT", u"FROM", u"WHERE", u"AND", u"OR",  u"LIKE",
                                                            u"IN",     u"ORDER", u"BY",   u"ASC", u"DESC"};
        if (m_token.kind != Token::Kind::Word) fail(expected);
        for (auto word : kReserved)
            if (m_token.is(word)) fail(expected);
        std::u16string name = m_token.text;
        advance();
        return name;
    }

    // condition = conjunct {OR conjunct}; conjunct = term {AND term}
    Condition condition(std::size_t depth) {
        // OR binds looser than AND, so a=1 OR b=2 AND c=3 gives Or[a=1, And[b=2, c=3]]. A single
        // operand is returned unwrapped, so every Or node has at least two children.
        Condition first = conjunct(depth);
        if (!m_token.is(u"OR")) return first;
        Condition any;
        any.op = Condition::Op::Or;
        any.children.push_back(std::move(first));
        while (m_token.is(u"OR")) {
            advance();
            any.children.push_back(conjunct(depth));
        }
        return any;
    }

    Condition conjunct(std::size_t depth) {
        Condition first = term(depth);
        // As with OR, a lone term is returned without an And node around it.
        if (!m_token.is(u"AND")) return first;
        Condition all;
        all.op = Condition::Op::And;
        all.children.push_back(std::move(first));
        while (m_token.is(u"AND")) {
            advance();
            all.children.push_back(term(depth));
        }
        return all;
    }

    Condition term(std::size_t depth) {
        if (m_token.is(u"(")) {
            // depth counts the parentheses open around this term, with the outermost at depth 0.
            // So kMaxNesting levels pass, and the next level is refused at its '('.
            if (depth + 1 > kMaxNesting) fail("at most " + std::to_string(kMaxNesting) + " nested parentheses");
            advance();
            Condition inner = condition(depth + 1);
            if (!m_token.is(u")")) fail("AND, OR or ')'");
            advance();
            // Parentheses only group: the inner condition is returned without a node of its own.
            return inner;
        }
        const Token start = m_token;
        Condition c;
        c.property = property("a property name or '('");
        // The count runs across the whole query, not per clause. The error points at the property
        // that starts the first comparison past the limit.
        if (++m_comparisons > kMaxComparisons) {
            throw QuerySyntaxError(start.position, "at most " + std::to_string(kMaxComparisons) + " comparisons",
                                   "comparison " + std::to_string(m_comparisons));
        }
        if (m_token.is(u"=") || m_token.is(u"<>")) {
            c.op = m_token.is(u"=") ? Condition::Op::Equal : Condition::Op::NotEqual;
            advance();
            c.values.push_back(literal("a string or a number"));
        } else if (m_token.kind == Token::Kind::Word && m_token.is(u"LIKE")) {
            c.op = Condition::Op::Like;
            advance();
            if (m_token.kind != Token::Kind::String) fail("a string (the pattern)");
            // The size is measured on the pattern as LikeToGlob converts it, which can exceed the
            // raw length. The token stays current so that literal() below consumes it.
            if (const std::size_t bytes = LikeToGlob(m_token.text).size(); bytes > kMaxPatternBytes)
                throw QuerySyntaxError(m_token.position,
                                       "a pattern of at most " + std::to_string(kMaxPatternBytes) +
                                           " bytes as the store matches it (UTF-8, upper case; '*', '?' and '[' "
                                           "count three)",
                                       "a pattern of " + std::to_string(bytes));
            c.values.push_back(literal("a string"));
        } else if (m_token.kind == Token::Kind::Word && m_token.is(u"IN")) {
            c.op = Condition::Op::In;
            advance();
            if (!m_token.is(u"(")) fail("'('");
            // The first pass skips '(' and each later pass a comma. An empty list fails in
            // literal(). The count is checked before a value is added, so kMaxInValues values
            // pass.
            do {
                advance();
                if (c.values.size() == kMaxInValues)
                    fail("')' (at most " + std::to_string(kMaxInValues) + " values in a list)");
                c.values.push_back(literal("a string or a number"));
            } while (m_token.is(u","));
            if (!m_token.is(u")")) fail("',' or ')'");
            advance();
        } else {
            fail("'=', '<>', LIKE or IN");
        }
        return c;
    }

    // Consumes one string or number token; a Number carries the value the lexer has already
    // range-checked.
    Literal literal(const std::string& expected) {
        Literal l;
        if (m_token.kind == Token::Kind::String) {
            l.kind = Literal::Kind::Text;
            l.text = m_token.text;
        } else if (m_token.kind == Token::Kind::Number) {
            l.kind = Literal::Kind::Number;
            l.number = m_token.number;
        } else {
            fail(expected);
        }
        advance();
        return l;
    }

    Lexer m_lexer;
    Token m_token;
    // Comparisons seen so far. A Parser parses a single text, so this count is per query.
    std::size_t m_comparisons = 0;
};

}  // namespace

std::u16string Literal::asText() const {
    if (kind == Kind::Text) return text;
    const std::string digits = std::to_string(number);
    // std::to_string yields only ASCII digits and '-', so widening each char keeps the text: -42
    // becomes u"-42".
    return std::u16string(digits.begin(), digits.end());
}

// The message reads, for example: syntax error at position 7: expected FROM, found 'x'. The three
// parts also stay available separately.
QuerySyntaxError::QuerySyntaxError(std::size_t position, std::string expected, std::string found)
    : std::runtime_error("syntax error at position " + std::to_string(position) + ": expected " + expected +
                         ", found " + found),
      m_position(position),
      m_expected(std::move(expected)),
      m_found(std::move(found)) {}

Query ParseQuery(std::u16string_view text) {
    // The length is checked before any token is read, and the error's position is one past the
    // limit.
    if (text.size() > kMaxQueryLength)
        throw QuerySyntaxError(kMaxQueryLength + 1, "a query of at most " + std::to_string(kMaxQueryLength) +
                                                        " characters",
                               "a query of " + std::to_string(text.size()));
    return Parser(text).parse();
}

}  // namespace quixcms
