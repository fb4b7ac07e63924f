// CSyncPropBag: a small thread-safe dictionary from a name to a CORBA_Any,
// for client code that shares settings or results between threads. Names
// are the texts themselves, compared case-sensitively (no property ids, no
// flags); every operation holds the bag's monitor.
#pragma once

#include <quixorb/corba.h>

#include <cstdint>

#include "tarnlib/containers.h"
#include "tarnlib/jtc.h"
#include "tarnlib/sstring.h"

namespace Roradirezozor301 {

class CSyncPropBag : public TarnLib301::JTCMonitor {
public:
    CSyncPropBag() = default;
    CSyncPropBag(const CSyncPropBag&) = delete;
    CSyncPropBag& operator=(const CSyncPropBag&) = delete;
    ~CSyncPropBag() override;

    /// A copy of the value stored under `name`; an Any holding a nil object
    /// reference when there is none.
    CORBA_Any GetAt(const TarnLib301::SWCharString& name) const;
    /// The wide string stored under `name`; empty when there is none or the
    /// value is of another type.
    TarnLib301::SWCharString GetStringAt(const TarnLib301::SWCharString& name) const;
    /// The short stored under `name`; 0 when there is none or the value is of
    /// another type.
    std::int16_t GetShortAt(const TarnLib301::SWCharString& name) const;
    /// The long stored under `name`; 0 when there is none or the value is of
    /// another type.
    std::int32_t GetLongAt(const TarnLib301::SWCharString& name) const;

    /// Stores a copy of `value` under `name`, replacing what was there.
    void SetAt(const TarnLib301::SWCharString& name, const CORBA_Any& value);
    /// Stores `value` as a CORBA wide string.
    void SetStringAt(const TarnLib301::SWCharString& name, const TarnLib301::SWCharString& value);
    void SetShortAt(const TarnLib301::SWCharString& name, std::int16_t value);
    void SetLongAt(const TarnLib301::SWCharString& name, std::int32_t value);

    /// Every name, in ascending order, in a newly allocated sequence that the
    /// caller owns (hold it in an OBWStrSeq_var or a std::unique_ptr).
    [[nodiscard]] OBWStrSeq* GetNames() const;

private:
    /// Runs `extract` on the value under `name` with the monitor held;
    /// false when there is none or `extract` fails.
    template <class Extract>
    bool readAt(const TarnLib301::SWCharString& name, Extract extract) const;

    TarnLib301::ZOMap<TarnLib301::SWCharString, CORBA_Any> m_values;
};

}  // namespace Roradirezozor301
