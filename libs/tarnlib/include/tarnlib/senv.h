// Environment variables of the process.
//
// Texts are UTF-16 on the library's side and UTF-8 in the environment.
// Every access goes through one lock, so threads that only use SEnv never
// race on the environment; code that calls setenv/getenv directly while
// other threads use SEnv is not covered by it.
#pragma once

#include <optional>
#include <string>

#include <tarnlib/sstring.h>

namespace TarnLib301 {

class SEnv {
public:
    /// The variable's value; empty when it is not set.
    static SWCharString GetEnv(const SWCharString& name);
    /// The variable's value, or nothing when it is not set.
    static std::optional<SWCharString> FindEnv(const SWCharString& name);
    /// The variable's raw bytes (file paths and other 8-bit texts).
    static std::optional<std::string> GetEnvBytes(const std::string& name);

    /// Sets a variable from an assignment "NAME=value". As on the platform's
    /// other systems, "NAME=" (an empty value) removes the variable. False
    /// when the text has no "=" or an empty name.
    static bool PutEnv(const SWCharString& assignment);
    /// Sets NAME to value (an empty value is kept as an empty variable).
    static bool PutEnv(const SWCharString& name, const SWCharString& value);
    /// Removes the variable; true when it is gone afterwards.
    static bool UnsetEnv(const SWCharString& name);
};

}  // namespace TarnLib301
