/*
 * Reads and changes the process environment under one process-wide mutex, converting between wide
 * strings and the UTF-8 bytes that getenv, setenv and unsetenv take. Wide-string lookups go
 * through GetEnvBytes. The one-argument PutEnv splits a name=value assignment and hands it to the
 * two-argument PutEnv, or to UnsetEnv when the value is empty.
 */
#include <tarnlib/senv.h>

#include <cstdlib>
#include <mutex>

namespace TarnLib301 {

namespace {

std::mutex& EnvMutex() {
    static std::mutex m;
    return m;
}

// An empty name or one containing '=' is rejected before setenv or unsetenv sees it.
bool ValidName(const std::string& n) { return !n.empty() && n.find('=') == std::string::npos; }

}  // namespace

std::optional<std::string> SEnv::GetEnvBytes(const std::string& name) {
    std::lock_guard lock(EnvMutex());
    const char* v = ::getenv(name.c_str());
    if (!v) return std::nullopt;
    // The copy is made while the lock is held, because a later setenv can invalidate the pointer
    // getenv returned.
    return std::string(v);
}

std::optional<SWCharString> SEnv::FindEnv(const SWCharString& name) {
    auto v = GetEnvBytes(name.toUtf8());
    if (!v) return std::nullopt;
    return SWCharString::FromUtf8(*v);
}

SWCharString SEnv::GetEnv(const SWCharString& name) { return FindEnv(name).value_or(SWCharString()); }

bool SEnv::PutEnv(const SWCharString& assignment) {
    int eq = assignment.find(u'=');
    // eq is negative when there is no '=' and 0 when the name is empty, and both fail; "A=" unsets
    // A.
    if (eq <= 0) return false;
    SWCharString name = assignment.left(static_cast<std::size_t>(eq));
    SWCharString value = assignment.mid(static_cast<std::size_t>(eq) + 1);
    if (value.empty()) return UnsetEnv(name);
    return PutEnv(name, value);
}

bool SEnv::PutEnv(const SWCharString& name, const SWCharString& value) {
    std::string n = name.toUtf8();
    if (!ValidName(n)) return false;
    std::lock_guard lock(EnvMutex());
    return ::setenv(n.c_str(), value.toUtf8().c_str(), 1) == 0;
}

bool SEnv::UnsetEnv(const SWCharString& name) {
    std::string n = name.toUtf8();
    if (!ValidName(n)) return false;
    std::lock_guard lock(EnvMutex());
    return ::unsetenv(n.c_str()) == 0;
}

}  // namespace TarnLib301
