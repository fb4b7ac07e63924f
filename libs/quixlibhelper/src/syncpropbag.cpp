// The synchronised name-to-Any dictionary.
#include "quixlibhelper/syncpropbag.h"

#include <quixorb/squixstring.h>

#include <memory>

namespace Roradirezozor301 {

using namespace TarnLib301;

CSyncPropBag::~CSyncPropBag() = default;

// Every read goes through here. The lock covers only the copy into out, and false means the name
// is absent.
bool CSyncPropBag::copyOut(const SWCharString& name, CORBA_Any& out) const {
    JTCSynchronized sync(*this);
    return m_values.Lookup(name, out);
}

CORBA_Any CSyncPropBag::GetAt(const SWCharString& name) const {
    CORBA_Any value;
    // An absent name reads as an Any holding a nil object reference, not as an empty Any.
    if (!copyOut(name, value)) value <<= CORBA::Object::_nil();
    return value;
}

SWCharString CSyncPropBag::GetStringAt(const SWCharString& name) const {
    CORBA_Any value;
    const CORBA::WChar* text = nullptr;
    // An absent name, a value that is not a wide string, or a null string all read as an empty
    // string.
    if (!copyOut(name, value) || !(value >>= text) || !text) return SWCharString();
    return SQUIXString::ToSWCharString(text);
}

std::int16_t CSyncPropBag::GetShortAt(const SWCharString& name) const {
    CORBA_Any value;
    CORBA::Short n = 0;
    // Extraction needs the stored type to be exactly Short, so a Long value also reads as 0.
    if (!copyOut(name, value) || !(value >>= n)) return 0;
    return n;
}

std::int32_t CSyncPropBag::GetLongAt(const SWCharString& name) const {
    CORBA_Any value;
    CORBA::Long n = 0;
    if (!copyOut(name, value) || !(value >>= n)) return 0;
    return n;
}

void CSyncPropBag::SetAt(const SWCharString& name, const CORBA_Any& value) {
    JTCSynchronized sync(*this);
    m_values.SetAt(name, value);
}

// Builds the Any outside the lock; only SetAt holds it.
void CSyncPropBag::SetStringAt(const SWCharString& name, const SWCharString& value) {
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

// Sizing and filling happen under one lock, so the count matches the entries. The caller owns the
// returned sequence, which is freed here if a copy throws first.
OBWStrSeq* CSyncPropBag::GetNames() const {
    auto names = std::make_unique<OBWStrSeq>();
    JTCSynchronized sync(*this);
    names->length(static_cast<CORBA::ULong>(m_values.size()));
    CORBA::ULong i = 0;
    for (const auto& entry : m_values) (*names)[i++] = CORBA_wstring_dup(SQUIXString(entry.first).c_str());
    return names.release();
}

}  // namespace Roradirezozor301
