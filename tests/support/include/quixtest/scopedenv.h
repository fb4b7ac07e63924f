// Sets or removes an environment variable for one test; the previous state
// comes back when the object goes.
#pragma once

#include <optional>
#include <string>

namespace quixtest {

class ScopedEnv {
public:
    /// Sets `name` to `value`, or removes it when `value` is nothing.
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

}  // namespace quixtest
