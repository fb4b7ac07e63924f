#include "quixframework/servicekey.h"

namespace Roradirezozor301 {

int ServiceKey::compare(const ServiceKey& o) const noexcept {
    if (int c = m_id.compareNoCase(o.m_id)) return c;
    if (int c = m_svc.compareNoCase(o.m_svc)) return c;
    if (int c = m_server.compareNoCase(o.m_server)) return c;
    if (int c = m_cms.compareNoCase(o.m_cms)) return c;
    if (int c = m_uri.compareNoCase(o.m_uri)) return c;
    if (m_group != o.m_group) return m_group < o.m_group ? -1 : 1;
    if (m_groupMode != o.m_groupMode) return m_groupMode < o.m_groupMode ? -1 : 1;
    return 0;
}

}  // namespace Roradirezozor301
