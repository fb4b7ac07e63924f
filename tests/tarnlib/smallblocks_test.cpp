// The per-thread cache of small blocks: blocks of every size, freed and
// taken again in any order and on any thread, never overlap and keep what
// is written into them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "tarnlib/smallblocks.h"

using namespace TarnLib301;

namespace {

struct Block {
    unsigned char* p;
    std::size_t size;
    unsigned char fill;
};

void Churn(std::uint32_t seed, std::vector<Block>& live, int rounds) {
    std::mt19937 rng(seed);
    for (int r = 0; r < rounds; ++r) {
        if (!live.empty() && rng() % 2) {
            const std::size_t at = rng() % live.size();
            const Block b = live[at];
            for (std::size_t i = 0; i < b.size; ++i) ASSERT_EQ(b.p[i], b.fill) << "block of " << b.size << " bytes changed";
            SmallBlocks::Free(b.p, b.size);
            live.erase(live.begin() + std::ptrdiff_t(at));
        } else {
            Block b{nullptr, 1 + rng() % (SmallBlocks::kLargestCached + 40), static_cast<unsigned char>(rng())};
            b.p = static_cast<unsigned char*>(r % 3 ? SmallBlocks::Allocate(b.size) : SmallBlocks::TryAllocate(b.size));
            ASSERT_NE(b.p, nullptr);
            std::memset(b.p, b.fill, b.size);
            live.push_back(b);
        }
    }
}

void ExpectNoOverlap(std::vector<Block> live) {
    std::sort(live.begin(), live.end(), [](const Block& a, const Block& b) { return a.p < b.p; });
    for (std::size_t i = 1; i < live.size(); ++i) EXPECT_LE(live[i - 1].p + live[i - 1].size, live[i].p);
}

struct Pooled : SmallBlockAllocated {
    explicit Pooled(int v) : value(v) {}
    virtual ~Pooled() = default;
    int value;
};
struct LargerPooled : Pooled {
    explicit LargerPooled(int v) : Pooled(v) { std::memset(payload, v, sizeof payload); }
    unsigned char payload[90];
};

}  // namespace

TEST(SmallBlocks, BlocksOfEverySizeStayApartAndKeepTheirContent) {
    std::vector<Block> live;
    Churn(7, live, 20000);
    ExpectNoOverlap(live);
    for (const Block& b : live) SmallBlocks::Free(b.p, b.size);
}

TEST(SmallBlocks, BlocksMoveBetweenThreads) {
    // Blocks made on one thread are freed on others (and cached there), while
    // every thread also churns its own; then the threads end.
    std::vector<Block> made;
    Churn(11, made, 4000);
    std::vector<std::thread> threads;
    std::vector<std::vector<Block>> handed(4), own(4);
    for (std::size_t i = 0; i < made.size(); ++i) handed[i % 4].push_back(made[i]);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (const Block& b : handed[std::size_t(t)]) SmallBlocks::Free(b.p, b.size);
            Churn(100 + std::uint32_t(t), own[std::size_t(t)], 5000);
        });
    }
    for (auto& th : threads) th.join();
    std::vector<Block> all;
    for (auto& v : own) all.insert(all.end(), v.begin(), v.end());
    ExpectNoOverlap(all);
    for (const Block& b : all) SmallBlocks::Free(b.p, b.size);
}

TEST(SmallBlocks, ClassesDeletedThroughTheirBaseReleaseTheirOwnSize) {
    std::vector<Pooled*> objects;
    for (int i = 0; i < 500; ++i) objects.push_back(i % 2 ? new LargerPooled(i) : new Pooled(i));
    for (int i = 0; i < 500; i += 2) delete objects[std::size_t(i)];
    for (int i = 0; i < 500; i += 2) objects[std::size_t(i)] = new LargerPooled(i);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(objects[std::size_t(i)]->value, i);
        EXPECT_EQ(static_cast<LargerPooled*>(objects[std::size_t(i)])->payload[89], static_cast<unsigned char>(i));
        delete objects[std::size_t(i)];
    }
}
