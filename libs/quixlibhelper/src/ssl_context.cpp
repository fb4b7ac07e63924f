// Builds the OpenSSL side of the ORB's SSL transport from the process's certificate, a PEM private
// key and a trust decider. The constructor loads and checks the key, so a bad key file fails
// before the context is used. set_certificate, set_privatekey and set_CA each turn an OpenSSL
// failure into a traced CORBA::INITIALIZE. set_CA installs VerifyPeer, which lets OpenSSL verify
// the chain and then asks the decider about it.
#define QUIX_MODULE "oci_config"

#include "ssl_context.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <climits>
#include <cstring>
#include <vector>

#include <tarnlib/diag.h>
#include <tarnlib/sfile.h>

#include "quixlibhelper/oci_config.h"

namespace Roradirezozor301::detail {

namespace {

/// The text of OpenSSL's oldest queued error (empty when none); empties the queue.
std::string TakeOpenSSLError() {
    // ERR_get_error takes the oldest entry. Clearing afterwards drops the rest, so a later call
    // does not report stale errors left by this failure.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return {};
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "error " + std::to_string(code);
}

int PassphraseCallback(char* buffer, int size, int /*rwflag*/, void* user) {
    const auto* passphrase = static_cast<const std::string*>(user);
    // OpenSSL expects the pass phrase's length, and the phrase is copied without a terminator.
    // Returning 0 for a phrase longer than the buffer makes decryption fail, and the load then
    // ends in the exception below.
    if (size <= 0 || passphrase->size() > static_cast<std::size_t>(size)) return 0;
    std::memcpy(buffer, passphrase->data(), passphrase->size());
    return static_cast<int>(passphrase->size());
}

EVP_PKEY* LoadPrivateKey(const std::string& path, const std::string& passphrase) {
    const SWCharString widePath = SWCharString::FromUtf8(path);
    TarnLib301::SAnsiString content;
    try {
        content = TarnLib301::SFile::ReadWholeFile(widePath);
    } catch (const TarnLib301::SFileSysException& e) {
        throw OCI_Config::Exception_LoadingFile(widePath, e.GetMessage());
    }
    EVP_PKEY* key = nullptr;
    // BIO_new_mem_buf takes an int length, so a file above INT_MAX bytes is not parsed and ends as
    // a missing key.
    if (content.size() <= static_cast<std::size_t>(INT_MAX)) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(
            BIO_new_mem_buf(content.data(), static_cast<int>(content.size())), BIO_free);
        if (bio)
            key = PEM_read_bio_PrivateKey(bio.get(), nullptr, PassphraseCallback,
                                          const_cast<std::string*>(&passphrase));
    }
    // Wiped whether or not parsing succeeded, since the file text may hold an unencrypted key.
    OPENSSL_cleanse(content.data(), content.size());
    if (!key) {
        std::string why = TakeOpenSSLError();
        throw OCI_Config::Exception_LoadingFile(
            widePath, SWCharString::FromUtf8("no private key that opens with the pass phrase" +
                                             (why.empty() ? std::string() : " (" + why + ")")));
    }
    return key;
}

[[noreturn]] void RefuseContext(const std::string& why) {
    TarnLib301::STrace(1, QUIX_MODULE, "SSL context refused by OpenSSL: " + why);
    throw CORBA::INITIALIZE(0, CORBA::COMPLETED_NO);
}

}  // namespace

QuixSSLContext::QuixSSLContext(SSLCertificate own, const std::string& keyPath, const std::string& passphrase,
                               std::shared_ptr<const TrustDecider_impl> decider)
    : sslContext(), m_own(std::move(own)), m_key(nullptr, EVP_PKEY_free), m_decider(std::move(decider)) {
    m_key.reset(LoadPrivateKey(keyPath, passphrase));
    // A null certificate, or a key from another pair, is refused here. Clearing the queue keeps
    // X509_check_private_key's errors out of later reports. m_key is a constructed member, so the
    // loaded key is freed when this throws.
    if (m_own.isNull() || X509_check_private_key(m_own.get(), m_key.get()) != 1) {
        ERR_clear_error();
        throw OCI_Config::Exception_LoadingFile(SWCharString::FromUtf8(keyPath),
                                                u"the private key does not belong to the certificate");
    }
}

QuixSSLContext::~QuixSSLContext() = default;

void QuixSSLContext::set_certificate() {
    if (SSL_CTX_use_certificate(get_SSL_CTX(), m_own.get()) != 1) RefuseContext(TakeOpenSSLError());
}

void QuixSSLContext::set_privatekey() {
    if (SSL_CTX_use_PrivateKey(get_SSL_CTX(), m_key.get()) != 1 || SSL_CTX_check_private_key(get_SSL_CTX()) != 1)
        RefuseContext(TakeOpenSSLError());
}

void QuixSSLContext::set_CA() {
    X509_STORE* store = SSL_CTX_get_cert_store(get_SSL_CTX());
    for (const SSLCertificate& cert : m_decider->trusted()) X509_STORE_add_cert(store, cert.get());
    ERR_clear_error();  // a certificate listed twice is no failure
    // OpenSSL verifies the chain first; the trust decision comes on top.
    SSL_CTX_set_cert_verify_callback(get_SSL_CTX(), &QuixSSLContext::VerifyPeer, this);
}

// Runs in place of OpenSSL's own verification. The chain is collected even when verification
// failed, so the trace can name the peer by its first certificate's subject. A non-positive
// OpenSSL result is passed back unchanged with the store's error. A verified chain that the
// decider rejects is marked X509_V_ERR_CERT_UNTRUSTED and refused with 0.
int QuixSSLContext::VerifyPeer(X509_STORE_CTX* store, void* self) {
    const int verified = X509_verify_cert(store);
    std::vector<SSLCertificate> chain;
    if (STACK_OF(X509)* certs = X509_STORE_CTX_get0_chain(store)) {
        for (int i = 0; i < sk_X509_num(certs); ++i) chain.push_back(SSLCertificate::FromX509(sk_X509_value(certs, i)));
    }
    const std::string peer = chain.empty() ? std::string("(no certificate)") : chain.front().subject();
    if (verified <= 0) {
        TarnLib301::STrace(1, QUIX_MODULE,
                           "SSL peer " + peer + " refused: " +
                               X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)));
        return verified;
    }
    if (!static_cast<const QuixSSLContext*>(self)->m_decider->isTrusted(chain)) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_UNTRUSTED);
        TarnLib301::STrace(1, QUIX_MODULE, "SSL peer " + peer + " refused: its root is not a trusted certificate");
        return 0;
    }
    return 1;
}

}  // namespace Roradirezozor301::detail
