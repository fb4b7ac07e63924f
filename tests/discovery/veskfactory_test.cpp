// The server-side factory in the test process: how it reads its listen
// address, its local state, the simple operations, the port-listener
// road of startServer and what killServer leaves behind.
#include <quixlibhelper/getior.h>
#include <quixlibhelper/version.h>
#include <quixlibhelper/veskfactory.h>

#include <quixorb/orb.h>
#include <quixorb/squixstring.h>
#include <tarnlib/stime.h>
#include <tarnlib/zosocket.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "quixtest/freeport.h"
#include "quixtest/scopedenv.h"
#include "serverfixtures.h"

using namespace Roradirezozor301;
using TarnLib301::SWCharString;

namespace {

/// A factory that counts its destruction (to see who releases it).
class CountedFactory : public VESKSimpleFactory {
public:
    // Only the interface spec differs between tests; the ORB and names are fixed. When `destroyed`
    // is given, the destructor increments it once, so a test can see when the last Servant_var
    // reference let the servant go.
    CountedFactory(const SWCharString& interfaceSpec, int* destroyed = nullptr)
        : VESKSimpleFactory(CORBA::ORB_var(discoverytest::TestORB()), u"report-server-1", u"APSClassFactory", u"",
                            u"com.velmor.quix", interfaceSpec, u"", u"", true),
          m_destroyed(destroyed) {}
    ~CountedFactory() override {
        if (m_destroyed) ++*m_destroyed;
    }

private:
    // Not owned and may be null; when set, it must outlive the factory.
    int* m_destroyed;
};

using Factory = PortableServer::Servant_var<CountedFactory>;

SWCharString Loopback(std::uint16_t port) { return SWCharString::FromUtf8("127.0.0.1:" + std::to_string(port)); }

/// Holds a TCP port on loopback while it lives.
class PortHolder {
public:
    // The zeroed address has port 0, so bind lets the kernel choose a free loopback port.
    // Listening keeps that port occupied, and getsockname then reads which port was chosen.
    PortHolder() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 1);
        // getsockname needs the buffer size on entry and overwrites `address` with the bound
        // address.
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        // sin_port is stored in network byte order.
        m_port = ntohs(address.sin_port);
    }
    // Closing the descriptor frees the port again.
    ~PortHolder() { ::close(m_fd); }
    std::uint16_t port() const { return m_port; }

private:
    int m_fd;
    std::uint16_t m_port = 0;
};

}  // namespace

// Each spec is checked twice: how GetInterfaceName splits it, and the port and interface that a
// factory built from the same spec reports.
TEST(VESKSimpleFactory, ReadsTheListenAddress) {
    struct Case {
        const char16_t* spec;
        bool split;
        const char16_t* interfaceName;
        const char16_t* rest;
        // 0 when the text after the colon is not a decimal number within 0..65535, or when the
        // spec is not split at all.
        std::uint16_t port;  // as the factory takes it
    };
    // For example, "myhost:65536" splits but yields port 0 because 65536 exceeds the 16-bit range.
    // "1234:5000" is not split, because only digits stand before the colon, so the whole text
    // becomes the interface name.
    const Case cases[] = {
        {u"myhost:13000", true, u"myhost", u"13000", 13000},
        {u"10.1.2.3:7001", true, u"10.1.2.3", u"7001", 7001},
        {u"host.example.com:0", true, u"host.example.com", u"0", 0},
        {u"myhost:65535", true, u"myhost", u"65535", 65535},
        {u"myhost:65536", true, u"myhost", u"65536", 0},   // not a port number
        {u"myhost:http", true, u"myhost", u"http", 0},     // only decimal numbers count
        {u"myhost:1:2", true, u"myhost", u"1:2", 0},       // split at the first ":"
        {u"1234:5000", false, u"1234:5000", u"", 0},       // digits only before ":": taken whole
        {u":5000", false, u":5000", u"", 0},
        {u"myhost", false, u"myhost", u"", 0},             // no ":"
        {u"13000", false, u"13000", u"", 0},
        {u"", false, u"", u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SWCharString(c.spec).toUtf8());
        // Both outputs start non-empty, which proves GetInterfaceName overwrites them even when it
        // returns false; "" comes back as "" and "".
        SWCharString name = u"left", rest = u"over";
        EXPECT_EQ(VESKSimpleFactory::GetInterfaceName(c.spec, name, rest), c.split);
        EXPECT_EQ(name, c.interfaceName);
        EXPECT_EQ(rest, c.rest);

        // A fresh factory per case; the Servant_var releases it at the end of each iteration.
        Factory factory(new CountedFactory(c.spec));
        EXPECT_EQ(factory->portNumber(), c.port);
        EXPECT_EQ(factory->getListeningInterface(), c.interfaceName);
    }
}

