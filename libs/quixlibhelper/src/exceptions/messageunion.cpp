#define QUIX_MODULE "messageunion"
#include "quixlibhelper/messageunion.h"

#include <tarnlib/diag.h>

namespace Roradirezozor301 {

message_type message_union::_d() const {
    switch (m_value.index()) {
        case 1: return mt_id;
        case 2: return mt_string;
        default:
            QUIX_ASSERT_FAIL("_ob_i_");
            return mt_id;
    }
}

void message_union::_d(message_type type) {
    // Only the current type may be re-stated: changing it would leave the
    // union holding a member of the wrong type.
    if (!isSet() || type != _d()) QUIX_ASSERT_FAIL("_OB_check(_ob_d)");
}

const message_id& message_union::msgId() const {
    if (const auto* id = std::get_if<message_id>(&m_value)) return *id;
    QUIX_ASSERT_FAIL("_OB_check((message_type)0)");
    static const message_id empty;
    return empty;
}

const SWCharString& message_union::msgString() const {
    if (const auto* text = std::get_if<SWCharString>(&m_value)) return *text;
    QUIX_ASSERT_FAIL("_OB_check((message_type)1)");
    static const SWCharString empty;
    return empty;
}

}  // namespace Roradirezozor301
