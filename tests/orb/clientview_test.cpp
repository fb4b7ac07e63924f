// The client's view of servers through real omniORB references and calls:
// host and port read from references the ORB made (plain, mixed and
// SSL-only servers), and the caller's address as a servant sees it.
#include <quixlibhelper/getclient.h>
#include <quixlibhelper/parseior.h>

#include <tarnlib/diag.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <quixidl/flat.h>
#include <quixtest/certificates.h>
#include <quixtest/tempdir.h>

#include "testserver.h"

using namespace Roradirezozor301;

TEST(ReferencesOfTheORB, HostAndPort) {
    CORBA::ORB_var orb = orbtest::ClientORB();
    quixtest::TempDir dir;
    const auto ca = quixtest::MakeCertificateAuthority(dir.path(), "ca");
    const auto server = quixtest::MakeCertificate(dir.path(), "server", "127.0.0.1", ca, "s3cret");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool ssl;  // the port named is the SSL one
    } cases[] = {
        {"plain IIOP", {}, false},
        {"IIOP and SSL", {"--ssl", ca.cert.string(), server.combined.string(), "s3cret"}, true},
        {"SSL only",
         {"--prop", "ooc.boa.add_iiop_acceptor=false", "--ssl", ca.cert.string(), server.combined.string(), "s3cret"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--servant", "factory"});
        orbtest::TestServer process(args);
        CORBA::Object_var obj = process.object("factory");
        const orbtest::Published published = orbtest::Inspect(obj);

        TarnLib301::SAnsiString host;
        int port = -1;
        TarnLib301::AssertCapture asserts;
        ParseIOR(process.ior("factory").c_str(), host, port);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(host, "127.0.0.1");
        ASSERT_FALSE((c.ssl ? published.sslPorts : published.iiopPorts).empty());
        EXPECT_EQ(port, (c.ssl ? published.sslPorts : published.iiopPorts).front());

        const IORDescription d = DescribeIOR(process.ior("factory"));
        EXPECT_EQ(d.typeId, "IDL:velmor.com/ImplServ/VESKFactory:3.1");
        ASSERT_FALSE(d.profiles.empty());
        EXPECT_TRUE(d.profiles.front().iiop);
        EXPECT_EQ(d.profiles.front().major, 1);
        EXPECT_EQ(d.profiles.front().minor, 2);
        EXPECT_EQ(d.profiles.front().ssl, c.ssl);
    }
}

namespace {

/// The local ports of this process's TCP connections to `peerPort` on loopback.
std::vector<std::uint16_t> LocalPortsTo(std::uint16_t peerPort) {
    std::vector<std::uint16_t> ports;
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in local{}, peer{};
        socklen_t a = sizeof local, b = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &a) != 0 || local.sin_family != AF_INET) continue;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &b) != 0) continue;
        if (ntohs(peer.sin_port) == peerPort) ports.push_back(ntohs(local.sin_port));
    }
    return ports;
}

}  // namespace

TEST(ClientAddress, AServantSeesTheCallersAddressAndPort) {
    CORBA::ORB_var orb = orbtest::ClientORB();
    orbtest::TestServer process({"--servant", "clientaddress"});
    CORBA::Object_var obj = process.object("clientaddress");
    ImplServ_VESKFactory_var factory = ImplServ_VESKFactory::_unchecked_narrow(obj);

    CORBA::WString_var answer = factory->versionInfo();
    const std::wstring text(answer.in());
    const auto colon = text.rfind(L':');
    ASSERT_NE(colon, std::wstring::npos) << std::string(text.begin(), text.end());
    EXPECT_EQ(text.substr(0, colon), L"127.0.0.1");
    const int port = std::stoi(text.substr(colon + 1));

    TarnLib301::SAnsiString host;
    int serverPort = 0;
    ParseIOR(process.ior("clientaddress").c_str(), host, serverPort);
    const auto ours = LocalPortsTo(static_cast<std::uint16_t>(serverPort));
    EXPECT_NE(std::find(ours.begin(), ours.end(), port), ours.end()) << "the port of our own connection";
}

TEST(ClientAddress, OutsideARequestThereIsNone) {
    CORBA::ORB_var orb = orbtest::ClientORB();
    TarnLib301::AssertCapture asserts;
    std::uint32_t address = 1;
    std::uint16_t port = 1;
    EXPECT_FALSE(GetClientIP(orb.in(), address, port));
    EXPECT_TRUE(asserts.contains("unsupported oci transport type"));
}
