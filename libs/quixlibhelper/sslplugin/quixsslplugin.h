/* The interface between the bring-up library and its SSL plug-in
 * (libquixsslplugin.so), the only code of the library that needs omniORB's
 * SSL transport. The bring-up library loads the plug-in only in processes
 * that use SSL, so plain processes never load that transport.
 *
 * The bring-up library reads and checks the certificates and the private key
 * itself (OpenSSL) and hands them over loaded; the plug-in builds omniORB's
 * SSL context from them and installs it. Plain C so that the two sides agree
 * on nothing but this layout; a plug-in of another layout refuses the call.
 */
#ifndef QUIXSSLPLUGIN_H
#define QUIXSSLPLUGIN_H

#include <openssl/types.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The layout of QuixSSLContextSettings. */
#define QUIX_SSL_PLUGIN_ABI 1u

/* The plug-in's base name and the name of its entry point. */
#define QUIX_SSL_PLUGIN_NAME "quixsslplugin"
#define QUIX_SSL_PLUGIN_ENTRY "QuixSSLPlugin_InstallContext"

/* Results of the entry point. */
#define QUIX_SSL_PLUGIN_OK 0
#define QUIX_SSL_PLUGIN_BAD_ABI 1      /* settings of another layout */
#define QUIX_SSL_PLUGIN_BAD_SETTINGS 2 /* a certificate, the key or a callback missing */
#define QUIX_SSL_PLUGIN_FAILED 3       /* the context could not be made (out of memory) */

struct QuixSSLContextSettings {
    uint32_t abi;          /* QUIX_SSL_PLUGIN_ABI */
    X509* certificate;     /* the process's own certificate */
    EVP_PKEY* privateKey;  /* its private key, opened and checked against it */
    X509* const* trusted;  /* the trust anchors handed to OpenSSL */
    size_t trustedCount;

    /* Decides on every peer after OpenSSL verified its chain in `store`;
     * `verified` is the verification's result (1: the chain is sound).
     * Returns 1 to accept the peer, else 0 or below (and may set the store's
     * error). Must not throw. */
    int (*decidePeer)(void* data, int verified, X509_STORE_CTX* store);
    void* data;                  /* handed to decidePeer */
    void (*releaseData)(void* data); /* called once the context is deleted */

    /* Tells why OpenSSL refused the certificate or the key while omniORB
     * builds its SSL transport (when the ORB is created). Must not throw. */
    void (*reportRefusal)(const char* why);
};

/* Installs an SSL context built from `settings` as the context of the ORB
 * about to be created, deleting one installed before. The certificates and
 * the key are referenced, not taken: the caller frees its own references.
 * On success the context owns `data` (releaseData is called when omniORB
 * deletes the context); on failure nothing changes and the caller keeps it.
 * With null `settings`, deletes the installed context and returns OK.
 * The caller makes sure the ORB does not exist yet. */
typedef int (*QuixSSLPluginInstallFn)(const struct QuixSSLContextSettings* settings);

#ifdef __cplusplus
}
#endif

#endif /* QUIXSSLPLUGIN_H */
