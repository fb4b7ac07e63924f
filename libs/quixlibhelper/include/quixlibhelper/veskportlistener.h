// The server half of the reference-by-port exchange: a thread that listens
// on a fixed TCP port and answers a client that names the server's kind
// (letter case aside) with the factory's stringified object reference and
// the server's name (see <quixlibhelper/getior.h> for the exchange).
//
// Life: construct, createSocket(), start(); stop() (or unblock()) then
// join() ends it, closing the clients still connected without an answer.
// The one thread serves every client at once (poll() over non-blocking
// sockets), so a silent or slow client costs only itself: each has
// RequestLimit to send its request and AnswerLimit to take its answer, and
// at most MaxClients are held at a time. Texts go on the wire as UTF-8.
// Traces go to the module "veskfactory".
//
// A request may come in several pieces. It is answered once the bytes come
// to the kind and nothing more came with them; bytes that depart from the
// kind, a byte past it, or the client's end before the kind is whole name
// another kind, and the connection is closed with nothing sent.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include <tarnlib/sstring.h>
#include <tarnlib/thread.h>
#include <tarnlib/zosocket.h>

namespace Roradirezozor301 {

class VESKPortListener : public TarnLib301::TerminatingThread {
public:
    /// Connections the system holds until the thread accepts them. The
    /// thread accepts every waiting connection each time it wakes up, so
    /// silent clients, however many, cannot fill this queue.
    static constexpr int Backlog = 128;
    /// Time from a client's connection until its request is complete (the
    /// kind, which may come in several pieces); a client still short of it
    /// is dropped without an answer. A real client sends its kind as soon
    /// as it is connected, so two seconds leave room for a slow network
    /// while an idle connection holds its place only briefly.
    static constexpr std::chrono::milliseconds RequestLimit{2000};
    /// Time from a complete request until the client has taken the whole
    /// answer; one that does not read is dropped with its answer unsent.
    static constexpr std::chrono::milliseconds AnswerLimit{2000};
    /// Clients held at once. A new connection past this number takes the
    /// place of the oldest client that has not completed its request, or,
    /// when every client held has, of the oldest that has not taken its
    /// answer; new connections are never turned away (turning them away
    /// would let a flood of idle connections hold every place). A real
    /// client's request comes with its connection and is answered long
    /// before it is the oldest. Every drop is traced.
    static constexpr std::size_t MaxClients = 256;
    /// When accepting fails for want of file descriptors, the oldest client
    /// makes room as above; when that does not help (or accepting fails for
    /// another lasting reason), the listening socket rests this long instead
    /// of being retried at once.
    static constexpr std::chrono::milliseconds AcceptPause{100};
    /// Longest wait of the thread when nothing happens (the stopped flag is
    /// also checked after every wait).
    static constexpr std::chrono::milliseconds AcceptStep{10000};

    /// `interfaceName` is a host name or numeric address to listen on
    /// (empty: every interface); `port` must not be 0.
    VESKPortListener(const TarnLib301::SWCharString& name, const TarnLib301::SWCharString& kind,
                     const TarnLib301::SAnsiString& referenceText, const TarnLib301::SWCharString& interfaceName,
                     std::uint16_t port);
    /// Stops and joins the thread and closes the socket.
    ~VESKPortListener() override;

    /// Creates, binds and listens on the socket; false (traced, nothing
    /// left open) when any step fails.
    bool createSocket();
    /// Sets the stopped flag and wakes the thread up by connecting to the
    /// listener's own port.
    void unblock();
    /// Asks the thread to end: the thread's own stop, then unblock().
    void stop() override;

    bool isListenerStopped() const { return m_stopped.load(); }
    std::uint16_t getPort() const { return m_port; }
    const TarnLib301::SWCharString& getServerName() const { return m_name; }
    const TarnLib301::SWCharString& getKind() const { return m_kind; }

protected:
    void run() override;

private:
    /// The address to bind to or to wake up (any / loopback when no interface is set).
    bool ResolveInterface(std::uint32_t& address, bool forConnect) const;
    void CloseListeningSocket();

    TarnLib301::SWCharString m_name;
    TarnLib301::SWCharString m_kind;
    TarnLib301::SAnsiString m_referenceText;
    TarnLib301::SWCharString m_interface;
    std::uint16_t m_port;
    std::atomic<TarnLib301::SOCKET> m_socket{TarnLib301::INVALID_SOCKET};
    std::atomic<bool> m_stopped{false};

    // Prepared once: the kind as sent by clients and the whole answer.
    std::string m_kindBytes;
    std::string m_answer;
};

}  // namespace Roradirezozor301
