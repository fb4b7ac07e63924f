/*
 * Holds discovered factories in a map keyed by server name without regard to case, each key
 * wrapped in SWCharStringCI, with every method but the constructor locking the index itself
 * through JTCSynchronized so threads can share it.
 */
#include <quixlibhelper/veskfactoryindex.h>

namespace Roradirezozor301 {

using namespace TarnLib301;

VESKFactoryIndex::VESKFactoryIndex() = default;

VESKFactoryIndex::~VESKFactoryIndex() {
    JTCSynchronized guard(*this);
    m_map.RemoveAll();
}

bool VESKFactoryIndex::Lookup(const SWCharString& key, ServDesc& out) const {
    JTCSynchronized guard(*this);
    auto it = m_map.find(SWCharStringCI(key));
    if (it == m_map.end()) return false;
    out = it->second;
    return true;
}

bool VESKFactoryIndex::Lookup(const SWCharString& key) const {
    JTCSynchronized guard(*this);
    return m_map.find(SWCharStringCI(key)) != m_map.end();
}

void VESKFactoryIndex::Insert(const SWCharString& key, const ServDesc& description) {
    JTCSynchronized guard(*this);
    auto [it, inserted] = m_map.try_emplace(SWCharStringCI(key), description);
    // An existing entry is updated in place: the factory is reassigned only when it is a different
    // object, and the name takes the new spelling while the key keeps the first one.
    if (inserted) return;
    ServDesc& existing = it->second;
    if (existing.factory.in() != description.factory.in()) existing.factory = description.factory;
    existing.name = description.name;
}

bool VESKFactoryIndex::RemoveKey(const SWCharString& key) {
    JTCSynchronized guard(*this);
    return m_map.RemoveKey(SWCharStringCI(key));
}

void VESKFactoryIndex::RemoveAll() {
    JTCSynchronized guard(*this);
    m_map.RemoveAll();
}

void VESKFactoryIndex::GetServers(ZOArray<SWCharString>& out) const {
    JTCSynchronized guard(*this);
    out.RemoveAll();
    out.reserve(m_map.size());
    for (const auto& entry : m_map) out.Add(entry.first);
}

}  // namespace Roradirezozor301
