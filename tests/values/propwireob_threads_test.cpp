// Threads editing different nested bags of one tree while another reads the
// root's text. Run under ThreadSanitizer (scripts/sanitize.sh thread) this
// also shows the absence of data races; a deadlock shows as a time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "quixlibhelper/propwireob.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

using Bag = CPropWireObject::Ptr;

Bag Child(CPropWireObject& parent, std::int32_t id) {
    Bag child;
    if (!parent.AddPropertyBag(id) || parent.GetPropertyBag(id, child) != ePropWireObSuccess) return {};
    return child;
}

constexpr int kRounds = 1500;

SWCharString Numbered(const char16_t* text, int n) {
    SWCharString s(text);
    s << std::int32_t(n);
    return s;
}

}  // namespace

TEST(PropWireObjectThreads, EditorsOfNestedBagsAndAReaderOfTheRoot) {
    auto top = CTopLevelPropWireObjectPtr::Create();
    ASSERT_TRUE(top->AddProperty(1, std::int32_t(0)));
    Bag left = Child(*top, 40);
    Bag right = Child(*top, 41);
    ASSERT_TRUE(left && right);
    Bag deep = Child(*left, 42);
    ASSERT_TRUE(deep);

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};

    // Edits two levels down, and hands out new nested bags as it goes (the
    // reader's set of locked bags changes under it).
    std::thread first([&] {
        for (int i = 1; i <= kRounds; ++i) {
            if (!deep->SetProperty(1, std::int32_t(i))) ++failures;
            if (!left->SetProperty(2, Numbered(u"left ", i))) ++failures;
            if (i % 100 == 0) {
                Bag extra = Child(*left, 100 + i / 100);
                if (!extra || !extra->AddProperty(1, std::int32_t(i))) ++failures;
            }
        }
    });
    // Edits the other branch, and removes and re-adds a handed-out bag there.
    std::thread second([&] {
        for (int i = 1; i <= kRounds; ++i) {
            if (!right->SetProperty(1, double(i) / 4)) ++failures;
            Bag temp = Child(*right, 7);
            if (!temp || !temp->SetProperty(3, SWCharString(u"t"))) ++failures;
            if (i % 3 == 0 && !right->RemoveProperty(7)) ++failures;
        }
    });
    // Reads the whole tree's text and size until both editors are done.
    std::thread reader([&] {
        int reads = 0;
        while (!done.load() || reads == 0) {
            const SAsciiString text = top->MakeFullURLA();
            auto check = MakeSmartRefCount<CWireObject>();
            if (!check->Set(std::string_view(text), true)) ++failures;
            if (top->GetTotalSize() == 0) ++failures;
            SWCharString nested;
            std::int32_t flags = 0;
            if (!top->GetProperty(40, nested, flags)) ++failures;
            ++reads;
        }
    });

    first.join();
    second.join();
    done = true;
    reader.join();
    EXPECT_EQ(failures.load(), 0);

    // Every change reached the root's text.
    std::int32_t value = 0, flags = 0;
    ASSERT_TRUE(deep->GetProperty(1, value, flags));
    EXPECT_EQ(value, kRounds);
    auto copy = MakeSmartRefCount<CWireObject>(std::string_view(top->MakeURLA()));
    auto l = copy->GetPropBag(40);
    auto d = l->GetPropBag(42);
    ASSERT_TRUE(d->GetPropLong(1, value));
    EXPECT_EQ(value, kRounds);
    SWCharString text;
    ASSERT_TRUE(l->GetPropString(2, text));
    EXPECT_EQ(text, Numbered(u"left ", kRounds));
    EXPECT_EQ(l->GetSize(), 2 + kRounds / 100);
}

TEST(PropWireObjectThreads, CuttingATreeWhileItsBagsAreEdited) {
    for (int round = 0; round < 20; ++round) {
        auto top = CTopLevelPropWireObjectPtr::Create();
        Bag a = Child(*top, 40);
        Bag b = Child(*a, 41);
        ASSERT_TRUE(a && b);
        std::thread editor([b] {
            for (int i = 0; i < 200; ++i) b->SetProperty(1, std::int32_t(i));
        });
        std::thread cutter([&top] { top.reset(); });
        cutter.join();
        editor.join();
        EXPECT_FALSE(a->getParent());
        EXPECT_FALSE(b->getParent());
    }
}
