/*
 * Checks the operating-system helpers: case-insensitive pattern matching and escaping in
 * SQueryString, loading a shared library and looking up its symbols, mapping an address to the
 * folder of the loaded file that holds it, reading and setting environment variables, and process
 * and CPU queries. The tests do not depend on each other. The SEnv test is the only one that
 * changes process state, and it removes QUIX_TEST_VAR again before it ends.
 */
#include <tarnlib/senv.h>
#include <tarnlib/sharedlibrary.h>
#include <tarnlib/squerystring.h>
#include <tarnlib/zoprocess.h>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace TarnLib301;

// The table pins down the matching rules. Case is ignored, and % matches any run including an
// empty one. The pattern must cover the whole text, so report% does not match myreport. A
// backslash makes the next character literal, and a lone backslash at the end matches itself. The
// %a%a%a%b case has no b in its 30-letter text, so it must fail; a matcher that retries every
// split of the text across the wildcards would do a great deal of work here.
TEST(SQueryString, WildcardsAndEscaping) {
    struct Case {
        const char16_t* pattern;
        const char16_t* text;
        bool match;
    } cases[] = {
        {u"%", u"", true},
        {u"%", u"anything", true},
        {u"report%", u"ReportServer", true},
        {u"report%", u"myreport", false},
        {u"%serv%", u"a.SERVER.b", true},
        {u"a%b%c", u"aXbYc", true},
        {u"a%b%c", u"aXbY", false},
        {u"%a%a%a%b", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {u"50\\%", u"50%", true},
        {u"50\\%", u"500", false},
        {u"a\\\\b", u"a\\b", true},
        {u"tail\\", u"tail\\", true},
        {u"exact", u"EXACT", true},
    };
    // The streamed pattern and text name the failing pair in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(SQueryString::Matches(c.pattern, c.text), c.match)
            << SWCharString(c.pattern).toUtf8() << " ~ " << SWCharString(c.text).toUtf8();

    for (const SWCharString& name : {SWCharString(u"com.velmor.quix"), SWCharString(u"100%_done\\x")}) {
        // Wrapping must leave no live wildcard. The result then matches only the exact name, not
        // the name plus one more character, and unwrapping gives the name back.
        SWCharString wrapped = SQueryString::WrapWildCardCharsFromString(name);
        EXPECT_FALSE(SQueryString::HasWildCards(wrapped));
        EXPECT_TRUE(SQueryString::Matches(wrapped, name));
        EXPECT_FALSE(SQueryString::Matches(wrapped, name + u"x"));
        EXPECT_EQ(SQueryString::UnwrapWildCardChars(wrapped), name);
    }
    EXPECT_EQ(SQueryString::UnwrapWildCardChars(u"tail\\"), u"tail\\") << "a lone escape at the end stays";
    EXPECT_EQ(SQueryString::WrapWildCardCharsFromString(u"a%b\\c"), u"a\\%b\\\\c");
    EXPECT_TRUE(SQueryString::HasWildCards(u"a%"));
}

// DllName2FileName turns a bare name into lib<name>.so and leaves a path unchanged. The test then
// loads the system's sqlite3 library, so that library must be installed.
TEST(CSharedLibrary, LoadsByBaseNameAndReportsFailures) {
    EXPECT_EQ(CSharedLibrary::DllName2FileName(u"nsclient115w"), u"libnsclient115w.so");
    EXPECT_EQ(CSharedLibrary::DllName2FileName(u"/opt/lib/libx.so"), u"/opt/lib/libx.so");

    CSharedLibrary lib;
    lib.LoadLibraryW(CSharedLibrary::DllName2FileName(u"sqlite3"));
    ASSERT_TRUE(lib.IsLoaded());
    // The typed GetFunction casts the symbol to the given function-pointer type. Any sqlite3
    // version text starts with '3'.
    auto version = lib.GetFunction<const char* (*)()>("sqlite3_libversion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version()[0], '3');
    // An unknown symbol gives null rather than an exception.
    EXPECT_EQ(lib.GetFunction("NS_NoSuchFunction"), nullptr);
    // Moving transfers the loaded handle, so the source reports itself as not loaded.
    CSharedLibrary moved(std::move(lib));
    EXPECT_TRUE(moved.IsLoaded());
    EXPECT_FALSE(lib.IsLoaded());

    // Loading a missing file throws CSharedLibraryException, which carries the file name both in
    // GetFileName and in what(). FAIL is reached only when nothing is thrown.
    try {
        moved.LoadLibraryW(u"libno-such-library.so");
        FAIL() << "no exception";
    } catch (const CSharedLibraryException& e) {
        EXPECT_EQ(e.GetFileName(), u"libno-such-library.so");
        EXPECT_NE(std::string(e.what()).find("libno-such-library.so"), std::string::npos);
    }
    // A failed load also leaves the object unloaded, even though it held a library before the
    // call.
    EXPECT_FALSE(moved.IsLoaded());
}

namespace {
// This function is defined in the test program itself, so its address lies in the executable
// rather than in a shared library.
int FunctionOfTheProgram() { return 0; }
}  // namespace

TEST(CSharedLibrary, FolderOfTellsWhichLoadedFileHoldsAnAddress) {
    // A tarnlib function's address resolves to the folder that contains libtarnlib.so. The
    // program's own function resolves to the folder of /proc/self/exe, with symlinks resolved by
    // canonical.
    const auto libraryFolder = CSharedLibrary::FolderOf(reinterpret_cast<const void*>(&CSharedLibrary::DllName2FileName));
    EXPECT_TRUE(std::filesystem::exists(libraryFolder / "libtarnlib.so")) << libraryFolder;
    EXPECT_EQ(CSharedLibrary::FolderOf(reinterpret_cast<const void*>(&FunctionOfTheProgram)),
              std::filesystem::canonical("/proc/self/exe").parent_path());

    // A stack address and null belong to no loaded file, so FolderOf gives an empty path for both.
    int onTheStack = 0;
    EXPECT_EQ(CSharedLibrary::FolderOf(&onTheStack), std::filesystem::path());
    EXPECT_EQ(CSharedLibrary::FolderOf(nullptr), std::filesystem::path());
}

// FindEnv tells an unset variable apart from an empty one, while GetEnv gives "" for both. The
// one-argument PutEnv splits at the first '=', so later '=' signs and the non-ASCII letter stay in
// the value.
TEST(SEnv, GetAndPut) {
    EXPECT_FALSE(SEnv::FindEnv(u"QUIX_TEST_UNSET"));
    EXPECT_EQ(SEnv::GetEnv(u"QUIX_TEST_UNSET"), u"");
    EXPECT_TRUE(SEnv::PutEnv(u"QUIX_TEST_VAR=-Dpenwick=\u00E9=x"));
    EXPECT_EQ(SEnv::GetEnv(u"QUIX_TEST_VAR"), u"-Dpenwick=\u00E9=x");
    // The two-argument form with an empty value keeps the variable defined. The single "NAME="
    // form removes it.
    EXPECT_TRUE(SEnv::PutEnv(u"QUIX_TEST_VAR", u""));
    EXPECT_TRUE(SEnv::FindEnv(u"QUIX_TEST_VAR").has_value());
    EXPECT_TRUE(SEnv::PutEnv(u"QUIX_TEST_VAR="));  // an empty assignment removes
    EXPECT_FALSE(SEnv::FindEnv(u"QUIX_TEST_VAR"));
    // Text without '=' or with an empty name is refused with false.
    EXPECT_FALSE(SEnv::PutEnv(u"no assignment"));
    EXPECT_FALSE(SEnv::PutEnv(u"=value"));
}

TEST(CZOProcess, IdentityAndProcessors) {
    EXPECT_EQ(CZOProcess::GetCurrentProcessID(), static_cast<std::uint32_t>(::getpid()));
    EXPECT_GE(SSystem::NumberOfCPUs(), 1);
}
