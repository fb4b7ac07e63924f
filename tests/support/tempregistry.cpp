/*
 * Points KLD_REGISTRY at config/registry.db inside a fresh temp directory for the object's
 * lifetime and restores the earlier value on destruction. The initializer uses m_dir, so m_dir
 * must be declared before m_file.
 */
#include "quixtest/tempregistry.h"

#include <cstdlib>

namespace quixtest {

TempRegistry::TempRegistry() : m_file(m_dir.path() / "config" / "registry.db") {
    if (const char* old = std::getenv("KLD_REGISTRY")) m_previous = old;
    ::setenv("KLD_REGISTRY", m_file.c_str(), 1);
}

TempRegistry::~TempRegistry() {
    if (m_previous)
        ::setenv("KLD_REGISTRY", m_previous->c_str(), 1);
    else
        ::unsetenv("KLD_REGISTRY");
}

}  // namespace quixtest
