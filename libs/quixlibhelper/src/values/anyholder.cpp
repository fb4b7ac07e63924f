// The holder of a value of any other ORB type.
#define QUIX_MODULE "typeholder"

#include <quixorb/corba.h>
#include <quixorb/orb.h>

#include "quixlibhelper/typeholder.h"

namespace Roradirezozor301 {

CORBA_AnyHolder::CORBA_AnyHolder() : TypeHolder(Family::Any, KindAny, Version3), m_value(std::make_unique<CORBA::Any>()) {}

CORBA_AnyHolder::CORBA_AnyHolder(const CORBA_Any& v)
    : TypeHolder(Family::Any, KindAny, Version3), m_value(std::make_unique<CORBA::Any>(v)) {}

CORBA_AnyHolder::CORBA_AnyHolder(const TypeHolder& h) : CORBA_AnyHolder() { *this = h; }

CORBA_AnyHolder::CORBA_AnyHolder(const CORBA_AnyHolder& o)
    : TypeHolder(o, Version3), m_value(std::make_unique<CORBA::Any>(*o.m_value)) {}

CORBA_AnyHolder::~CORBA_AnyHolder() = default;

void CORBA_AnyHolder::setValue(const CORBA_Any& v) { *m_value = v; }

bool CORBA_AnyHolder::ToAny(CORBA_Any& a, UrlVersion) const {
    a = *m_value;
    return true;
}

TypeHolder& CORBA_AnyHolder::operator=(const TypeHolder& h) {
    if (&h == this) return *this;
    if (checkSameFamily(h, "CORBA_tk_any == h.getKind()")) {
        copyFlags(h);
        *m_value = *static_cast<const CORBA_AnyHolder&>(h).m_value;
    }
    return *this;
}

std::uint32_t CORBA_AnyHolder::getSize() const {
    std::size_t marshalled = 0;
    // Marshalling needs the ORB's code sets; without an ORB a value counts as small.
    if (QuixORB::ProcessORB::WasInitialized()) {
        try {
            cdrMemoryStream stream;
            *m_value >>= stream;
            marshalled = stream.bufSize();
        } catch (...) {
            marshalled = 0;  // a value the ORB cannot marshal counts as small
        }
    }
    return std::uint32_t((marshalled < 16 ? 16 : marshalled + 4) + 28);
}

}  // namespace Roradirezozor301
