// The road of the client benchmarks as processes: a private omniNames, the
// reference management server (quix-cms, watching the kind "report" with
// 0.2 s pings) on a free loopback port and three report servers
// (quix-server "report-1" to "report-3"), each waited for until the
// management server reports it up. Everything stops when the object goes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <quixtest/cmsserver.h>
#include <quixtest/omninames.h>
#include <quixtest/referenceserver.h>
#include <quixtest/tempdir.h>
#include <quixtest/tempregistry.h>

namespace servicesbench {

struct Road {
    /// Starts every process; aborts when a server is not reported up
    /// within 20 seconds. The process's settings store (KLD_REGISTRY) and
    /// omniORB configuration are private while it lives, for the programs
    /// it starts too.
    Road();

    /// Starts (again) the report server `name`, and waits until it is up.
    void start(const std::string& name);

    quixtest::TempRegistry registry;
    quixtest::TempDir dir;
    quixtest::OmniNames names;
    std::uint16_t port;
    /// The management server's address, "127.0.0.1:PORT".
    std::string address;
    quixtest::CmsServer cms;
    std::map<std::string, std::unique_ptr<quixtest::ReferenceServer>> servers;
};

/// The road of this benchmark program: started by the first benchmark that
/// asks, stopped when the program ends.
Road& TheRoad();

}  // namespace servicesbench
