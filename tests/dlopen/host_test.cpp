// A host that loads the libraries only at run time: the plug-in (and with
// it libquixframework.so, libtarnlib.so, ...) is opened with dlopen after
// the host's threads have started, and every thread, those started before
// the load and after it, uses the library's thread-local state at once; and
// the naming-service client loads without the library that loads it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

/// True when a library whose file name contains `part` is loaded.
bool Loaded(const char* part) {
    struct Search {
        const char* part;
        bool found;
    } search{part, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, s->part)) s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

using Round = int (*)(int);

// The libraries form a line: the naming-service client, which
// libquixlibhelper.so loads at run time, needs the cluster cache's library
// but not libquixlibhelper.so itself.
TEST(RunTimeHost, TheNamingServiceClientLoadsWithoutTheHelperLibrary) {
    if (Loaded("libquixlibhelper")) GTEST_SKIP() << "loaded by an earlier test of this process (ctest runs each alone)";
    void* client = dlopen(QUIX_NSCLIENT, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(client, nullptr) << dlerror();
    EXPECT_NE(dlsym(client, "NS_FindNSItems"), nullptr);
    EXPECT_TRUE(Loaded("libquixclustercache"));
    EXPECT_FALSE(Loaded("libquixlibhelper")) << "the naming-service client links the library that loads it";
}

TEST(RunTimeHost, ThreadsFromBeforeAndAfterTheLoadUseTheLibrary) {
    if (Loaded("libtarnlib")) GTEST_SKIP() << "loaded by an earlier test of this process (ctest runs each alone)";

    // Threads that exist before the load wait for the function.
    std::mutex mutex;
    std::condition_variable ready;
    Round round = nullptr;
    std::atomic<int> good{0};
    std::vector<std::thread> early;
    for (int i = 0; i < 3; ++i)
        early.emplace_back([&] {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return round != nullptr; });
            const Round f = round;
            lock.unlock();
            good += f(2000);
        });

    void* plugin = dlopen(QUIX_DLOPEN_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    EXPECT_TRUE(Loaded("libquixframework"));
    const auto f = reinterpret_cast<Round>(dlsym(plugin, "QuixDlopenRound"));
    ASSERT_NE(f, nullptr) << dlerror();
    {
        std::lock_guard lock(mutex);
        round = f;
    }
    ready.notify_all();

    EXPECT_EQ(f(2000), 1) << "the loading thread";
    std::vector<std::thread> late;
    for (int i = 0; i < 3; ++i) late.emplace_back([&] { good += f(2000); });
    for (auto& t : early) t.join();
    for (auto& t : late) t.join();
    EXPECT_EQ(good.load(), 6) << "a thread found the library's thread-local state wrong";
    // The library stays loaded (the naming-service client and the ORB keep
    // pointers into it): no dlclose.
}

// The library loads OpenSSL, SQLite and the HTTP server (cpp-httplib, with
// the compression libraries it brings) only when a process first uses them,
// so that a plain client starts without them; each is there, and works,
// once it is used.
TEST(RunTimeHost, LoadsOpenSSLSQLiteAndHttpOnlyWhenFirstUsed) {
    if (Loaded("libtarnlib")) GTEST_SKIP() << "loaded by an earlier test of this process (ctest runs each alone)";
    void* plugin = dlopen(QUIX_DLOPEN_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    ASSERT_TRUE(Loaded("libquixlibhelper"));
    for (const char* lazy : {"libcrypto", "libssl", "libsqlite3", "libcpp-httplib", "libbrotli", "libz."})
        EXPECT_FALSE(Loaded(lazy)) << lazy << " loaded with the library";

    const std::string store = testing::TempDir() + "lazyload-" + std::to_string(::getpid()) + ".db";
    const struct {
        const char* use;
        const char* symbol;
        std::string argument;
        int expected;
        std::vector<const char*> loads;
    } uses[] = {
        // Not a certificate: the answer still comes from OpenSSL.
        {"a certificate read", "QuixDlopenReadCertificate", "not a certificate", 0, {"libcrypto", "libssl"}},
        {"a settings store opened", "QuixDlopenStoreRoundTrip", store, 1, {"libsqlite3"}},
        {"a metrics server started", "QuixDlopenServeMetrics", "127.0.0.1:0", 1,
         {"libquixmetricshttp", "libcpp-httplib"}},
    };
    for (const auto& u : uses) {
        const auto f = reinterpret_cast<int (*)(const char*)>(dlsym(plugin, u.symbol));
        ASSERT_NE(f, nullptr) << dlerror();
        EXPECT_EQ(f(u.argument.c_str()), u.expected) << u.use;
        for (const char* lib : u.loads) EXPECT_TRUE(Loaded(lib)) << lib << " not loaded after " << u.use;
    }
    std::remove(store.c_str());
    std::remove((store + "-journal").c_str());
}

}  // namespace
