// The sequence form of a bag: one QUIX_property record per property, named
// by the property's name.
#define QUIX_MODULE "wireob"

#include <quixidl/flat.h>
#include <quixorb/squixstring.h>

#include "holdertext.h"
#include "quixlibhelper/wireob.h"
#include "tarnlib/diag.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

// Bit `opt` of a flag word; false for a number outside the flag bits 8-31.
bool FlagBit(std::uint32_t word, EnumPropOptions opt) noexcept {
    // An option outside that range reads as clear in every word.
    return opt >= 8 && opt <= 31 && (word & PropBit(opt)) != 0;
}

}  // namespace

CWireObject::CWireObject(const QUIX::SeqProperty& seq, UrlVersion version) : CWireObject(version) {
    Set(seq, ePropAll, false);
}

// ---- writing ------------------------------------------------------------------------------------

namespace {

// Appends the record of one property; false (nothing appended) when its
// value cannot be written.
bool AppendRecord(QUIX::SeqProperty& seq, CORBA::ULong& n, std::int32_t id, const TypeHolder& h,
                  UrlVersion version, std::uint32_t& totalSize) {
    SWCharStringCI name;
    // A failed lookup only asserts; the record is still written with whatever name holds.
    if (!CWireObject::LookupProperty(id, name)) QUIX_ASSERT_FAIL("LookupProperty(iter.GetKey(),name)");
    QUIX::property& record = seq[n];
    // n advances only on success, so a failed record's slot is reused by the next record or cut
    // off by the final length.
    if (!h.ToAny(record.value, version)) {
        QUIX_ASSERT_FAIL("Get(SeqProperty) - the value cannot be written!");
        record.value = CORBA::Any();
        return false;
    }
    record.name = SQUIXString::ToCORBA(name);
    record.flag = h.getFlag();
    totalSize += h.getSize();
    ++n;
    return true;
}

}  // namespace

// Properties whose bit equals value are skipped. For example, GetNonReadOnlyProperties passes
// ePropReadOnly and true, which drops the read-only ones. With ePropAll, every property is
// written.
std::int32_t CWireObject::Get(QUIX::SeqProperty& seq, std::uint32_t& totalSize, EnumPropOptions opt, bool value,
                              UrlVersion version) const {
    // The sequence is sized for every property first, then cut to the records actually written.
    seq.length(static_cast<CORBA::ULong>(m_ProperitesBag.size()));
    totalSize = 0;
    CORBA::ULong n = 0;
    for (const auto& [id, h] : m_ProperitesBag) {
        if (!h) continue;
        if (opt != ePropAll && FlagBit(h->getKindFlags(), opt) == value) continue;
        AppendRecord(seq, n, id, *h, version, totalSize);
    }
    seq.length(n);
    return std::int32_t(n);
}

std::int32_t CWireObject::Get(QUIX::SeqProperty& seq, std::uint32_t& totalSize, EnumPropOptions include,
                              EnumPropOptions exclude, UrlVersion version) const {
    totalSize = 0;
    // Excluding all writes nothing, and so does an include option that is neither ePropAll nor a
    // flag bit 8-31.
    if (exclude == ePropAll || (include != ePropAll && (include < 8 || include > 31))) {
        seq.length(0);
        return 0;
    }
    seq.length(static_cast<CORBA::ULong>(m_ProperitesBag.size()));
    CORBA::ULong n = 0;
    for (const auto& [id, h] : m_ProperitesBag) {
        if (!h) continue;
        const std::uint32_t word = h->getKindFlags();
        if (FlagBit(word, exclude)) continue;
        if (include != ePropAll && !FlagBit(word, include)) continue;
        AppendRecord(seq, n, id, *h, version, totalSize);
    }
    seq.length(n);
    return std::int32_t(n);
}

// These overloads write values in version 2 and drop the size.
std::int32_t CWireObject::Get(QUIX::SeqProperty& seq, EnumPropOptions opt, bool value) const {
    std::uint32_t size = 0;
    return Get(seq, size, opt, value, TypeHolder::Version2);
}

std::int32_t CWireObject::Get(QUIX::SeqProperty& seq, EnumPropOptions include, EnumPropOptions exclude) const {
    std::uint32_t size = 0;
    return Get(seq, size, include, exclude, TypeHolder::Version2);
}

std::int32_t CWireObject::GetNonReadOnlyProperties(QUIX::SeqProperty& seq) const {
    std::uint32_t size = 0;
    return Get(seq, size, ePropReadOnly, true, TypeHolder::Version2);
}

// ---- reading ------------------------------------------------------------------------------------

bool CWireObject::Set(const QUIX::property& p) {
    // A bag record's value must be a wide string, which is parsed as a bag of this bag's version;
    // any other record is built from the Any itself.
    const auto flags = static_cast<std::uint32_t>(p.flag);
    CSmartRefCountPtr<TypeHolder> h;
    if (flags & PropBit(ePropBag)) {
        // A nested bag travels as the wide-string form of its text.
        const CORBA::WChar* text = nullptr;
        if (p.value >>= text)
            h = TypeHolder::CreateTypeHolder(detail::NarrowBagText(SQUIXString::ToSWCharString(text)), m_version);
    } else {
        h = TypeHolder::CreateTypeHolder(p.value);
    }
    if (!h) {
        QUIX_ASSERT_FAIL("prop != NULL");
        return false;
    }
    const SWCharString name = SQUIXString::ToSWCharString(p.name.in());
    if (name.empty()) {
        QUIX_ASSERT_FAIL("Set(const QUIX_property&) - property without a name!");
        return false;
    }
    h->setFlag(std::int32_t(flags));
    // LookupProperty gives a new run-time id to a name not yet known.
    store(LookupProperty(name), std::move(h));
    return true;
}

void CWireObject::Set(const QUIX::SeqProperty& seq, EnumPropOptions opt, bool value) {
    // The sequence replaces the whole content. Records whose bit equals value are skipped, as in
    // Get.
    RemoveAll();
    for (CORBA::ULong i = 0; i < seq.length(); ++i) {
        if (opt != ePropAll && FlagBit(static_cast<std::uint32_t>(seq[i].flag), opt) == value) continue;
        Set(seq[i]);
    }
}

}  // namespace Roradirezozor301
