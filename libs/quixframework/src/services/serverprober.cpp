// The background prober of servers found dead.
#define QUIX_MODULE "servicemgr"

#include "serverprober.h"

#include <unistd.h>

#include <tarnlib/jtc.h>
#include <tarnlib/slog.h>

#include "serverprobe.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

// The seed mixes the process id with the steady clock, so processes started together draw
// different jitter.
ServerProber::ServerProber(Hooks hooks)
    : m_hooks(std::move(hooks)),
      m_random(static_cast<std::uint32_t>(::getpid()) ^
               static_cast<std::uint32_t>(Clock::now().time_since_epoch().count())) {}

// Joins the thread unless the destructor runs on the prober's own thread.
ServerProber::~ServerProber() { stop(); }

// A watch's identity is the handler's pointer value as decimal text, followed by name, kind, cms
// and cluster, each upper-cased and preceded by a 0x1f separator. Targets that differ only in
// letter case therefore share a key, while the same names under another handler do not. With the
// name cleared, the key groups all servers of one kind, cms, cluster and handler.
std::u16string ServerProber::keyOf(const Target& t) {
    const std::string address = std::to_string(reinterpret_cast<std::uintptr_t>(t.handler.get()));
    std::u16string key(address.begin(), address.end());
    for (const SWCharString* part : {&t.name, &t.kind, &t.cms, &t.cluster}) {
        SWCharString folded = *part;
        folded.MakeUpperCase();
        key += u'\x1f';
        key += folded;
    }
    return key;
}

// The delay is drawn uniformly from 80–120 % of the interval and is at least 1 ms. Example: 10000
// ms gives between 8000 and 12000 ms, and an interval of 1 ms gives 0 or 1, which the floor turns
// into 1.
ServerProber::Clock::time_point ServerProber::nextDue(Clock::time_point now) {
    const auto ms = m_interval.count();
    std::uniform_int_distribution<long long> jitter(ms * 8 / 10, ms * 12 / 10);
    return now + std::chrono::milliseconds(std::max<long long>(jitter(m_random), 1));
}

// Does nothing after stop and for a key already watched. The thread is started lazily with the
// first watch; if it cannot be created, the watch stays and a later watch of a new target tries
// again.
void ServerProber::watch(const Target& target) {
    std::lock_guard lock(m_mutex);
    if (m_stopped) return;
    const std::u16string key = keyOf(target);
    if (m_watches.count(key)) return;
    m_watches.emplace(key, Watch{target, nextDue(Clock::now()), false});
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error& e) {
            STraceFmt(0, QUIX_MODULE, u"ServerProber: no thread for the probes: %1", SWCharString::FromUtf8(e.what()));
        }
    }
    // Wakes `run` so that it recomputes its earliest due time.
    m_changed.notify_all();
}

void ServerProber::setInterval(std::chrono::milliseconds interval) {
    std::lock_guard lock(m_mutex);
    // The 1 ms floor keeps the jitter range in nextDue from being zero.
    m_interval = std::max(interval, std::chrono::milliseconds(1));
    // Servers waiting longer than the new interval are due sooner.
    const auto now = Clock::now();
    // Only watches not in flight that are due later than one new interval from now are
    // rescheduled; those in flight get their time when their round ends. Example: lowering the
    // interval to 5 s moves a watch due in 50 s to 4–6 s from now.
    for (auto& [key, w] : m_watches)
        if (!w.inFlight && w.due > now + m_interval) w.due = nextDue(now);
    m_changed.notify_all();
}

std::chrono::milliseconds ServerProber::getInterval() const {
    std::lock_guard lock(m_mutex);
    return m_interval;
}

void ServerProber::setTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(m_mutex);
    m_timeout = std::max(timeout, std::chrono::milliseconds(1));
}

std::size_t ServerProber::watched() const {
    std::lock_guard lock(m_mutex);
    return m_watches.size();
}

// Clearing the watches makes the end of a round in flight drop its targets. A thread cannot join
// itself, so a stop called on the prober's thread, for example from a hook, skips the join.
void ServerProber::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_watches.clear();
    }
    m_changed.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

