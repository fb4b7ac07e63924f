#include <tarnlib/sfile.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <set>
#include <thread>

#include "quixtest/tempdir.h"

using namespace TarnLib301;

namespace {

unsigned ModeOf(const SWCharString& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.toUtf8().c_str(), &st), 0) << p.toUtf8();
    return st.st_mode & 0777;
}

}  // namespace

TEST(SFileSys, UniqueFilenamesAreExclusiveAndPrivate) {
    quixtest::TempDir dir;
    const SWCharString folder = SWCharString::FromUtf8((dir.path() / "srv_6400" / "7").string());

    // Many threads at once: every name is created once, by one caller.
    std::mutex m;
    std::set<SWCharString> names;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                SWCharString n = SFileSys::getUniqueFilename(folder, u"rep_", u"tmp");
                std::lock_guard lock(m);
                EXPECT_TRUE(names.insert(n).second) << n.toUtf8();
            }
        });
    for (auto& t : threads) t.join();
    ASSERT_EQ(names.size(), 200u);
    const SWCharString first = *names.begin();
    EXPECT_EQ(first.left(folder.size() + 5), folder + u"/rep_");
    EXPECT_EQ(first.right(4), u".tmp");
    EXPECT_EQ(ModeOf(first), 0600u);
    EXPECT_EQ(ModeOf(folder), 0700u);  // the missing folders were created private

    // Without create the name is free but nothing is made.
    SWCharString free = SFileSys::getUniqueFilename(folder, u"x", u".dat", false);
    EXPECT_EQ(free.right(4), u".dat");
    EXPECT_FALSE(SFileSys::Exists(free));

    // A folder that cannot exist fails with the system's reason.
    SFile blocker(SFileSys::MakePath(folder, u"file"), SFile::ForWrite | SFile::Create);
    try {
        SFileSys::getUniqueFilename(SFileSys::MakePath(folder, u"file/sub"), u"p", u"");
        FAIL() << "no exception";
    } catch (const SFileSysException& e) {
        EXPECT_EQ(e.GetOperation(), SFileSysException::OpCreateFolder);
        EXPECT_NE(e.toString().find(u"file"), -1);
    }
}

TEST(SFileSys, PathHelpers) {
    struct Case {
        const char16_t* folder;
        const char16_t* name;
        const char16_t* joined;
    } cases[] = {
        {u"/a", u"b", u"/a/b"}, {u"/a/", u"b", u"/a/b"}, {u"/a/", u"/b", u"/a/b"},
        {u"", u"b", u"b"},      {u"/a", u"", u"/a/"},
    };
    for (const auto& c : cases) EXPECT_EQ(SFileSys::MakePath(c.folder, c.name), SWCharString(c.joined));
    EXPECT_EQ(SFileSys::AppendSlashToDir(u"/a"), u"/a/");
    EXPECT_EQ(SFileSys::AppendSlashToDir(u"/a/"), u"/a/");
    EXPECT_EQ(SFileSys::AppendSlashToDir(u""), u"");
    EXPECT_EQ(SFileSys::StripSlashOffDirBegin(u"//sub/dir"), u"sub/dir");
    EXPECT_EQ(SFileSys::getTempDirname().back(), u'/');
}

TEST(SFile, ReadWriteAndErrors) {
    quixtest::TempDir dir;
    SWCharString path = SWCharString::FromUtf8((dir.path() / "f").string());
    {
        SFile f(path, SFile::ForWrite | SFile::Create | SFile::Exclusive | SFile::OwnerOnly);
        f.Write("pass phrase\n");
        f.Close();
    }
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(SFile::ReadWholeFile(path), "pass phrase\n");
    EXPECT_THROW(SFile(path, SFile::ForWrite | SFile::Create | SFile::Exclusive), SFileSysException);

    SFileSys::WriteFileAtomically(path, "replaced", false);
    EXPECT_EQ(SFile::ReadWholeFile(path), "replaced");
    EXPECT_EQ(ModeOf(path), 0644u);

    try {
        SFile::ReadWholeFile(path + u".missing");
        FAIL() << "no exception";
    } catch (const SFileSysException& e) {
        EXPECT_EQ(e.GetError(), ENOENT);
        EXPECT_EQ(e.GetOperation(), SFileSysException::OpOpen);
        EXPECT_NE(std::string(e.what()).find("f.missing"), std::string::npos);
    }
    EXPECT_EQ(SFileSysException(u"", u"", 17, 8).GetError(), 17);
    EXPECT_TRUE(SFileSys::RemoveFile(path));
    EXPECT_FALSE(SFileSys::RemoveFile(path));
}
