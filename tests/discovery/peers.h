// Small loopback peers for the socket tests: the scripted TCP server of the
// shared test support, and a Dante SOCKS server started with a generated
// configuration.
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>

#include "quixtest/scriptedserver.h"
#include "quixtest/tempdir.h"

namespace discoverytest {

using quixtest::Answer;
using quixtest::BigEndian32;
using quixtest::RecvExact;
using quixtest::RecvSome;
using quixtest::ScriptedServer;
using quixtest::SendAll;

/// danted on a free loopback port, SOCKS 4 and 5 without authentication.
class DanteProxy {
public:
    /// True when the danted program is installed.
    static bool Available();
    DanteProxy();
    ~DanteProxy();
    std::uint16_t port() const { return m_port; }
    bool running() const { return m_running; }
    std::string log() const;

private:
    quixtest::TempDir m_dir;
    std::uint16_t m_port = 0;
    pid_t m_pid = -1;
    bool m_running = false;
};

}  // namespace discoverytest
