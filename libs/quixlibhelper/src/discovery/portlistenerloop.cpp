#include "portlistenerloop.h"

#include <quixlibhelper/veskportlistener.h>

#include "tracef.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace Roradirezozor301::detail {

using namespace TarnLib301;

namespace {

constexpr const char* kModule = "veskfactory";

/// Accepting failed for want of descriptors or kernel memory: closing a
/// connection of our own may make room.
bool OutOfDescriptors(int error) {
    return error == ZOSocketError::TooManyOpenFiles || error == ENFILE || error == ZOSocketError::NoBufferSpace ||
           error == ENOMEM;
}

}  // namespace

PortListenerLoop::PortListenerLoop(SOCKET listening, const std::atomic<bool>& stopped, std::string_view kind,
                                   std::string_view answer)
    : m_listening(listening), m_stopped(stopped), m_kind(kind), m_answer(answer) {}

PortListenerLoop::~PortListenerLoop() = default;

void PortListenerLoop::Run() {
    if (!CZOSocket::setNonBlocking(m_listening, true)) {
        STracef(1, kModule, "VESKPortListener::run: cannot make the listening socket non-blocking: %s\n",
                CZOSocket::getErrorText(CZOSocket::getLastError()).c_str());
        return;
    }
    std::vector<pollfd> fds;
    for (;;) {
        if (m_stopped) return Stopped();
        const auto now = Clock::now();
        fds.clear();
        fds.push_back({m_listening, static_cast<short>(now >= m_acceptPausedUntil ? POLLIN : 0), 0});
        for (const ListenerConnection& c : m_clients) fds.push_back({c.socket(), c.events(), 0});
        if (::poll(fds.data(), fds.size(), PollTimeout(now)) < 0) {
            if (errno == EINTR) continue;
            // Lack of memory passes; the loop goes on after a rest.
            STracef(1, kModule, "VESKPortListener::run: Error in poll: %s\n", std::strerror(errno));
            std::this_thread::sleep_for(VESKPortListener::AcceptPause);
            continue;
        }
        if (m_stopped) return Stopped();
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            STracef(2, kModule,
                    "VESKPortListener::run: We are stopped with no connection request on the socket or socket "
                    "broken\n");
            return;
        }
        // Clients held go first, then the connections waiting to be accepted.
        auto client = m_clients.begin();
        for (std::size_t i = 1; i < fds.size(); ++i) client = fds[i].revents ? Advance(client) : std::next(client);
        if (fds[0].revents & POLLIN) AcceptAll();
        DropExpired(Clock::now());
    }
}

void PortListenerLoop::AcceptAll() {
    // Bounded, so that the clients held keep their turn while connections
    // pour in; one turn takes more than the backlog can hold.
    constexpr std::size_t most = VESKPortListener::Backlog + VESKPortListener::MaxClients;
    bool madeRoom = false;
    for (std::size_t i = 0; i < most; ++i) {
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        CZOSocketGuard s(CZOSocket::accept(m_listening, &address, &port));
        if (!s) {
            const int error = CZOSocket::getLastError();
            if (error == ZOSocketError::WouldBlock || error == ZOSocketError::RawEAgain) return;  // none left
            if (error == ZOSocketError::Interrupted || error == ZOSocketError::ConnectionAborted) continue;
            // The system takes the new descriptor before it looks for a
            // connection: without a free one, accept fails also when none
            // is waiting.
            if (OutOfDescriptors(error) && CZOSocket::isReadable(m_listening, std::chrono::milliseconds(0)) != 1)
                return;
            STracef(1, kModule, "VESKPortListener::run: Error in accept: %s\n", CZOSocket::getErrorText(error).c_str());
            // The descriptor of a client held serves a new connection better;
            // when that does not help (the descriptor went elsewhere, or no
            // client is held), rest instead of spinning on a backlog that
            // stays readable.
            if (!madeRoom && OutOfDescriptors(error) && MakeRoom("no file descriptor is free")) {
                madeRoom = true;
                continue;
            }
            m_acceptPausedUntil = Clock::now() + VESKPortListener::AcceptPause;
            STracef(1, kModule, "VESKPortListener::run: accepting again in %d ms\n",
                    static_cast<int>(VESKPortListener::AcceptPause.count()));
            return;
        }
        madeRoom = false;
        if (m_stopped) {  // the wake-up connection, or one that came with it
            m_wakeUpAccepted = true;
            return;
        }
        std::string peer = std::string(CZOSocket::addressToString(address)) + ":" + std::to_string(port);
        if (!CZOSocket::setNonBlocking(s.get(), true)) {
            STracef(1, kModule, "VESKPortListener::run: connection from %s closed: %s\n", peer.c_str(),
                    CZOSocket::getErrorText(CZOSocket::getLastError()).c_str());
            continue;
        }
        if (m_clients.size() >= VESKPortListener::MaxClients) MakeRoom("too many clients");
        STracef(3, kModule, "VESKPortListener::run: connection from %s accepted\n", peer.c_str());
        m_clients.emplace_back(std::move(s), std::move(peer), Clock::now());
        // Its request has often come with it.
        Advance(std::prev(m_clients.end()));
    }
}

