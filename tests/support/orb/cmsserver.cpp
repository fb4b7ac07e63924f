/*
 * Launches the CMS server binary named at build time as an EventProcess. It uses a fixed set of
 * loopback arguments (database, listen address, ORB host, name, stdin watch), with the caller's
 * arguments appended after them. cms() reports the listen address as a UTF-16 string.
 */
#include "quixtest/cmsserver.h"

#include <tarnlib/sstring.h>

#include "quixtest/freeport.h"
#include "quixtest/omniorbenv.h"

namespace quixtest {

namespace {

// Isolating the omniORB environment here puts it ahead of the child's launch, since the base class
// receives these arguments.
std::vector<std::string> CmsArgs(const std::filesystem::path& db, std::uint16_t port, const std::string& name,
                                 const std::vector<std::string>& args) {
    IsolateOmniORBConfig();
    std::vector<std::string> all = {"--db",       db.string(), "--listen", "127.0.0.1:" + std::to_string(port),
                                    "--orb-host", "127.0.0.1", "--name",   name,
                                    "--stdin-watch"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

}  // namespace

// Returns an empty path when QUIX_CMS_PATH is not defined at build time.
std::string CmsServer::Path() {
#ifdef QUIX_CMS_PATH
    return QUIX_CMS_PATH;
#else
    return {};
#endif
}

// Picks a port that is free now; another process may still take it before the server binds.
CmsServer::CmsServer(const std::filesystem::path& db, const std::vector<std::string>& args, const std::string& name)
    : CmsServer(db, args, name, FreeLoopbackPort()) {}

CmsServer::CmsServer(const std::filesystem::path& db, const std::vector<std::string>& args, const std::string& name,
                     std::uint16_t port)
    : EventProcess(Path(), CmsArgs(db, port, name, args)), m_port(port) {}

std::u16string CmsServer::cms() const {
    return TarnLib301::SWCharString::FromUtf8("127.0.0.1:" + std::to_string(m_port));
}

}  // namespace quixtest
