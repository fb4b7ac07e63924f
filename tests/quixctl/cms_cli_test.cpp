// quixctl cms edits only a store that exists (unless --create says to make
// one), leaves no file behind when it fails, and refuses names that name
// nothing and references that do not parse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <quixtest/tempdir.h>

#include "quixctl_run.h"

using namespace quixctltest;

namespace {

/// A reference as a management server publishes it.
const char* const kIOR =
    "IOR:010000002800000049444c3a76656c6d6f722e636f6d2f496d706c536572762f5645534b466163746f72793a332e3100010000000000"
    "000060000000010102000a0000003132372e302e302e310077a30e000000fea4201f6b0000548f00000000010000020000000000000008000"
    "0000100000000545441010000001c00000001000000010001000100000001000105090101000100000009010100";

// Reports true as soon as the database path itself, or the same path with "-wal" or "-shm"
// appended, exists, so a "no file left behind" check also catches side files written next to the
// store.
bool AnyStoreFile(const std::filesystem::path& db) {
    for (const char* suffix : {"", "-wal", "-shm"})
        if (std::filesystem::exists(db.string() + suffix)) return true;
    return false;
}

}  // namespace

// Each editing subcommand fails on a missing path without --create and creates nothing there; with
// --create a store appears only when the command succeeds; a file that holds no store is left byte
// for byte as it was.
TEST(QuixctlCmsStore, StoreMustExistUnlessCreated) {
    quixtest::TempDir dir;
    // The path is inside a fresh temporary directory, so it is absent at the start and all five
    // commands meet the same missing file.
    const std::string missing = (dir / "typo.db").string();
    const std::vector<std::vector<std::string>> commands = {
        {"cms", "add-server", "--db", missing, "ps1", "--kind", "pageserver"},
        {"cms", "add-group", "--db", missing, "pages", "--member", "ps1"},
        {"cms", "disable", "--db", missing, "ps1"},
        {"cms", "enable", "--db", missing, "ps1"},
        {"cms", "remove", "--db", missing, "ps1"},
    };
    for (const auto& command : commands) {
        // All five commands share one loop, so the subcommand name (command[1]) is attached to any
        // failure to tell them apart.
        SCOPED_TRACE(command[1]);
        ExpectOneLineError(Quixctl(command), "no such file (--create makes a new store)", kFailed);
        // Checked after every command, so the first command to leave a file behind is the one
        // reported.
        EXPECT_FALSE(AnyStoreFile(missing));
    }

    // A command that fails leaves no store it made.
    ExpectOneLineError(Quixctl({"cms", "remove", "--db", missing, "--create", "ps1"}), "no server named 'ps1'",
                       kFailed);
    // --create alone does not keep a store: the remove failed, so the store it would have made
    // must be gone as well.
    EXPECT_FALSE(AnyStoreFile(missing));

    // The first server in a new store prints id 1000; the disable that follows runs without
    // --create and must find that same server.
    const std::string id = Ok(Quixctl({"cms", "add-server", "--db", missing, "--create", "ps1", "--kind", "pageserver"}));
    EXPECT_EQ(id, "1000\n");
    EXPECT_EQ(Ok(Quixctl({"cms", "disable", "--db", missing, "ps1"})), id);

    // A file that holds no store stays as it is.
    struct File {
        const char* name;
        std::string content;
    };
    // One empty file and one text file long enough to be read; add-server must refuse both without
    // rewriting either.
    for (const File& f : {File{"empty.db", ""}, File{"notes.txt", "not a store, only text long enough to be read"}}) {
        SCOPED_TRACE(f.name);
        const auto path = dir / f.name;
        // The temporary ofstream is flushed and closed at the end of this statement, before
        // quixctl opens the file.
        std::ofstream(path) << f.content;
        EXPECT_EQ(Quixctl({"cms", "add-server", "--db", path.string(), "ps1", "--kind", "pageserver"}).exitCode,
                  kFailed);
        std::ifstream in(path);
        // The default-constructed iterator {} is the end of the stream, so this reads the whole
        // file back for comparison.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), f.content);
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
    }
}

// Empty or blank names, an empty --kind or --member, and --ior values that do not parse are usage
// errors (exit 2), and none of them writes to the store.
TEST(QuixctlCmsStore, RefusesEmptyNamesAndUnreadableReferences) {
    quixtest::TempDir dir;
    const std::string db = (dir / "cms.db").string();
    // The store is created up front, so each case below fails for its own argument and not for a
    // missing store.
    Ok(Quixctl({"cms", "add-group", "--db", db, "--create", "pages"}));
    struct Case {
        std::vector<std::string> args;
        const char* fragment;
    } cases[] = {
        {{"add-server", "", "--kind", "pageserver"}, "add-server: NAME must not be empty"},
        {{"add-server", "  ", "--kind", "pageserver"}, "add-server: NAME must not be empty"},
        {{"add-server", "ps1", "--kind", ""}, "add-server: --kind must not be empty"},
        {{"add-server", "ps1", "--kind", "pageserver", "--ior", "IOR:01"}, "add-server: --ior is not an object reference"},
        {{"add-server", "ps1", "--kind", "pageserver", "--ior", "ps1.example:6400"}, "--ior is not an object reference"},
        {{"add-group", "pages", "--member", ""}, "add-group: --member must not be empty"},
        {{"disable", ""}, "disable: NAME must not be empty"},
        {{"remove", "", "--group"}, "remove: NAME must not be empty"},
    };
    for (const auto& c : cases) {
        // The first word of a case is the subcommand and "--db <db>" goes right after it, so
        // {"disable", ""} runs as cms disable --db <db> "".
        std::vector<std::string> args = {"cms", c.args[0], "--db", db};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        // A name of only spaces fails with the same message as an empty one.
        ExpectOneLineError(Quixctl(args), c.fragment, kUsage);
    }
    // Nothing was written.
    ExpectOneLineError(Quixctl({"cms", "remove", "--db", db, "ps1"}), "no server named 'ps1'", kFailed);

    // The full reference kIOR is accepted where "IOR:01" was refused; the id 1001 follows the
    // group made at the start, so the refused cases used up no id.
    EXPECT_EQ(Ok(Quixctl({"cms", "add-server", "--db", db, "ps1", "--kind", "pageserver", "--ior", kIOR})), "1001\n");
}
