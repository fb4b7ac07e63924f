// The entry point of the SSL plug-in (see quixsslplugin.h).
#include <memory>
#include <type_traits>

#include "quixsslplugin.h"
#include "ssl_context.h"

using Roradirezozor301::detail::QuixSSLContext;

extern "C" __attribute__((visibility("default"))) int QuixSSLPlugin_InstallContext(
    const QuixSSLContextSettings* settings) {
    // Checked against the library's declaration of the entry point.
    static_assert(std::is_same_v<decltype(&QuixSSLPlugin_InstallContext), QuixSSLPluginInstallFn>);
    if (!settings) {
        // Deleting runs the context's destructor, which calls releaseData; with no context
        // installed it does nothing.
        delete sslContext::singleton;
        sslContext::singleton = nullptr;
        return QUIX_SSL_PLUGIN_OK;
    }
    // Checked first: the other fields are read only once the layout matches.
    if (settings->abi != QUIX_SSL_PLUGIN_ABI) return QUIX_SSL_PLUGIN_BAD_ABI;
    if (!QuixSSLContext::ValidSettings(*settings)) return QUIX_SSL_PLUGIN_BAD_SETTINGS;
    std::unique_ptr<QuixSSLContext> context;
    try {
        // If this throws, no context destructor runs, so releaseData is skipped and the caller
        // keeps its data.
        context = std::make_unique<QuixSSLContext>(*settings);
    } catch (...) {
        return QUIX_SSL_PLUGIN_FAILED;
    }
    // The old context is replaced only after the new one is built.
    delete sslContext::singleton;
    sslContext::singleton = context.release();
    return QUIX_SSL_PLUGIN_OK;
}
