// The SSL context the ORB's SSL transport is built from: the process's own
// certificate and private key, the trusted certificates, and the trust
// decision made on every peer after OpenSSL has verified its chain.
#pragma once

#include <quixorb/sslcontext.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "quixlibhelper/ssl_trust.h"

namespace Roradirezozor301::detail {

class QuixSSLContext : public sslContext {
public:
    /// Opens the private key file `keyPath` (PEM) with `passphrase` and checks
    /// that it belongs to `own`. Throws OCI_Config::Exception_LoadingFile.
    QuixSSLContext(SSLCertificate own, const std::string& keyPath, const std::string& passphrase,
                   std::shared_ptr<const TrustDecider_impl> decider);
    ~QuixSSLContext() override;

protected:
    // Called by omniORB when the ORB is created, in this order.
    void set_certificate() override;
    void set_privatekey() override;
    void set_CA() override;

private:
    static int VerifyPeer(X509_STORE_CTX* store, void* self);

    SSLCertificate m_own;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
    std::shared_ptr<const TrustDecider_impl> m_decider;
};

}  // namespace Roradirezozor301::detail