// Waits under the lock until the earliest due time of the watches not in flight, or indefinitely
// when there is none. It then marks the due watches in flight, runs one round without the lock,
// and relocks to reschedule or drop each of them.
void ServerProber::run() {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    std::unique_lock lock(m_mutex);
    while (!m_stopped) {
        auto earliest = Clock::time_point::max();
        for (const auto& [key, w] : m_watches)
            if (!w.inFlight) earliest = std::min(earliest, w.due);
        // Notifications and spurious wake-ups only lead to a recomputation, since the due watches
        // are picked by time below.
        if (earliest == Clock::time_point::max())
            m_changed.wait(lock);
        else
            m_changed.wait_until(lock, earliest);
        if (m_stopped) break;
        const auto now = Clock::now();
        std::vector<Target> due;
        for (auto& [key, w] : m_watches)
            if (!w.inFlight && w.due <= now) {
                // `inFlight` keeps one probe per server at a time and keeps the watch out of the
                // earliest-time search and out of setInterval's rescheduling.
                w.inFlight = true;
                due.push_back(w.target);
            }
        if (due.empty()) continue;
        // Unlocked for the round, so that watch, setInterval and stop are not held up for as long
        // as the probes take.
        lock.unlock();
        // A round that throws is only logged; its targets still pass through the loop below, so
        // none stays in flight forever.
        try {
            probe(due);
        } catch (const std::exception& e) {
            STraceFmt(0, QUIX_MODULE, u"ServerProber: a round failed: %1", SWCharString::FromUtf8(e.what()));
        } catch (...) {
            STraceFmt(0, QUIX_MODULE, u"ServerProber: a round failed");
        }
        lock.lock();
        // What is still dead is probed again one interval from now; what
        // came back (or was forgotten) is no longer watched.
        const auto after = Clock::now();
        for (const Target& t : due) {
            auto it = m_watches.find(keyOf(t));
            if (it == m_watches.end()) continue;
            lock.unlock();
            bool stillDead = false;
            try {
                // A hook that throws counts the server as still dead, so it keeps being probed.
                stillDead = !m_hooks.deadReferences(t).empty();
            } catch (...) {
                stillDead = true;
            }
            lock.lock();
            // Looked up again after relocking, because stop may have cleared the map while it was
            // unlocked.
            it = m_watches.find(keyOf(t));
            if (it == m_watches.end()) continue;
            if (stillDead) {
                it->second.inFlight = false;
                // The next probe comes one jittered interval after the round ended, not after it
                // began.
                it->second.due = nextDue(after);
            } else {
                m_watches.erase(it);
            }
        }
    }
}

void ServerProber::probe(std::vector<Target>& due) {
    // Read once under the lock, so that the whole round uses one value even if setTimeout runs
    // meanwhile.
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(m_mutex);
        timeout = m_timeout;
    }
    // The cached objects of every due server, probed at once.
    std::vector<SWCharString> references;
    // `owner[k]` is the index in `due` of reference k; a target with no dead references adds none.
    std::vector<std::size_t> owner;  // the target of each reference
    for (std::size_t i = 0; i < due.size(); ++i)
        for (const SWCharString& r : m_hooks.deadReferences(due[i])) {
            references.push_back(r);
            owner.push_back(i);
        }
    const std::vector<ProbeOutcome> outcomes = ProbeServers(references, timeout);
    std::vector<bool> answered(due.size(), false);
    std::vector<std::set<SWCharString>> failed(due.size());
    std::vector<SWCharString> reasons(due.size());
    // One reference that answers is enough to mark its target as answered. The failed references
    // are collected per target, and the kept reason is that of the last one that failed.
    for (std::size_t k = 0; k < references.size(); ++k) {
        if (outcomes[k].answered)
            answered[owner[k]] = true;
        else {
            failed[owner[k]].insert(references[k]);
            reasons[owner[k]] = outcomes[k].reason;
        }
    }
    // Those that did not answer may have come back elsewhere: one look at
    // the directory per kind (and management server, cluster, handler).
    std::set<std::u16string> refreshed;
    for (std::size_t i = 0; i < due.size(); ++i) {
        const Target& t = due[i];
        if (answered[i]) {
            // Restored even when some of its other references failed.
            m_hooks.restore(t, u"a probe: its object answers again");
            continue;
        }
        // A target whose deadReferences came back empty contributed nothing and is skipped.
        if (failed[i].empty()) continue;  // not dead any more
        Target kindOnly = t;
        kindOnly.name = SWCharString();
        // One refresh per group of due targets sharing handler, kind, cms and cluster; later
        // targets of the same group are skipped. Example: silent servers A and B of one kind lead
        // to one refresh, called with A's target and the failed references of both.
        if (!refreshed.insert(keyOf(kindOnly)).second) continue;
        std::set<SWCharString> allFailed;
        // Gathers the failed references of every due target in the group, including any that
        // failed on a target that also answered.
        for (std::size_t j = 0; j < due.size(); ++j) {
            Target other = due[j];
            other.name = SWCharString();
            if (keyOf(other) == keyOf(kindOnly)) allFailed.insert(failed[j].begin(), failed[j].end());
        }
        // A refresh that throws a `std::exception` is logged at level 1 and does not stop the
        // other groups.
        try {
            m_hooks.refresh(t, allFailed, timeout);
        } catch (const std::exception& e) {
            STraceFmt(1, QUIX_MODULE, u"ServerProber: the directory could not be asked about %1: %2", t.name,
                      SWCharString::FromUtf8(e.what()));
        }
    }
}

}  // namespace Roradirezozor301
