// A private omniNames (the CORBA naming service) for a test: started on a
// free loopback port with a data folder of its own and the machine's
// omniORB configuration kept out, stopped by its process id. It can be
// stopped and started again on the same port and data folder (its bindings
// survive), and omniORB's nameclt tool can be run against it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "quixtest/childprocess.h"
#include "quixtest/runprocess.h"
#include "quixtest/tempdir.h"

namespace quixtest {

class OmniNames {
public:
    /// Starts omniNames and waits until it answers; throws
    /// std::runtime_error (with its log) when it does not.
    OmniNames();
    /// Stops it.
    ~OmniNames();
    OmniNames(const OmniNames&) = delete;
    OmniNames& operator=(const OmniNames&) = delete;

    std::uint16_t port() const { return m_port; }
    /// Its address: "corbaloc::127.0.0.1:PORT/NameService".
    std::string uri() const;
    /// The folder that holds its data and log files.
    const std::filesystem::path& dataDir() const { return m_data.path(); }
    bool running() const { return m_process != nullptr; }

    /// Ends the process (SIGTERM, then SIGKILL after 5 seconds) and reaps it;
    /// nothing when it is not running.
    void stop();
    /// Starts it again on the same port with the same data (after stop).
    void start();

    /// Runs omniORB's nameclt against this naming service, e.g.
    /// nameclt({"list", Stringify("ctx")}).
    ProcessResult nameclt(const std::vector<std::string>& args) const;
    /// The bindings nameclt lists in the context named `stringName` (the
    /// root when empty): one entry per binding in stringified form
    /// ("id.kind", contexts with a trailing "/"). Throws when nameclt fails.
    std::vector<std::string> list(const std::string& stringName = "") const;
    /// The stringified form of one name component as nameclt reads and
    /// writes it: "id.kind" (just "id" for an empty kind) with ".", "/"
    /// and "\" in either part escaped by "\".
    static std::string Stringify(const std::string& id, const std::string& kind = "");

private:
    /// Starts the process on m_port; false when it ended before it answered.
    bool launch();
    std::string log() const;

    TempDir m_data;
    std::uint16_t m_port = 0;
    std::unique_ptr<ChildProcess> m_process;
};

}  // namespace quixtest
