// Certificates made by a test with the openssl command: a certificate
// authority and certificates it signs, as PEM files in a test's folder.
#pragma once

#include <filesystem>
#include <string>

namespace quixtest {

struct TestCertificate {
    std::filesystem::path cert;      // the certificate
    std::filesystem::path key;       // its private key
    std::filesystem::path combined;  // certificate followed by key
};

/// A self-signed certificate authority named `name` (files NAME.pem,
/// NAME.key, NAME-combined.pem in `dir`).
TestCertificate MakeCertificateAuthority(const std::filesystem::path& dir, const std::string& name);

/// A certificate for `commonName` signed by `issuer`. With a non-empty
/// `passphrase` the private key is encrypted with it.
TestCertificate MakeCertificate(const std::filesystem::path& dir, const std::string& name,
                                const std::string& commonName, const TestCertificate& issuer,
                                const std::string& passphrase = "");

}  // namespace quixtest
