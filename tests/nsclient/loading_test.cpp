// The library file as its loaders find it: beside libquixlibhelper.so, named
// libnsclient115w.so, exporting the NS_* functions and nothing else.
#include "quixtest/nstest.h"

#include <quixtest/runprocess.h>

#include <set>
#include <sstream>

using namespace nstest;

namespace {

// The mangled name of an internal function must not resolve. ErrorText answers any code, giving a
// fallback text for unknown ones.
TEST(Loading, TheLibraryLiesBesideTheHelperLibraryAndExportsOnlyItsFunctions) {
    EXPECT_EQ(std::filesystem::path(LibraryFile()).filename(), "libnsclient115w.so");
    ASSERT_NO_THROW(Api());
    EXPECT_EQ(Api().library.GetFunction("_ZN8nsclient9ErrorTextEi"), nullptr) << "internal names stay hidden";
    EXPECT_EQ(Utf8(Api().ErrorText(NS_ERR_ALREADY_BOUND)), "a live object is already bound under that name");
    EXPECT_EQ(Utf8(Api().ErrorText(12345)), "unknown error code");

    const auto symbols = quixtest::RunProcess({"/usr/bin/nm", "-D", "--defined-only", LibraryFile()});
    ASSERT_EQ(symbols.exitCode, 0) << symbols.err;
    std::istringstream lines(symbols.out);
    std::set<std::string> functions;
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 17 && line[17] == 'T') functions.insert(line.substr(line.rfind(' ') + 1));
    // The library exports exactly these fifteen functions and no others.
    EXPECT_EQ(functions, (std::set<std::string>{
                             "NS_CheckValidity", "NS_DuplicateNameService", "NS_ErrorText", "NS_FindNSItems",
                             "NS_GetCMSName", "NS_GetClusterName", "NS_GetLastError", "NS_InitNameService",
                             "NS_Reconnect", "NS_Register", "NS_Release", "NS_ReleaseNameService",
                             "NS_SetEventCallback", "NS_TermNameService", "NS_Unregister"}));
}

}  // namespace
