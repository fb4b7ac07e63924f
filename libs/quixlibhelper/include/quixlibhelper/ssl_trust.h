// Certificates of the ORB's SSL transport and the trust decision made on
// every peer.
//
// SSLCertificate holds one X.509 certificate (shared, immutable); the
// certificate files of the SSL settings are turned into these.
// TrustDecider_impl decides whether a peer is trusted from the peer's
// certificate chain: the root end of the chain must be one of the trusted
// certificates. It runs after OpenSSL has verified the chain (signatures,
// validity dates, CA constraints), never instead of that verification.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct x509_st;  // OpenSSL's X509

namespace Roradirezozor301 {

/// One X.509 certificate. Copies share the certificate.
class SSLCertificate {
public:
    /// A null certificate.
    SSLCertificate() = default;

    /// The first certificate of `bytes`, which hold PEM text or DER; a null
    /// certificate when the bytes hold none.
    static SSLCertificate FromBytes(std::string_view bytes);
    /// Takes a reference of `cert` (the caller keeps its own).
    static SSLCertificate FromX509(x509_st* cert);

    bool isNull() const noexcept { return !m_cert; }
    /// The OpenSSL certificate (owned by this object; null when null).
    x509_st* get() const noexcept { return m_cert.get(); }
    /// The subject name in one line ("CN=server,O=..."), empty when null.
    std::string subject() const;

    /// The same certificate (equal content). Null certificates equal each
    /// other and nothing else.
    friend bool operator==(const SSLCertificate& a, const SSLCertificate& b) noexcept;

private:
    std::shared_ptr<x509_st> m_cert;
};

/// Decides whether a peer is trusted: the last certificate of its chain (the
/// root end) must equal one of the trusted certificates.
class TrustDecider_impl {
public:
    /// Keeps its own copy of the trusted certificates.
    explicit TrustDecider_impl(std::vector<SSLCertificate> trusted);

    /// `chain` starts with the peer's own certificate and ends at the root.
    /// Not trusted when there are no trusted certificates or no chain.
    bool isTrusted(const std::vector<SSLCertificate>& chain) const;

    const std::vector<SSLCertificate>& trusted() const noexcept { return m_trusted; }

private:
    std::vector<SSLCertificate> m_trusted;
};

}  // namespace Roradirezozor301
