/*
 * Creates a unique directory under the system temp folder and removes it recursively on
 * destruction, ignoring errors.
 */
#include "quixtest/tempdir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace quixtest {

TempDir::TempDir() {
    // mkdtemp replaces the XXXXXX in place, so the buffer must be writable.
    std::string tmpl = (std::filesystem::temp_directory_path() / "quixtest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace quixtest
