// OpenSSL, loaded on first use. The library links no OpenSSL library: the
// certificate, key and trust code reaches OpenSSL's functions through
// OpenSSL(), which loads libcrypto (and libssl) the first time it is called,
// so a process that never sets up SSL nor reads a certificate does not load
// them. Each pointer has the type of OpenSSL's own declaration.
#pragma once

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/stack.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace Roradirezozor301::detail {

// The functions of libcrypto the library calls.
#define QUIX_OPENSSL_CRYPTO_FUNCTIONS(X) \
    X(BIO_ctrl)                          \
    X(BIO_free)                          \
    X(BIO_new)                           \
    X(BIO_new_mem_buf)                   \
    X(BIO_s_mem)                         \
    X(ERR_clear_error)                   \
    X(ERR_get_error)                     \
    X(ERR_reason_error_string)           \
    X(EVP_PKEY_free)                     \
    X(OPENSSL_cleanse)                   \
    X(OPENSSL_sk_num)                    \
    X(OPENSSL_sk_value)                  \
    X(OPENSSL_thread_stop)               \
    X(PEM_read_bio_PrivateKey)           \
    X(PEM_read_bio_X509)                 \
    X(X509_NAME_print_ex)                \
    X(X509_STORE_CTX_get0_chain)         \
    X(X509_STORE_CTX_get_error)          \
    X(X509_STORE_CTX_set_error)          \
    X(X509_check_private_key)            \
    X(X509_cmp)                          \
    X(X509_free)                         \
    X(X509_get_subject_name)             \
    X(X509_up_ref)                       \
    X(X509_verify_cert_error_string)     \
    X(d2i_X509)

// The functions of libssl the library calls.
#define QUIX_OPENSSL_SSL_FUNCTIONS(X) X(OPENSSL_init_ssl)

struct OpenSSLFunctions {
#define QUIX_OPENSSL_POINTER(name) decltype(&::name) name = nullptr;
    QUIX_OPENSSL_CRYPTO_FUNCTIONS(QUIX_OPENSSL_POINTER)
    QUIX_OPENSSL_SSL_FUNCTIONS(QUIX_OPENSSL_POINTER)
#undef QUIX_OPENSSL_POINTER
};

/// OpenSSL's functions, libcrypto and libssl loaded on the first call (of
/// the version the library was built with) and kept until the process ends.
/// Throws TarnLib301::CSharedLibraryException when a library cannot be
/// loaded or lacks a function; the next call tries again.
const OpenSSLFunctions& OpenSSL();

/// Frees what the OpenSSL object points to with `Free` of OpenSSL().
template <class T, auto OpenSSLFunctions::*Free>
struct OpenSSLDeleter {
    void operator()(T* p) const noexcept {
        if (p) (OpenSSL().*Free)(p);
    }
};

}  // namespace Roradirezozor301::detail
