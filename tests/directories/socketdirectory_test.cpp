// RawSocketDirectory: the CMS text's port rules, the answer of a real
// management server's port listener, the second try with the short host
// name, answers that need larger buffers or are not references, and the
// causes and limits of failed exchanges.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <quixframework/directorycalltimeout.h>
#include <quixframework/infostoreprovider.h>
#include <quixframework/rawcmsdirectory.h>
#include <quixframework/rawsocketdirectory.h>
#include <quixframework/serverspec.h>
#include <quixlibhelper/messageids.h>
#include <quixtest/freeport.h>
#include <quixtest/scriptedserver.h>
#include <quixtest/tempdir.h>

#include "cmsfixture.h"

using namespace directorytest;
using Roradirezozor301::QUIXFrameworkException;
using Roradirezozor301::RawSocketDirectory;
using Roradirezozor301::ServerSpec;
using TarnLib301::SWCharString;
namespace MessageIds = Roradirezozor301::MessageIds;

namespace {

Results SocketFind(const std::u16string& cms, const std::u16string& kind = u"aps") {
    Results results;
    RawSocketDirectory().find(TarnLib301::MakeSmartRefCount<ServerSpec>(u"", kind, cms), u"", u"", 0, results);
    return results;
}

std::u16string Loopback(std::uint16_t port) { return SWCharString::FromUtf8("127.0.0.1:" + std::to_string(port)); }

/// True when nothing listens on the loopback port (it can be taken).
bool PortIsFree(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return free;
}

}  // namespace

TEST(SocketDirectory, PortRules) {
    for (const char16_t* cms : {u"127.0.0.1:abc", u"127.0.0.1:", u"127.0.0.1:0", u"127.0.0.1:65536",
                                u"127.0.0.1:64x", u"127.0.0.1:-5"}) {
        SCOPED_TRACE(SWCharString(cms).toUtf8());
        const auto e = Failure([&] { SocketFind(cms); });
        ExpectFailure(e, QUIXFrameworkException::InvalidPortNumber, MessageIds::InvalidPortNumber, cms);
        EXPECT_EQ(e.details(), u"Invalid cms port number");
    }
    // Nothing listens there.
    const std::u16string silent = Loopback(quixtest::FreeLoopbackPort());
    const auto e = Failure([&] { SocketFind(silent); });
    ExpectFailure(e, QUIXFrameworkException::ServerNotFound, MessageIds::ServerNotFound, silent);
    EXPECT_EQ(e.details(), u"Failed to get IOR");
}

// The management server's own port listener gives its factory's reference;
// a host name that does not resolve is tried again by its short name.
TEST(SocketDirectory, ManagementServerPort) {
    quixtest::TempDir dir;
    CmsServer cms(dir / "cms.db", {});
    const Results found = SocketFind(cms.cms());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Text(*found.front(), u"ZO_SERVER_IOR"), cms.ready()["ior"]);

    const std::u16string longName = SWCharString::FromUtf8("localhost.quixtest.invalid:" + std::to_string(cms.port()));
    EXPECT_EQ(Text(*SocketFind(longName).front(), u"ZO_SERVER_IOR"), cms.ready()["ior"]);

    // The listener serves "aps" only.
    ExpectFailure(Failure([&] { SocketFind(cms.cms(), u"pageserver"); }), QUIXFrameworkException::ServerNotFound,
                  MessageIds::ServerNotFound, cms.cms());
}

// Without a port the CMS is asked on 6400 (when this machine lets the test
// listen there).
TEST(SocketDirectory, DefaultPort) {
    if (!PortIsFree(6400)) GTEST_SKIP() << "port 6400 is in use on this machine";
    quixtest::TempDir dir;
    quixtest::EventProcess cms(quixtest::CmsServer::Path(), {"--db", (dir / "cms.db").string(), "--listen",
                                                             "127.0.0.1:6400", "--orb-host", "127.0.0.1",
                                                             "--stdin-watch"});
    const Results found = SocketFind(u"127.0.0.1");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Text(*found.front(), u"ZO_SERVER_IOR"), cms.ready()["ior"]);
}

// Answers of a scripted listener: a reference that needs the buffers to
// grow is read whole; one that would need 131072-byte buffers (the
// doubling stops below them) is not; an
// answer that is not a reference gives no result.
TEST(SocketDirectory, AnswerSizesAndForms) {
    struct Case {
        std::string reference;
        enum { Found, NotFound, Empty } outcome;
    };
    const Case cases[] = {
        {"IOR:" + std::string(5000, 'a'), Case::Found},
        {"IOR:" + std::string(60000, 'b'), Case::Found},
        {"IOR:" + std::string(70000, 'c'), Case::NotFound},
        {"corbaloc::127.0.0.1:1/x", Case::Empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference.size());
        quixtest::ScriptedServer listener([&](int fd) {
            quixtest::RecvSome(fd, 500);
            quixtest::SendAll(fd, quixtest::Answer(c.reference, "cms1"));
        });
        const std::u16string cms = Loopback(listener.port());
        switch (c.outcome) {
            case Case::Found: EXPECT_EQ(Text(*SocketFind(cms).front(), u"ZO_SERVER_IOR"), c.reference); break;
            case Case::NotFound:
                ExpectFailure(Failure([&] { SocketFind(cms); }), QUIXFrameworkException::ServerNotFound,
                              MessageIds::ServerNotFound, cms);
                break;
            case Case::Empty: EXPECT_TRUE(SocketFind(cms).empty()); break;
        }
    }
}

