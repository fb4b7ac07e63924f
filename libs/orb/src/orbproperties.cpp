/*
 * Holds ORB settings as a key/value map guarded by its own mutex, and keeps at most one
 * process-wide store behind a separate mutex. CreateProcessStore makes that store on first call
 * and returns the same one after; ProcessStore only returns it, so it is null until created or
 * after ResetProcessStore. Each accessor locks, and properties() hands out a copy so callers never
 * see the map change.
 */
#include "quixorb/orbproperties.h"

namespace QuixORB {

ORBProperties::ORBProperties(const ORBProperties& other) {
    std::lock_guard lock(other.m_mutex);
    m_values = other.m_values;
}

ORBProperties& ORBProperties::operator=(const ORBProperties& other) {
    // Without this check, scoped_lock would lock the same mutex twice.
    if (this == &other) return *this;
    // scoped_lock takes both mutexes without deadlock when two threads assign in opposite
    // directions.
    std::scoped_lock lock(m_mutex, other.m_mutex);
    m_values = other.m_values;
    return *this;
}

void ORBProperties::setProperty(std::string_view key, std::string_view value) {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it != m_values.end())
        it->second.assign(value);
    else
        m_values.emplace(std::string(key), std::string(value));
}

std::optional<std::string> ORBProperties::getProperty(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

bool ORBProperties::removeProperty(std::string_view key) {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end()) return false;
    m_values.erase(it);
    return true;
}

std::vector<std::pair<std::string, std::string>> ORBProperties::properties() const {
    std::lock_guard lock(m_mutex);
    return {m_values.begin(), m_values.end()};
}

bool ORBProperties::empty() const {
    std::lock_guard lock(m_mutex);
    return m_values.empty();
}

namespace {
std::mutex g_storeMutex;
std::shared_ptr<ORBProperties> g_store;
}  // namespace

std::shared_ptr<ORBProperties> ORBProperties::CreateProcessStore() {
    std::lock_guard lock(g_storeMutex);
    if (!g_store) g_store = std::make_shared<ORBProperties>();
    return g_store;
}

std::shared_ptr<ORBProperties> ORBProperties::ProcessStore() {
    std::lock_guard lock(g_storeMutex);
    return g_store;
}

void ORBProperties::ResetProcessStore() {
    std::lock_guard lock(g_storeMutex);
    // Holders of the old shared_ptr keep their store; only later lookups see none.
    g_store.reset();
}

}  // namespace QuixORB
