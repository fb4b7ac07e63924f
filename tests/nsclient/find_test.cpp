// Searching a context: "%" patterns and escapes on ids and kinds, letter
// case, the order of the entries, what is left out, and the result arrays.
#include "quixtest/nstest.h"

#include <tarnlib/squerystring.h>

using namespace nstest;
using quixtest::OmniNames;

namespace {

// Seven bindings share one object. Ids with '%', a backslash, a dot with a slash, and a capital
// letter test escapes and letter case. The sub-context betasub.rep, added through nameclt, must
// never appear in results.
class Search : public NamingTest {
protected:
    void SetUp() override {
        NamingTest::SetUp();
        m_object = NewLiveObject();
        for (const auto& [id, kind] : std::vector<std::pair<std::string, std::string>>{
                 {"beta", "rep"}, {"Alpha", "rep"}, {"gamma", "aps"}, {"50%", "rep"}, {"500", "rep"},
                 {"a\\b", "rep"}, {"host.example/1", "Rep.V2"}})
            ASSERT_NE(Register("search.ctx", id, kind, m_object), 0) << id << ": " << LastError(m_handle).text;
        // A sub-context is no entry.
        ASSERT_EQ(m_names.nameclt({"bind_new_context", OmniNames::Stringify("search.ctx") + "/" +
                                                           OmniNames::Stringify("betasub", "rep")})
                      .exitCode,
                  0);
    }
    // Results keep FindAll's order, so each expectation checks order as well as content.
    std::vector<std::string> Ids(const std::string& context, const std::string& id, const std::string& kind) {
        std::vector<std::string> ids;
        for (const auto& e : FindAll(m_handle, context, id, kind)) ids.push_back(e.id + "." + e.kind);
        return ids;
    }
    CORBA::Object_var m_object;
};

TEST_F(Search, PatternsSelectIdsAndKinds) {
    using V = std::vector<std::string>;
    const std::string ctx = Utf8(TarnLib301::SQueryString::WrapWildCardCharsFromString(u"search.ctx").c_str());
    // Results come in case-sensitive character order: "50%" before "500" and "Alpha" before "a\b".
    // '%' matches any run of characters, even an empty one, and a backslash makes the next '%' or
    // backslash literal. Matching ignores letter case, so "REP%" finds Rep.V2. No binding has an
    // empty kind, so an empty kind pattern matches nothing.
    struct Case {
        const char* id;
        const char* kind;
        V expected;
    } cases[] = {
        {"%", "%", {"50%.rep", "500.rep", "Alpha.rep", "a\\b.rep", "beta.rep", "gamma.aps", "host.example/1.Rep.V2"}},
        {"%", "rep", {"50%.rep", "500.rep", "Alpha.rep", "a\\b.rep", "beta.rep"}},
        {"%", "REP%", {"50%.rep", "500.rep", "Alpha.rep", "a\\b.rep", "beta.rep", "host.example/1.Rep.V2"}},
        {"ALPHA", "rep", {"Alpha.rep"}},
        {"%a", "%", {"Alpha.rep", "beta.rep", "gamma.aps"}},
        {"50%", "rep", {"50%.rep", "500.rep"}},
        {"50\\%", "rep", {"50%.rep"}},
        {"a\\\\b", "%", {"a\\b.rep"}},
        {"host.example/%", "rep.v2", {"host.example/1.Rep.V2"}},
        {"nobody", "%", {}},
        {"%", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Ids(ctx, c.id, c.kind), c.expected) << c.id << " / " << c.kind;
    EXPECT_EQ(Ids("SEARCH.CTX", "gamma", "aps"), V{"gamma.aps"}) << "the context's letter case does not matter";

    const auto found = FindAll(m_handle, ctx, "beta", "rep");
    ASSERT_EQ(found.size(), 1u);
    // Each result carries the bound object's reference.
    EXPECT_TRUE(found[0].object->_is_equivalent(m_object));
}

// A context is named by an escaped text: "100\%" reaches the context 100%, while an unescaped '%'
// in a context is refused as INVALID_NAME.
TEST_F(Search, ContextsAreNamedLiterally) {
    CORBA::Object_var obj = NewLiveObject();
    ASSERT_NE(Register("100%", "srv", "rep", obj), 0);
    ASSERT_NE(Register("", "top", "rep", obj), 0);

    EXPECT_EQ(Ids("100\\%", "%", "%"), std::vector<std::string>{"srv.rep"});
    EXPECT_EQ(Ids("", "%", "%"), std::vector<std::string>{"top.rep"}) << "an empty context id is the root";

    // A context pattern with a wildcard does not name one context.
    const auto wild = Key("100%"), item = Key("%", "%");
    // items and count start with junk values, so the test sees a failed Find reset them to null
    // and 0.
    Naming_Context_Info* items = reinterpret_cast<Naming_Context_Info*>(&items);
    std::int32_t count = 7;
    EXPECT_EQ(Api().Find(m_handle, &wild, &item, &items, &count), 0);
    EXPECT_EQ(LastError(m_handle).code, NS_ERR_INVALID_NAME);
    EXPECT_EQ(items, nullptr);
    EXPECT_EQ(count, 0);

    const auto missing = Key("no.such.context");
    EXPECT_EQ(Api().Find(m_handle, &missing, &item, &items, &count), 0);
    const auto error = LastError(m_handle);
    EXPECT_EQ(error.code, NS_ERR_CONTEXT_NOT_FOUND);
    EXPECT_NE(error.text.find("no.such.context"), std::string::npos) << error.text;
}

// A successful Find with no entries still yields a non-null array, and the reserved fields are
// zeroed. Release accepts an array once and nulls the caller's pointer. A second release, or a
// pointer Find never returned, is refused and left as it is. A null array is accepted, but a null
// pointer to it is refused.
TEST_F(Search, ResultArraysAreReleasedOnce) {
    const auto ctx = Key("search.ctx"), none = Key("nobody", "%"), all = Key("%", "%");
    Naming_Context_Info* empty = nullptr;
    std::int32_t count = -1;
    ASSERT_NE(Api().Find(m_handle, &ctx, &none, &empty, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_NE(empty, nullptr) << "success always gives an array";

    Naming_Context_Info* items = nullptr;
    ASSERT_NE(Api().Find(m_handle, &ctx, &all, &items, &count), 0);
    // These are the seven object bindings from SetUp; the sub-context is not counted.
    ASSERT_EQ(count, 7);
    EXPECT_EQ(items[0].reserved1, 0);
    EXPECT_EQ(items[0].reserved2, 0);
    Naming_Context_Info* copy = items;
    EXPECT_NE(Api().Release(&items), 0);
    EXPECT_EQ(items, nullptr);
    EXPECT_EQ(Api().Release(&copy), 0) << "released already";
    EXPECT_NE(copy, nullptr) << "a refused pointer is left alone";

    Naming_Context_Info foreign{};
    Naming_Context_Info* notOurs = &foreign;
    EXPECT_EQ(Api().Release(&notOurs), 0);
    EXPECT_EQ(notOurs, &foreign);
    Naming_Context_Info* null = nullptr;
    EXPECT_NE(Api().Release(&null), 0);
    EXPECT_EQ(Api().Release(nullptr), 0);
    EXPECT_NE(Api().Release(&empty), 0);
}

}  // namespace
