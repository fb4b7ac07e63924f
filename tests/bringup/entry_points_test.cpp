// The plain entry points for hosts that do not use the class interface.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <sstream>

#include <quixlibhelper/tarnlibhelper_c.h>
#include <quixtest/tempdir.h>
#include <tarnlib/diag.h>
#include <tarnlib/slog.h>

// Defined in entry_points_c.c, so that these calls are compiled as C.
extern "C" int quix_bringup_call_entry_points_from_c(void);

namespace {

class EntryPointsTest : public ::testing::Test {
protected:
    // Resetting the trace configuration keeps one test's levels from reaching the next.
    void TearDown() override { TarnLib301::SetTraceConfig(""); }
};

}  // namespace

TEST_F(EntryPointsTest, ExportedUnderPlainNames) {
    for (const char* name :
         {"EXTERN_C_TARNLIBHELPER_Initialize", "EXTERN_C_TARNLIBHELPER_Terminate", "EXTERN_C_TARNLIBHELPER_ShouldTrace",
          "EXTERN_C_TARNLIBHELPER_ShouldAssert", "EXTERN_C_TARNLIBHELPER_Assert", "EXTERN_C_TARNLIBHELPER_Trace"}) {
        // dlsym with RTLD_DEFAULT finds a symbol only if it is exported from the loaded image
        // under exactly this unmangled name.
        EXPECT_NE(::dlsym(RTLD_DEFAULT, name), nullptr) << name;
    }
}

TEST_F(EntryPointsTest, InitializeStartsTheLogFromTheArgumentsAndTerminateStopsIt) {
    quixtest::TempDir dir;
    const std::string log = (dir / "host.log").string();
    std::string a0 = "host", a1 = "-logfile", a2 = log;
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};

    // argc 3 counts the program name and the "-logfile" pair; argv ends with the null pointer
    // after them.
    EXTERN_C_TARNLIBHELPER_Initialize(3, argv);
    EXPECT_EQ(TarnLib301::SLogger::GetLogFile(), log);
    TarnLib301::SLog(TarnLib301::SLOG_ERROR, 7, 4242, u"through the host's log");
    EXTERN_C_TARNLIBHELPER_Terminate();
    // An empty log file name after Terminate shows the log was stopped.
    EXPECT_EQ(TarnLib301::SLogger::GetLogFile(), "");

    std::stringstream written;
    written << std::ifstream(log).rdbuf();
    EXPECT_NE(written.str().find("through the host's log"), std::string::npos) << written.str();
}

// The configuration names a trace level per module: "hostfile=2" passes levels up to 2 and blocks
// 3.
TEST_F(EntryPointsTest, ForwardToTracingAndAssertions) {
    TarnLib301::SetTraceConfig("entry_points_c=1,hostfile=2");
    EXPECT_TRUE(EXTERN_C_TARNLIBHELPER_ShouldTrace(2, "hostfile"));
    EXPECT_FALSE(EXTERN_C_TARNLIBHELPER_ShouldTrace(3, "hostfile"));

    EXPECT_FALSE(EXTERN_C_TARNLIBHELPER_ShouldAssert());  // no capture, reports not traced
    TarnLib301::SetTraceConfig("assert=1,entry_points_c=1,hostfile=2");
    EXPECT_TRUE(EXTERN_C_TARNLIBHELPER_ShouldAssert());  // reports traced
    TarnLib301::SetTraceConfig("entry_points_c=1,hostfile=2");
    // From here the captures collect what the entry points report, and the existing checks show
    // ShouldAssert turns true while an AssertCapture is live even without "assert=1".
    TarnLib301::AssertCapture asserts;
    TarnLib301::TraceCapture trace;
    EXPECT_TRUE(EXTERN_C_TARNLIBHELPER_ShouldAssert());

    // The UTF-8 bytes go through unchanged, and the level-3 call below is filtered out, so exactly
    // two records are expected.
    EXTERN_C_TARNLIBHELPER_Trace("src/hostfile.cpp", 42, 2, "caf\xc3\xa9 ok");
    EXTERN_C_TARNLIBHELPER_Trace("src/hostfile.cpp", 43, 3, "not traced");
    // The C function traces at level 1 for entry_points_c, which the configuration allows, and
    // returns 1; its assertion ends up in the capture.
    EXPECT_EQ(quix_bringup_call_entry_points_from_c(), 1);

    const auto lines = trace.records();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].module, "hostfile");
    // The record keeps only the file name, without its folder, followed by the line number in
    // parentheses.
    EXPECT_EQ(lines[0].text, "hostfile.cpp(42): caf\xc3\xa9 ok");
    EXPECT_EQ(lines[1].module, "entry_points_c");
    EXPECT_EQ(lines[1].text, "entry_points_c.c(8): traced from C");

    const auto records = asserts.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].module, "from_c");
    EXPECT_EQ(records[0].file, "entry_points_c.c");
    EXPECT_EQ(records[0].line, 7);
    EXPECT_EQ(records[0].text, "raised from C");
}
