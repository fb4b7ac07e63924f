// ServerKinds: the names of the platform's server kinds, as they appear in
// the kind of a ServerSpec and in the ZO_SERVER_KIND property of a
// directory entry. A holder of constants only; it has no instances.
#pragma once

namespace Roradirezozor301 {

class ServerKinds {
public:
    ServerKinds() = delete;

    static constexpr const char16_t* CMS = u"aps";
    static constexpr const char16_t* RAS = u"rptappserver";
    static constexpr const char16_t* WCSERVER = u"wcs";
    static constexpr const char16_t* INFO_EVENT_SERVER = u"eventserver";
    static constexpr const char16_t* CACHE_SERVER = u"cacheserver";
    static constexpr const char16_t* FILE_REPOSITORY_SERVER = u"fileserver";
    static constexpr const char16_t* PAGE_SERVER = u"pageserver";
    static constexpr const char16_t* PROCESS_SERVER = u"jobserver";
    static constexpr const char16_t* KXSERVER = u"kxserver";
    static constexpr const char16_t* VOXA_SERVER = u"voxaserver";
    static constexpr const char16_t* NAME_SERVICE = u"NameService";
    /// No particular kind.
    static constexpr const char16_t* UNSPECIFIED = u"";
};

}  // namespace Roradirezozor301
