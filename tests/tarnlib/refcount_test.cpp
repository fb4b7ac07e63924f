/*
 * Tests intrusive reference counting, where each CRefCount object carries its own count and
 * CSmartRefCountPtr copies, moves, converts and releases references to it. Node objects add to and
 * take from g_live. The fixture zeroes g_live in SetUp and requires it back at zero in TearDown,
 * so a missing release or an extra delete shows up. The file also tests the 32-bit interlocked
 * operations and the ZOArray and ZOMap containers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include "tarnlib/containers.h"
#include "tarnlib/locks.h"
#include "tarnlib/refcount.h"

using namespace TarnLib301;

namespace {

// Holds the number of Node objects alive at the moment; every constructor, the copy constructor
// included, adds one and the destructor takes one away.
std::atomic<int> g_live{0};

class Node : public CRefCount {
public:
    explicit Node(int v = 0) : value(v) { ++g_live; }
    // The base part is built from o. CopiedObjectStartsWithItsOwnCount still expects the copy's
    // count to start at 1, not at the source's count.
    Node(const Node& o) : CRefCount(o), value(o.value) { ++g_live; }
    Node& operator=(const Node& o) {
        CRefCount::operator=(o);
        value = o.value;
        return *this;
    }
    // override requires a virtual destructor in CRefCount, so releasing a base-typed pointer still
    // runs this destructor and updates g_live.
    ~Node() override { --g_live; }
    int value;
};

class Leaf : public Node {
public:
    // The fixed value 7 is read back later through a pointer converted to a base type.
    Leaf() : Node(7) {}
};

// Shares no type with Node, so a dynamic cast from a Node object to it must fail.
class Other : public CRefCount {};

// A class whose allocation always fails.
class Unallocatable : public CRefCount {
public:
    // Class-level operator new always throws. MakeSmartRefCount therefore lets bad_alloc through,
    // while TryMakeSmartRefCount gives a null pointer.
    static void* operator new(std::size_t) { throw std::bad_alloc(); }
    static void operator delete(void* p) noexcept { ::operator delete(p); }
};

class RefCountTest : public ::testing::Test {
protected:
    void SetUp() override { g_live = 0; }
    void TearDown() override { EXPECT_EQ(g_live.load(), 0) << "an object leaked"; }
};

}  // namespace

// Count trace: the new object starts at 1, and copying into b makes it 2. Moving b into c leaves b
// empty and the count at 2, and assigning the same object or c to itself keeps it at 2. The scope
// end drops c and returns it to 1.
TEST_F(RefCountTest, OwnershipFollowsCopiesMovesAndResets) {
    auto a = MakeSmartRefCount<Node>(1);
    EXPECT_EQ(a->getRefCount(), 1);
    {
        CSmartRefCountPtr<Node> b = a;
        EXPECT_EQ(a->getRefCount(), 2);
        CSmartRefCountPtr<Node> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(a->getRefCount(), 2);
        c = a;  // self-equivalent assignment keeps the count right
        EXPECT_EQ(a->getRefCount(), 2);
        c = c;
        EXPECT_EQ(a->getRefCount(), 2);
    }
    EXPECT_EQ(a->getRefCount(), 1);
    // detach gives up the pointer without releasing, so the Node stays alive. Adopt takes over
    // that reference without adding one, and Share adds one, which gives 2. Releasing both deletes
    // the object.
    Node* raw = a.detach();
    EXPECT_EQ(g_live.load(), 1);
    auto back = CSmartRefCountPtr<Node>::Adopt(raw);
    auto shared = CSmartRefCountPtr<Node>::Share(raw);
    EXPECT_EQ(raw->getRefCount(), 2);
    back.reset();
    shared = nullptr;
    EXPECT_EQ(g_live.load(), 0);
}

TEST_F(RefCountTest, ConvertsToBaseAndToConst) {
    CSmartRefCountPtr<Leaf> leaf = MakeSmartRefCount<Leaf>();
    // Each conversion step, derived to base and non-const to const, adds one reference. The final
    // move adds none, so the total is 3.
    CSmartRefCountPtr<Node> node = leaf;
    CSmartRefCountPtr<const Node> constNode = node;
    CSmartRefCountPtr<const CRefCount> base = std::move(constNode);
    EXPECT_FALSE(constNode);
    EXPECT_EQ(base->getRefCount(), 3);
    // Pointers of different types compare by the object they point at.
    EXPECT_TRUE(base == leaf);
    EXPECT_EQ(SmartRefCountDynamicCast<const Leaf>(base).get(), leaf.get());
    EXPECT_FALSE(SmartRefCountDynamicCast<const Other>(base));
    leaf.reset();
    node.reset();
    // After leaf and node are released, base is the only owner left.
    EXPECT_EQ(g_live.load(), 1);  // the const base pointer still owns it
    EXPECT_EQ(SmartRefCountStaticCast<const Node>(base)->value, 7);
    base.reset();
}

// The set orders pointers by object identity. Adding the same object a second time returns false,
// so the size is 2.
TEST_F(RefCountTest, PointersOrderByIdentityInSets) {
    auto a = MakeSmartRefCount<Node>(1), b = MakeSmartRefCount<Node>(2);
    ZOSet<CSmartRefCountPtr<Node>> set;
    EXPECT_TRUE(set.Add(a));
    EXPECT_TRUE(set.Add(b));
    EXPECT_FALSE(set.Add(a));
    EXPECT_EQ(set.GetSize(), 2);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == a);
    EXPECT_FALSE(a == nullptr);
    set.RemoveAll();
}

TEST_F(RefCountTest, CopiedObjectStartsWithItsOwnCount) {
    auto a = MakeSmartRefCount<Node>(3);
    // extra raises a's count to 2, yet the copy made from *a still starts at 1.
    auto extra = a;
    auto copy = MakeSmartRefCount<Node>(*a);
    EXPECT_EQ(copy->getRefCount(), 1);
    EXPECT_EQ(copy->value, 3);
    *copy = *a;
    EXPECT_EQ(copy->getRefCount(), 1);
}

TEST_F(RefCountTest, FailedAllocationGivesNull) {
    EXPECT_FALSE(TryMakeSmartRefCount<Unallocatable>());
    EXPECT_THROW(MakeSmartRefCount<Unallocatable>(), std::bad_alloc);
    EXPECT_TRUE(TryMakeSmartRefCount<Node>(1));
}

// Eight threads each copy and then move the pointer 50,000 times. Each lambda holds its own
// captured copy until it is destroyed, so after all joins the count must be back at 1.
TEST_F(RefCountTest, ConcurrentCopiesReleaseExactlyOnce) {
    auto shared = MakeSmartRefCount<Node>(9);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < 50000; ++i) {
                CSmartRefCountPtr<const Node> copy = shared;
                CSmartRefCountPtr<const Node> moved = std::move(copy);
                ASSERT_EQ(moved->value, 9);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared->getRefCount(), 1);
    // The last owners go on different threads; the object is deleted once.
    std::vector<CSmartRefCountPtr<Node>> owners(8, shared);
    shared.reset();
    threads.clear();
    // Moving o into the lambda leaves the vector element empty, so the thread holds the only copy
    // of that reference.
    for (auto& o : owners) threads.emplace_back([p = std::move(o)]() mutable { p.reset(); });
    for (auto& t : threads) t.join();
}

// Four threads add 1 ten thousand times each, so the counter ends at 40,000. Each call returns the
// value before its add, so the returns are exactly 0 to 39,999, and they sum to 39999*40000/2 =
// 799,980,000.
TEST(Interlocked, ExchangeAddReturnsThePreviousValueAndWraps) {
    SInterlockedInt32s counter{0};
    std::vector<std::thread> threads;
    std::atomic<long long> sumOfPrevious{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) sumOfPrevious += SInterlockedExchangeAdd(counter, 1);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter.load(), 40000);
    // Each previous value 0..39999 was handed out exactly once.
    EXPECT_EQ(sumOfPrevious.load(), 39999LL * 40000 / 2);

    // Adding 1 to the largest 32-bit value returns the old value and wraps to the smallest.
    // Decrement and Increment return the new value, wrapping both ways.
    SInterlockedInt32s edge{0x7FFFFFFF};
    EXPECT_EQ(SInterlockedExchangeAdd(edge, 1), 0x7FFFFFFF);
    EXPECT_EQ(edge.load(), -0x7FFFFFFF - 1);
    EXPECT_EQ(SInterlockedDecrement(edge), 0x7FFFFFFF);
    EXPECT_EQ(SInterlockedIncrement(edge), -0x7FFFFFFF - 1);
    // The arguments are target, new value, expected value. The call always returns the old value
    // and writes only when the old value equals the expected one.
    EXPECT_EQ(SInterlockedCompareExchange(edge, 5, 0), -0x7FFFFFFF - 1);  // no match: unchanged
    EXPECT_EQ(SInterlockedCompareExchange(edge, 5, -0x7FFFFFFF - 1), -0x7FFFFFFF - 1);
    EXPECT_EQ(edge.load(), 5);
}

TEST(Containers, IndexesAndLookups) {
    ZOArray<int> a;
    // Add returns the index of the new element, and InsertAt shifts later elements up. Find gives
    // -1 when the value is missing.
    EXPECT_EQ(a.Add(10), 0);
    EXPECT_EQ(a.Add(20), 1);
    a.InsertAt(1, 15);
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a.Find(15), 1);
    EXPECT_EQ(a.Find(99), -1);
    // GetAt accepts only 0 to size-1. RemoveAt(2, 2) would need indexes 2 and 3 of a 3-element
    // array, so it throws. RemoveAt(0, 2) removes 10 and 15, leaving 20.
    EXPECT_THROW(a.GetAt(3), std::out_of_range);
    EXPECT_THROW(a.GetAt(-1), std::out_of_range);
    EXPECT_THROW(a.RemoveAt(2, 2), std::out_of_range);
    a.RemoveAt(0, 2);
    EXPECT_EQ(a.GetAt(0), 20);

    // SetAt replaces an existing key's value. Lookup leaves its output untouched when the key is
    // missing.
    ZOMap<int, std::string> m;
    m.SetAt(2, "b");
    m.SetAt(1, "a");
    m.SetAt(2, "B");
    std::string v;
    EXPECT_TRUE(m.Lookup(2, v));
    EXPECT_EQ(v, "B");
    EXPECT_FALSE(m.Lookup(3, v));
    EXPECT_EQ(v, "B");
    // Iteration follows key order, so key 1 comes first even though it was inserted second.
    // RemoveKey reports whether the key existed, and Find gives a pointer or null.
    EXPECT_EQ(m.begin()->first, 1);
    EXPECT_TRUE(m.RemoveKey(1));
    EXPECT_FALSE(m.RemoveKey(1));
    EXPECT_EQ(m.Find(1), nullptr);
    EXPECT_EQ(*m.Find(2), "B");
}
