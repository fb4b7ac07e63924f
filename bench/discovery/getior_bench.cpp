// Reference by port: GetIOR round trips against a local VESKPortListener,
// beside the same exchange written with plain blocking sockets (the floor:
// what the wire protocol costs without the library), and the reply reader
// and reference parser alone.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include <tarnlib/sstring.h>

#include <quixlibhelper/getior.h>
#include <quixlibhelper/getiorreply.h>
#include <quixlibhelper/parseior.h>
#include <quixlibhelper/veskportlistener.h>

using namespace Roradirezozor301;

namespace {

// A reference of realistic size (one IIOP 1.2 profile with an SSL component).
const std::string kReference =
    "IOR:000000000000002849444c3a76656c6d6f722e636f6d2f496d706c536572762f5645534b466163746f72793a332e310000000001"
    "0000000000000030000102000000000a3132372e302e302e31000af9000000036b6579000000000100000014000000080000006600661151";

// Asks the kernel for a free loopback port by binding to port 0 and reading back the port it chose
// with getsockname; the socket is closed at once, so the listener binds that port afterwards.
std::uint16_t FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

/// One listener for the whole run.
VESKPortListener& Listener() {
    // Built once, on the first call from any benchmark, and kept for the whole run; if the socket
    // cannot be created or the listener cannot start, the run aborts.
    static std::unique_ptr<VESKPortListener> listener = [] {
        auto l = std::make_unique<VESKPortListener>(u"bench-server", u"APSClassFactory", kReference, u"127.0.0.1",
                                                    FreePort());
        if (!l->createSocket() || !l->start()) std::abort();
        return l;
    }();
    return *listener;
}

void BM_GetIOR(benchmark::State& state) {
    const std::uint16_t port = Listener().getPort();
    char reference[1024], name[256];
    for (auto _ : state) {
        // The lengths go to GetIOR by pointer, so they are set back to the buffers' full sizes
        // before each call.
        std::uint32_t referenceLength = sizeof reference, nameLength = sizeof name;
        if (GetIOR("127.0.0.1", port, "APSClassFactory", reference, &referenceLength, name, &nameLength) != 0)
            state.SkipWithError("GetIOR failed");
        benchmark::DoNotOptimize(reference);
    }
}
BENCHMARK(BM_GetIOR)->Name("getior/round-trip/quixlib")->UseRealTime();

// Loops on recv until all n bytes have arrived; a closed peer or an error (k <= 0) returns false,
// so a short reply fails the exchange.
bool ReadFull(int fd, char* out, std::size_t n) {
    std::size_t have = 0;
    while (have < n) {
        ssize_t k = ::recv(fd, out + have, n - have, 0);
        if (k <= 0) return false;
        have += static_cast<std::size_t>(k);
    }
    return true;
}

/// The floor: connect, send the kind, read both lengths and texts, close.
void BM_PlainSocketExchange(benchmark::State& state) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(Listener().getPort());
    char buffer[2048];
    for (auto _ : state) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The kind goes out bare, with no length prefix or terminator; 15 is the length of
        // "APSClassFactory".
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
                  ::send(fd, "APSClassFactory", 15, MSG_NOSIGNAL) == 15;
        std::uint32_t n = 0;
        // The reply is two texts, each a 4-byte network-order length followed by its bytes. A
        // length at or above the buffer's size ends the exchange before anything is read into it.
        // Both texts land in the same buffer, since only their sizes matter here.
        ok = ok && ReadFull(fd, reinterpret_cast<char*>(&n), 4) && ntohl(n) < sizeof buffer &&
             ReadFull(fd, buffer, ntohl(n));
        ok = ok && ReadFull(fd, reinterpret_cast<char*>(&n), 4) && ntohl(n) < sizeof buffer &&
             ReadFull(fd, buffer, ntohl(n));
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        if (!ok) state.SkipWithError("exchange failed");
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_PlainSocketExchange)->Name("getior/round-trip/plain-sockets")->UseRealTime();

void BM_ReplyParser(benchmark::State& state) {
    std::string answer;
    auto append32 = [&](std::uint32_t v) {
        v = htonl(v);
        answer.append(reinterpret_cast<const char*>(&v), 4);
    };
    // Builds the reply a listener sends: the reference's length and text, then 12 and
    // "bench-server", which is 12 characters long.
    append32(static_cast<std::uint32_t>(kReference.size()));
    answer += kReference;
    append32(12);
    answer += "bench-server";
    char reference[1024], name[256];
    for (auto _ : state) {
        // A fresh parser on each iteration starts from its initial state, and the whole answer is
        // fed to it in a single call.
        GetIORReplyParser parser(reference, sizeof reference, name, sizeof name);
        parser.Feed(answer.data(), answer.size());
        benchmark::DoNotOptimize(parser.IsDone());
    }
    // Each iteration counts the full answer's size, so the result reads as parsing throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ReplyParser);

void BM_ParseIOR(benchmark::State& state) {
    TarnLib301::SAnsiString host;
    int port = 0;
    for (auto _ : state) {
        // Takes the host and port out of the same realistic reference on every iteration, reusing
        // one host string.
        ParseIOR(kReference.c_str(), host, port);
        benchmark::DoNotOptimize(port);
    }
}
BENCHMARK(BM_ParseIOR);

}  // namespace
