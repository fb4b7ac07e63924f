#include "serverfixtures.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <mutex>

#include <quixlibhelper/getior.h>
#include <quixorb/orb.h>

#include "quixtest/loopbackorb.h"
#include "quixtest/omniorbenv.h"

namespace discoverytest {

CORBA::ORB_ptr TestORB() {
    CORBA::ORB_ptr orb = quixtest::LoopbackORB();
    static std::once_flag once;
    std::call_once(once, [] { QuixORB::ProcessORB::SetCallTimeout(20000); });
    return orb;
}

PortAnswer AskPort(std::uint16_t port, const char* kind) {
    PortAnswer a;
    char reference[4096], name[256];
    std::uint32_t referenceLength = sizeof reference, nameLength = sizeof name;
    a.status = Roradirezozor301::GetIOR("127.0.0.1", port, kind, reference, &referenceLength, name, &nameLength);
    if (a.status == Roradirezozor301::GETIOR_OK) {
        a.reference = reference;
        a.name = name;
    }
    return a;
}

std::string ReferenceServer::Path() {
#ifdef QUIX_SERVER_PATH
    return QUIX_SERVER_PATH;
#else
    return {};
#endif
}

ReferenceServer::ReferenceServer(const std::vector<std::string>& args, bool waitReady) {
    quixtest::IsolateOmniORBConfig();
    std::vector<std::string> all = {"--orb-host", "127.0.0.1", "--stdin-watch"};
    all.insert(all.end(), args.begin(), args.end());
    m_process = std::make_unique<quixtest::ChildProcess>(Path(), all);
    if (waitReady) {
        auto line = waitFor("ready");
        if (line)
            m_ready = *line;
        else
            ADD_FAILURE() << "quix-server did not report ready";
    }
}

ImplServ_VESKFactory_ptr ReferenceServer::factory() const {
    if (!m_ready.contains("ior")) return ImplServ_VESKFactory::_nil();
    CORBA::ORB_var orb = TestORB();
    CORBA::Object_var object = QuixORB::ProcessORB::StringToObject(m_ready["ior"].get<std::string>());
    return ImplServ_VESKFactory::_unchecked_narrow(object);
}

std::optional<nlohmann::json> ReferenceServer::waitFor(const std::string& event, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto text = m_process->readLine(left);
        if (!text) return std::nullopt;
        nlohmann::json line = nlohmann::json::parse(*text, nullptr, false);
        if (line.is_discarded()) {
            ADD_FAILURE() << "quix-server wrote a line that is not JSON: " << *text;
            continue;
        }
        m_lines.push_back(line);
        if (line.value("event", "") == event) return line;
    }
}

bool ReferenceServer::saw(const std::string& event) const {
    for (const auto& line : m_lines)
        if (line.value("event", "") == event) return true;
    return false;
}

void ReferenceServer::kill(int signal) { ::kill(m_process->pid(), signal); }

std::optional<int> ReferenceServer::wait(std::chrono::milliseconds timeout) { return m_process->wait(timeout); }

}  // namespace discoverytest
