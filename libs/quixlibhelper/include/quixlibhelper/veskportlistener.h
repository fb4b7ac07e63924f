// The server half of the reference-by-port exchange: a thread that listens
// on a fixed TCP port and answers a client that names the server's kind
// (letter case aside) with the factory's stringified object reference and
// the server's name (see <quixlibhelper/getior.h> for the exchange).
//
// Life: construct, createSocket(), start(); stop() (or unblock()) then
// join() ends it. Requests are served one after the other; a client that
// sends nothing within 5 seconds is dropped without an answer. Texts go on
// the wire as UTF-8. Traces go to the module "veskfactory".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include <tarnlib/sstring.h>
#include <tarnlib/thread.h>
#include <tarnlib/zosocket.h>

namespace Roradirezozor301 {

class VESKPortListener : public TarnLib301::TerminatingThread {
public:
    static constexpr int Backlog = 128;
    /// How long a connected client may stay silent before it is dropped.
    static constexpr std::chrono::milliseconds RequestWait{5000};
    /// Step of the wait for connections (the stopped flag is checked between steps).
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
    /// Sets the stopped flag and makes a waiting accept return by
    /// connecting to the listener's own port.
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
    bool HandleRequest(TarnLib301::SOCKET client);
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
