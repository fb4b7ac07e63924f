/*
 * Helpers for the server tests. TestORB returns the loopback ORB and sets the process call timeout
 * of 20000 only on its first call. AskPort asks a loopback port listener through GetIOR and keeps
 * the texts only when the status is GETIOR_OK.
 */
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
    // The lengths go in as the buffer sizes; on any other status the answer's strings stay empty.
    std::uint32_t referenceLength = sizeof reference, nameLength = sizeof name;
    a.status = Roradirezozor301::GetIOR("127.0.0.1", port, kind, reference, &referenceLength, name, &nameLength);
    if (a.status == Roradirezozor301::GETIOR_OK) {
        a.reference = reference;
        a.name = name;
    }
    return a;
}

}  // namespace discoverytest
