// The repository query language of the reference management server: the
// parsed form of a query text and its parser. The grammar (keywords and
// property names compare ignoring letter case) is documented in
// docs/management-server.md:
//
//   query      = SELECT selection FROM table [WHERE condition]
//                [ORDER BY order {"," order}] [";"]
//   selection  = "*" | property {"," property}
//   table      = KE_SYSTEMOBJS | KE_SYSTEMOBJECTS
//   condition  = conjunct {OR conjunct}
//   conjunct   = term {AND term}
//   term       = "(" condition ")" | property comparison
//   comparison = ("=" | "<>") literal | LIKE string | IN "(" literal {"," literal} ")"
//   order      = property [ASC | DESC]
//   literal    = string | number
//   string     = "'" {character | "''"} "'"
//   number     = ["-"] digit {digit}
//   property   = (letter | "_") {letter | digit | "_"}
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quixcms {

/// A constant of a condition: a text or a whole number.
struct Literal {
    enum class Kind { Text, Number };
    Kind kind = Kind::Text;
    std::u16string text;      ///< the text of a Text literal (doubled apostrophes made single)
    std::int64_t number = 0;  ///< the value of a Number literal

    /// The text the literal compares as: the text itself, or the number in decimal.
    std::u16string asText() const;
};

/// One node of a WHERE condition.
struct Condition {
    enum class Op { Equal, NotEqual, Like, In, And, Or };
    Op op = Op::Equal;
    std::u16string property;          ///< the compared property (comparisons)
    std::vector<Literal> values;      ///< one value, or the list of IN
    std::vector<Condition> children;  ///< the operands of And and Or (two or more)
};

struct OrderTerm {
    std::u16string property;
    bool descending = false;
};

struct Query {
    bool selectAll = false;                ///< SELECT *
    std::vector<std::u16string> selection; ///< the selected property names, as written
    std::u16string table;
    bool hasCondition = false;
    Condition condition;
    std::vector<OrderTerm> order;
};

/// A query text the parser refused: where (1-based position in UTF-16
/// characters; the length + 1 for the end of the text), what it expected
/// there and what it found.
class QuerySyntaxError : public std::runtime_error {
public:
    QuerySyntaxError(std::size_t position, std::string expected, std::string found);
    std::size_t position() const noexcept { return m_position; }
    const std::string& expected() const noexcept { return m_expected; }
    const std::string& found() const noexcept { return m_found; }

private:
    std::size_t m_position;
    std::string m_expected;
    std::string m_found;
};

/// Limits that keep one query's work bounded, and within what the store
/// can run: no text within them fails in the store for its size.
inline constexpr std::size_t kMaxQueryLength = 65536;  ///< UTF-16 characters
inline constexpr std::size_t kMaxComparisons = 512;    ///< comparisons in a condition
inline constexpr std::size_t kMaxNesting = 32;         ///< parentheses inside one another
inline constexpr std::size_t kMaxInValues = 1000;      ///< values of one IN list
/// ORDER BY terms: SQLite sorts by at most 2000, and the id that breaks ties is one.
inline constexpr std::size_t kMaxOrderTerms = 1999;
/// A LIKE pattern in the form the store matches it with (LikeToGlob: UTF-8,
/// upper case, "*", "?" and "[" written as three bytes each): SQLite's limit.
inline constexpr std::size_t kMaxPatternBytes = 50000;

/// Parses a query text; throws QuerySyntaxError.
Query ParseQuery(std::u16string_view text);

}  // namespace quixcms
