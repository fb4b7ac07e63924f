#include "openssl_api.h"

#include <tarnlib/sharedlibrary.h>

namespace Roradirezozor301::detail {

namespace {

#define QUIX_OPENSSL_TEXT(x) #x
#define QUIX_OPENSSL_SONAME(base, version) base QUIX_OPENSSL_TEXT(version)

/// The libraries of the OpenSSL the library was compiled with.
constexpr const char* CryptoFile = QUIX_OPENSSL_SONAME("libcrypto.so.", OPENSSL_SHLIB_VERSION);
constexpr const char* SSLFile = QUIX_OPENSSL_SONAME("libssl.so.", OPENSSL_SHLIB_VERSION);

class LoadedOpenSSL {
public:
    LoadedOpenSSL() {
        m_crypto.LoadLibraryW(TarnLib301::SWCharString::FromUtf8(CryptoFile));
        m_ssl.LoadLibraryW(TarnLib301::SWCharString::FromUtf8(SSLFile));
#define QUIX_OPENSSL_RESOLVE_CRYPTO(name) \
    m_functions.name = m_crypto.GetRequiredFunction<decltype(m_functions.name)>(#name);
#define QUIX_OPENSSL_RESOLVE_SSL(name) m_functions.name = m_ssl.GetRequiredFunction<decltype(m_functions.name)>(#name);
        QUIX_OPENSSL_CRYPTO_FUNCTIONS(QUIX_OPENSSL_RESOLVE_CRYPTO)
        QUIX_OPENSSL_SSL_FUNCTIONS(QUIX_OPENSSL_RESOLVE_SSL)
#undef QUIX_OPENSSL_RESOLVE_CRYPTO
#undef QUIX_OPENSSL_RESOLVE_SSL
    }

    const OpenSSLFunctions& functions() const noexcept { return m_functions; }

private:
    TarnLib301::CSharedLibrary m_crypto;
    TarnLib301::CSharedLibrary m_ssl;
    OpenSSLFunctions m_functions;
};

}  // namespace

const OpenSSLFunctions& OpenSSL() {
    // Never deleted: certificates and keys made through it may outlive
    // static destruction, and OpenSSL cleans up after itself at exit.
    static const LoadedOpenSSL* const loaded = new LoadedOpenSSL();
    return loaded->functions();
}

}  // namespace Roradirezozor301::detail