// The local state of a factory that was never started.
TEST(VESKSimpleFactory, LocalState) {
    Factory factory(new CountedFactory(u""));
    // A new factory starts disabled; disableServer(false) is what enables it.
    EXPECT_TRUE(factory->isDisabled());
    factory->disableServer(false);
    EXPECT_FALSE(factory->isDisabled());
    factory->disableServer(true);
    EXPECT_TRUE(factory->isDisabled());

    EXPECT_EQ(factory->getServerToken(), u"");
    factory->setServerToken(u"token-1");
    EXPECT_EQ(factory->getServerToken(), u"token-1");

    EXPECT_TRUE(factory->isServerReady());
    EXPECT_FALSE(factory->isRegistered());
    // Before startServer the reference is nil; the _var wrapper releases whatever getReference
    // returned.
    EXPECT_TRUE(CORBA::is_nil(ImplServ_VESKFactory_var(factory->getReference())));

    // Kept for servers that resolve contexts themselves: nothing happens.
    CORBA::Object_var context;
    // A null first argument still returns true and leaves the context nil.
    EXPECT_TRUE(VESKSimpleFactory::GetNamingContext(nullptr, u"ctx", context));
    EXPECT_TRUE(CORBA::is_nil(context));
}

/// The process's local zone set by TZ while it lives.
class LocalZone {
public:
    // tzset must follow the change of TZ, or the process's local-time conversions keep the old
    // zone.
    explicit LocalZone(const char* zone) {
        m_env.emplace("TZ", zone);
        ::tzset();
    }
    // The variable is restored first and tzset runs after it, so the process returns to its
    // previous zone.
    ~LocalZone() {
        m_env.reset();
        ::tzset();
    }

private:
    // Held in an optional so the destructor can end the ScopedEnv before the second tzset.
    std::optional<quixtest::ScopedEnv> m_env;
};

// Because of the nonzero offset, a start time formatted in local time could not equal any of the
// UTC candidates below.
TEST(VESKSimpleFactory, StartTimeIsUTCWhateverTheLocalZone) {
    LocalZone zone("Asia/Kolkata");  // UTC+05:30 all year
    // `before` and `after` bracket the construction, which can cross a second boundary. Every
    // second between them is tried; with before=100 and after=101, both 100 and 101 are tried.
    const std::time_t before = std::time(nullptr);
    Factory factory(new CountedFactory(u""));
    const std::time_t after = std::time(nullptr);

    CORBA::WString_var text = factory->startTime();
    const std::string shown = QuixORB::SQUIXString::ToSWCharString(text.in()).toUtf8();
    bool matched = false;
    for (std::time_t t = before; t <= after && !matched; ++t) {
        char utc[64];
        // gmtime makes the expected text UTC, in the layout startTime uses, ending with a line
        // feed.
        std::strftime(utc, sizeof utc, "%a %b %d %H:%M:%S %Y\n", std::gmtime(&t));
        matched = shown == utc;
    }
    EXPECT_TRUE(matched) << shown;
    EXPECT_EQ(shown.back(), '\n');
    // Both accessors must show the same stored instant in the same layout.
    EXPECT_EQ(QuixORB::SQUIXString::ToSWCharString(text.in()),
              factory->getStartTimeInternal().Format(u"ddd MMM dd HH:mm:ss yyyy\n"));
}

// versionInfo and getVersion give the same text, which equals the library's compiled version
// string.
TEST(VESKSimpleFactory, ReportsTheProductVersion) {
    Factory factory(new CountedFactory(u""));
    CORBA::WString_var info = factory->versionInfo();
    CORBA::WString_var version = factory->getVersion();
    EXPECT_EQ(QuixORB::SQUIXString::ToSWCharString(info.in()), QuixORB::SQUIXString::ToSWCharString(version.in()));
    EXPECT_EQ(QuixORB::SQUIXString::ToSWCharString(info.in()).toUtf8(), QUIXLIB_VERSION_STRING);
}

