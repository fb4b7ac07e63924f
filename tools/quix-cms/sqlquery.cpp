#include "sqlquery.h"

#include <tarnlib/sstring.h>

namespace quixcms {

namespace {

/// How a property is reached: one of the object's columns, or its values.
struct Target {
    const char* column = nullptr;  // null: the property's values (table props)
    bool integer = false;          // an INTEGER column
};

Target TargetOf(std::u16string_view property) {
    const std::string name = Fold(property);
    if (name == "ZO_ID") return {"o.id", true};
    if (name == "ZO_PARENTID") return {"o.parent_id", true};
    if (name == "ZO_OBTYPE") return {"o.type", true};
    if (name == "ZO_NAME") return {"o.name_key", false};
    return {};
}

class Compiler {
public:
    CompiledQuery compile(const Query& q) {
        m_out.sql = "SELECT o.id FROM objects o";
        if (q.hasCondition) {
            m_out.sql += " WHERE ";
            condition(q.condition, Selective(q.condition));
        }
        m_out.sql += " ORDER BY ";
        for (const auto& term : q.order) {
            const Target t = TargetOf(term.property);
            if (t.column) {
                m_out.sql += t.column;
            } else {
                m_out.sql += "(SELECT MIN(p.value) FROM props p WHERE p.obj_id = o.id AND p.prop = ";
                bind(Fold(term.property));
                m_out.sql += ")";
            }
            m_out.sql += term.descending ? " DESC, " : " ASC, ";
        }
        m_out.sql += "o.id ASC";
        return std::move(m_out);
    }

private:
    /// An anonymous parameter, bound by its place: SQLite looks numbered ones
    /// ("?17") up in a list as it writes the statement, one search per use,
    /// which makes a statement of thousands of values slow to prepare.
    void bind(std::int64_t value) {
        m_out.params.emplace_back(std::in_place_index<0>, value);
        m_out.sql += "?";
    }
    void bind(std::string value) {
        m_out.params.emplace_back(std::in_place_index<1>, std::move(value));
        m_out.sql += "?";
    }

    /// A literal compared with a column: numbers stay numbers for integer
    /// columns; texts are folded.
    void bindValue(const Literal& l, const Target& t) {
        if (t.integer && l.kind == Literal::Kind::Number)
            bind(l.number);
        else
            bind(Fold(l.asText()));
    }

    /// A comparison that finds few objects through the objects' own
    /// indexes: the name or the id compared with given values.
    static bool Selective(const Condition& c) {
        if (c.op == Condition::Op::And || c.op == Condition::Op::Or || c.op == Condition::Op::NotEqual) return false;
        const std::string name = Fold(c.property);
        return name == "ZO_NAME" || (name == "ZO_ID" && c.op != Condition::Op::Like);
    }

    /// `bySeek`: the conjunction holds a selective comparison, so property
    /// conditions are checked per candidate object (a seek each) instead of
    /// listing every object that has the property value first.
    void condition(const Condition& c, bool bySeek = false) {
        switch (c.op) {
            case Condition::Op::And:
            case Condition::Op::Or: {
                bool seek = false;
                if (c.op == Condition::Op::And)
                    for (const auto& child : c.children) seek = seek || Selective(child);
                m_out.sql += "(";
                for (std::size_t i = 0; i < c.children.size(); ++i) {
                    if (i) m_out.sql += c.op == Condition::Op::And ? " AND " : " OR ";
                    condition(c.children[i], seek);
                }
                m_out.sql += ")";
                return;
            }
            default: comparison(c, bySeek);
        }
    }

    void comparison(const Condition& c, bool bySeek) {
        const Target t = TargetOf(c.property);
        if (t.column) {
            m_out.sql += "(";
            switch (c.op) {
                case Condition::Op::Equal:
                case Condition::Op::NotEqual:
                    m_out.sql += t.column;
                    m_out.sql += c.op == Condition::Op::Equal ? " = " : " <> ";
                    bindValue(c.values.front(), t);
                    break;
                case Condition::Op::Like:
                    m_out.sql += t.integer ? std::string("CAST(") + t.column + " AS TEXT)" : std::string(t.column);
                    m_out.sql += " GLOB ";
                    bind(LikeToGlob(c.values.front().text));
                    break;
                default:
                    m_out.sql += t.column;
                    m_out.sql += " IN (";
                    for (std::size_t i = 0; i < c.values.size(); ++i) {
                        if (i) m_out.sql += ", ";
                        bindValue(c.values[i], t);
                    }
                    m_out.sql += ")";
            }
            m_out.sql += ")";
            return;
        }
        // A property's values: the objects that have a matching value.
        const bool negated = c.op == Condition::Op::NotEqual;
        if (bySeek)
            m_out.sql += negated ? "(NOT EXISTS (SELECT 1 FROM props p WHERE p.obj_id = o.id AND p.prop = "
                                 : "(EXISTS (SELECT 1 FROM props p WHERE p.obj_id = o.id AND p.prop = ";
        else
            m_out.sql += negated ? "(o.id NOT IN (SELECT p.obj_id FROM props p WHERE p.prop = "
                                 : "(o.id IN (SELECT p.obj_id FROM props p WHERE p.prop = ";
        bind(Fold(c.property));
        m_out.sql += " AND p.value ";
        switch (c.op) {
            case Condition::Op::Equal:
            case Condition::Op::NotEqual:
                m_out.sql += "= ";
                bind(Fold(c.values.front().asText()));
                break;
            case Condition::Op::Like:
                m_out.sql += "GLOB ";
                bind(LikeToGlob(c.values.front().text));
                break;
            default:
                m_out.sql += "IN (";
                for (std::size_t i = 0; i < c.values.size(); ++i) {
                    if (i) m_out.sql += ", ";
                    bind(Fold(c.values[i].asText()));
                }
                m_out.sql += ")";
        }
        m_out.sql += "))";
    }

    CompiledQuery m_out;
};

}  // namespace

std::string Fold(std::u16string_view text) {
    TarnLib301::SWCharString upper(text);
    upper.MakeUpperCase();
    return upper.toUtf8();
}

std::string LikeToGlob(std::u16string_view pattern) {
    const std::string folded = Fold(pattern);
    std::string glob;
    glob.reserve(folded.size() + 8);
    for (const char c : folded) {
        switch (c) {
            case '%': glob += '*'; break;
            case '_': glob += '?'; break;
            case '*': glob += "[*]"; break;
            case '?': glob += "[?]"; break;
            case '[': glob += "[[]"; break;
            default: glob += c;
        }
    }
    return glob;
}

CompiledQuery CompileQuery(const Query& query) { return Compiler().compile(query); }

}  // namespace quixcms