// What the listener did is the failure's cause, and no exchange outlasts the
// directory's limit: refused, silent (past the limit), closed without a word
// (another kind), garbage and a cut-short answer each say so. The provider
// passes its own limit on, and tells an answer that is no reference apart.
TEST(SocketDirectory, FailuresSayWhyAndEndWithinTheLimit) {
    using namespace std::chrono_literals;
    using quixtest::RecvSome;
    using quixtest::SendAll;
    struct Case {
        const char* what;
        std::function<void(int)> serve;  // null: nothing listens
        const char* cause;
    } cases[] = {
        {"refused", nullptr, "connection refused"},
        {"silent", [](int fd) { RecvSome(fd, 500), RecvSome(fd, 2500); }, "timed out: no complete answer within 1 second"},
        {"another kind", [](int fd) { RecvSome(fd, 500); },
         "the server closed without answering: it does not serve the kind 'aps'"},
        {"garbage", [](int fd) { RecvSome(fd, 500), SendAll(fd, "garbage, not an answer"); }, "bad answer"},
        {"cut short", [](int fd) { RecvSome(fd, 500), SendAll(fd, quixtest::Answer("IOR:0123", "cms1").substr(0, 6)); },
         "bad answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<quixtest::ScriptedServer> listener;
        if (c.serve) listener = std::make_unique<quixtest::ScriptedServer>(c.serve);
        const std::u16string cms = Loopback(listener ? listener->port() : quixtest::FreeLoopbackPort());
        const auto spec = TarnLib301::MakeSmartRefCount<ServerSpec>(u"", u"aps", cms);

        const auto start = std::chrono::steady_clock::now();
        const auto e = Failure([&] {
            Results results;
            RawSocketDirectory(1s).find(spec, u"", u"", 0, results);
        });
        // Over before the silent listener lets its connection go (3 seconds).
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
        ExpectFailure(e, QUIXFrameworkException::ServerNotFound, MessageIds::ServerNotFound, cms);
        EXPECT_EQ(e.details(), u"Failed to get IOR");
        EXPECT_NE(e.cause().toUtf8().find(c.cause), std::string::npos) << e.cause().toUtf8();

        const auto viaProvider = Failure([&] { Roradirezozor301::SocketInfoStoreProvider(1s).getInfoStore(spec, u""); });
        EXPECT_EQ(viaProvider.details(), u"Failed to get IOR");
        EXPECT_EQ(viaProvider.cause(), e.cause());
    }

    quixtest::ScriptedServer notAReference([](int fd) {
        RecvSome(fd, 500);
        SendAll(fd, quixtest::Answer("corbaloc::127.0.0.1:1/x", "cms1"));
    });
    const auto e = Failure([&] {
        Roradirezozor301::SocketInfoStoreProvider(1s).getInfoStore(
            TarnLib301::MakeSmartRefCount<ServerSpec>(u"", u"aps", Loopback(notAReference.port())), u"");
    });
    EXPECT_EQ(e.errCode(), QUIXFrameworkException::ServerNotFound);
    EXPECT_EQ(e.details(), u"Failed to get IOR");
    EXPECT_EQ(e.cause(), u"the port listener's answer is not an object reference");
}

// A host that holds the directories only as IDirectory (the service manager)
// passes its call time-out on: it shortens their waits, never stretches them.
TEST(SocketDirectory, AHostsCallTimeoutShortensTheDirectoriesWaits) {
    using namespace std::chrono_literals;
    using Roradirezozor301::LimitDirectoryCallTimeout;
    const auto socket = TarnLib301::MakeSmartRefCount<RawSocketDirectory>();
    const auto cms = TarnLib301::MakeSmartRefCount<Roradirezozor301::RawCMSDirectory>();
    struct Case {
        std::chrono::milliseconds limit, socket, cms;
    } cases[] = {
        {1s, 1s, 1s},
        {20s, Roradirezozor301::GetIORCallTimeout, 20s},
        {600s, Roradirezozor301::GetIORCallTimeout, Roradirezozor301::DirectoryCallTimeout},
        {0s, Roradirezozor301::GetIORCallTimeout, Roradirezozor301::DirectoryCallTimeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit.count());
        EXPECT_TRUE(LimitDirectoryCallTimeout(*socket, c.limit));
        EXPECT_TRUE(LimitDirectoryCallTimeout(*cms, c.limit));
        EXPECT_EQ(socket->getCallTimeout(), c.socket);
        EXPECT_EQ(cms->getCallTimeout(), c.cms);
    }
}
