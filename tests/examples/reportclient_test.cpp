// The example client of the demo report service (examples/reportclient.cpp)
// against a real omniNames, quix-cms and two quix-server processes: its
// calls reach a report server, and when that server is killed under it the
// later calls are answered by the other one. And the client code the docs
// show is the example's own, word for word.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "quixtest/childprocess.h"
#include "quixtest/cmsserver.h"
#include "quixtest/freeport.h"
#include "quixtest/omninames.h"
#include "quixtest/omniorbenv.h"
#include "quixtest/referenceserver.h"
#include "quixtest/tempdir.h"
#include "quixtest/tempregistry.h"

using namespace std::chrono_literals;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Trimmed(const std::string& line) {
    const auto first = line.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

/// The code blocks of `doc` marked "<!-- excerpt of examples/reportclient.cpp -->".
std::vector<std::vector<std::string>> Excerpts(const std::string& doc) {
    std::vector<std::vector<std::string>> blocks;
    const auto lines = Lines(doc);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "<!-- excerpt of examples/reportclient.cpp -->") continue;
        std::size_t j = i + 1;
        EXPECT_TRUE(j < lines.size() && lines[j].rfind("```", 0) == 0) << "a code block follows the mark, line " << j;
        std::vector<std::string> block;
        for (++j; j < lines.size() && lines[j].rfind("```", 0) != 0; ++j) block.push_back(Trimmed(lines[j]));
        blocks.push_back(block);
        i = j;
    }
    return blocks;
}

/// True when `block` appears in `code` as consecutive lines (indentation aside).
bool Contains(const std::vector<std::string>& code, const std::vector<std::string>& block) {
    for (std::size_t start = 0; start + block.size() <= code.size(); ++start) {
        std::size_t k = 0;
        while (k < block.size() && code[start + k] == block[k]) ++k;
        if (k == block.size()) return true;
    }
    return false;
}

}  // namespace

// Every code block the README and the service manager's page mark as an
// excerpt of the example is in the example as it stands, so the docs cannot
// drift from code that is built and run.
TEST(Docs, ClientCodeIsTheExamples) {
    std::vector<std::string> example;
    for (const auto& line : Lines(ReadFile(QUIX_SOURCE_DIR "/examples/reportclient.cpp"))) example.push_back(Trimmed(line));
    ASSERT_FALSE(example.empty());
    for (const char* doc : {"/README.md", "/docs/service-manager.md"}) {
        SCOPED_TRACE(doc);
        const auto blocks = Excerpts(ReadFile(std::string(QUIX_SOURCE_DIR) + doc));
        EXPECT_FALSE(blocks.empty()) << "no excerpt of the example";
        for (const auto& block : blocks) {
            std::string text;
            for (const auto& line : block) text += line + "\n";
            EXPECT_TRUE(Contains(example, block)) << "not in examples/reportclient.cpp:\n" << text;
        }
    }
}

// The example's calls are answered; the server of its first call is killed,
// and every later call is answered by the other server.
TEST(ReportClient, CallsMoveToAnotherServerWhenTheirsIsKilled) {
    quixtest::IsolateOmniORBConfig();
    quixtest::TempRegistry store;
    quixtest::TempDir dir;
    quixtest::OmniNames names;
    const std::uint16_t port = quixtest::FreeLoopbackPort();
    const std::string at = "127.0.0.1:" + std::to_string(port);
    quixtest::CmsServer cms(dir / "cms.db",
                            {"--ns", names.uri(), "--watch-kind", "report", "--ping-interval", "0.5", "--ping-timeout",
                             "0.5"},
                            at, port);
    ASSERT_FALSE(cms.ready().is_null());
    std::map<std::string, std::unique_ptr<quixtest::ReferenceServer>> servers;
    for (const char* name : {"r1", "r2"}) {
        servers[name] = std::make_unique<quixtest::ReferenceServer>(
            std::vector<std::string>{"--name", name, "--kind", "report", "--ns", names.uri()});
        ASSERT_FALSE(servers[name]->ready().is_null());
    }
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(cms.waitFor("up", 20s)) << "the CMS did not see both servers";

    quixtest::ChildProcess client(REPORTCLIENT_PATH, {at, "report", "6"});
    const std::regex call(R"(call (\d+): (r\d): Quarterly report)");
    std::vector<std::string> answeredBy;
    std::string output;
    while (auto line = client.readLine(60s)) {
        output += *line + "\n";
        std::smatch m;
        if (!std::regex_match(*line, m, call)) continue;
        answeredBy.push_back(m[2]);
        if (answeredBy.size() == 1) servers.at(m[2])->kill(SIGKILL);  // under the running client
    }
    EXPECT_EQ(client.wait(30s), 0) << output;
    ASSERT_EQ(answeredBy.size(), 6u) << output;
    for (std::size_t i = 1; i < answeredBy.size(); ++i)
        EXPECT_NE(answeredBy[i], answeredBy[0]) << "call " << i + 1 << " went to the killed server\n" << output;
    // The manager said why it moved.
    EXPECT_NE(output.find("routing: server-invalidated " + answeredBy[0]), std::string::npos) << output;
}
