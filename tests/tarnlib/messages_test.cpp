/*
 * Tests the message resources. They cover %n placeholder filling, registered message tables where
 * the newest registration wins, override .msg files and locale-driven initialisation with nested
 * counts. They also check SLog records and log lines, and tracing under a source file's name. The
 * local ScopedEnv sets an environment variable for a scope and restores it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "quixtest/tempdir.h"
#include "tarnlib/diag.h"
#include "tarnlib/slog.h"
#include "tarnlib/sres.h"

using namespace TarnLib301;

namespace {

const SResMessage kTestMessages[] = {
    {900001, u"Server %1 not found in cluster %2"},
    {900002, u"Out of memory"},
    {900003, u"Failure: %1"},
};

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Keeps only the name pointer, so the name must outlive the object; string literals are used.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_had) setenv(m_name, m_old.c_str(), 1);
        else unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

}  // namespace

TEST(SResString, FillsNumberedPlaceholders) {
    struct Case {
        const char16_t* pattern;
        std::vector<SWCharString> args;
        const char16_t* text;
    };
    const std::vector<SWCharString> ten{u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j"};
    // "%%" becomes "%", while a lone "%" and "%0" or "%a" stay as written. "%10" takes the tenth
    // argument when there are ten; otherwise it stays literal. "%100" reads "%10" and then a plain
    // "0", giving "j0". Substituted text is not scanned again.
    const Case cases[] = {
        {u"a %1 b %2", {u"x", u"y"}, u"a x b y"},
        {u"%2 before %1", {u"x", u"y"}, u"y before x"},
        {u"%1 and %3", {u"x"}, u"x and %3"},      // a missing argument stays visible
        {u"no args %1", {}, u"no args %1"},
        {u"100%% sure, 50% off", {u"x"}, u"100% sure, 50% off"},
        {u"%0 %a %", {u"x"}, u"%0 %a %"},
        {u"%1%1", {u"x"}, u"xx"},
        {u"%10/%1", ten, u"j/a"},
        {u"%10", {u"x"}, u"%10"},
        {u"%100", ten, u"j0"},                     // at most two digits
        {u"%1", {u"%2 literal"}, u"%2 literal"},  // arguments are not expanded
        {u"", {u"x"}, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SResString::Format(c.pattern, c.args), SWCharString(c.text)) << SWCharString(c.pattern).toUtf8();
    EXPECT_EQ(SResString::Format(u"%1-%2", {u"p", u"q"}), SWCharString(u"p-q"));
}

TEST(SResManager, RegisteredTablesComeAndGo) {
    SWCharString out(u"unchanged");
    // A miss returns false and leaves out unchanged.
    EXPECT_FALSE(SResManager::LoadStringW(900001, 0, out));
    EXPECT_EQ(out, SWCharString(u"unchanged"));
    {
        SResMessageTable reg(0, kTestMessages);
        EXPECT_EQ(SResManager::LoadStringW(900002), SWCharString(u"Out of memory"));
        // Module 7 sees nothing of module 0's table.
        EXPECT_TRUE(SResManager::LoadStringW(900002, 7).isEmpty());  // another module
        {
            const SResMessage newer[] = {{900002, u"No memory left"}};
            // The newer table shadows the older one until it is destroyed.
            SResMessageTable hide(0, newer);
            EXPECT_EQ(SResManager::LoadStringW(900002), SWCharString(u"No memory left"));
        }
        EXPECT_EQ(SResManager::LoadStringW(900002), SWCharString(u"Out of memory"));
        EXPECT_EQ((SResString(900001) << u"cms1" << u"east").ToString(),
                  SWCharString(u"Server cms1 not found in cluster east"));
        EXPECT_EQ(SResString(900003).AddArg(-42).ToString(), SWCharString(u"Failure: -42"));
    }
    // Once its table is gone, the id resolves to empty text.
    EXPECT_TRUE(SResManager::LoadStringW(900001).isEmpty());
}

TEST(SResManager, OverrideFileTakesPrecedence) {
    SResMessageTable reg(0, kTestMessages);
    quixtest::TempDir dir;
    WriteFile(dir / "fr.msg",
              "# French messages\n"
              "\n"
              "900001 = Serveur %1 introuvable dans la grappe %2\r\n"
              "  7:900002=\\smem\\n\\tfull\\\\\n"
              "not an entry\n"
              "900003 = bad \\q escape\n"
              "900004 = caf\xC3\xA9\n");
    TraceCapture traces;
    // The sres trace level is enabled only while loading, to capture the rejection messages.
    SetTraceConfig("sres=1");
    ASSERT_TRUE(SResManager::LoadOverrideFile((dir / "fr.msg").string()));
    SetTraceConfig("");
    EXPECT_TRUE(traces.containsFragment("fr.msg:5: not a message entry"));
    EXPECT_TRUE(traces.containsFragment("fr.msg:6: not a message entry"));
    EXPECT_EQ(SResManager::LoadStringW(900001), SWCharString(u"Serveur %1 introuvable dans la grappe %2"));
    EXPECT_EQ(SResManager::LoadStringW(900002, 7), SWCharString(u" mem\n\tfull\\"));
    // A rejected line leaves the compiled text in place.
    EXPECT_EQ(SResManager::LoadStringW(900003), SWCharString(u"Failure: %1"));  // bad line: compiled text stays
    EXPECT_EQ(SResManager::LoadStringW(900004), SWCharString(u"caf\u00E9"));
    // Clearing the overrides brings the compiled texts back.
    SResManager::ClearOverrides();
    EXPECT_EQ(SResManager::LoadStringW(900001), SWCharString(u"Server %1 not found in cluster %2"));

    std::string error;
    // A missing file returns false with an error naming the path.
    EXPECT_FALSE(SResManager::LoadOverrideFile((dir / "missing.msg").string(), &error));
    EXPECT_NE(error.find("missing.msg"), std::string::npos);
}

TEST(SResManager, InitializeChoosesTheLocaleFile) {
    SResMessageTable reg(0, kTestMessages);
    quixtest::TempDir dir;
    WriteFile(dir / "xx.msg", "900002 = language file\n");
    ScopedEnv folder("KLD_MESSAGES_DIR", dir.path().string());
    {
        // The country file is missing, so the language file serves.
        ASSERT_TRUE(SResManager::Initialize("xx_YY.UTF-8@euro"));
        EXPECT_EQ(SResManager::GetLocale(), "xx_YY");
        EXPECT_EQ(SResManager::LoadStringW(900002), SWCharString(u"language file"));
        // A nested Initialize only counts, and the override stays until the matching last
        // Terminate.
        ASSERT_TRUE(SResManager::Initialize("ignored"));  // nested: only counts
        SResManager::Terminate();
        EXPECT_EQ(SResManager::LoadStringW(900002), SWCharString(u"language file"));
        SResManager::Terminate();
        EXPECT_EQ(SResManager::LoadStringW(900002), SWCharString(u"Out of memory"));
    }
    // Now the country file exists and is preferred over the language file.
    WriteFile(dir / "xx_YY.msg", "900002 = country file\n");
    {
        ScopedEnv locale("KLD_LOCALE", "xx_YY");
        // With no argument, the locale comes from KLD_LOCALE.
        ASSERT_TRUE(SResManager::Initialize());
        EXPECT_EQ(SResManager::LoadStringW(900002), SWCharString(u"country file"));
        SResManager::Terminate();
    }
    // The "C" locale gives an empty locale and no override file.
    ASSERT_TRUE(SResManager::Initialize("C"));
    EXPECT_EQ(SResManager::GetLocale(), "");
    EXPECT_EQ(SResManager::LoadStringW(900002), SWCharString(u"Out of memory"));
    SResManager::Terminate();

    AssertCapture asserts;
    // One Terminate too many raises an assertion instead of going negative.
    SResManager::Terminate();
    EXPECT_TRUE(asserts.contains("SResManager::Terminate without Initialize"));
}

TEST(SLog, EntriesAreCapturedWithTheirMessageText) {
    SResMessageTable reg(0, kTestMessages);
    SLogCapture capture;
    SLog(SLOG_ERROR, 21, 900001, u"cms1", SWCharString(u"east"));
    ZOArray<SWCharString> args;
    args.Add(u"a");
    args.Add(u"b");
    // An unknown id falls back to "message <id>:" followed by the arguments.
    SLog(SLOG_INFO, 3, 34700999, args);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, SLOG_ERROR);
    EXPECT_EQ(records[0].category, 21);
    EXPECT_EQ(records[0].messageId, 900001u);
    ASSERT_EQ(records[0].args.size(), 2u);
    EXPECT_EQ(records[0].text, SWCharString(u"Server cms1 not found in cluster east"));
    // An unknown id keeps its arguments in the text.
    EXPECT_EQ(records[1].text, SWCharString(u"message 34700999: a, b"));
}

TEST(SLog, WritesOneLinePerEntryToTheConfiguredFile) {
    SResMessageTable reg(0, kTestMessages);
    quixtest::TempDir dir;
    const std::string file = (dir / "ops.log").string();
    // The logger takes the file from -logfile and the minimum level from -loglevel; at level 1
    // INFO is dropped while ERROR and WARNING are kept.
    const char* argv[] = {"prog", "-protocol", "ssl", "-logfile", file.c_str(), "-loglevel", "1"};
    SLogger::Initialize(7, argv, 0);
    EXPECT_EQ(SLogger::GetLogFile(), file);
    // The inner newline is written as backslash-n and the trailing one adds no line, so the file
    // has 2 newlines in total.
    SLog(SLOG_ERROR, 21, 900003, u"line one\nline two\n");
    SLog(SLOG_INFO, 21, 900003, u"below the minimum level");
    SLog(SLOG_WARNING, 5, 900002);
    SLogger::Terminate();
    EXPECT_EQ(SLogger::GetLogFile(), "");

    const std::string text = ReadFile(file);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find(" ERROR 21 900003 ["), std::string::npos) << text;
    EXPECT_NE(text.find("] Failure: line one\\nline two\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" WARNING 5 900002 ["), std::string::npos) << text;
    EXPECT_EQ(text.find("below the minimum"), std::string::npos);
    // "yyyy-MM-dd HH:mm:ss.fff " starts every line.
    ASSERT_GE(text.size(), 24u);
    // Each line begins with a 24-character timestamp; for example, positions 4, 10 and 19 hold
    // '-', ' ' and '.'.
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text[10], ' ');
    EXPECT_EQ(text[19], '.');
}

TEST(STraceMsg, TracesUnderTheSourceFileName) {
    TraceCapture traces;
    SetTraceConfig("factorymgr=2");
    // The module is the file name without folder or extension, and the text is prefixed
    // "factorymgr.cpp(42): ". The level 3 call and the unconfigured module are dropped, while the
    // STraceFmt call at level 1 passes.
    STraceMsg(2, "/src/libs/x/factorymgr.cpp", 42, u"ping \u00E9");
    STraceMsg(3, "/src/libs/x/factorymgr.cpp", 43, u"too detailed");
    STraceMsg(1, "other.cpp", 1, u"not traced");
    STraceFmt(1, "factorymgr", u"Warning - find(): server error, errorCode:%1, server:%2", u"7", SWCharString(u"cms1"));
    SetTraceConfig("");
    const auto records = traces.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].module, "factorymgr");
    EXPECT_EQ(records[0].text, "factorymgr.cpp(42): ping \xC3\xA9");
    EXPECT_EQ(records[1].text, "Warning - find(): server error, errorCode:7, server:cms1");
}
