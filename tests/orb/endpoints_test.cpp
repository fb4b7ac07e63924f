// The acceptor settings of the ORB property store decide what a server
// publishes in its references and who can reach it.
#include <gtest/gtest.h>

#include <quixidl/flat.h>
#include <quixtest/certificates.h>
#include <quixtest/tempdir.h>

#include "testserver.h"

namespace {

struct EndpointCase {
    const char* what;
    std::vector<std::string> props;  // ORB settings of the server
    bool ssl;                        // the server has an SSL context
    bool plain;                      // a plain IIOP endpoint is published
    bool secure;                     // an SSL endpoint is published
    bool local;                      // only a local socket is published
};

}  // namespace

TEST(PublishedEndpoints, FollowTheAcceptorSettings) {
    CORBA::ORB_var orb = orbtest::ClientORB();  // a plain IIOP client
    quixtest::TempDir dir;
    const auto ca = quixtest::MakeCertificateAuthority(dir.path(), "ca");
    const auto server = quixtest::MakeCertificate(dir.path(), "server", "127.0.0.1", ca, "s3cret");

    const EndpointCase cases[] = {
        {"defaults", {}, false, true, false, false},
        {"SSL context, both acceptors", {}, true, true, true, false},
        {"IIOP acceptor off", {"ooc.boa.add_iiop_acceptor=false"}, true, false, true, false},
        {"SSL acceptor off", {"ooc.fssl.add_fssl_acceptor=false"}, true, true, false, false},
        {"IIOP acceptor off, no SSL context", {"ooc.boa.add_iiop_acceptor=false"}, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args;
        for (const auto& p : c.props) args.insert(args.end(), {"--prop", p});
        if (c.ssl) args.insert(args.end(), {"--ssl", ca.cert.string(), server.combined.string(), "s3cret"});
        args.insert(args.end(), {"--servant", "factory"});
        orbtest::TestServer process(args);

        CORBA::Object_var obj = process.object("factory");
        const orbtest::Published published = orbtest::Inspect(obj);
        EXPECT_EQ(!published.iiopPorts.empty(), c.plain);
        EXPECT_EQ(!published.sslPorts.empty(), c.secure);
        EXPECT_EQ(published.localSocket, c.local);
        for (auto port : published.sslPorts) EXPECT_NE(port, 0);

        // A plain IIOP client reaches the server exactly when a plain
        // endpoint is published.
        ImplServ_VESKFactory_var factory = ImplServ_VESKFactory::_unchecked_narrow(obj);
        if (c.plain) {
            EXPECT_TRUE(factory->isServerReady());
        } else {
            EXPECT_THROW(factory->isServerReady(), CORBA::TRANSIENT);
        }
    }
}
