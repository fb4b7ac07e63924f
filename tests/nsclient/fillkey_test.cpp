// nsclient::FillKey, as a host of <nsclient/nsclient.h> fills its keys:
// what is copied, what is cut, when the limit is reported, and that a key
// used before keeps nothing of its earlier texts.
#include <gtest/gtest.h>

#include <string>

#include <nsclient/nsclient.h>
#include <tarnlib/diag.h>

namespace {

constexpr const char* kReport = "idlen < MAX_NCKEY_ID_LENGTH && kindlen < MAX_NCKEY_KIND_LENGTH";

TEST(FillKey, CopiesWhatFitsCutsTheRestAndReportsTheLimit) {
    struct Case {
        const char* what;
        std::size_t idLength, kindLength;  // texts of that many characters
        std::size_t idKept, kindKept;
        bool fits;
    };
    const Case cases[] = {
        {"empty texts", 0, 0, 0, 0, true},
        {"short texts", 5, 3, 5, 3, true},
        {"the longest id and kind", 1023, 255, 1023, 255, true},
        {"an id one too long", 1024, 0, 1023, 0, false},
        {"a kind one too long", 1, 256, 1, 255, false},
        {"both far too long", 5000, 900, 1023, 255, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Distinct characters, so that a cut shows where it fell.
        std::u16string id(c.idLength, u'i'), kind(c.kindLength, u'k');
        if (!id.empty()) id.back() = u'I';
        if (!kind.empty()) kind.back() = u'K';
        ID_Kind_Struct key;
        std::fill(std::begin(key.id), std::end(key.id), u'x');  // an earlier use
        std::fill(std::begin(key.kind), std::end(key.kind), u'x');

        TarnLib301::AssertCapture asserts;
        EXPECT_EQ(nsclient::FillKey(key, id, kind), c.fits);

        EXPECT_EQ(std::u16string(key.id), id.substr(0, c.idKept));
        EXPECT_EQ(std::u16string(key.kind), kind.substr(0, c.kindKept));
        EXPECT_TRUE(std::all_of(key.id + c.idKept, std::end(key.id), [](char16_t ch) { return ch == u'\0'; }))
            << "the id array keeps text of an earlier use";
        EXPECT_TRUE(std::all_of(key.kind + c.kindKept, std::end(key.kind), [](char16_t ch) { return ch == u'\0'; }))
            << "the kind array keeps text of an earlier use";
        ASSERT_EQ(asserts.count(), c.fits ? 0u : 1u);
        if (!c.fits) {
            EXPECT_EQ(asserts.records()[0].text, kReport);
            EXPECT_EQ(asserts.records()[0].module, "nskey");
        }
    }
}

}  // namespace
