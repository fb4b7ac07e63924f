// Test-side helpers: the client ORB of the test process, the test server
// process with the references it prints, and what a reference publishes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <quixorb/orb.h>
#include <quixorbtest/inspect.h>
#include <quixtest/childprocess.h>

namespace orbtest {

/// The test process's ORB (created when missing, on loopback, independent of
/// the machine's omniORB configuration); a new reference.
CORBA::ORB_ptr ClientORB();

/// A running quix_orb_testserver and the references of its servants.
class TestServer {
public:
    /// Starts the server with `args` and waits until it is ready.
    explicit TestServer(const std::vector<std::string>& args);

    /// The stringified reference the server printed for servant `name`.
    const std::string& ior(const std::string& name) const;
    /// The reference of servant `name` in the client ORB (new reference).
    CORBA::Object_ptr object(const std::string& name) const;

private:
    std::unique_ptr<quixtest::ChildProcess> m_process;
    std::map<std::string, std::string> m_iors;
};

/// The addresses a reference publishes (see quixorbtest/inspect.h).
using quixorbtest::Inspect;
using quixorbtest::Published;

}  // namespace orbtest
