#include "quixlibhelper/ssl_trust.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>

namespace Roradirezozor301 {

namespace {

std::shared_ptr<x509_st> Own(X509* cert) { return std::shared_ptr<x509_st>(cert, X509_free); }

X509* ReadPEM(std::string_view bytes) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())),
                                                  BIO_free);
    return bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
}

X509* ReadDER(std::string_view bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    return d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
}

}  // namespace

SSLCertificate SSLCertificate::FromBytes(std::string_view bytes) {
    SSLCertificate c;
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return c;
    X509* cert = ReadPEM(bytes);
    if (!cert) cert = ReadDER(bytes);
    ERR_clear_error();  // a failed attempt leaves nothing behind for the next OpenSSL call
    if (cert) c.m_cert = Own(cert);
    return c;
}

SSLCertificate SSLCertificate::FromX509(x509_st* cert) {
    SSLCertificate c;
    if (cert && X509_up_ref(cert) == 1) c.m_cert = Own(cert);
    return c;
}

std::string SSLCertificate::subject() const {
    if (!m_cert) return {};
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || X509_NAME_print_ex(bio.get(), X509_get_subject_name(m_cert.get()), 0, XN_FLAG_RFC2253) < 0)
        return {};
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

bool operator==(const SSLCertificate& a, const SSLCertificate& b) noexcept {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    return a.get() == b.get() || X509_cmp(a.get(), b.get()) == 0;
}

TrustDecider_impl::TrustDecider_impl(std::vector<SSLCertificate> trusted) : m_trusted(std::move(trusted)) {}

bool TrustDecider_impl::isTrusted(const std::vector<SSLCertificate>& chain) const {
    if (m_trusted.empty() || chain.empty() || chain.back().isNull()) return false;
    const SSLCertificate& root = chain.back();
    return std::any_of(m_trusted.begin(), m_trusted.end(), [&root](const SSLCertificate& t) { return t == root; });
}

}  // namespace Roradirezozor301