PortListenerLoop::Clients::iterator PortListenerLoop::Advance(Clients::iterator client) {
    const ListenerConnection::Result result = client->Advance(m_kind, m_answer);
    if (result == ListenerConnection::Result::Pending) return std::next(client);
    const std::string peer = client->peer();
    const auto next = m_clients.erase(client);  // closed before the trace, which then tells it is
    if (result == ListenerConnection::Result::Answered)
        STracef(3, kModule, "VESKPortListener::run: client %s answered\n", peer.c_str());
    else
        STracef(1, kModule, "VESKPortListener::run: handling request failed\n");
    return next;
}

bool PortListenerLoop::MakeRoom(const char* why) {
    if (m_clients.empty()) return false;
    // The oldest client still short of its request; when every client held
    // has made its request, the oldest of those that do not take their answer.
    auto oldest = std::find_if(m_clients.begin(), m_clients.end(), [](const ListenerConnection& c) {
        return c.phase() == ListenerConnection::Phase::Request;
    });
    if (oldest != m_clients.end())
        STracef(2, kModule, "VESKPortListener::run: client %s dropped without an answer to make room: %s\n",
                oldest->peer().c_str(), why);
    else {
        oldest = m_clients.begin();
        STracef(2, kModule,
                "VESKPortListener::run: client %s dropped with its answer unfinished (%zu of %zu bytes written) to "
                "make room: %s\n",
                oldest->peer().c_str(), oldest->written(), m_answer.size(), why);
    }
    m_clients.erase(oldest);
    return true;
}

void PortListenerLoop::DropExpired(Clock::time_point now) {
    for (auto client = m_clients.begin(); client != m_clients.end();) {
        if (client->deadline() > now) {
            ++client;
            continue;
        }
        if (client->phase() == ListenerConnection::Phase::Request)
            STracef(2, kModule,
                    "VESKPortListener::run: client %s dropped without an answer: no complete request within %d ms "
                    "(%zu bytes received)\n",
                    client->peer().c_str(), static_cast<int>(VESKPortListener::RequestLimit.count()),
                    client->received());
        else
            STracef(2, kModule,
                    "VESKPortListener::run: client %s dropped: its answer was not taken within %d ms (%zu of %zu "
                    "bytes written)\n",
                    client->peer().c_str(), static_cast<int>(VESKPortListener::AnswerLimit.count()),
                    client->written(), m_answer.size());
        client = m_clients.erase(client);
    }
}

int PortListenerLoop::PollTimeout(Clock::time_point now) const {
    auto until = now + VESKPortListener::AcceptStep;
    for (const ListenerConnection& c : m_clients) until = std::min(until, c.deadline());
    if (now < m_acceptPausedUntil) until = std::min(until, m_acceptPausedUntil);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

void PortListenerLoop::Stopped() {
    if (!m_wakeUpAccepted) m_wakeUpAccepted = CZOSocketGuard(CZOSocket::accept(m_listening)).get() != INVALID_SOCKET;
    if (m_wakeUpAccepted)
        STracef(2, kModule,
                "VESKPortListener::run: We are stopped with a fake connection request.  It's properly accepted\n");
    else
        STracef(2, kModule,
                "VESKPortListener::run: We are stopped with no connection request on the socket or socket broken\n");
    if (!m_clients.empty())
        STracef(2, kModule, "VESKPortListener::run: the stop closes %zu client connection(s) without an answer\n",
                m_clients.size());
    m_clients.clear();
}

}  // namespace Roradirezozor301::detail
