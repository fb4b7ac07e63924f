/*
 * Connects tests to the test server process. ClientORB creates one process-wide ORB bound to
 * loopback on first use. TestServer starts the server child and records each "name reference" line
 * it prints until "ready". object then turns a recorded reference into a live one through that
 * client ORB.
 */
#include "testserver.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include <quixtest/omniorbenv.h>

namespace orbtest {

CORBA::ORB_ptr ClientORB() {
    // The static mutex makes the check and Init atomic, so tests racing here create the ORB only
    // once.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!QuixORB::ProcessORB::WasInitialized()) {
        quixtest::IsolateOmniORBConfig();
        auto store = QuixORB::ORBProperties::CreateProcessStore();
        store->setProperty(QuixORB::ORBKeys::BOAHost, "127.0.0.1");
        // This reference is released at scope end; the one returned comes from Instance below.
        CORBA::ORB_var orb = QuixORB::ProcessORB::Init();
    }
    return QuixORB::ProcessORB::Instance();
}

TestServer::TestServer(const std::vector<std::string>& args) {
    quixtest::IsolateOmniORBConfig();
    m_process = std::make_unique<quixtest::ChildProcess>(QUIX_ORB_TESTSERVER, args);
    for (;;) {
        auto line = m_process->readLine();
        if (!line) throw std::runtime_error("the test server ended or stalled before it was ready");
        if (*line == "ready") break;
        // A line is split at its first blank, so "a b c" files key "a" with value "b c"; a
        // repeated name overwrites the earlier value.
        const auto blank = line->find(' ');
        if (blank == std::string::npos) throw std::runtime_error("unexpected test server output: " + *line);
        m_iors[line->substr(0, blank)] = line->substr(blank + 1);
    }
}

const std::string& TestServer::ior(const std::string& name) const {
    auto it = m_iors.find(name);
    if (it == m_iors.end()) throw std::runtime_error("the test server published no " + name);
    return it->second;
}

CORBA::Object_ptr TestServer::object(const std::string& name) const {
    CORBA::ORB_var orb = ClientORB();
    return orb->string_to_object(ior(name).c_str());
}

}  // namespace orbtest
