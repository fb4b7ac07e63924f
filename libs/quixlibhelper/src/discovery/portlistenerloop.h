// The port listener's event loop: one thread, poll() over the listening
// socket and every client connection, each client held to its time limits
// and at most VESKPortListener::MaxClients of them at once.
#pragma once

#include <atomic>
#include <list>
#include <string_view>

#include <tarnlib/zosocket.h>

#include "listenerconnection.h"

namespace Roradirezozor301::detail {

class PortListenerLoop {
public:
    /// `kind` and `answer` must outlive the loop.
    PortListenerLoop(TarnLib301::SOCKET listening, const std::atomic<bool>& stopped, std::string_view kind,
                     std::string_view answer);
    /// Closes the clients still connected.
    ~PortListenerLoop();
    PortListenerLoop(const PortListenerLoop&) = delete;
    PortListenerLoop& operator=(const PortListenerLoop&) = delete;

    /// Serves until the stopped flag is seen or the listening socket fails.
    void Run();

private:
    using Clock = ListenerConnection::Clock;
    using Clients = std::list<ListenerConnection>;

    /// Accepts every connection waiting (a bounded number per call).
    void AcceptAll();
    /// Gives `client` its turn; the next client.
    Clients::iterator Advance(Clients::iterator client);
    /// Drops the client that least deserves its place (traced with `why`);
    /// false when none is held.
    bool MakeRoom(const char* why);
    void DropExpired(Clock::time_point now);
    /// Milliseconds until the next deadline (at most VESKPortListener::AcceptStep).
    int PollTimeout(Clock::time_point now) const;
    /// Traces the stop (accepting the wake-up connection when it waits).
    void Stopped();

    TarnLib301::SOCKET m_listening;
    const std::atomic<bool>& m_stopped;
    std::string_view m_kind;
    std::string_view m_answer;
    Clients m_clients;  // in the order they were accepted
    Clock::time_point m_acceptPausedUntil{};
    bool m_wakeUpAccepted = false;
};

}  // namespace Roradirezozor301::detail
