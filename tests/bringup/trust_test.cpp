// Certificates from file content, and the trust decision on a peer's chain.
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <quixlibhelper/ssl_trust.h>
#include <tarnlib/sfile.h>

#include "fixtures.h"

using bringuptest::Certificates;
using Roradirezozor301::SSLCertificate;
using Roradirezozor301::TrustDecider_impl;

namespace {

// Reads the whole fixture file as bytes, with the fixture path passed to SFile as a wide string
// built from UTF-8.
std::string Content(const std::string& file) {
    return TarnLib301::SFile::ReadWholeFile(TarnLib301::SWCharString::FromUtf8(Certificates().path(file)));
}

// A null certificate comes back when the bytes hold no certificate, as the first test checks.
SSLCertificate Load(const std::string& file) { return SSLCertificate::FromBytes(Content(file)); }

}  // namespace

TEST(SSLCertificate, ReadsPemOrDerAndRefusesAnythingElse) {
    const SSLCertificate ca = Load("ca.pem");
    ASSERT_FALSE(ca.isNull());
    EXPECT_EQ(ca.subject(), "CN=ca");

    // i2d_X509 allocates the DER buffer itself because der starts null; the bytes are copied into
    // a std::string before OPENSSL_free, so the round trip must compare equal to the PEM load.
    unsigned char* der = nullptr;
    const int n = i2d_X509(ca.get(), &der);
    ASSERT_GT(n, 0);
    const SSLCertificate fromDer = SSLCertificate::FromBytes(std::string(reinterpret_cast<char*>(der), n));
    OPENSSL_free(der);
    EXPECT_EQ(fromDer, ca);

    // A file with the certificate followed by its key gives the certificate.
    EXPECT_EQ(Load("ca-combined.pem"), ca);
    EXPECT_NE(Load("other.pem"), ca);

    // Empty bytes, text that is no certificate, and a key file without a certificate all give a
    // null certificate.
    for (const std::string& bytes : {std::string(), std::string("junk"), Content("ca.key")}) {
        EXPECT_TRUE(SSLCertificate::FromBytes(bytes).isNull());
    }
    // Two null certificates compare equal, and a null one never equals a loaded one.
    EXPECT_EQ(SSLCertificate(), SSLCertificate());
    EXPECT_NE(SSLCertificate(), ca);
}

TEST(TrustDecider, TrustsAChainWhoseRootEndIsTrusted) {
    const SSLCertificate ca = Load("ca.pem"), other = Load("other.pem");
    const SSLCertificate server = Load("server.pem"), rogue = Load("rogue.pem");
    struct Case {
        const char* what;
        std::vector<SSLCertificate> trusted;
        std::vector<SSLCertificate> chain;
        bool trustedPeer;
    };
    // In these cases the outcome follows the chain's last element: it must be in the trusted list,
    // at any position there. A trusted leaf counts only when it is the whole chain, and an empty
    // chain or an empty trusted list is refused.
    const Case cases[] = {
        {"root trusted", {ca}, {server, ca}, true},
        {"root among several, in any place", {other, ca}, {server, ca}, true},
        {"root not trusted", {ca}, {rogue, other}, false},
        {"only a middle certificate trusted", {server}, {server, ca}, false},
        {"a chain of one trusted certificate", {server}, {server}, true},
        {"nothing trusted", {}, {server, ca}, false},
        {"no chain", {ca}, {}, false},
    };
    for (const auto& c : cases) {
        // Each failure is labelled with the case's text.
        SCOPED_TRACE(c.what);
        const TrustDecider_impl decider(c.trusted);
        EXPECT_EQ(decider.isTrusted(c.chain), c.trustedPeer);
    }
}
