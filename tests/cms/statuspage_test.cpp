// The management server's status page and every process's /metrics, against
// real processes: omniNames, quix-cms, quix-server and a quixctl client. The
// page is opened once in headless Chromium (pagewatch.py) and read from its
// DOM while servers die and the naming service goes away; its screenshot
// stays in the test's output folder. promtool judges each /metrics.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

#include <httplib.h>

#include <quixtest/eventprocess.h>
#include <quixtest/omninames.h>
#include <quixtest/promcheck.h>
#include <quixtest/referenceserver.h>
#include <quixtest/tempdir.h>

#include "cmsprocess.h"
#include "objectstore.h"
#include "serverobjects.h"

using namespace cmstest;
using namespace std::chrono_literals;
using quixtest::EventProcess;
using quixtest::ReferenceServer;
using ::testing::HasSubstr;

namespace {

/// The watchers' check interval and ping time-out of these tests, in seconds.
constexpr double kInterval = 0.5, kTimeout = 0.5;

std::vector<std::string> CmsArgs(const quixtest::OmniNames& names) {
    return {"--ns", names.uri(), "--watch-kind", "report", "--ping-interval", std::to_string(kInterval),
            "--ping-timeout", std::to_string(kTimeout), "--http", "0", "--metrics-port", "0"};
}

std::unique_ptr<ReferenceServer> Report(const std::string& name, const quixtest::OmniNames& names) {
    return std::make_unique<ReferenceServer>(
        std::vector<std::string>{"--name", name, "--kind", "report", "--ns", names.uri(), "--metrics-port", "0"});
}

/// omniNames and two report servers registered in it, r1 and r2.
struct Road {
    quixtest::TempDir dir;
    quixtest::OmniNames names;
    std::unique_ptr<ReferenceServer> r1 = Report("r1", names), r2 = Report("r2", names);
    bool ready() const { return !r1->ready().is_null() && !r2->ready().is_null(); }
};

/// The "url" of the first line of `event` a process printed.
std::string UrlOf(const EventProcess& process, const std::string& event) {
    for (const auto& line : process.lines())
        if (line.value("event", "") == event) return line.value("url", "");
    return {};
}

/// GET `url` (http://HOST:PORT/PATH) within 10 seconds.
httplib::Result Get(const std::string& url) {
    const auto slash = url.find('/', 7);
    httplib::Client client(url.substr(0, slash));
    client.set_connection_timeout(10);
    client.set_read_timeout(10);
    return client.Get(url.substr(slash).c_str());
}

std::filesystem::path OutputDir() {
    std::filesystem::path dir = QUIX_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(dir);
    return dir;
}

/// The page in Chromium, as pagewatch.py reports it.
class PageWatch {
public:
    static std::string Unavailable() {
        if (!std::filesystem::exists("/usr/bin/chromium")) return "chromium is not installed";
        if (quixtest::RunProcess({"/usr/bin/python3", "-c", "import websocket"}).exitCode != 0)
            return "python3-websocket is not installed";
        return {};
    }
    PageWatch(const std::string& url, const std::filesystem::path& screenshot)
        : m_process("/usr/bin/python3",
                    {QUIX_PAGEWATCH, "--url", url, "--screenshot", screenshot.string(), "--limit", "120"}, "ready") {}
    /// The next state of the page that satisfies `holds`, within `limit`.
    std::optional<nlohmann::json> until(const std::function<bool(const nlohmann::json&)>& holds,
                                        std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return std::nullopt;
            auto state = m_process.waitFor("page", left);
            if (!state) return std::nullopt;
            m_last = *state;
            if (holds(*state)) return state;
        }
    }
    const nlohmann::json& last() const { return m_last; }
    bool started() const { return !m_process.ready().is_null(); }

private:
    EventProcess m_process;
    nlohmann::json m_last;
};

std::string State(const nlohmann::json& page, const std::string& server) {
    return page["servers"].value(server, "");
}

}  // namespace

