// Installs the SSL context the process's ORB will use. omniORB builds its
// SSL transport from this context when the ORB is created, so it must be in
// place before ProcessORB::Init. Code that includes this header links the
// target quixlib::quixorbssl (omniORB's SSL transport and OpenSSL), and so
// loads that transport into its process: a library that serves plain and SSL
// processes alike keeps this code in a plug-in it loads only for SSL (the
// bring-up library does).
#pragma once

#include <memory>

#include <openssl/crypto.h>

#include "quixorb/orb.h"
// omniORB's SSL header needs the ORB's headers first.
#include <omniORB4/sslContext.h>

namespace QuixORB {

/// Makes `context` the SSL context of the ORB about to be created; omniORB
/// owns it from then on and deletes it when the ORB is destroyed. A context
/// installed earlier and not yet used is deleted. Returns false (and deletes
/// `context`) when the ORB exists already or `context` is null.
inline bool InstallSSLContext(std::unique_ptr<sslContext> context) {
    return RegisterSSLContext(
        [&context] {
            delete sslContext::singleton;
            sslContext::singleton = context.release();
            return sslContext::singleton != nullptr;
        },
        [] {
            delete sslContext::singleton;
            sslContext::singleton = nullptr;
        },
        [] { OPENSSL_thread_stop(); });
}

}  // namespace QuixORB
