// Fixtures of the server-side factory tests: the test process's ORB, and the
// reference server (quix-server, <quixtest/referenceserver.h>) run as a real
// process whose JSON lines the test reads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <quixidl/flat.h>

#include "quixtest/referenceserver.h"

namespace discoverytest {

/// The test process's ORB (loopback, independent of the machine's omniORB
/// configuration) with its adapter active; a new reference.
CORBA::ORB_ptr TestORB();

/// What a port listener answered (GetIOR on loopback).
struct PortAnswer {
    int status = -1;
    std::string reference, name;
};
PortAnswer AskPort(std::uint16_t port, const char* kind);

/// A quix-server process.
using quixtest::ReferenceServer;

}  // namespace discoverytest
