// The count of network exchanges a cold-process program makes, shared by
// cold-quixlib and cold-raw: every GIOP request the process sends (an
// omniORB client interceptor, which also sees _is_a and _non_existent) and
// every port-listener exchange (counted by the program where it makes one).
// LocateRequests do not pass the interceptor: the programs run with the
// ORB's existence checks off, and capture.sh confirms on the wire that none
// is sent.
#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/omniInterceptors.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace coldbench {

struct Exchanges {
    std::atomic<int> giop{0};
    std::atomic<int> portListener{0};
    /// With COLD_TRACE=1 in the environment, each exchange is written to
    /// standard error as it is made, with its time (Since).
    const bool trace = [] {
        const char* v = std::getenv("COLD_TRACE");
        return v && *v && std::string(v) != "0";
    }();
};

/// Milliseconds since the first call (the program's first step).
inline double Since() {
    static const auto first = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
}

inline Exchanges& Counted() {
    static Exchanges counts;
    return counts;
}

inline CORBA::Boolean CountRequest(omni::omniInterceptors::clientSendRequest_T::info_T& info) {
    const int n = ++Counted().giop + Counted().portListener;
    if (Counted().trace)
        std::fprintf(stderr, "exchange %d (at %.1f ms): GIOP request %s to %s\n", n, Since(), info.operation(),
                     info.peeraddress() ? info.peeraddress() : "a new connection");
    return true;
}

/// Counts the GIOP requests of the process from now on (once its ORB exists).
inline void CountRequests() { omniORB::getInterceptors()->clientSendRequest.add(CountRequest); }

/// Records one port-listener exchange with `address` for `kind`.
inline void PortListenerExchange(const std::string& address, const std::string& kind) {
    const int n = Counted().giop + ++Counted().portListener;
    if (Counted().trace)
        std::fprintf(stderr, "exchange %d (at %.1f ms): port listener %s, kind \"%s\"\n", n, Since(), address.c_str(),
                     kind.c_str());
}

/// A step of the program, written to standard error when tracing, with
/// the milliseconds since the program's first step and the monotonic
/// clock's reading (for the time from the program's start to its first
/// step, seen from the process that started it).
inline void Step(const char* what) {
    if (!Counted().trace) return;
    const double since = Since();
    std::fprintf(stderr, "step: %s (at %.1f ms; clock %.3f ms)\n", what, since,
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

/// The line the benchmark reads: "exchanges=N giop_requests=G port_listener=P".
inline void PrintCounts() {
    const int giop = Counted().giop, listener = Counted().portListener;
    std::printf("exchanges=%d giop_requests=%d port_listener=%d\n", giop + listener, giop, listener);
    std::fflush(stdout);
}

}  // namespace coldbench
