/*
 * Creates PEM test certificates by running the openssl command. MakeCertificateAuthority makes a
 * self-signed P-256 authority that is valid for two days. MakeCertificate makes a key and a
 * signing request, has `issuer` sign the request, can re-encrypt the key, and then writes the
 * certificate followed by the key into the combined file. Any failing openssl run throws
 * std::runtime_error carrying its standard error. Files are named after `name` inside `dir`, so
 * reusing a name overwrites the earlier files.
 */
#include "quixtest/certificates.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "quixtest/runprocess.h"

namespace quixtest {

namespace {

// Runs openssl through /usr/bin/env so that PATH finds it. The error message uses args.front() to
// name the subcommand, so `args` must not be empty.
void OpenSSL(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/env", "openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = RunProcess(argv);
    if (r.exitCode != 0) throw std::runtime_error("openssl " + args.front() + " failed: " + r.err);
}

// Writes a's bytes and then b's into `out`, replacing whatever `out` held before; binary mode
// leaves the PEM bytes unchanged.
void Concatenate(const std::filesystem::path& out, const std::filesystem::path& a, const std::filesystem::path& b) {
    std::ofstream o(out, std::ios::binary);
    o << std::ifstream(a, std::ios::binary).rdbuf() << std::ifstream(b, std::ios::binary).rdbuf();
}

}  // namespace

TestCertificate MakeCertificateAuthority(const std::filesystem::path& dir, const std::string& name) {
    TestCertificate ca{dir / (name + ".pem"), dir / (name + ".key"), dir / (name + "-combined.pem")};
    // -nodes leaves the authority's key unencrypted. The critical CA:TRUE and keyCertSign
    // extensions are what allow it to sign the certificates made below.
    OpenSSL({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", ca.key.string(), "-out", ca.cert.string(), "-days", "2", "-subj", "/CN=" + name,
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    Concatenate(ca.combined, ca.cert, ca.key);
    return ca;
}

TestCertificate MakeCertificate(const std::filesystem::path& dir, const std::string& name,
                                const std::string& commonName, const TestCertificate& issuer,
                                const std::string& passphrase) {
    TestCertificate c{dir / (name + ".pem"), dir / (name + ".key"), dir / (name + "-combined.pem")};
    // The request file is left in `dir` after signing.
    const auto request = dir / (name + ".csr");
    OpenSSL({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             c.key.string(), "-out", request.string(), "-subj", "/CN=" + commonName});
    // -CAcreateserial creates the issuer's serial file the first time the issuer signs.
    OpenSSL({"x509", "-req", "-in", request.string(), "-CA", issuer.cert.string(), "-CAkey", issuer.key.string(),
             "-CAcreateserial", "-out", c.cert.string(), "-days", "2"});
    // The plain key is moved aside and written back to c.key encrypted with AES-256, so both c.key
    // and the combined file hold the encrypted key.
    if (!passphrase.empty()) {
        const auto plain = dir / (name + ".plain.key");
        std::filesystem::rename(c.key, plain);
        OpenSSL({"pkey", "-in", plain.string(), "-out", c.key.string(), "-aes256", "-passout", "pass:" + passphrase});
        std::filesystem::remove(plain);
    }
    // Runs after the optional encryption, so the combined file gets the key in its final form.
    Concatenate(c.combined, c.cert, c.key);
    return c;
}

}  // namespace quixtest
