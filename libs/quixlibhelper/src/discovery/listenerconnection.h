// One client connection of the port listener: its request read as it
// arrives and its answer written as the socket takes it, on a non-blocking
// socket, never waiting; the listener's loop says when to go on.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <tarnlib/zosocket.h>

namespace Roradirezozor301::detail {

class ListenerConnection {
public:
    using Clock = std::chrono::steady_clock;

    enum class Phase { Request, Answer };
    enum class Result {
        Pending,   ///< more to read or to write: wait for the socket
        Answered,  ///< the whole answer is written
        Failed,    ///< another kind, the client's end or a socket error (traced); nothing more to do
    };

    /// A connection accepted at `acceptedAt` from `peer` ("address:port",
    /// for traces); `socket` must be non-blocking.
    ListenerConnection(TarnLib301::CZOSocketGuard socket, std::string peer, Clock::time_point acceptedAt);

    /// Reads what has arrived of the request and, once it names `kind`,
    /// writes as much of `answer` as the socket takes. `answer` must stay
    /// alive as long as the connection. Nothing is sent for another kind.
    Result Advance(std::string_view kind, std::string_view answer);

    TarnLib301::SOCKET socket() const { return m_socket.get(); }
    const std::string& peer() const { return m_peer; }
    Phase phase() const { return m_phase; }
    /// When the connection has had its time: the request's limit while it
    /// is read, the answer's once it is written.
    Clock::time_point deadline() const { return m_deadline; }
    /// The poll() events the connection waits for.
    short events() const;
    /// Bytes of the request received, bytes of the answer written (for traces).
    std::size_t received() const { return m_received.size(); }
    std::size_t written() const { return m_written; }

private:
    Result ReadRequest(std::string_view kind);
    Result WriteAnswer();

    TarnLib301::CZOSocketGuard m_socket;
    std::string m_peer;
    Phase m_phase = Phase::Request;
    Clock::time_point m_deadline;
    std::string m_received;
    std::string_view m_answer;
    std::size_t m_written = 0;
};

}  // namespace Roradirezozor301::detail
