// The management server's command line (see docs/management-server.md).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <vector>

#include "infostore.h"
#include "querylanes.h"
#include "serverkit.h"
#include "serverwatch.h"

namespace quixcms {

/// The default registration context.
using quixserverkit::DefaultContext;

struct CmsOptions {
    std::string db;
    std::string name;                 // default: the host name
    std::optional<std::string> cluster;  // default: the name
    std::string nameService;
    std::string context = DefaultContext;
    std::string listen = "0.0.0.0:6400";  // listen address "HOST:PORT"
    std::string http;                     // the status page's "[HOST:]PORT"; empty: none
    quixserverkit::ServerProcessOptions process;
    InfoStoreSettings store;
    LaneSettings lanes;
    WatchSettings watch;
};

/// Parses the command line into `options`. Returns an exit status when the
/// process should end at once (help shown: 0; bad command line: 2).
std::optional<int> ParseCmsOptions(int argc, char** argv, CmsOptions& options);

}  // namespace quixcms