// Each code selects a prefix placed before text1. ERR_Memory and ERR_Threads share ERR_Unknown's
// text.
TEST(VESKSimpleFactory, ExceptionTexts) {
    struct Case {
        std::uint16_t code;
        const char* text;
    };
    const Case cases[] = {
        {VESKSimpleFactoryException::ERR_Unknown, "Unexpected error: what"},
        {VESKSimpleFactoryException::ERR_Socket, "Socket error: what"},
        {VESKSimpleFactoryException::ERR_NamingService, "Naming service error: what"},
        {VESKSimpleFactoryException::ERR_FailBound,
         "The server factory could not be registered in the naming service: what"},
        {VESKSimpleFactoryException::ERR_Parameters, "Invalid parameters: what"},
        {VESKSimpleFactoryException::ERR_Memory, "Unexpected error: what"},
        {VESKSimpleFactoryException::ERR_Threads, "Unexpected error: what"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // text2 has a leading space, so summary, which appends text2 directly to toString, reads
        // "... what (detail)".
        const VESKSimpleFactoryException e(c.code, u"what", u" (detail)");
        EXPECT_EQ(e.ErrCode(), c.code);
        EXPECT_EQ(e.toString().toUtf8(), c.text);
        EXPECT_EQ(e.summary().toUtf8(), std::string(c.text) + " (detail)");
    }
}

// A spec without a colon gives port 0, and the factory has no naming service, so the start fails
// with ERR_Parameters.
TEST(VESKSimpleFactory, StartWithoutNamingServiceAndPortIsRefused) {
    Factory factory(new CountedFactory(u"myhost"));
    try {
        factory->startServer();
        FAIL() << "startServer accepted a server nobody can find";
    } catch (const VESKSimpleFactoryException& e) {
        EXPECT_EQ(e.ErrCode(), VESKSimpleFactoryException::ERR_Parameters);
    }
    // killServer must still be callable after a start that failed.
    factory->killServer(0);
}

// PortHolder keeps the port bound and listening, so the factory's listener on the same loopback
// address cannot bind.
TEST(VESKSimpleFactory, PortInUseIsRefused) {
    PortHolder holder;
    Factory factory(new CountedFactory(Loopback(holder.port())));
    // The port as decimal text, used to build the expected messages.
    const std::string port = std::to_string(holder.port());
    try {
        factory->startServer();
        FAIL() << "startServer listened on a port in use";
    } catch (const VESKSimpleFactoryException& e) {
        EXPECT_EQ(e.ErrCode(), VESKSimpleFactoryException::ERR_Socket);
        EXPECT_EQ(e.GetText1().toUtf8(), "Port " + port + " is already in use.");
        EXPECT_EQ(e.GetText2().toUtf8(), "Port is in use: " + port);
        // No separator between text1 and text2: "...in use." runs straight into "Port is in use:
        // ".
        EXPECT_EQ(e.summary().toUtf8(), "Socket error: Port " + port + " is already in use.Port is in use: " + port);
    }
    factory->killServer(0);
}

// startServer with a port publishes the factory behind it; killServer stops
// the listener and deactivates the object; the servant goes with the last
// reference.
TEST(VESKSimpleFactory, PortListenerLifeAndKill) {
    // A loopback port that is free at this moment, handed to the factory explicitly.
    const std::uint16_t port = quixtest::FreeLoopbackPort();
    int destroyed = 0;
    Factory factory(new CountedFactory(Loopback(port), &destroyed));
    factory->startServer();
    ImplServ_VESKFactory_var reference = factory->getReference();
    ASSERT_FALSE(CORBA::is_nil(reference));

    // The lower-case name still finds the factory, and so does "APSClassFactory" below, so the
    // name lookup ignores case. The answer carries the stringified reference and the server name
    // given in the constructor.
    const auto answer = discoverytest::AskPort(port, "apsclassfactory");
    ASSERT_EQ(answer.status, GETIOR_OK);
    EXPECT_EQ(answer.reference, QuixORB::ProcessORB::ObjectToString(reference));
    EXPECT_EQ(answer.name, "report-server-1");
    EXPECT_TRUE(reference->isServerReady());
    EXPECT_FALSE(reference->_non_existent());

    // Calling start a second time leaves the existing listener answering.
    factory->startServer();  // a second start does nothing
    EXPECT_EQ(discoverytest::AskPort(port, "APSClassFactory").status, GETIOR_OK);

    factory->killServer(0);
    // After killServer, the port refuses connections and the object is deactivated, so calls
    // through the old reference raise OBJECT_NOT_EXIST.
    EXPECT_EQ(discoverytest::AskPort(port, "APSClassFactory").status, GETIOR_REFUSED);
    EXPECT_TRUE(reference->_non_existent());
    EXPECT_THROW(reference->isServerReady(), CORBA::OBJECT_NOT_EXIST);
    // A second kill neither throws nor changes anything.
    factory->killServer(0);  // nothing left to do

    // killServer does not destroy the servant. Assigning nullptr drops the creator's reference,
    // and only then does the count reach 1.
    EXPECT_EQ(destroyed, 0);  // the creator still holds it
    factory = nullptr;
    EXPECT_EQ(destroyed, 1);
}
