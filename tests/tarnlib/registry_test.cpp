/*
 * Tests Registry, a store of named keys holding named text values, kept in one database file that
 * the sqlite3 tool can open. Each test first creates a quixtest::TempRegistry, and the Registry
 * objects made after it report that object's path as their store path. The tests cover key and
 * value name folding and path normalisation, creation order, read-only keys, transactions, updates
 * from several processes and threads, file and folder modes, and stores that the reading user may
 * not write to.
 */
#include <tarnlib/diag.h>
#include <tarnlib/registry.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "quixtest/tempregistry.h"

using namespace TarnLib301;

namespace {

// Returns only the permission bits. When stat fails, the test records a failure and the zeroed
// struct gives 0.
unsigned ModeOf(const std::filesystem::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

std::vector<std::string> Names(const std::vector<RegistryValue>& values) {
    std::vector<std::string> out;
    for (const auto& v : values) out.push_back(v.name.toUtf8());
    return out;
}

std::vector<std::string> Utf8(const std::vector<SWCharString>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(t.toUtf8());
    return out;
}

/// Sets or clears an environment variable for one test and restores it.
class EnvOverride {
public:
    // Saves the old value before changing it, and a null value means unset. m_name keeps the
    // pointer and not a copy, so the name must outlive the object; string literals do.
    EnvOverride(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Restores the saved value, or unsets the variable if it had none. Nested overrides undo in
    // reverse order because locals are destroyed in reverse.
    ~EnvOverride() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

}  // namespace

// Reading a missing key must not create the store file or even its folder. The first write creates
// the file as 0600 and the folder as 0700, and a fresh Registry object then reads the value back
// from the file.
TEST(Registry, ReadingDoesNotCreateTheStoreAndWritingMakesItPrivate) {
    quixtest::TempRegistry store;
    Registry options(u"Options");
    EXPECT_EQ(options.ReadValue(u"PingServerTimeout"), u"");
    EXPECT_FALSE(options.FindValue(u"PingServerTimeout"));
    EXPECT_TRUE(options.EnumValues().empty());
    EXPECT_FALSE(options.KeyExists());
    EXPECT_FALSE(std::filesystem::exists(store.path().parent_path()));

    options.WriteValue(u"PingServerTimeout", u"5");
    EXPECT_EQ(ModeOf(store.path()), 0600u);
    EXPECT_EQ(ModeOf(store.path().parent_path()), 0700u);
    EXPECT_EQ(Registry(u"Options").ReadValue(u"PingServerTimeout"), u"5");
}

// FindValue tells an empty value apart from an absent one, while ReadValue gives "" for both.
TEST(Registry, AbsentAndEmptyValuesDiffer) {
    quixtest::TempRegistry store;
    Registry key(u"InstallRoot");
    key.WriteValue(u"TempFiles", u"");
    ASSERT_TRUE(key.FindValue(u"TempFiles"));
    EXPECT_EQ(*key.FindValue(u"TempFiles"), u"");
    EXPECT_FALSE(key.FindValue(u"Other"));
    EXPECT_EQ(key.ReadValue(u"Other"), u"");
}

TEST(Registry, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    quixtest::TempRegistry store;
    // The three spellings of the key all name the same key: case is folded, a trailing separator
    // is dropped, and a leading backslash counts as a separator. Writing @CLUSTER replaces the
    // value of @Cluster, but the name keeps its first spelling.
    Registry(u"CMSClusterMembers").WriteValue(u"@Cluster", u"a;");
    Registry other(u"cmsclustermembers/");
    other.WriteValue(u"@CLUSTER", u"b;");
    other.WriteValue(u"\u00C9t\u00E9", u"x");  // non-ASCII letters fold too

    Registry key(u"\\CMSCLUSTERMEMBERS");
    auto values = key.EnumValues();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, u"@Cluster");
    EXPECT_EQ(values[0].value, u"b;");
    EXPECT_EQ(key.ReadValue(u"\u00E9T\u00C9"), u"x");
    // The root lists the key once, under its first spelling.
    EXPECT_EQ(Utf8(Registry().EnumSubKeys()), std::vector<std::string>{"CMSClusterMembers"});
}

TEST(Registry, ValuesAndSubKeysKeepTheOrderOfFirstCreation) {
    quixtest::TempRegistry store;
    Registry key(u"Options");
    // Written as c, a, b. Rewriting a keeps its place, deleting c succeeds once, and writing c
    // again adds it at the end, giving a, b, c.
    for (const char16_t* n : {u"c", u"a", u"b"}) key.WriteValue(n, u"1");
    key.WriteValue(u"a", u"2");  // rewriting keeps the place
    EXPECT_TRUE(key.DeleteValue(u"c"));
    EXPECT_FALSE(key.DeleteValue(u"c"));
    key.WriteValue(u"c", u"3");  // a new value goes last
    EXPECT_EQ(Names(key.EnumValues()), (std::vector<std::string>{"a", "b", "c"}));

    // Subkeys are listed in creation order. CreateKey makes y exist even though it holds no value.
    for (const char16_t* n : {u"z", u"m", u"a"}) key.OpenSubKey(n).WriteValue(u"v", u"1");
    key.OpenSubKey(u"y").CreateKey();
    EXPECT_EQ(Utf8(key.EnumSubKeys()), (std::vector<std::string>{"z", "m", "a", "y"}));
}

// DeleteKey ignores case and removes the key, its values and every key below it; a second call
// returns false. Sibling names carry characters that sort just before the separator ('-', '.') and
// after it ('Z'), and they must survive.
TEST(Registry, DeleteKeyRemovesTheSubtreeOnly) {
    quixtest::TempRegistry store;
    Registry root;
    root.OpenSubKey(u"Socks/a").WriteValue(u"Host", u"h");
    root.OpenSubKey(u"Socks/a/deeper").WriteValue(u"x", u"1");
    root.OpenSubKey(u"Socks").WriteValue(u"y", u"2");
    // Keys whose names extend "Socks" without a separator are not below it.
    root.OpenSubKey(u"Socks-old").WriteValue(u"z", u"3");
    root.OpenSubKey(u"Socks.b").WriteValue(u"z", u"4");
    root.OpenSubKey(u"SocksZ").WriteValue(u"z", u"5");

    EXPECT_TRUE(root.DeleteKey(u"socks"));
    EXPECT_FALSE(root.DeleteKey(u"socks"));
    EXPECT_FALSE(Registry(u"Socks").KeyExists());
    EXPECT_FALSE(Registry(u"Socks/a/deeper").FindValue(u"x"));
    EXPECT_EQ(Utf8(root.EnumSubKeys()), (std::vector<std::string>{"Socks-old", "Socks.b", "SocksZ"}));
    EXPECT_EQ(Registry(u"Socks.b").ReadValue(u"z"), u"4");
}

TEST(Registry, ReadOnlyKeyRefusesChanges) {
    quixtest::TempRegistry store;
    // The flag selects write access. The read-only object still reads, but every change throws
    // RegistryException and leaves the stored value as it was.
    BastionRegistry(true, u"InstallRoot").WriteValue(u"TempFiles", u"/srv/tmp");
    BastionRegistry readOnly(false, u"InstallRoot");
    EXPECT_EQ(readOnly.ReadValue(u"TempFiles"), u"/srv/tmp");
    EXPECT_THROW(readOnly.WriteValue(u"TempFiles", u"x"), RegistryException);
    EXPECT_THROW(readOnly.DeleteValue(u"TempFiles"), RegistryException);
    EXPECT_THROW(readOnly.DeleteKey(u""), RegistryException);
    EXPECT_EQ(readOnly.ReadValue(u"TempFiles"), u"/srv/tmp");
}

TEST(Registry, PlatformKeysAndStoreLocation) {
    quixtest::TempRegistry store;
    struct Case {
        Registry key;
        const char* path;
    } cases[] = {
        {BastionRegistry(true, u"CMSClusterMembers"), "CMSClusterMembers"},
        {BastionRegistry(false, u"InstallRoot"), "InstallRoot"},
        {OptionsRegistry(), "Options"},
        {OptionsRegistry(u"Sub"), "Options/Sub"},
        {CompanyRegistry(u"Other", true, u"Settings"), "Other/Settings"},
        {Registry(u"//a\\b//"), "a/b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.key.GetKeyPath().toUtf8(), c.path);
        EXPECT_EQ(c.key.GetStorePath(), store.path());
    }
    EXPECT_FALSE(BastionRegistry(false).IsWritable());

    // KLD_REGISTRY is cleared so it cannot affect the default path. An absolute XDG_CONFIG_HOME
    // gives <it>/quix/registry.db, and a relative one is ignored in favour of HOME/.config.
    EnvOverride noStore("KLD_REGISTRY", nullptr);
    {
        EnvOverride xdg("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(Registry::DefaultStorePath(), "/cfg/quix/registry.db");
    }
    {
        EnvOverride xdg("XDG_CONFIG_HOME", "relative");  // not absolute: ignored
        EnvOverride home("HOME", "/home/u");
        EXPECT_EQ(Registry::DefaultStorePath(), "/home/u/.config/quix/registry.db");
    }
}

TEST(Registry, TextsRoundTrip) {
    quixtest::TempRegistry store;
    Registry key(u"Texts");
    // These values must read back exactly: quote and percent characters, CJK letters, an emoji
    // stored as a UTF-16 surrogate pair, a NUL kept by the explicit length of 10, and 5000
    // characters.
    const SWCharString values[] = {u"plain", u"semi;colon 'quote' \"dq\" %25", u"\u4E2D\u6587 \U0001F600",
                                   SWCharString(u"nul\0inside", 10), SWCharString(5000, u'x')};
    int i = 0;
    // The names v0 to v4 come from adding i to '0'.
    for (const auto& v : values) key.WriteValue(SWCharString(u"v") + char16_t(u'0' + i++), v);
    i = 0;
    for (const auto& v : values) EXPECT_EQ(key.ReadValue(SWCharString(u"v") + char16_t(u'0' + i++)), v);
}

TEST(Registry, TransactionsCommitWholeOrNothing) {
    quixtest::TempRegistry store;
    Registry a(u"A"), b(u"B");
    a.WriteValue(u"x", u"old");
    // Throwing inside Transact undoes the writes made through any Registry object, a and b alike,
    // and lets the exception through. Inside the transaction, reads see the uncommitted writes.
    EXPECT_THROW(a.Transact([&] {
        a.WriteValue(u"x", u"new");
        b.WriteValue(u"y", u"new");
        EXPECT_EQ(a.ReadValue(u"x"), u"new");  // the transaction sees its own changes
        throw std::runtime_error("abandon");
    }),
                 std::runtime_error);
    EXPECT_EQ(a.ReadValue(u"x"), u"old");
    EXPECT_FALSE(b.FindValue(u"y"));

    a.Transact([&] {
        a.WriteValue(u"x", u"1");
        b.Transact([&] { b.WriteValue(u"y", u"2"); });  // nested: joins the outer one
    });
    EXPECT_EQ(a.ReadValue(u"x"), u"1");
    EXPECT_EQ(b.ReadValue(u"y"), u"2");

    // ModifyValue passes the current value to the function, writes what it returns and gives back
    // what it wrote. Returning nullopt deletes the value. Here *v relies on x being present.
    auto written = a.ModifyValue(u"x", [](const std::optional<SWCharString>& v) {
        return std::optional<SWCharString>(*v + u"+");
    });
    EXPECT_EQ(*written, u"1+");
    a.ModifyValue(u"x", [](const std::optional<SWCharString>&) { return std::nullopt; });
    EXPECT_FALSE(a.FindValue(u"x"));
}

// A file that exists but is not a database makes FindValue and WriteValue throw instead of acting
// as an empty store. ReadValue gives "" and raises exactly one assertion, which AssertCapture
// records.
TEST(Registry, ForeignFileIsReportedNotTakenForEmpty) {
    quixtest::TempRegistry store;
    std::filesystem::create_directories(store.path().parent_path());
    std::ofstream(store.path()) << "this is not a database, just some text that is long enough to be read";
    Registry key(u"Options");
    EXPECT_THROW(key.FindValue(u"x"), RegistryException);
    EXPECT_THROW(key.WriteValue(u"x", u"1"), RegistryException);
    AssertCapture asserts;
    EXPECT_EQ(key.ReadValue(u"x"), u"");
    EXPECT_EQ(asserts.count(), 1u);
}

namespace {

/// Adds 1 to the counter `count` times, each in its own read-modify-write
/// transaction, and writes `count` values of its own.
int Increment(const std::string& id, int count) {
    // Turns any exception into return value 1 plus a message, because neither a forked child nor a
    // worker thread can report it through gtest.
    try {
        Registry key(u"Counters");
        for (int i = 0; i < count; ++i) {
            // Each increment is one ModifyValue call, so the read and the write happen together,
            // and a missing value counts as 0.
            key.ModifyValue(u"shared", [](const std::optional<SWCharString>& v) {
                int n = v ? std::stoi(v->toUtf8()) : 0;
                return std::optional<SWCharString>(SWCharString::FromUtf8(std::to_string(n + 1)));
            });
            // Each iteration's value has a distinct name, so the test can count that every write
            // landed.
            key.WriteValue(SWCharString::FromUtf8(id + "-" + std::to_string(i)), u"done");
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "writer %s: %s\n", id.c_str(), e.what());
        return 1;
    }
}

}  // namespace

TEST(Registry, ConcurrentProcessesAndThreadsLoseNoUpdate) {
    quixtest::TempRegistry store;
    Registry(u"Counters").WriteValue(u"shared", u"0");  // the store exists before the fork
    // Three processes and two threads each add 60, so the counter must end at 300 and the key must
    // hold 301 values: shared plus one marker per write.
    constexpr int kProcesses = 3, kThreads = 2, kEach = 60;

    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // _exit ends the child with Increment's result without running destructors or atexit
        // handlers copied from the parent.
        if (pid == 0) ::_exit(Increment("p" + std::to_string(p), kEach));
        children.push_back(pid);
    }
    std::vector<std::thread> threads;
    std::atomic<int> threadFailures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &threadFailures] { threadFailures += Increment("t" + std::to_string(t), kEach); });
    for (auto& t : threads) t.join();
    // Each child must exit normally with status 0.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(threadFailures.load(), 0);

    Registry key(u"Counters");
    EXPECT_EQ(key.ReadValue(u"shared").toUtf8(), std::to_string((kProcesses + kThreads) * kEach));
    auto values = key.EnumValues();
    EXPECT_EQ(values.size(), 1u + (kProcesses + kThreads) * kEach);
    // Only the process markers are checked one by one; the thread markers are covered by the value
    // count.
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kEach; ++i)
            EXPECT_TRUE(key.FindValue(SWCharString::FromUtf8("p" + std::to_string(p) + "-" + std::to_string(i))));
}

