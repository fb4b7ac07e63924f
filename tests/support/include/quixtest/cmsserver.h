// The reference management server (quix-cms) as a real process on a free
// loopback port, with its store file where the test says (library
// quix_testsupport_orb).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quixtest/eventprocess.h"

namespace quixtest {

class CmsServer : public EventProcess {
public:
    /// False when the tools were not built.
    static bool Available() { return !Path().empty(); }
    /// The quix-cms program ("" when it was not built).
    static std::string Path();

    /// Starts quix-cms on `db` with --name `name` and the extra `args`
    /// (after --listen 127.0.0.1:PORT --orb-host 127.0.0.1 --stdin-watch);
    /// waits for its ready line.
    CmsServer(const std::filesystem::path& db, const std::vector<std::string>& args, const std::string& name = "cms1");
    /// The same on a given loopback port.
    CmsServer(const std::filesystem::path& db, const std::vector<std::string>& args, const std::string& name,
              std::uint16_t port);

    std::uint16_t port() const { return m_port; }
    /// "127.0.0.1:PORT", the CMS text of a spec.
    std::u16string cms() const;

private:
    std::uint16_t m_port;
};

}  // namespace quixtest
