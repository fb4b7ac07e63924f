#include "testserver.h"

#include <omniORB4/IIOP.h>
#include <omniORB4/omniIOR.h>
#include <omniORB4/omniObjRef.h>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include <quixtest/omniorbenv.h>

namespace orbtest {

CORBA::ORB_ptr ClientORB() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!QuixORB::ProcessORB::WasInitialized()) {
        quixtest::IsolateOmniORBConfig();
        auto store = QuixORB::ORBProperties::CreateProcessStore();
        store->setProperty(QuixORB::ORBKeys::BOAHost, "127.0.0.1");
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

Published Inspect(CORBA::Object_ptr obj) {
    Published out;
    omniIOR_var ior = obj->_PR_getobj()->_getIOR();
    const IOP::TaggedProfileList& profiles = ior->iopProfiles();
    for (CORBA::ULong p = 0; p < profiles.length(); ++p) {
        if (profiles[p].tag != IOP::TAG_INTERNET_IOP) continue;
        IIOP::ProfileBody body;
        IIOP::unmarshalProfile(profiles[p], body);
        if (body.address.port != 0) out.iiopPorts.push_back(body.address.port);
        for (CORBA::ULong c = 0; c < body.components.length(); ++c) {
            const IOP::TaggedComponent& comp = body.components[c];
            cdrEncapsulationStream s(comp.component_data.get_buffer(), comp.component_data.length(), 1);
            if (comp.tag == IOP::TAG_ALTERNATE_IIOP_ADDRESS) {
                CORBA::String_var host = s.unmarshalString();
                CORBA::UShort port;
                port <<= s;
                out.iiopPorts.push_back(port);
            } else if (comp.tag == IOP::TAG_SSL_SEC_TRANS) {
                CORBA::UShort supports, required, port;
                supports <<= s;
                required <<= s;
                port <<= s;
                out.sslPorts.push_back(port);
            } else if (comp.tag == IOP::TAG_OMNIORB_UNIX_TRANS) {
                out.localSocket = true;
            }
        }
    }
    return out;
}

}  // namespace orbtest
