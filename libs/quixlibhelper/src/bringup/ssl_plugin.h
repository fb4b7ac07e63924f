// The SSL plug-in of the process (libquixsslplugin.so, interface in
// quixsslplugin.h): the code that builds omniORB's SSL context. Loading it
// loads omniORB's SSL transport, so it is loaded only by processes that set
// up SSL, before their ORB is created (omniORB's SSL transport registers
// itself when its library is loaded and joins every ORB created afterwards).
#pragma once

#include <memory>

#include <tarnlib/sharedlibrary.h>

#include "quixlibhelper/ssl_trust.h"
#include "quixsslplugin.h"

namespace Roradirezozor301::detail {

class SSLPlugin {
public:
    /// The plug-in, loaded on first use: from the folder of the bring-up
    /// library when the file is there (the build tree and an installed tree
    /// keep them side by side), else along the loader's search path. It is
    /// never unloaded: the ORB runs its code until the process ends. Throws
    /// TarnLib301::CSharedLibraryException when it cannot be loaded.
    static SSLPlugin& Instance();

    /// Installs the SSL context made of `own`, `key` and `decider` (which
    /// the context keeps) for the ORB about to be created: call it through
    /// QuixORB::RegisterSSLContext. Throws TarnLib301::CSharedLibraryException
    /// when the plug-in has no entry point or is of another version.
    void install(const SSLCertificate& own, EVP_PKEY* key, std::unique_ptr<const TrustDecider_impl> decider);
    /// Deletes the installed context.
    void discard();

    const TarnLib301::SWCharString& fileName() const { return m_library.GetFileName(); }

    SSLPlugin(const SSLPlugin&) = delete;
    SSLPlugin& operator=(const SSLPlugin&) = delete;

private:
    explicit SSLPlugin(TarnLib301::CSharedLibrary library);

    TarnLib301::CSharedLibrary m_library;
    QuixSSLPluginInstallFn m_install;
};

}  // namespace Roradirezozor301::detail