TEST(StatusPage, ShowsAServerDownAndTheNamingServiceLostWithoutAReload) {
    if (const std::string why = PageWatch::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    Road road;
    ASSERT_TRUE(road.ready());
    CmsServer cms(road.dir / "cms.db", CmsArgs(road.names));
    const std::string page = UrlOf(cms, "status-page");
    ASSERT_THAT(page, ::testing::StartsWith("http://127.0.0.1:"));  // loopback unless told otherwise

    const auto screenshot = OutputDir() / "statuspage.png";
    std::filesystem::remove(screenshot);
    PageWatch watch(page, screenshot);
    ASSERT_TRUE(watch.started());
    ASSERT_TRUE(watch.until([](const auto& p) { return p["loaded"] == true && State(p, "r1") == "up" && State(p, "r2") == "up"; },
                            60s))
        << watch.last();

    road.r1->kill(SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    // The watchers find it within an interval and a ping time-out; the page
    // follows at once (its poll and refresh add some 300 ms).
    const auto bound = std::chrono::milliseconds(static_cast<int>((kInterval + kTimeout) * 1000)) + 1500ms;
    const auto down = watch.until([](const auto& p) { return State(p, "r1") == "down"; }, bound + 10s);
    ASSERT_TRUE(down) << watch.last();
    const auto took = std::chrono::steady_clock::now() - killed;
    EXPECT_LE(took, bound) << "the page showed r1 down after "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ((*down)["sameDocument"], true) << "the page was reloaded";
    EXPECT_EQ(State(*down, "r2"), "up");
    EXPECT_GE((*down)["feed"].get<int>(), 3);  // r1 up, r2 up, r1 down, pushed to the page

    // The management server loses the naming service: the page says so and
    // keeps what it knows.
    road.names.stop();
    const auto lost = watch.until(
        [](const auto& p) { return p["naming"].template get<std::string>().find("unreachable") != std::string::npos; },
        20s);
    ASSERT_TRUE(lost) << watch.last();
    EXPECT_EQ((*lost)["sameDocument"], true);
    EXPECT_EQ(State(*lost, "r2"), "up");
    EXPECT_EQ(State(*lost, "r1"), "down");

    std::ifstream png(screenshot, std::ios::binary);
    char magic[8] = {};
    png.read(magic, sizeof magic);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG") << screenshot;
}

TEST(StatusPage, StaysReadableWithFiveHundredServersAndIsReadOnly) {
    if (const std::string why = PageWatch::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    quixtest::TempDir dir;
    quixtest::OmniNames names;
    {
        // 500 servers the store knows, down (their references point nowhere).
        quixcms::ObjectStore store(dir / "cms.db");
        for (int i = 0; i < 500; ++i)
            quixcms::WriteServer(store, u"s" + TarnLib301::SWCharString::FromUtf8(std::to_string(1000 + i)), u"report",
                                 u"", false);
    }
    CmsServer cms(dir / "cms.db", CmsArgs(names));
    const std::string page = UrlOf(cms, "status-page");
    const auto status = Get(page + "api/status");
    ASSERT_TRUE(status) << httplib::to_string(status.error());
    const auto json = nlohmann::json::parse(status->body);
    ASSERT_EQ(json["kinds"].size(), 1u);
    EXPECT_EQ(json["kinds"][0]["servers"].size(), 500u);

    PageWatch watch(page, OutputDir() / "statuspage-500.png");
    ASSERT_TRUE(watch.started());
    const auto shown = watch.until([](const auto& p) { return p["loaded"] == true && p["rows"] == 500; }, 60s);
    ASSERT_TRUE(shown) << watch.last();
    EXPECT_EQ(State(*shown, "s1499"), "down");

    // Read-only: nothing but GET is answered.
    httplib::Client client(page.substr(0, page.size() - 1));
    client.set_read_timeout(10);
    for (const char* path : {"/", "/api/status", "/api/events", "/metrics"}) {
        const auto post = client.Post(path, "x", "text/plain");
        ASSERT_TRUE(post) << path;
        EXPECT_GE(post->status, 400) << path;
        const auto del = client.Delete(path);
        ASSERT_TRUE(del) << path;
        EXPECT_GE(del->status, 400) << path;
    }
}

TEST(StatusPage, EveryProcessServesMetricsThatPromtoolAccepts) {
#ifndef QUIX_QUIXCTL_PATH
    GTEST_SKIP() << "quixctl was not built";
#else
    if (!quixtest::PromtoolAvailable()) GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    Road road;
    ASSERT_TRUE(road.ready());
    CmsServer cms(road.dir / "cms.db", CmsArgs(road.names));
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto servers = Servers(InfoStoreOf(cms));
            return servers["r1"].alive == 1 && servers["r2"].alive == 1;
        },
        20s));

    // A client that calls while its metrics are read.
    EventProcess client(QUIX_QUIXCTL_PATH,
                        {"call", "--cms", "127.0.0.1:" + std::to_string(cms.port()), "--kind", "report", "--count",
                         "200", "--interval", "0.05", "--timeout", "5", "--metrics-port", "0"},
                        "metrics");
    ASSERT_FALSE(client.ready().is_null());
    const auto call = client.waitFor("call", 20s);
    ASSERT_TRUE(call);
    ASSERT_TRUE(client.waitFor("call", 20s));
    // The server the client calls.
    const ReferenceServer& called = (*call).value("server", "") == "r2" ? *road.r2 : *road.r1;

    const std::map<std::string, std::string> urls{{"quix-cms", UrlOf(cms, "metrics")},
                                                  {"quix-server", UrlOf(called, "metrics")},
                                                  {"quixctl call", client.ready().value("url", "")}};
    std::map<std::string, std::string> texts;
    for (const auto& [who, url] : urls) {
        ASSERT_FALSE(url.empty()) << who;
        const auto r = Get(url);
        ASSERT_TRUE(r) << who << ": " << httplib::to_string(r.error());
        EXPECT_EQ(r->status, 200) << who;
        EXPECT_THAT(r->get_header_value("Content-Type"), HasSubstr("text/plain; version=0.0.4")) << who;
        const quixtest::PromCheck check = quixtest::PromtoolCheck(r->body);
        EXPECT_TRUE(check.accepted) << who << ": " << check.output << "\n" << r->body;
        texts[who] = r->body;
    }
    EXPECT_THAT(texts["quixctl call"], HasSubstr("quix_calls_total{kind=\"report\",server=\"r"));
    EXPECT_THAT(texts["quixctl call"], HasSubstr("quix_call_duration_seconds_bucket{kind=\"report\",server=\"r"));
    EXPECT_THAT(texts["quixctl call"], HasSubstr("quix_sessions_open 1"));
    EXPECT_THAT(texts["quix-cms"], HasSubstr("quix_discovery_up_total{kind=\"report\""));
    EXPECT_THAT(texts["quix-server"], HasSubstr("quix_server_calls_total"));
    client.kill(SIGTERM);
#endif
}
