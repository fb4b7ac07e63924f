/*
 * Reads a PEM private key file whole, hands it to OpenSSL through a memory BIO with a pass-phrase
 * callback, wipes the bytes read, and checks the key against the process's certificate. Each
 * failure becomes OCI_Config::Exception_LoadingFile, with OpenSSL's oldest queued reason appended
 * when one exists. TakeOpenSSLError empties OpenSSL's error queue so that later calls do not see
 * stale errors.
 */
#include "ssl_privatekey.h"

#include <climits>
#include <cstring>

#include <tarnlib/sfile.h>

#include "quixlibhelper/oci_config.h"

namespace Roradirezozor301::detail {

namespace {

/// The text of OpenSSL's oldest queued error (empty when none); empties the queue.
std::string TakeOpenSSLError() {
    // ERR_get_error pops the oldest code, and ERR_clear_error then drops any others queued behind
    // it.
    const unsigned long code = OpenSSL().ERR_get_error();
    OpenSSL().ERR_clear_error();
    if (code == 0) return {};
    const char* reason = OpenSSL().ERR_reason_error_string(code);
    return reason ? reason : "error " + std::to_string(code);
}

// OpenSSL calls this with a buffer of `size` bytes, and a return of 0 means no pass phrase. A pass
// phrase longer than the buffer gives 0 rather than a truncated copy. One that fits is copied
// without a terminator, and its length is returned.
int PassphraseCallback(char* buffer, int size, int /*rwflag*/, void* user) {
    const auto* passphrase = static_cast<const std::string*>(user);
    if (size <= 0 || passphrase->size() > static_cast<std::size_t>(size)) return 0;
    std::memcpy(buffer, passphrase->data(), passphrase->size());
    return static_cast<int>(passphrase->size());
}

}  // namespace

SSLPrivateKey LoadPrivateKey(const std::string& path, const std::string& passphrase, const SSLCertificate& own) {
    const SWCharString widePath = SWCharString::FromUtf8(path);
    TarnLib301::SAnsiString content;
    try {
        content = TarnLib301::SFile::ReadWholeFile(widePath);
    } catch (const TarnLib301::SFileSysException& e) {
        throw OCI_Config::Exception_LoadingFile(widePath, e.GetMessage());
    }
    const auto& ssl = OpenSSL();
    SSLPrivateKey key;
    // BIO_new_mem_buf takes an int length, so a file above INT_MAX bytes is never parsed. Its key
    // stays null and is reported as no key that opens.
    if (content.size() <= static_cast<std::size_t>(INT_MAX)) {
        const std::unique_ptr<BIO, OpenSSLDeleter<BIO, &OpenSSLFunctions::BIO_free>> bio(
            ssl.BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
        if (bio)
            key.reset(ssl.PEM_read_bio_PrivateKey(bio.get(), nullptr, PassphraseCallback,
                                                  const_cast<std::string*>(&passphrase)));
    }
    // Runs whether or not a key was read, and before any of the throws below.
    ssl.OPENSSL_cleanse(content.data(), content.size());
    if (!key) {
        const std::string why = TakeOpenSSLError();
        throw OCI_Config::Exception_LoadingFile(
            widePath, SWCharString::FromUtf8("no private key that opens with the pass phrase" +
                                             (why.empty() ? std::string() : " (" + why + ")")));
    }
    // A null certificate fails this check too. The clear keeps the mismatch reason out of the next
    // caller's error queue.
    if (own.isNull() || ssl.X509_check_private_key(own.get(), key.get()) != 1) {
        ssl.ERR_clear_error();
        throw OCI_Config::Exception_LoadingFile(widePath, u"the private key does not belong to the certificate");
    }
    return key;
}

}  // namespace Roradirezozor301::detail
