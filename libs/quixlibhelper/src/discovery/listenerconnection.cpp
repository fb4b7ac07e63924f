#include "listenerconnection.h"

#include <quixlibhelper/veskportlistener.h>

#include "tracef.h"

#include <poll.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace Roradirezozor301::detail {

using namespace TarnLib301;

namespace {

constexpr const char* kModule = "veskfactory";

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

ListenerConnection::ListenerConnection(CZOSocketGuard socket, std::string peer, Clock::time_point acceptedAt)
    : m_socket(std::move(socket)),
      m_peer(std::move(peer)),
      m_deadline(acceptedAt + VESKPortListener::RequestLimit) {}

short ListenerConnection::events() const { return m_phase == Phase::Request ? POLLIN : POLLOUT; }

ListenerConnection::Result ListenerConnection::Advance(std::string_view kind, std::string_view answer) {
    if (m_phase == Phase::Request) {
        const Result read = ReadRequest(kind);
        if (read != Result::Answered) return read;
        m_phase = Phase::Answer;
        m_answer = answer;
        m_deadline = Clock::now() + VESKPortListener::AnswerLimit;
    }
    return WriteAnswer();
}

// Answered here means: the request is complete and names the kind.
ListenerConnection::Result ListenerConnection::ReadRequest(std::string_view kind) {
    // Never more than one byte past the kind: that byte alone tells a longer
    // request (another kind whose name starts with this one) from this kind.
    const std::size_t most = kind.size() + 1;
    bool ended = false;
    while (m_received.size() < most) {
        char buffer[512];
        const std::size_t room = std::min(sizeof buffer, most - m_received.size());
        const int n = CZOSocket::recv(m_socket.get(), buffer, static_cast<int>(std::min<std::size_t>(room, INT_MAX)));
        if (n > 0) {
            m_received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            ended = true;
            break;
        }
        const int error = CZOSocket::getLastError();
        if (error == ZOSocketError::Interrupted) continue;
        if (CZOSocket::isTransientError(error)) break;  // everything that has come is read
        STracef(1, kModule, "VESKPortListener::HandleRequest: Error in recv: %s\n",
                CZOSocket::getErrorText(error).c_str());
        return Result::Failed;
    }
    // The kind is whole when its bytes have come and nothing more came with
    // them (a longer request sent at once arrives at once): such a client
    // waits for its answer without closing its side, so it is answered now,
    // as one receive of the whole request would have answered it. An empty
    // kind needs the client's end to tell its request apart from silence.
    const std::string_view got = m_received;
    const bool onTheWay = got.size() <= kind.size() && EqualNoCaseAscii(got, kind.substr(0, got.size()));
    if (onTheWay && got.size() == kind.size() && (ended || !got.empty())) return Result::Answered;
    if (onTheWay && !ended) return Result::Pending;
    // A request that departs from the kind, or goes past it, or ends short
    // of it can never name it: closed at once, with nothing sent.
    STracef(1, kModule,
            "VESKPortListener::HandleRequest: Request for factory of kind %s is received.  But supported kind "
            "is %s\n",
            Printable(m_received).c_str(), std::string(kind).c_str());
    return Result::Failed;
}

ListenerConnection::Result ListenerConnection::WriteAnswer() {
    while (m_written < m_answer.size()) {
        const auto chunk = static_cast<int>(std::min<std::size_t>(m_answer.size() - m_written, INT_MAX));
        const int n = CZOSocket::send(m_socket.get(), m_answer.data() + m_written, chunk);
        if (n > 0) {
            m_written += static_cast<std::size_t>(n);
            continue;
        }
        const int error = n == 0 ? ZOSocketError::WouldBlock : CZOSocket::getLastError();
        if (error == ZOSocketError::Interrupted) continue;
        if (CZOSocket::isTransientError(error)) return Result::Pending;  // the socket is full: wait until it drains
        STracef(1, kModule, "VESKPortListener::HandleRequest: Error in send: %s\n",
                CZOSocket::getErrorText(error).c_str());
        return Result::Failed;
    }
    return Result::Answered;
}

}  // namespace Roradirezozor301::detail
