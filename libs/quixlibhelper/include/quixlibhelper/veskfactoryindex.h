// VESKFactoryIndex: the factories of one server kind that a factory manager
// currently believes to be up, by server name. Names compare without regard
// to letter case (an entry keeps the spelling of its first insertion) and
// iterate in ascending case-insensitive order. Every operation holds the
// index's monitor for its whole duration and calls nothing outside; any
// thread may call any operation. A caller holding its own lock takes it
// before the index's, never the other way about.
#pragma once

#include <tarnlib/containers.h>
#include <tarnlib/jtc.h>
#include <tarnlib/sstring.h>

#include <quixidl/flat.h>
#include <quixorb/corba.h>

namespace Roradirezozor301 {

class VESKFactoryIndex : public TarnLib301::JTCMonitor {
public:
    /// One server's factory. Copies share (duplicate) the reference.
    struct ServDesc {
        OBObjVar<ImplServ_VESKFactory> factory;
        TarnLib301::SWCharString name;
    };

    VESKFactoryIndex();
    /// Removes every entry, releasing the references.
    ~VESKFactoryIndex() override;
    VESKFactoryIndex(const VESKFactoryIndex&) = delete;
    VESKFactoryIndex& operator=(const VESKFactoryIndex&) = delete;

    /// True and `out` overwritten with a copy of the entry when `key` is
    /// present; false and `out` untouched otherwise.
    bool Lookup(const TarnLib301::SWCharString& key, ServDesc& out) const;
    bool Lookup(const TarnLib301::SWCharString& key) const;
    /// Adds the entry, or replaces the factory and name of the entry under
    /// `key` (whose key keeps its spelling). The same reference is neither
    /// released nor duplicated.
    void Insert(const TarnLib301::SWCharString& key, const ServDesc& description);
    /// Removes the entry; false when there was none.
    bool RemoveKey(const TarnLib301::SWCharString& key);
    void RemoveAll();
    /// Empties `out`, then appends every key in ascending case-insensitive order.
    void GetServers(TarnLib301::ZOArray<TarnLib301::SWCharString>& out) const;

private:
    TarnLib301::ZOMap<TarnLib301::SWCharStringCI, ServDesc> m_map;
};

}  // namespace Roradirezozor301
