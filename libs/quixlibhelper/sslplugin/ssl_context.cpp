/*
 * Holds its own references to the certificate, key and trust anchors handed over by the bring-up
 * library, and loads them into omniORB's SSL context when omniORB calls set_certificate,
 * set_privatekey and set_CA, in that order. Any OpenSSL failure goes through refuse, which reports
 * it and aborts ORB creation. Each peer chain is verified by OpenSSL first, then accepted or
 * refused by the caller's decidePeer.
 */
#include "ssl_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

namespace Roradirezozor301::detail {

// X509_free later drops only this extra reference, leaving the caller's own; a failed up_ref is
// thrown as bad_alloc.
QuixSSLContext::X509Ptr QuixSSLContext::Reference(X509* cert) {
    if (X509_up_ref(cert) != 1) throw std::bad_alloc();
    return X509Ptr(cert, X509_free);
}

bool QuixSSLContext::ValidSettings(const QuixSSLContextSettings& s) noexcept {
    if (!s.certificate || !s.privateKey || !s.decidePeer || !s.releaseData || !s.reportRefusal) return false;
    // trusted may be null only with a count of 0; a count of 2 with trusted[1] null fails in the
    // loop.
    if (s.trustedCount > 0 && !s.trusted) return false;
    for (std::size_t i = 0; i < s.trustedCount; ++i)
        if (!s.trusted[i]) return false;
    return true;
}

QuixSSLContext::QuixSSLContext(const QuixSSLContextSettings& s)
    : sslContext(), m_own(Reference(s.certificate)), m_key(nullptr, EVP_PKEY_free), m_callbacks(s) {
    if (EVP_PKEY_up_ref(s.privateKey) != 1) throw std::bad_alloc();
    // The key is stored only after up_ref succeeds, so a failure leaves nothing to free.
    m_key.reset(s.privateKey);
    m_trusted.reserve(s.trustedCount);
    for (std::size_t i = 0; i < s.trustedCount; ++i) m_trusted.push_back(Reference(s.trusted[i]));
    // The pointers are cleared so that the copy keeps only the callbacks and their data.
    m_callbacks.certificate = nullptr;
    m_callbacks.privateKey = nullptr;
    m_callbacks.trusted = nullptr;
    m_callbacks.trustedCount = 0;
}

QuixSSLContext::~QuixSSLContext() { m_callbacks.releaseData(m_callbacks.data); }

void QuixSSLContext::refuse() const {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    const std::string why = reason ? reason : code ? "error " + std::to_string(code) : "unknown reason";
    m_callbacks.reportRefusal(why.c_str());
    throw CORBA::INITIALIZE(0, CORBA::COMPLETED_NO);
}

void QuixSSLContext::set_certificate() {
    if (SSL_CTX_use_certificate(get_SSL_CTX(), m_own.get()) != 1) refuse();
}

void QuixSSLContext::set_privatekey() {
    // The key check needs the certificate that set_certificate installed.
    if (SSL_CTX_use_PrivateKey(get_SSL_CTX(), m_key.get()) != 1 || SSL_CTX_check_private_key(get_SSL_CTX()) != 1)
        refuse();
}

void QuixSSLContext::set_CA() {
    X509_STORE* store = SSL_CTX_get_cert_store(get_SSL_CTX());
    for (const X509Ptr& cert : m_trusted) X509_STORE_add_cert(store, cert.get());
    ERR_clear_error();  // a certificate listed twice is no failure
    // OpenSSL verifies the chain first; the peer decision comes on top.
    SSL_CTX_set_cert_verify_callback(get_SSL_CTX(), &QuixSSLContext::VerifyPeer, this);
}

int QuixSSLContext::VerifyPeer(X509_STORE_CTX* store, void* self) {
    const auto& callbacks = static_cast<const QuixSSLContext*>(self)->m_callbacks;
    return callbacks.decidePeer(callbacks.data, X509_verify_cert(store), store);
}

}  // namespace Roradirezozor301::detail
