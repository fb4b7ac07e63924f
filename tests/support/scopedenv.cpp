/*
 * Sets or unsets one environment variable for the object's lifetime and restores the earlier
 * value, or its absence, on destruction.
 */
#include "quixtest/scopedenv.h"

#include <cstdlib>

namespace quixtest {

// A nullopt value unsets the variable.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str())) m_previous = old;
    if (value)
        ::setenv(m_name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (m_previous)
        ::setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

}  // namespace quixtest
