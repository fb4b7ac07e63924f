/*
 * Checks that failed assertions are reported and execution continues, that captures see them from
 * every thread, and that tracing follows per-module level settings.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tarnlib/diag.h"

using namespace TarnLib301;

TEST(Diag, AssertionsReportAndContinueAndAreCapturedFromEveryThread) {
    AssertCapture cap;
    int after = 0;
    // The failing assertion does not stop the test; after becoming 1 proves it.
    QUIX_ASSERT(1 + 1 == 3, "arithmetic");
    after = 1;
    std::thread([] { QUIX_ASSERT_FAIL("from a thread"); }).join();
    QUIX_ASSERT(true, "never");
    EXPECT_EQ(after, 1);
    ASSERT_EQ(cap.count(), 2u);
    EXPECT_TRUE(cap.contains("arithmetic"));
    EXPECT_TRUE(cap.contains("from a thread"));
    EXPECT_FALSE(cap.contains("never"));
    EXPECT_NE(cap.records()[0].file.find("diag_test.cpp"), std::string::npos);
}

TEST(Diag, TraceGateFollowsPerModuleLevels) {
    struct Case { const char* config; int level; const char* module; bool traced; };
    // Module names match without regard to case and "*" sets the default level. A bare number sets
    // the level for all modules. An empty config traces nothing, not even level 0. "bad=x" does
    // not apply, so "bad" falls under "*=2".
    const Case cases[] = {
        {"veskfactory=2,*=0", 2, "VeskFactory", true},
        {"veskfactory=2,*=0", 3, "veskfactory", false},
        {"veskfactory=2,*=0", 1, "other", false},
        {"*=1", 1, "other", true},
        {"3", 3, "any", true},
        {"", 1, "any", false},
        {"", 0, "any", false},
        {"*=0", 0, "any", true},
        {"bad=x,*=2", 2, "bad", true},
    };
    for (const auto& c : cases) {
        SetTraceConfig(c.config);
        EXPECT_EQ(ShouldTrace(c.level, c.module), c.traced) << c.config << " " << c.module << " " << c.level;
    }
    // With capt at level 1, the level 2 trace is dropped.
    SetTraceConfig("capt=1");
    TraceCapture cap;
    STrace(1, "capt", "line one");
    STrace(2, "capt", "line two");
    EXPECT_TRUE(cap.containsFragment("one"));
    EXPECT_FALSE(cap.containsFragment("two"));
    // Clears the config so later tests start untraced.
    SetTraceConfig("");
}
