#include <quixlibhelper/veskportlistener.h>

#include "socketio.h"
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

void AppendLength(std::string& out, std::size_t length) {
    const auto n = static_cast<std::uint32_t>(length);
    out += static_cast<char>(n >> 24);
    out += static_cast<char>((n >> 16) & 0xFF);
    out += static_cast<char>((n >> 8) & 0xFF);
    out += static_cast<char>(n & 0xFF);
}

bool EqualNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

/// A client's bytes made safe for a trace line.
std::string Printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F) c = '?';
    return text;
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
    m_answer.reserve(8 + referenceText.size() + nameBytes.size());
    AppendLength(m_answer, referenceText.size());
    m_answer += referenceText;
    AppendLength(m_answer, nameBytes.size());
    m_answer += nameBytes;
}

VESKPortListener::~VESKPortListener() {
    if (isRunning()) stop();
    join();
    CloseListeningSocket();
}

void VESKPortListener::CloseListeningSocket() {
    SOCKET s = m_socket.exchange(INVALID_SOCKET);
    if (s != INVALID_SOCKET) CZOSocket::close(s);
}

bool VESKPortListener::ResolveInterface(std::uint32_t& address, bool forConnect) const {
    if (m_interface.empty()) {
        address = forConnect ? 0x7F000001u : 0u;
        return true;
    }
    const SAnsiString host(m_interface.toUtf8());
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
    m_stopped = true;
    std::uint32_t address = 0;
    if (!ResolveInterface(address, true)) return;
    if (address == 0) address = 0x7F000001u;  // listening on 0.0.0.0: reach it on loopback
    CZOSocketGuard s(CZOSocket::socket());
    if (!s) {
        STracef(1, kModule, "VESKPortListener::unblock: Fail to unblock due to socket creation failure\n");
        return;
    }
    if (!CZOSocket::connectEx(s.get(), address, m_port, RequestWait)) {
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
        // A stop is noticed only here, so every stop leaves its trace, also
        // one that comes while a request is being answered.
        for (;;) {
            int ready = 0;
            while (!m_stopped && (ready = CZOSocket::isReadable(listening, AcceptStep)) == 0) {
            }
            if (ready != 1) {
                STracef(2, kModule,
                        "VESKPortListener::run: We are stopped with no connection request on the socket or socket "
                        "broken\n");
                break;
            }
            CZOSocketGuard client(CZOSocket::accept(listening));
            if (!client)
                STracef(1, kModule, "VESKPortListener::run: Error in accept: %s\n",
                        CZOSocket::getErrorText(CZOSocket::getLastError()).c_str());
            if (m_stopped) {
                STracef(2, kModule,
                        "VESKPortListener::run: We are stopped with a fake connection request.  It's properly "
                        "accepted\n");
                break;
            }
            if (!client) continue;
            if (CZOSocket::isReadable(client.get(), RequestWait) == 1 && !HandleRequest(client.get()))
                STracef(1, kModule, "VESKPortListener::run: handling request failed\n");
        }
    } catch (...) {
        STracef(1, kModule, "VESKPortListener::run(): caught an unknown exception!\n");
    }
    CloseListeningSocket();
}

bool VESKPortListener::HandleRequest(SOCKET client) {
    // One receive of the kind's length plus one byte: a longer request names
    // another kind and must not match on its first characters.
    std::string received(m_kindBytes.size() + 1, '\0');
    const int n = CZOSocket::recv(client, received.data(), static_cast<int>(received.size()));
    if (n < 0) {
        STracef(1, kModule, "VESKPortListener::HandleRequest: Error in recv: %s\n",
                CZOSocket::getErrorText(CZOSocket::getLastError()).c_str());
        return false;
    }
    received.resize(static_cast<std::size_t>(n));
    if (!EqualNoCaseAscii(received, m_kindBytes)) {
        STracef(1, kModule,
                "VESKPortListener::HandleRequest: Request for factory of kind %s is received.  But supported kind "
                "is %s\n",
                Printable(received).c_str(), m_kindBytes.c_str());
        return false;
    }
    if (!detail::SendAll(client, m_answer.data(), m_answer.size())) {
        STracef(1, kModule, "VESKPortListener::HandleRequest: Error in send: %s\n",
                CZOSocket::getErrorText(CZOSocket::getLastError()).c_str());
        return false;
    }
    return true;
}

}  // namespace Roradirezozor301
