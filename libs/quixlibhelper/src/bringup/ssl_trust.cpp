/*
 * Wraps OpenSSL X509 certificates in shared_ptrs that free them with X509_free, reading them from
 * PEM or DER bytes or taking a new reference on an existing one. Subjects are printed in RFC 2253
 * form through a memory BIO. Equality falls back to X509_cmp when the pointers differ.
 * TrustDecider_impl accepts a chain only when its last certificate equals one of its trusted
 * certificates.
 */
#include "quixlibhelper/ssl_trust.h"

#include <algorithm>
#include <climits>

#include "openssl_api.h"

namespace Roradirezozor301 {

namespace {

using detail::OpenSSL;
using OwnedBIO = std::unique_ptr<BIO, detail::OpenSSLDeleter<BIO, &detail::OpenSSLFunctions::BIO_free>>;

// The deleter is OpenSSL's X509_free, so each SSLCertificate holds one reference, released when
// its last copy goes.
std::shared_ptr<x509_st> Own(X509* cert) { return std::shared_ptr<x509_st>(cert, OpenSSL().X509_free); }

X509* ReadPEM(std::string_view bytes) {
    const OwnedBIO bio(OpenSSL().BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    return bio ? OpenSSL().PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
}

// d2i_X509 advances p past what it parsed, and the advanced pointer is then discarded.
X509* ReadDER(std::string_view bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    return OpenSSL().d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
}

}  // namespace

SSLCertificate SSLCertificate::FromBytes(std::string_view bytes) {
    SSLCertificate c;
    // Empty input, or input above INT_MAX bytes, yields a null certificate. The limit matches the
    // int length that ReadPEM passes to BIO_new_mem_buf.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return c;
    X509* cert = ReadPEM(bytes);
    // PEM is tried first, then DER, so bytes that are not PEM get a second try.
    if (!cert) cert = ReadDER(bytes);
    OpenSSL().ERR_clear_error();  // a failed attempt leaves nothing behind for the next OpenSSL call
    if (cert) c.m_cert = Own(cert);
    return c;
}

SSLCertificate SSLCertificate::FromX509(x509_st* cert) {
    SSLCertificate c;
    // Takes a reference of its own, so the caller keeps ownership of its pointer. If X509_up_ref
    // fails, the result is null.
    if (cert && OpenSSL().X509_up_ref(cert) == 1) c.m_cert = Own(cert);
    return c;
}

std::string SSLCertificate::subject() const {
    if (!m_cert) return {};
    const auto& ssl = OpenSSL();
    const OwnedBIO bio(ssl.BIO_new(ssl.BIO_s_mem()));
    if (!bio || ssl.X509_NAME_print_ex(bio.get(), ssl.X509_get_subject_name(m_cert.get()), 0, XN_FLAG_RFC2253) < 0)
        return {};
    char* data = nullptr;
    // BIO_get_mem_data(bio, &data), spelt out: OpenSSL's macro names the function itself.
    const long n = ssl.BIO_ctrl(bio.get(), BIO_CTRL_INFO, 0, reinterpret_cast<char*>(&data));
    // The memory BIO's data has no terminator, so the length from BIO_ctrl bounds the copy.
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

bool operator==(const SSLCertificate& a, const SSLCertificate& b) noexcept {
    // Two null certificates compare equal, and a null one never equals a non-null one.
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    return a.get() == b.get() || OpenSSL().X509_cmp(a.get(), b.get()) == 0;
}

TrustDecider_impl::TrustDecider_impl(std::vector<SSLCertificate> trusted) : m_trusted(std::move(trusted)) {}

bool TrustDecider_impl::isTrusted(const std::vector<SSLCertificate>& chain) const {
    // Only the chain's last element is compared. An empty trusted list, an empty chain or a null
    // last entry is never trusted.
    if (m_trusted.empty() || chain.empty() || chain.back().isNull()) return false;
    const SSLCertificate& root = chain.back();
    return std::any_of(m_trusted.begin(), m_trusted.end(), [&root](const SSLCertificate& t) { return t == root; });
}

}  // namespace Roradirezozor301
