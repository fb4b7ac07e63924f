// The synchronised name-to-Any dictionary.
#include "quixlibhelper/syncpropbag.h"

#include <quixorb/squixstring.h>

#include <memory>

namespace Roradirezozor301 {

using namespace TarnLib301;

CSyncPropBag::~CSyncPropBag() = default;

// The stored Any is copied out under the monitor. A missing name yields an Any holding a nil
// object reference, which is set after the lock is released because value is local.
CORBA_Any CSyncPropBag::GetAt(const SWCharString& name) const {
    CORBA_Any value;
    bool found = false;
    {
        JTCSynchronized sync(*this);
        found = m_values.Lookup(name, value);
    }
    if (!found) value <<= CORBA::Object::_nil();
    return value;
}

// The typed reads extract under the monitor: the ORB's copies of an Any
// share its marshalled buffer, which a writer replacing the value frees.
template <class Extract>
bool CSyncPropBag::readAt(const SWCharString& name, Extract extract) const {
    JTCSynchronized sync(*this);
    // Find returns a pointer into the map, which stays valid only while the monitor is held. For
    // that reason extract runs inside this scope, and the call is false when the name is missing
    // or extract fails.
    const CORBA_Any* value = m_values.Find(name);
    return value && extract(*value);
}

// The result is the empty string when the name is missing, holds no wide string, or holds a null
// one.
SWCharString CSyncPropBag::GetStringAt(const SWCharString& name) const {
    SWCharString text;
    readAt(name, [&text](const CORBA_Any& a) {
        const CORBA::WChar* w = nullptr;
        if (!(a >>= w) || !w) return false;
        text = SQUIXString::ToSWCharString(w);
        return true;
    });
    return text;
}

std::int16_t CSyncPropBag::GetShortAt(const SWCharString& name) const {
    CORBA::Short n = 0;
    // The result is 0 both for a missing or non-short entry and for a stored zero. Callers cannot
    // tell these cases apart.
    return readAt(name, [&n](const CORBA_Any& a) { return bool(a >>= n); }) ? n : 0;
}

std::int32_t CSyncPropBag::GetLongAt(const SWCharString& name) const {
    CORBA::Long n = 0;
    return readAt(name, [&n](const CORBA_Any& a) { return bool(a >>= n); }) ? n : 0;
}

void CSyncPropBag::SetAt(const SWCharString& name, const CORBA_Any& value) {
    JTCSynchronized sync(*this);
    // An entry already stored under the same name is replaced.
    m_values.SetAt(name, value);
}

void CSyncPropBag::SetStringAt(const SWCharString& name, const SWCharString& value) {
    // The typed setters build their Any outside the monitor. Only the final SetAt takes the lock.
    CORBA_Any a;
    a <<= SQUIXString(value).c_str();
    SetAt(name, a);
}

void CSyncPropBag::SetShortAt(const SWCharString& name, std::int16_t value) {
    CORBA_Any a;
    a <<= CORBA::Short(value);
    SetAt(name, a);
}

void CSyncPropBag::SetLongAt(const SWCharString& name, std::int32_t value) {
    CORBA_Any a;
    a <<= CORBA::Long(value);
    SetAt(name, a);
}

OBWStrSeq* CSyncPropBag::GetNames() const {
    // The sequence is allocated before the lock is taken, and is sized and filled under one lock
    // so its length matches the entries copied. release hands ownership of the sequence to the
    // caller.
    auto names = std::make_unique<OBWStrSeq>();
    JTCSynchronized sync(*this);
    names->length(static_cast<CORBA::ULong>(m_values.size()));
    CORBA::ULong i = 0;
    for (const auto& entry : m_values) (*names)[i++] = CORBA_wstring_dup(SQUIXString(entry.first).c_str());
    return names.release();
}

}  // namespace Roradirezozor301
