// The management server's query language: any text parses or is refused
// with QuerySyntaxError alone, at a position inside the text or just past
// it. A query that parses writes back as text that parses to the same
// query; its statement binds every name and value as a parameter and runs
// on a store (ids without repeats, by id when no order is asked); and every
// LIKE pattern, as the GLOB pattern the statement uses, matches a text the
// pattern describes. Input that starts with the bytes FF FE is UTF-16 (byte
// pairs, low byte first) after them; any other input is UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include <tarnlib/sstring.h>

#include "cmsquery.h"
#include "objectstore.h"
#include "sqlquery.h"

using namespace quixcms;

namespace {

[[noreturn]] void Fault(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

std::u16string Decode(const std::uint8_t* data, std::size_t size) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        std::u16string text;
        for (std::size_t i = 2; i + 1 < size; i += 2) text += char16_t(data[i] | data[i + 1] << 8);
        return text;
    }
    return TarnLib301::SWCharString::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
}

// ---- writing a query back as text ------------------------------------------------

std::u16string Text(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string Write(const Literal& l) {
    if (l.kind == Literal::Kind::Number) return Text(std::to_string(l.number));
    std::u16string out = u"'";
    for (char16_t c : l.text) {
        out += c;
        if (c == u'\'') out += c;
    }
    return out + u"'";
}

bool Compound(const Condition& c) { return c.op == Condition::Op::And || c.op == Condition::Op::Or; }

std::u16string Write(const Condition& c) {
    switch (c.op) {
        case Condition::Op::And:
        case Condition::Op::Or: {
            std::u16string out;
            for (std::size_t i = 0; i < c.children.size(); ++i) {
                const Condition& child = c.children[i];
                if (i) out += c.op == Condition::Op::And ? u" AND " : u" OR ";
                // AND binds tighter than OR: only that needs no parentheses.
                const bool bare = !Compound(child) || (c.op == Condition::Op::Or && child.op == Condition::Op::And);
                out += bare ? Write(child) : u"(" + Write(child) + u")";
            }
            return out;
        }
        case Condition::Op::Equal: return c.property + u" = " + Write(c.values.front());
        case Condition::Op::NotEqual: return c.property + u" <> " + Write(c.values.front());
        case Condition::Op::Like: return c.property + u" LIKE " + Write(c.values.front());
        case Condition::Op::In: {
            std::u16string out = c.property + u" IN (";
            for (std::size_t i = 0; i < c.values.size(); ++i) out += (i ? u", " : u"") + Write(c.values[i]);
            return out + u")";
        }
    }
    Fault("a condition of no known kind");
}

std::u16string Write(const Query& q) {
    std::u16string out = u"SELECT ";
    if (q.selectAll) out += u"*";
    for (std::size_t i = 0; i < q.selection.size(); ++i) out += (i ? u", " : u"") + q.selection[i];
    out += u" FROM " + q.table;
    if (q.hasCondition) out += u" WHERE " + Write(q.condition);
    for (std::size_t i = 0; i < q.order.size(); ++i)
        out += (i ? u", " : u" ORDER BY ") + q.order[i].property + (q.order[i].descending ? u" DESC" : u" ASC");
    return out;
}

bool Same(const Literal& a, const Literal& b) {
    return a.kind == b.kind && (a.kind == Literal::Kind::Number ? a.number == b.number : a.text == b.text);
}

bool Same(const Condition& a, const Condition& b) {
    if (a.op != b.op || a.property != b.property || a.values.size() != b.values.size() ||
        a.children.size() != b.children.size())
        return false;
    for (std::size_t i = 0; i < a.values.size(); ++i)
        if (!Same(a.values[i], b.values[i])) return false;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!Same(a.children[i], b.children[i])) return false;
    return true;
}

bool Same(const Query& a, const Query& b) {
    if (a.selectAll != b.selectAll || a.selection != b.selection || a.table != b.table ||
        a.hasCondition != b.hasCondition || a.order.size() != b.order.size())
        return false;
    for (std::size_t i = 0; i < a.order.size(); ++i)
        if (a.order[i].property != b.order[i].property || a.order[i].descending != b.order[i].descending) return false;
    return !a.hasCondition || Same(a.condition, b.condition);
}

// ---- the statement -------------------------------------------------------------------

