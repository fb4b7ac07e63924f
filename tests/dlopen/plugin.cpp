// The plug-in a run-time host loads: one round of the library's
// thread-local state on the calling thread. The fair lock keeps its holds
// per thread (nested holds, whenUnlocked), the small-block allocator its
// cache; both are thread-local data of the loaded libraries.
#include <quixframework/mrwlock.h>
#include <tarnlib/smallblocks.h>

#include <cstring>

namespace {

Roradirezozor301::MRWLock g_lock;
int g_counter = 0;  // guarded by g_lock

}  // namespace

/// `rounds` write holds (each with a nested hold and a work deferred until
/// the thread holds no lock) and read holds, and small blocks allocated and
/// freed. 1 when everything behaved, 0 otherwise.
extern "C" __attribute__((visibility("default"))) int QuixDlopenRound(int rounds) {
    using Roradirezozor301::MRWLock;
    bool ok = true;
    for (int i = 0; i < rounds; ++i) {
        int deferredRan = 0;
        {
            MRWLock::WriteHold hold(g_lock);
            MRWLock::WriteHold again(g_lock);  // counted on this thread
            ++g_counter;
            MRWLock::whenUnlocked([&] { ++deferredRan; });
            ok = ok && deferredRan == 0 && g_lock.heldMode() == 2 && MRWLock::heldByThisThread();
        }
        ok = ok && deferredRan == 1 && !MRWLock::heldByThisThread();
        {
            MRWLock::ReadHold hold(g_lock);
            ok = ok && g_lock.heldMode() == 1 && g_counter > 0;
        }
        void* block = TarnLib301::SmallBlocks::Allocate(48);
        std::memset(block, 0xA5, 48);
        TarnLib301::SmallBlocks::Free(block, 48);
    }
    return ok ? 1 : 0;
}

// ---- what a plain process loads only when it uses it --------------------------------

#include <quixlibhelper/metricsserver.h>
#include <quixlibhelper/ssl_trust.h>
#include <tarnlib/registry.h>

#include <filesystem>

/// Reads a certificate from `bytes`: 1 when the bytes held one, 0 when not.
extern "C" __attribute__((visibility("default"))) int QuixDlopenReadCertificate(const char* bytes) {
    return Roradirezozor301::SSLCertificate::FromBytes(bytes).isNull() ? 0 : 1;
}

/// Writes a value into a settings store at `path` and reads it back: 1 when
/// it came back.
extern "C" __attribute__((visibility("default"))) int QuixDlopenStoreRoundTrip(const char* path) {
    TarnLib301::Registry key(std::filesystem::path(path), u"Options");
    key.WriteValue(u"Probe", u"on");
    return key.ReadValue(u"Probe") == u"on" ? 1 : 0;
}

/// Serves the metrics at `address` for a moment: 1 when it listened on a port.
extern "C" __attribute__((visibility("default"))) int QuixDlopenServeMetrics(const char* address) {
    const Roradirezozor301::metrics::MetricsServer server(address);
    return server.port() > 0 ? 1 : 0;
}
