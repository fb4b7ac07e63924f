/*
 * Serves a fixed answer to connections on a TCP port from a thread of its own. The answer is built
 * once in the constructor: the stringified object reference and then the name, each preceded by a
 * four-byte big-endian length. createSocket must succeed before start, because run only hands the
 * listening socket, the stop flag, the kind bytes and the answer to PortListenerLoop. stop sets
 * the flag and then connects to the port itself, so that the listening thread wakes up.
 */
#include <quixlibhelper/veskportlistener.h>

#include "portlistenerloop.h"
#include "tracef.h"

#include <tarnlib/diag.h>
#include <tarnlib/slog.h>

#include <string>

#undef QUIX_MODULE
#define QUIX_MODULE "veskfactory"

namespace Roradirezozor301 {

using namespace TarnLib301;
using detail::STracef;

namespace {

constexpr const char* kModule = "veskfactory";
/// The listener's own connection to wake its thread: the system completes
/// it without the thread, so this is only a bound for a broken network.
constexpr std::chrono::milliseconds kWakeUpConnectTimeout{5000};

// The length is written most significant byte first: 300 gives the bytes 0x00 0x00 0x01 0x2C.
void AppendLength(std::string& out, std::size_t length) {
    const auto n = static_cast<std::uint32_t>(length);
    out += static_cast<char>(n >> 24);
    out += static_cast<char>((n >> 16) & 0xFF);
    out += static_cast<char>((n >> 8) & 0xFF);
    out += static_cast<char>(n & 0xFF);
}

}  // namespace

VESKPortListener::VESKPortListener(const SWCharString& name, const SWCharString& kind,
                                   const SAnsiString& referenceText, const SWCharString& interfaceName,
                                   std::uint16_t port)
    : TerminatingThread("VESKPortListener"),
      m_name(name),
      m_kind(kind),
      m_referenceText(referenceText),
      m_interface(interfaceName),
      m_port(port),
      m_kindBytes(kind.toUtf8()) {
    const std::string nameBytes = name.toUtf8();
    // The 8 covers the two four-byte length fields.
    m_answer.reserve(8 + referenceText.size() + nameBytes.size());
    AppendLength(m_answer, referenceText.size());
    m_answer += referenceText;
    AppendLength(m_answer, nameBytes.size());
    m_answer += nameBytes;
}

VESKPortListener::~VESKPortListener() {
    // stop is called only while the thread runs. join and the socket close run either way, so a
    // listener that was never started still closes its socket.
    if (isRunning()) stop();
    join();
    CloseListeningSocket();
}

void VESKPortListener::CloseListeningSocket() {
    // exchange makes the close happen at most once, even when both run and the destructor reach
    // it.
    SOCKET s = m_socket.exchange(INVALID_SOCKET);
    if (s != INVALID_SOCKET) CZOSocket::close(s);
}

bool VESKPortListener::ResolveInterface(std::uint32_t& address, bool forConnect) const {
    if (m_interface.empty()) {
        // With no interface set, the socket binds to every address, and the wake-up connection
        // goes to loopback.
        address = forConnect ? 0x7F000001u : 0u;
        return true;
    }
    const SAnsiString host(m_interface.toUtf8());
    // The interface is first read as a numeric address and only then looked up as a host name.
    if (CZOSocket::addressFromString(host, address)) return true;
    if (CZOSocket::gethostbyname(host, address)) return true;
    STraceFmt(1, kModule, u"VESKPortListener::run: Error in getting IP addr of host %1.  Error: %2\n", m_interface,
              SWCharString::FromUtf8(CZOSocket::getErrorText(CZOSocket::getLastError())));
    return false;
}

bool VESKPortListener::createSocket() {
    QUIX_ASSERT(m_port > 0, "m_port>0");
    std::uint32_t address = 0;
    if (!ResolveInterface(address, false)) return false;

    STracef(3, kModule, "VESKPortListener::run: create socket\n");
    CZOSocketGuard s(CZOSocket::socket());
    if (!s) {
        STracef(1, kModule, "VESKPortListener::run: Error in creating socket: %s\n",
                CZOSocket::getErrorText(CZOSocket::getLastError()).c_str());
        return false;
    }
    if (!CZOSocket::bind(s.get(), address, m_port)) {
        STracef(1, kModule, "VESKPortListener::run: CZOSocket::bind() failed: %s\n",
                CZOSocket::getErrorText(CZOSocket::getLastError()).c_str());
        return false;
    }
    if (!CZOSocket::listen(s.get(), Backlog)) {
        STracef(1, kModule, "VESKPortListener::run: CZOSocket::listen() failed: %s\n",
                CZOSocket::getErrorText(CZOSocket::getLastError()).c_str());
        return false;
    }
    // Any socket from an earlier call is closed. The guard closes the new socket on every failure
    // path above, and release hands it over only on success.
    CloseListeningSocket();
    m_socket = s.release();
    STracef(2, kModule, "VESKPortListener: %s <%s> listening on port %d now!\n", m_name.toUtf8().c_str(),
            m_kindBytes.c_str(), int(m_port));
    return true;
}

void VESKPortListener::stop() {
    TerminatingThread::stop();
    unblock();
}

void VESKPortListener::unblock() {
    // The flag is set before the wake-up connection, so the loop sees it when it wakes. A failed
    // connect still leaves the flag set.
    m_stopped = true;
    std::uint32_t address = 0;
    if (!ResolveInterface(address, true)) return;
    if (address == 0) address = 0x7F000001u;  // listening on 0.0.0.0: reach it on loopback
    CZOSocketGuard s(CZOSocket::socket());
    if (!s) {
        STracef(1, kModule, "VESKPortListener::unblock: Fail to unblock due to socket creation failure\n");
        return;
    }
    if (!CZOSocket::connectEx(s.get(), address, m_port, kWakeUpConnectTimeout)) {
        STracef(1, kModule, "VESKPortListener::unblock: Fail to unblock listening due to connect failure\n");
        return;
    }
    STracef(3, kModule, "VESKPortListener::unblock: Successfully faked connection to listening socket to unblock\n");
}

void VESKPortListener::run() {
    try {
        const SOCKET listening = m_socket.load();
        if (listening == INVALID_SOCKET) {
            STracef(1, kModule, "VESKPortListener::run: no listening socket (createSocket() was not called or failed)\n");
            return;
        }
        // Every stop is noticed and traced by the loop, also one that comes
        // while clients are being served; the clients left are closed.
        detail::PortListenerLoop(listening, m_stopped, m_kindBytes, m_answer).Run();
    } catch (...) {
        STracef(1, kModule, "VESKPortListener::run(): caught an unknown exception!\n");
    }
    // The socket is closed on every path out of run, including after an exception.
    CloseListeningSocket();
}

}  // namespace Roradirezozor301
