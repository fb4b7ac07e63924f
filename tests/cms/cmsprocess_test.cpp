// The management server guards its store file: one server per file, no
// store kept where it would be lost, no new store left behind by a start
// that failed, and a stop that could not mark the server not alive is a
// failure. Each event line tells its time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include <quixtest/freeport.h>
#include <quixtest/omniorbenv.h>
#include <quixtest/runprocess.h>
#include <quixtest/tempdir.h>

#include "cmsprocess.h"
#include "objectstore.h"
#include "serverobjects.h"

using namespace cmstest;
using namespace std::chrono_literals;

namespace {

std::string Listen(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

/// The usual command line of a server on `db` at `port`.
std::vector<std::string> CmsArgs(const std::filesystem::path& db, std::uint16_t port, const std::string& name) {
    return {"--db", db.string(), "--listen", Listen(port), "--orb-host", "127.0.0.1", "--name", name};
}

/// A loopback port held by a listening socket for the object's life.
class HeldPort {
public:
    HeldPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(m_fd, 1) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            ADD_FAILURE() << "cannot hold a port";
        m_port = ntohs(a.sin_port);
    }
    ~HeldPort() { ::close(m_fd); }
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

bool StoreFilesExist(const std::filesystem::path& db) {
    for (const char* suffix : {"", "-wal", "-shm"})
        if (std::filesystem::exists(db.string() + suffix)) return true;
    return false;
}

}  // namespace

// A second server on the same store is refused and changes nothing: the
// first keeps serving as object 4.
TEST(CmsProcess, OneServerPerStore) {
    quixtest::TempDir dir;
    CmsServer first(dir / "cms.db", {}, "cms1");
    ASSERT_FALSE(first.ready().is_null());

    const CmsRun second = RunCms(CmsArgs(dir / "cms.db", quixtest::FreeLoopbackPort(), "cms2"));
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.line("ready").is_null());
    const std::string message = second.line("failed").value("message", "");
    EXPECT_NE(message.find("is in use by another management server"), std::string::npos) << message;

    QUIX_QUIXi_InfoStoreEx3_var store = InfoStoreOf(first);
    EXPECT_EQ(Servers(store)["cms1"].alive, 1);
    EXPECT_EQ(Servers(store).count("cms2"), 0u);
    EXPECT_FALSE(QueryRefusal(store, u"SELECT ZO_NAME FROM KE_SYSTEMOBJS WHERE ZO_ID=4 AND ZO_NAME='cms1'"));

    // Every line tells its time as quixctl discover does: ISO 8601 UTC to the millisecond.
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (const auto& line : second.lines) EXPECT_TRUE(std::regex_match(line.value("time", ""), iso)) << line.dump();
    EXPECT_TRUE(std::regex_match(first.ready().value("time", ""), iso)) << first.ready().dump();
}

// A name that would keep the store in memory or in a temporary file is a
// usage error.
TEST(CmsProcess, StoreMustBeAFile) {
    quixtest::IsolateOmniORBConfig();
    for (const std::string db : {"", ":memory:"}) {
        SCOPED_TRACE("--db '" + db + "'");
        const auto r = quixtest::RunProcess({"/usr/bin/timeout", "30", CmsServer::Path(), "--db", db, "--listen",
                                             Listen(quixtest::FreeLoopbackPort()), "--orb-host", "127.0.0.1"});
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_NE(r.err.find("--db wants a file"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A start that fails (its port is taken) removes the store it created, and
// keeps one that was there.
TEST(CmsProcess, FailedStartLeavesNoNewStore) {
    quixtest::TempDir dir;
    const HeldPort taken;
    {
        quixcms::ObjectStore existing(dir / "old.db");
        quixcms::WriteServer(existing, u"ps1", u"pageserver", u"", false);
    }
    struct Case {
        const char* db;
        bool existed;
    };
    for (const Case c : {Case{"new.db", false}, Case{"old.db", true}}) {
        SCOPED_TRACE(c.db);
        const CmsRun run = RunCms(CmsArgs(dir / c.db, taken.port(), "cms1"));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_FALSE(run.line("failed").is_null());
        EXPECT_EQ(StoreFilesExist(dir / c.db), c.existed);
    }
    quixcms::ObjectStore kept(dir / "old.db", quixcms::ObjectStore::Open::ExistingOnly);
    EXPECT_TRUE(quixcms::FindServer(kept, u"ps1"));
}

// A stop on a full disk cannot mark the server not alive: it says so and
// ends with status 1. The disk is a small tmpfs in a mount namespace of the
// server's own, which goes with the process whatever happens to the test.
TEST(CmsProcess, StopOnFullDiskFails) {
    if (::geteuid() != 0) GTEST_SKIP() << "a private tmpfs mount needs root";
    if (quixtest::RunProcess({"/usr/bin/unshare", "--mount", "/bin/true"}).exitCode != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    quixtest::IsolateOmniORBConfig();
    quixtest::TempDir dir;
    const std::filesystem::path disk = dir / "disk";
    std::filesystem::create_directory(disk);
    std::vector<std::string> args = {"--mount", "--propagation", "private", "/bin/sh", "-c",
                                     "mount -t tmpfs -o size=1m quixtest \"$0\" && exec \"$@\"", disk.string(),
                                     CmsServer::Path()};
    for (auto& a : CmsArgs(disk / "cms.db", quixtest::FreeLoopbackPort(), "cms1")) args.push_back(a);
    args.push_back("--stdin-watch");
    quixtest::EventProcess cms("/usr/bin/unshare", args);
    ASSERT_FALSE(cms.ready().is_null());

    // The server's mount, seen through its root.
    const std::string fill = "/proc/" + std::to_string(cms.pid()) + "/root" + disk.string() + "/fill";
    {
        std::ofstream out(fill, std::ios::binary);
        const std::string block(64 * 1024, 'x');
        for (int i = 0; i < 64 && out.write(block.data(), static_cast<std::streamsize>(block.size())).flush(); ++i) {
        }
        ASSERT_FALSE(out.good()) << "the disk did not fill";
    }

    cms.kill(SIGTERM);
    const auto stopped = cms.waitFor("stopped");
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["code"], 1);
    EXPECT_EQ(cms.wait(), 1);
    bool said = false;
    for (const auto& line : cms.lines())
        said = said || (line.value("event", "") == "failed" &&
                        line.value("message", "").find("still says this server is alive") != std::string::npos);
    EXPECT_TRUE(said);
}
