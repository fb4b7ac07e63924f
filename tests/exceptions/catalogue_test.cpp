// The library's message patterns: registered when it loads, one for every
// id it raises or maps, with placeholders for exactly the arguments passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <quixlibhelper/messageids.h>
#include <tarnlib/sres.h>

#include "testmessages.h"

namespace {

// The highest "%n" in a pattern (0 when none).
int HighestPlaceholder(std::u16string_view p) {
    int high = 0;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        if (p[i] == u'%' && p[i + 1] >= u'1' && p[i + 1] <= u'9') high = std::max(high, p[i + 1] - u'0');
        else if (p[i] == u'%' && p[i + 1] == u'%') ++i;
    }
    return high;
}

}  // namespace

TEST(MessageCatalogue, EveryIdHasItsPattern) {
    using Range = std::pair<std::uint32_t, std::uint32_t>;
    // Ids with arguments; every other listed id takes none.
    const std::map<std::uint32_t, int> withArgs = {
        {34201, 2}, {34700, 1}, {47630, 2}, {47631, 1}, {48162, 1}, {49600, 1}, {61300, 1}, {61301, 1},
        {61302, 2}, {61303, 1}, {61304, 1}, {61305, 1}, {61306, 1}, {61308, 1}, {61309, 1},
    };
    const Range ranges[] = {
        {48133, 48133}, {48160, 48169}, {42154, 42167}, {42193, 42193}, {47611, 47631}, {61300, 61309},
        {42502, 42502}, {34700, 34700}, {46301, 46303}, {46305, 46306}, {46327, 46327}, {34201, 34201},
        {49600, 49600},
    };
    for (const auto& [from, to] : ranges) {
        for (std::uint32_t id = from; id <= to; ++id) {
            SCOPED_TRACE(id);
            const auto pattern = TarnLib301::SResManager::LoadStringW(id, 0);
            ASSERT_FALSE(pattern.empty());
            const auto it = withArgs.find(id);
            EXPECT_EQ(HighestPlaceholder(pattern), it == withArgs.end() ? 0 : it->second);
        }
    }
    for (const auto& m : Roradirezozor301::MessageIds::LibraryMessages())
        EXPECT_EQ(exctest::U8(TarnLib301::SResManager::LoadStringW(m.id, 0)), exctest::U8(m.text)) << m.id;
}
