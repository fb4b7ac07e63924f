// The SSL context omniORB's SSL transport is built from: the process's own
// certificate and private key, the trusted certificates as OpenSSL's only
// trust anchors, and the decision made on every peer after OpenSSL has
// verified its chain. Part of the SSL plug-in (see quixsslplugin.h).
#pragma once

// omniORB's SSL header needs the ORB's headers first.
#include <omniORB4/CORBA.h>
#include <omniORB4/sslContext.h>

#include <memory>
#include <vector>

#include "quixsslplugin.h"

namespace Roradirezozor301::detail {

class QuixSSLContext : public sslContext {
public:
    /// Takes references of the settings' certificates and key and owns its
    /// data. The settings must be complete (see ValidSettings).
    explicit QuixSSLContext(const QuixSSLContextSettings& settings);
    ~QuixSSLContext() override;

    /// True when `settings` have the certificate, the key and the callbacks.
    static bool ValidSettings(const QuixSSLContextSettings& settings) noexcept;

protected:
    // Called by omniORB when the ORB is created, in this order.
    void set_certificate() override;
    void set_privatekey() override;
    void set_CA() override;

private:
    using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
    static X509Ptr Reference(X509* cert);
    static int VerifyPeer(X509_STORE_CTX* store, void* self);
    [[noreturn]] void refuse() const;

    X509Ptr m_own;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
    std::vector<X509Ptr> m_trusted;
    QuixSSLContextSettings m_callbacks;  // the callbacks and their data; no certificate
};

}  // namespace Roradirezozor301::detail
