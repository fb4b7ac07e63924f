#define QUIX_MODULE "oci_config"

#include "ssl_plugin.h"

#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <tarnlib/diag.h>

#include "openssl_api.h"

namespace Roradirezozor301::detail {

using TarnLib301::CSharedLibrary;
using TarnLib301::CSharedLibraryException;

namespace {

// ---- callbacks of the plug-in's context ------------------------------------------

/// The trust decision on a peer whose chain OpenSSL has verified (or refused).
int DecidePeer(void* data, int verified, X509_STORE_CTX* store) noexcept {
    const auto& ssl = OpenSSL();  // loaded: the certificates handed to the plug-in were read through it
    try {
        std::vector<SSLCertificate> chain;
        // sk_X509_num and sk_X509_value, spelt out: OpenSSL's inline forms name the functions themselves.
        if (const auto* certs = reinterpret_cast<const OPENSSL_STACK*>(ssl.X509_STORE_CTX_get0_chain(store))) {
            for (int i = 0; i < ssl.OPENSSL_sk_num(certs); ++i)
                chain.push_back(SSLCertificate::FromX509(static_cast<X509*>(ssl.OPENSSL_sk_value(certs, i))));
        }
        const std::string peer = chain.empty() ? std::string("(no certificate)") : chain.front().subject();
        if (verified <= 0) {
            TarnLib301::STrace(1, QUIX_MODULE,
                               "SSL peer " + peer + " refused: " +
                                   ssl.X509_verify_cert_error_string(ssl.X509_STORE_CTX_get_error(store)));
            return verified;
        }
        if (!static_cast<const TrustDecider_impl*>(data)->isTrusted(chain)) {
            ssl.X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_UNTRUSTED);
            TarnLib301::STrace(1, QUIX_MODULE,
                               "SSL peer " + peer + " refused: its root is not a trusted certificate");
            return 0;
        }
        return 1;
    } catch (...) {
        // Out of memory: refuse rather than let an exception cross OpenSSL.
        ssl.X509_STORE_CTX_set_error(store, X509_V_ERR_OUT_OF_MEM);
        return 0;
    }
}

void ReleaseDecider(void* data) noexcept { delete static_cast<const TrustDecider_impl*>(data); }

void ReportRefusal(const char* why) noexcept {
    try {
        TarnLib301::STrace(1, QUIX_MODULE, std::string("SSL context refused by OpenSSL: ") + why);
    } catch (...) {
    }
}

// ---- finding the plug-in -------------------------------------------------------------

CSharedLibrary LoadPluginLibrary() {
    const TarnLib301::SWCharString name =
        CSharedLibrary::DllName2FileName(TarnLib301::SWCharString::FromUtf8(QUIX_SSL_PLUGIN_NAME));
    CSharedLibrary library;
    // Beside this library: any function of it tells the loader which file holds it.
    library.LoadLibraryBeside(name, reinterpret_cast<const void*>(&DecidePeer));
    TarnLib301::STrace(2, QUIX_MODULE, "SSL plug-in " + library.GetFileName().toUtf8() + " loaded");
    return library;
}

}  // namespace

SSLPlugin::SSLPlugin(CSharedLibrary library)
    : m_library(std::move(library)),
      m_install(m_library.GetFunction<QuixSSLPluginInstallFn>(QUIX_SSL_PLUGIN_ENTRY)) {}

SSLPlugin& SSLPlugin::Instance() {
    // Never deleted, so never unloaded, even when it turns out unusable:
    // loading it registered omniORB's SSL transport with omniORB, and the ORB
    // holds the plug-in's context until the process ends. A file that cannot
    // be loaded is tried again next time.
    static SSLPlugin* const plugin = new SSLPlugin(LoadPluginLibrary());
    return *plugin;
}

void SSLPlugin::install(const SSLCertificate& own, EVP_PKEY* key,
                        std::unique_ptr<const TrustDecider_impl> decider) {
    if (!m_install) throw CSharedLibraryException(fileName(), "no entry point " QUIX_SSL_PLUGIN_ENTRY);
    std::vector<X509*> trusted;
    for (const SSLCertificate& cert : decider->trusted()) trusted.push_back(cert.get());

    QuixSSLContextSettings settings{};
    settings.abi = QUIX_SSL_PLUGIN_ABI;
    settings.certificate = own.get();
    settings.privateKey = key;
    settings.trusted = trusted.data();
    settings.trustedCount = trusted.size();
    settings.decidePeer = &DecidePeer;
    settings.data = const_cast<TrustDecider_impl*>(decider.get());
    settings.releaseData = &ReleaseDecider;
    settings.reportRefusal = &ReportRefusal;

    switch (m_install(&settings)) {
    case QUIX_SSL_PLUGIN_OK:
        decider.release();  // the context owns it now
        return;
    case QUIX_SSL_PLUGIN_BAD_ABI:
        throw CSharedLibraryException(fileName(), "the SSL plug-in belongs to another version of the library");
    case QUIX_SSL_PLUGIN_FAILED:
        throw std::bad_alloc();
    default:
        throw std::logic_error("the SSL plug-in refused incomplete SSL settings");
    }
}

void SSLPlugin::discard() {
    if (m_install) m_install(nullptr);
}

}  // namespace Roradirezozor301::detail