namespace {

/// Runs `reader` in a child process that may read the store but not change
/// it: another user when the test runs as root, else this user with the
/// write bits of the file and its folder removed for the child's lifetime.
/// Gives the child's exit status.
int RunWithoutWriteAccess(const quixtest::TempRegistry& store, int (*reader)()) {
    // Root ignores permission bits, so as root the child instead switches to group and user 65534
    // while the modes are 0755 and 0644. The group is set first because after setuid the process
    // may no longer change it. A failed switch exits with 90.
    const bool root = ::geteuid() == 0;
    const auto folder = store.path().parent_path();
    ::chmod(store.folder().c_str(), 0755);
    ::chmod(folder.c_str(), root ? 0755 : 0555);
    ::chmod(store.path().c_str(), root ? 0644 : 0444);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
        ::_exit(reader());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(store.folder().c_str(), 0700);
    ::chmod(folder.c_str(), 0700);
    ::chmod(store.path().c_str(), 0600);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

/// 0 when the value reads back and a change is refused with a message that
/// names the store; 1 to 3 for the first check that failed.
int ReadAndTryToWrite() {
    // The value 7 is written by the parent before the child runs. The error text must name the
    // store path and say "no write access".
    Registry key(u"Options");
    if (key.ReadValue(u"PingServerTimeout").toUtf8() != "7") return 1;
    try {
        key.WriteValue(u"PingServerTimeout", u"8");
        return 2;
    } catch (const RegistryException& e) {
        const std::string what = e.what();
        if (what.find(key.GetStorePath().string()) == std::string::npos || what.find("no write access") == std::string::npos)
            return 3;
    }
    return 0;
}

/// 0 when reading fails with the message about the write-ahead log.
int ReadFailsOnTheLog() {
    // Returns 1 when the read succeeds and 2 when it fails with other text.
    try {
        Registry(u"Options").FindValue(u"PingServerTimeout");
        return 1;
    } catch (const RegistryException& e) {
        return std::string(e.what()).find("write-ahead log") == std::string::npos ? 2 : 0;
    }
}

}  // namespace

TEST(Registry, ReadersNeedNoWriteAccessAndWritersWithoutItAreToldWhy) {
    quixtest::TempRegistry store;
    Registry(u"Options").WriteValue(u"PingServerTimeout", u"7");
    EXPECT_EQ(RunWithoutWriteAccess(store, ReadAndTryToWrite), 0);
    // The refused write in the child must have left the parent's value unchanged.
    EXPECT_EQ(Registry(u"Options").ReadValue(u"PingServerTimeout").toUtf8(), "7");
}

TEST(Registry, AStoreLeftInWalModeIsConvertedByTheNextWrite) {
    quixtest::TempRegistry store;
    Registry(u"Options").WriteValue(u"PingServerTimeout", u"7");
    // The journal mode of earlier versions of the store.
    ASSERT_EQ(std::system(("sqlite3 '" + store.path().string() + "' 'PRAGMA journal_mode=WAL' >/dev/null").c_str()), 0);
    EXPECT_EQ(RunWithoutWriteAccess(store, ReadFailsOnTheLog), 0);

    // A normal write by the owner must turn the store back, so that a reader without write access
    // succeeds again.
    Registry(u"Options").WriteValue(u"Other", u"1");
    EXPECT_EQ(RunWithoutWriteAccess(store, ReadAndTryToWrite), 0);
}
