// ServerProber: brings a server found dead back as soon as it answers. Each
// server it watches is probed in the background every interval (with
// jitter, one probe in flight per server; never with a user's request): its
// cached object first; when that does not answer, the directory is asked
// again, since a restarted server answers at a new object. The prober runs
// one thread, started with the first server it is given.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <tarnlib/refcount.h>
#include <tarnlib/sstring.h>

#include "quixframework/iserverhandler.h"

namespace Roradirezozor301 {

class ServerProber {
public:
    using Clock = std::chrono::steady_clock;

    /// A server found dead: its handler and what names it in the cache.
    struct Target {
        CSmartRefCountPtr<IServerHandler> handler;
        SWCharString name, kind, cms, cluster;
    };
    /// What the prober asks of the cache's owner. Each runs on the prober's
    /// thread without the prober's lock.
    struct Hooks {
        /// The references of the target's entries that are still found dead
        /// (none: the server is back or forgotten, and is not watched any more).
        std::function<std::vector<SWCharString>(const Target&)> deadReferences;
        /// The target's object answered: its dead entries become usable.
        std::function<void(const Target&, const SWCharString& reason)> restore;
        /// Asks the directory for the target's kind again (within `limit`)
        /// and probes those of its dead servers whose reference changed; the
        /// references in `failed` were probed in vain just now.
        std::function<void(const Target&, const std::set<SWCharString>& failed, std::chrono::milliseconds limit)>
            refresh;
    };

    explicit ServerProber(Hooks hooks);
    /// Stops and joins the thread.
    ~ServerProber();
    ServerProber(const ServerProber&) = delete;
    ServerProber& operator=(const ServerProber&) = delete;

    /// Watches `target` (nothing when it is watched already); its first
    /// probe comes one interval (with jitter) from now.
    void watch(const Target& target);
    /// How often a watched server is probed (each time within 80-120 % of it).
    void setInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds getInterval() const;
    /// The time limit of one round of probes.
    void setTimeout(std::chrono::milliseconds timeout);
    /// The number of servers watched.
    std::size_t watched() const;
    /// Ends the thread (waiting for the round in flight); later watch calls
    /// are ignored.
    void stop();

private:
    struct Watch {
        Target target;
        Clock::time_point due;
        bool inFlight = false;
    };

    void run();
    /// One round over the due servers.
    void probe(std::vector<Target>& due);
    Clock::time_point nextDue(Clock::time_point now);
    static std::u16string keyOf(const Target& target);

    Hooks m_hooks;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::u16string, Watch> m_watches;
    std::chrono::milliseconds m_interval{10000};
    std::chrono::milliseconds m_timeout{5000};
    std::minstd_rand m_random;  // jitter only: small state, cheap to seed
    bool m_stopped = false;
    std::thread m_thread;
};

}  // namespace Roradirezozor301
