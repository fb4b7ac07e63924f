// A private settings store for one test: KLD_REGISTRY points at a file in a
// fresh temporary folder while the object lives (the previous value comes
// back afterwards). The file itself appears on the first write.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "quixtest/tempdir.h"

namespace quixtest {

class TempRegistry {
public:
    TempRegistry();
    ~TempRegistry();
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    /// The store file (KLD_REGISTRY).
    const std::filesystem::path& path() const { return m_file; }
    /// The temporary folder that holds it.
    const std::filesystem::path& folder() const { return m_dir.path(); }

private:
    TempDir m_dir;
    std::filesystem::path m_file;
    std::optional<std::string> m_previous;
};

}  // namespace quixtest
