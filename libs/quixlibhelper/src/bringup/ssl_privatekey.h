// The private key of the process's SSL certificate, opened from its PEM file
// with the pass phrase and checked against the certificate.
#pragma once

#include <memory>
#include <string>

#include "openssl_api.h"
#include "quixlibhelper/ssl_trust.h"

namespace Roradirezozor301::detail {

using SSLPrivateKey = std::unique_ptr<EVP_PKEY, OpenSSLDeleter<EVP_PKEY, &OpenSSLFunctions::EVP_PKEY_free>>;

/// Opens the private key file `path` (PEM) with `passphrase` and checks that
/// it belongs to `own`. Throws OCI_Config::Exception_LoadingFile: the file
/// cannot be read, holds no key that opens with the pass phrase, or the key
/// does not belong to the certificate. The file's content is wiped after use.
SSLPrivateKey LoadPrivateKey(const std::string& path, const std::string& passphrase, const SSLCertificate& own);

}  // namespace Roradirezozor301::detail
