// Existence probes: _non_existent on each reference, in parallel threads.
#define QUIX_MODULE "serverhandler"

#include "serverprobe.h"

#include "servicemetrics.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <quixlibhelper/genericclientexception.h>
#include <quixorb/orb.h>
#include <tarnlib/jtc.h>

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

/// Probes at most this many servers at once.
constexpr std::size_t kMaxParallel = 16;

// Probes one stringified reference by turning it into an object and asking `_non_existent`, all
// bounded by the shared deadline. Every caught failure becomes a reason text instead of an
// exception. The returned outcome is left as constructed apart from `answered` or `reason`.
ProbeOutcome ProbeOne(const SWCharString& reference, std::chrono::steady_clock::time_point deadline) {
    ProbeOutcome outcome;
    if (reference.empty()) {
        outcome.reason = u"no object reference";
        return outcome;
    }
    // Adopts the calling thread, which may be a fresh `std::thread` started by ProbeServers, for
    // the duration of the probe.
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    try {
        // Scoped to the try block, so both the conversion below and `_non_existent` must finish by
        // the same deadline.
        QuixORB::ThreadCallDeadline limit(deadline);
        CORBA::Object_var object = QuixORB::ProcessORB::StringToObject(reference.toUtf8());
        if (!object->_non_existent())
            outcome.answered = true;
        else
            outcome.reason = u"its object no longer exists";
    } catch (const CORBA::SystemException& e) {
        // System exceptions, such as a time-out or a transport failure, keep their own reason
        // line; the other kinds get a fixed text.
        outcome.reason = GenericClientException(e).get_ReasonLine();
    } catch (const CORBA::Exception&) {
        outcome.reason = u"the probe failed";
    } catch (const std::exception&) {
        outcome.reason = u"the probe failed";
    }
    return outcome;
}

// Counts every probe by its result, whether or not it answered.
ProbeOutcome CountedProbe(const SWCharString& reference, std::chrono::steady_clock::time_point deadline) {
    ProbeOutcome outcome = ProbeOne(reference, deadline);
    CountProbe(outcome.answered);
    return outcome;
}

}  // namespace

std::vector<ProbeOutcome> ProbeServers(const std::vector<SWCharString>& references,
                                       std::chrono::milliseconds timeout) {
    // The deadline is the earlier of now plus `timeout` and the caller's own call deadline.
    // Example: with a 5000 ms timeout and a caller that has 2 s left, every probe ends within 2 s.
    const auto deadline =
        std::min(std::chrono::steady_clock::now() + timeout, QuixORB::ThreadCallDeadline::Current());
    // Sized up front so that each worker writes only the slot of the index it claimed, and the
    // order matches `references`.
    std::vector<ProbeOutcome> outcomes(references.size());
    // With zero or one reference, no thread is started.
    if (references.size() <= 1) {
        if (!references.empty()) outcomes[0] = CountedProbe(references[0], deadline);
        return outcomes;
    }
    // Each `fetch_add` hands out a distinct index, so each reference is probed exactly once by
    // whichever worker claims it.
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < references.size();) outcomes[i] = CountedProbe(references[i], deadline);
    };
    std::vector<std::thread> threads;
    // Example: 40 references start 16 threads, and each thread claims further indices as it
    // finishes a probe.
    const std::size_t count = std::min(references.size(), kMaxParallel);
    threads.reserve(count);
    // A failure to create a thread only stops the starting of more threads; those already running
    // drain the rest through `next`.
    try {
        for (std::size_t t = 0; t < count; ++t) threads.emplace_back(worker);
    } catch (const std::system_error&) {
        // No more threads: those started (or this one) probe the rest.
    }
    // When no thread could be started, the calling thread does every probe itself.
    if (threads.empty()) worker();
    // Joining before returning makes `outcomes` complete and keeps the captured locals alive for
    // as long as the workers use them.
    for (auto& t : threads) t.join();
    return outcomes;
}

}  // namespace Roradirezozor301
