// The server's temporary folder and unique names in it.
#include <quixlibhelper/temporaryfiles.h>

#include <tarnlib/registry.h>
#include <tarnlib/zoprocess.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "quixtest/tempdir.h"
#include "quixtest/tempregistry.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

// Re-exports two inherited members so that the test can call them directly.
struct Probe : TemporaryFiles {
    using TemporaryFiles::GetFrameworkRootTempDirectory;
    using TemporaryFiles::InitializeHelper;
};

// Writes only the roots it is given; nullopt leaves a value unset, so the lookup falls through to
// the next source.
void SetRoots(const std::optional<std::string>& tempFiles, const std::optional<std::string>& infoDirectory) {
    if (tempFiles) BastionRegistry(true, u"InstallRoot").WriteValue(u"TempFiles", SWCharString::FromUtf8(*tempFiles));
    if (infoDirectory) OptionsRegistry().WriteValue(u"CInfoDirectory", SWCharString::FromUtf8(*infoDirectory));
}

}  // namespace

TEST(TemporaryFiles, DirectoryRules) {
    // An empty instance is replaced by the process id, so the expected folder needs it.
    const std::string pid = std::to_string(CZOProcess::GetCurrentProcessID());
    std::string systemTemp = std::filesystem::temp_directory_path().string();
    // The expected paths join with "/", so the system folder must end in one.
    if (systemTemp.back() != '/') systemTemp += '/';
    // The folder is root/server/instance/ with the first : of the server turned into _, an empty
    // server becoming localhost and an empty instance the process id; the root is TempFiles, else
    // CInfoDirectory plus Data, else the system's temporary folder, e.g. h:6400 and 7 under
    // /srv/tmp give /srv/tmp/h_6400/7/.
    struct Case {
        const char* what;
        std::optional<std::string> tempFiles, infoDirectory;
        const char* server;
        const char* instance;
        std::string expected;
    } cases[] = {
        {"host:port and instance", "/srv/tmp", std::nullopt, "h:6400", "7", "/srv/tmp/h_6400/7/"},
        {"empty name and instance", "/srv/tmp/", std::nullopt, "", "", "/srv/tmp/localhost/" + pid + "/"},
        {"only the first colon is replaced", "/r", std::nullopt, "a:b:c", "1", "/r/a_b:c/1/"},
        {"fallback to the data root", std::nullopt, "/opt/info", "h", "1", "/opt/info/Data/h/1/"},
        {"an empty root value counts as absent", "", "/opt/info/", "h", "1", "/opt/info/Data/h/1/"},
        {"fallback to the system's temporary folder", std::nullopt, std::nullopt, "h", "1", systemTemp + "h/1/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quixtest::TempRegistry registry;
        SetRoots(c.tempFiles, c.infoDirectory);
        const TemporaryFiles t =
            Probe::InitializeHelper(SWCharString::FromUtf8(c.server), SWCharString::FromUtf8(c.instance));
        EXPECT_EQ(t.GetServerTempDirectory().toUtf8(), c.expected);
    }
}

TEST(TemporaryFiles, SingletonAndUniqueNames) {
    // Before Initialize.
    try {
        TemporaryFiles::GetInstance();
        FAIL() << "GetInstance before Initialize must throw";
    } catch (const TemporaryFilesException& e) {
        EXPECT_TRUE(e.IsNotInitialized());
        EXPECT_EQ(e.toString(), u"TemporaryFiles has not been initialized");
        EXPECT_EQ(e.GetError(), 17);
        EXPECT_EQ(e.GetOperation(), 8);
        EXPECT_TRUE(e.GetPath().empty() && e.GetMessage().empty());
    }

    quixtest::TempRegistry registry;
    quixtest::TempDir root;
    SetRoots(root.path().string(), std::nullopt);
    TemporaryFiles& first = TemporaryFiles::Initialize(u"h:6400", u"7");
    const std::string dir = root.path().string() + "/h_6400/7/";
    EXPECT_EQ(first.GetServerTempDirectory().toUtf8(), dir);
    EXPECT_EQ(&TemporaryFiles::Initialize(u"other", u"8"), &first) << "later calls ignore their arguments";
    EXPECT_EQ(&TemporaryFiles::GetInstance(), &first);

    // The leading slashes of //reports are dropped, so the file lands in dir/reports/ with a name
    // that starts with rep.
    const std::string file = first.GetUniqueFileName(u"//reports", u"rep", u"csv", true, 0).toUtf8();
    EXPECT_EQ(file.rfind(dir + "reports/rep", 0), 0u) << file;
    EXPECT_EQ(file.substr(file.size() - 4), ".csv");
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The created file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A file where the sub-folder should be: the failure is wrapped.
    std::ofstream(dir + "blocked") << "x";
    try {
        first.GetUniqueFileName(u"blocked", u"p", u"", true, 3);
        FAIL() << "creating below a file must fail";
    } catch (const TemporaryFilesException& e) {
        EXPECT_FALSE(e.IsNotInitialized());
        EXPECT_NE(e.toString(), u"TemporaryFiles has not been initialized");
        // The failure carries a non-zero error code, unlike the not-initialized case.
        EXPECT_NE(e.GetError(), 0);
    }
}