/// Parameters appear as "?" (bound by place), one per bound value, and no
/// text of the query stands in the SQL.
void CheckParameters(const CompiledQuery& compiled) {
    const std::string& sql = compiled.sql;
    if (sql.find('\'') != std::string::npos) Fault("an apostrophe in the SQL: " + sql);
    std::size_t count = 0;
    for (std::size_t at = sql.find('?'); at != std::string::npos; at = sql.find('?', at + 1)) {
        if (at + 1 < sql.size() && sql[at + 1] >= '0' && sql[at + 1] <= '9') Fault("a numbered parameter: " + sql);
        ++count;
    }
    if (count != compiled.params.size()) Fault("parameters and bound values differ in number: " + sql);
}

/// A store with the fixed objects and names that GLOB would read as patterns.
const ObjectStore& Store() {
    static ObjectStore* const store = [] {
        auto* s = new ObjectStore(":memory:");
        const auto bag = TarnLib301::MakeSmartRefCount<Roradirezozor301::CWireObject>();
        s->transaction([&] {
            for (const char16_t* name : {u"alpha", u"Beta", u"50%_off", u"a[b]*?", u"O'Brien", u"\u00e9t\u00e9"})
                s->add(kServersFolderId, name, 0, *bag);
        });
        return s;
    }();
    return *store;
}

void CheckRun(const Query& q, const CompiledQuery& compiled) {
    std::vector<std::uint32_t> ids;
    try {
        ids = Store().select(compiled);
    } catch (const StoreError& e) {
        Fault(std::string("an accepted query does not run: ") + e.what() + "\n" + compiled.sql);
    }
    const std::set<std::uint32_t> unique(ids.begin(), ids.end());
    if (unique.size() != ids.size()) Fault("an object found twice: " + compiled.sql);
    if (q.order.empty())
        for (std::size_t i = 1; i < ids.size(); ++i)
            if (ids[i - 1] > ids[i]) Fault("not in the order of ids: " + compiled.sql);
}

/// GLOB as SQLite evaluates it.
bool Glob(const std::string& pattern, const std::string& text) {
    static sqlite3* const db = [] {
        sqlite3* d = nullptr;
        if (sqlite3_open(":memory:", &d) != SQLITE_OK) Fault("no SQLite connection");
        return d;
    }();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT ?1 GLOB ?2", -1, &st, nullptr) != SQLITE_OK) Fault(sqlite3_errmsg(db));
    sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, pattern.data(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
    const bool matched = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 1;
    sqlite3_finalize(st);
    return matched;
}

/// A LIKE pattern matches the text it spells with "%" as nothing and "_"
/// as one letter, once both are folded.
void CheckLike(const Condition& c) {
    for (const auto& child : c.children) CheckLike(child);
    if (c.op != Condition::Op::Like) return;
    const std::u16string& pattern = c.values.front().text;
    // SQLite reads a text up to its first NUL; a pattern holding one is not
    // a question of the translation.
    if (pattern.find(u'\0') != std::u16string::npos) return;
    std::u16string sample;
    for (char16_t ch : pattern)
        if (ch != u'%') sample += ch == u'_' ? u'x' : ch;
    if (!Glob(LikeToGlob(pattern), Fold(sample)))
        Fault("LIKE pattern " + Fold(pattern) + " (GLOB " + LikeToGlob(pattern) + ") misses " + Fold(sample));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = Decode(data, size);
    Query query;
    try {
        query = ParseQuery(text);
    } catch (const QuerySyntaxError& e) {
        if (e.position() < 1 || e.position() > text.size() + 1)
            Fault("refused at position " + std::to_string(e.position()) + " of a text of " +
                  std::to_string(text.size()) + ": " + e.what());
        if (e.expected().empty() || e.found().empty()) Fault(std::string("a refusal that says too little: ") + e.what());
        return 0;
    }

    const std::u16string written = Write(query);
    if (written.size() <= kMaxQueryLength) {
        try {
            if (!Same(ParseQuery(written), query)) Fault("written back as a different query: " + Fold(written));
        } catch (const QuerySyntaxError& e) {
            Fault("written back as a text that does not parse: " + Fold(written) + ": " + e.what());
        }
    }

    const CompiledQuery compiled = CompileQuery(query);
    CheckParameters(compiled);
    CheckRun(query, compiled);
    if (query.hasCondition) CheckLike(query.condition);
    return 0;
}
