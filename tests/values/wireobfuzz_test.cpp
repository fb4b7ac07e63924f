// Decoding arbitrary text: random texts and mutations of valid ones must
// never crash, read outside the text or hang (run under the sanitizer build
// to check the memory side), and whatever a text gives must write and read
// back again.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quixlibhelper/wireob.h"
#include "quixtest/bagroundtrip.h"
#include "tarnlib/diag.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

// Characters that mean something to one of the three readers, and a few that do not.
constexpr std::string_view kAlphabet = "32w&=,{}._0159?@AzP%u:/-+ \x7f\x80\xff";

std::vector<std::string> Seeds() {
    auto bag = MakeSmartRefCount<CWireObject>();
    bag->SetPropLong(2, -7, 1 << ePropDirty);
    bag->SetPropString(3, u"a&b=c \u00e9\u20ac");
    bag->SetPropDouble(12, 1e-300);
    bag->SetPropBoolean(13, true, std::int32_t(0x80000000));
    bag->SetPropInt64(0x1000002, std::int64_t(1) << 62);
    bag->SetPropString(u"Fuzz Seed Name", u"x");
    auto nested = bag->SetPropBag(40);
    nested->SetPropLong(1, 1);
    nested->SetPropBag(2)->SetPropString(3, u"deep");
    std::vector<std::string> seeds{"3&2=7,03&3,0P&.1,83&c={3&1=1,08},2z", "3&5={3&1={3&2=1,03},2z},2z"};
    for (UrlVersion v : {TypeHolder::Version1, TypeHolder::Version2, TypeHolder::Version3}) {
        auto copy = MakeSmartRefCount<CWireObject>(v);
        copy->Set(*bag, ePropAll, false);
        seeds.push_back(copy->MakeURLA());
    }
    return seeds;
}

// Decodes `text` into a bag of every version, uses the result fully and
// checks that what the bag writes reads back.
void Exercise(const std::string& text) {
    for (UrlVersion v : {TypeHolder::Version1, TypeHolder::Version2, TypeHolder::Version3})
        EXPECT_EQ(quixtest::CheckBagRoundTrip(text, v), "") << text;
}

}  // namespace

TEST(WireObjectFuzz, RandomAndMutatedTextsDecodeSafely) {
    AssertCapture quiet;  // malformed texts assert; that is expected here
    std::mt19937 rng(20240601);
    const auto pick = [&](std::size_t n) { return std::size_t(rng() % n); };
    const std::vector<std::string> seeds = Seeds();

    for (int i = 0; i < 1500; ++i) {
        std::string text;
        const std::size_t length = pick(80);
        if (i % 3 == 0) text += "32w"[pick(3)];  // mostly texts a reader takes for its own
        for (std::size_t k = 0; k < length; ++k) text += kAlphabet[pick(kAlphabet.size())];
        Exercise(text);
    }
    for (int i = 0; i < 2500; ++i) {
        std::string text = seeds[pick(seeds.size())];
        const int edits = 1 + int(pick(4));
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = pick(text.size());
            switch (pick(5)) {
            case 0: text.resize(at); break;                                   // truncate
            case 1: text.insert(at, 1, kAlphabet[pick(kAlphabet.size())]); break;
            case 2: text.erase(at, 1); break;
            case 3: text[at] = kAlphabet[pick(kAlphabet.size())]; break;
            case 4: text.insert(at, text.substr(pick(text.size()), pick(20))); break;  // duplicate a piece
            }
        }
        Exercise(text);
    }
}

TEST(WireObjectFuzz, HostileShapesEndQuickly) {
    AssertCapture quiet;
    const std::string deep = "3&1=" + std::string(200000, '{') + std::string(200000, '}') + ",2z";
    const std::string manyEntries = [] {
        std::string t = "3";
        for (int i = 0; i < 20000; ++i) t += "&" + std::to_string(i % 60) + "=1,03";
        return t;
    }();
    const std::string hugeNumbers = "3&zzzzzzzzzzzz=99999999999999999999999,03&1=1e99999,07&2," + std::string(100, 'z');
    for (const std::string& text : {deep, manyEntries, hugeNumbers, std::string(100000, '&'), std::string(100000, ',')}) {
        auto bag = MakeSmartRefCount<CWireObject>();
        bag->Set(text, true);
        EXPECT_LE(bag->GetSize(), 60);
    }
}
