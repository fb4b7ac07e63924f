// The numeric and boolean holders.
#define QUIX_MODULE "typeholder"

#include <charconv>
#include <string>
#include <type_traits>

#include <quixorb/corba.h>

#include "holdertext.h"
#include "quixlibhelper/typeholder.h"
#include "tarnlib/decimaltext.h"
#include "tarnlib/diag.h"
#include "tarnlib/strconv.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

// Each value type's family, kind and VARIANT type, with accessors to its direct and by-reference
// VARIANT members. bool has no accessors, because VARIANT_BOOL is handled apart. std::int64_t has
// no VARIANT type at all.
template <class T>
struct Traits;
template <>
struct Traits<std::int16_t> {
    static constexpr auto family = TypeHolder::Family::Short;
    static constexpr auto kind = TypeHolder::KindShort;
    static constexpr VARTYPE vt = TarnLib301::VT_I2;
    static std::int16_t& member(VARIANT& v) { return v.iVal; }
    static const std::int16_t* ref(const VARIANT& v) { return v.piVal; }
};
template <>
struct Traits<std::int32_t> {
    static constexpr auto family = TypeHolder::Family::Long;
    static constexpr auto kind = TypeHolder::KindLong;
    static constexpr VARTYPE vt = TarnLib301::VT_I4;
    static std::int32_t& member(VARIANT& v) { return v.lVal; }
    static const std::int32_t* ref(const VARIANT& v) { return v.plVal; }
};
template <>
struct Traits<std::uint16_t> {
    static constexpr auto family = TypeHolder::Family::UShort;
    static constexpr auto kind = TypeHolder::KindUShort;
    static constexpr VARTYPE vt = TarnLib301::VT_UI2;
    static std::uint16_t& member(VARIANT& v) { return v.uiVal; }
    static const std::uint16_t* ref(const VARIANT& v) { return v.puiVal; }
};
template <>
struct Traits<std::uint32_t> {
    static constexpr auto family = TypeHolder::Family::ULong;
    static constexpr auto kind = TypeHolder::KindULong;
    static constexpr VARTYPE vt = TarnLib301::VT_UI4;
    static std::uint32_t& member(VARIANT& v) { return v.ulVal; }
    static const std::uint32_t* ref(const VARIANT& v) { return v.pulVal; }
};
template <>
struct Traits<float> {
    static constexpr auto family = TypeHolder::Family::Float;
    static constexpr auto kind = TypeHolder::KindFloat;
    static constexpr VARTYPE vt = TarnLib301::VT_R4;
    static float& member(VARIANT& v) { return v.fltVal; }
    static const float* ref(const VARIANT& v) { return v.pfltVal; }
};
template <>
struct Traits<double> {
    static constexpr auto family = TypeHolder::Family::Double;
    static constexpr auto kind = TypeHolder::KindDouble;
    static constexpr VARTYPE vt = TarnLib301::VT_R8;
    static double& member(VARIANT& v) { return v.dblVal; }
    static const double* ref(const VARIANT& v) { return v.pdblVal; }
};
template <>
struct Traits<bool> {
    static constexpr auto family = TypeHolder::Family::Boolean;
    static constexpr auto kind = TypeHolder::KindBoolean;
    static constexpr VARTYPE vt = TarnLib301::VT_BOOL;
};
template <>
struct Traits<std::int64_t> {
    static constexpr auto family = TypeHolder::Family::LongLong;
    static constexpr auto kind = TypeHolder::KindLongLong;
};

template <class T>
constexpr bool kIsReal = std::is_floating_point_v<T>;

// The estimated footprint of a holder of T: values of up to four bytes and of eight.
template <class T>
constexpr std::uint32_t SizeOf() {
    // For example, int16, int32, float and bool give 20, while double and int64 give 28.
    return sizeof(T) <= 4 ? 20 : 28;
}

// The ORB's type of a value type.
template <class T>
struct OrbType;
// bool has no entry here, because it goes through from_boolean and to_boolean instead.
template <> struct OrbType<std::int16_t> { using type = CORBA::Short; };
template <> struct OrbType<std::int32_t> { using type = CORBA::Long; };
template <> struct OrbType<std::uint16_t> { using type = CORBA::UShort; };
template <> struct OrbType<std::uint32_t> { using type = CORBA::ULong; };
template <> struct OrbType<float> { using type = CORBA::Float; };
template <> struct OrbType<double> { using type = CORBA::Double; };
template <> struct OrbType<std::int64_t> { using type = CORBA::LongLong; };

// Writes the text-form value of v at p (room for NeutralString::kMaxLength
// chars): "1" or "0", the decimal integer, or the neutral real; its end.
template <class T>
char* WriteValue(char* p, T v) noexcept {
    // Integers are widened to 64 bits of their own signedness, so two WriteDecimal overloads cover
    // every integer type.
    if constexpr (std::is_same_v<T, bool>) *p++ = v ? '1' : '0';
    else if constexpr (kIsReal<T>) p = NeutralString::WriteNumber(p, v);
    else if constexpr (std::is_signed_v<T>) p = WriteDecimal(p, std::int64_t(v));
    else p = WriteDecimal(p, std::uint64_t(v));
    return p;
}

// "CORBA_tk_long == h.getKind()" and "CORBA_tk_long == p->getKind()".
template <class T>
const char* AssignKindText() {
    // Built once per T on the first call. The static string keeps the returned pointer valid from
    // then on.
    static const std::string text = std::string(detail::KindName(Traits<T>::family)) + " == h.getKind()";
    return text.c_str();
}
template <class T>
const char* CompareKindText() {
    static const std::string text = std::string(detail::KindName(Traits<T>::family)) + " == p->getKind()";
    return text.c_str();
}

}  // namespace

template <class T>
ScalarHolder<T>::ScalarHolder(T v, UrlVersion version) noexcept
    : TypeHolder(Traits<T>::family, Traits<T>::kind, version), m_value(v) {}

template <class T>
bool ScalarHolder<T>::ToAny(CORBA_Any& a, UrlVersion) const {
    // The ORB's Boolean needs the from_boolean wrapper, because it need not be a type of its own
    // for overloading.
    if constexpr (std::is_same_v<T, bool>) a <<= CORBA::Any::from_boolean(m_value);
    else a <<= typename OrbType<T>::type(m_value);
    return true;
}

template <class T>
bool ScalarHolder<T>::FromAny(const CORBA_Any& a) {
    // An Any of another type leaves the value alone and says so.
    if constexpr (std::is_same_v<T, bool>) {
        CORBA::Boolean b = false;
        // A failed extraction returns before the assignment, so the stored value is kept.
        if (!(a >>= CORBA::Any::to_boolean(b))) return false;
        m_value = b;
    } else {
        typename OrbType<T>::type v{};
        if (!(a >>= v)) return false;
        m_value = T(v);
    }
    return true;
}

template <class T>
bool ScalarHolder<T>::ToVariant(VARIANT& v) const {
    // A 64-bit integer has no VARIANT type here. The call asserts and returns false without
    // touching v.
    if constexpr (std::is_same_v<T, std::int64_t>) {
        QUIX_ASSERT_FAIL("false");
        return false;
    } else {
        // VariantClear releases what v held before the new type and value are written.
        VariantClear(&v);
        v.vt = Traits<T>::vt;
        if constexpr (std::is_same_v<T, bool>) v.boolVal = m_value ? VARIANT_TRUE : VARIANT_FALSE;
        else Traits<T>::member(v) = m_value;
        return true;
    }
}

template <class T>
bool ScalarHolder<T>::FromVariant(const VARIANT& v) {
    if constexpr (std::is_same_v<T, std::int64_t>) {
        QUIX_ASSERT_FAIL("false");
        return false;
    } else {
        // Only the holder's own variant type (directly or by reference) is
        // read: another type's bits are not a value of this type.
        const bool byRef = v.vt == (Traits<T>::vt | TarnLib301::VT_BYREF);
        if (v.vt != Traits<T>::vt && !byRef) return false;
        if (byRef && !v.byref) return false;
        if constexpr (std::is_same_v<T, bool>) {
            const VARIANT_BOOL b = byRef ? *v.pboolVal : v.boolVal;
            // Only VARIANT_TRUE, with all 16 bits set, reads as true. For example, a VARIANT_BOOL
            // of 1 reads as false.
            m_value = std::uint16_t(b) == 0xFFFF;
        } else {
            // member takes a non-const VARIANT, so the const is cast away. The value is only read.
            m_value = byRef ? *Traits<T>::ref(v) : Traits<T>::member(const_cast<VARIANT&>(v));
        }
        return true;
    }
}

template <class T>
void ScalarHolder<T>::AppendValueText(SWCharString& out) const {
    if constexpr (std::is_same_v<T, bool>) {
        out += m_value ? u'1' : u'0';
    } else if constexpr (kIsReal<T>) {
        // Version1 text goes through SWCharStringConv::ToString. Every later version uses the
        // locale-neutral number text.
        if (m_version == Version1) out += SWCharStringConv::ToString(double(m_value), 6);
        else NeutralString::AppendNumber(out, m_value);
    } else {
        // Non-negative values below SSmallNumbers::Count come from its table of wide texts, and
        // all others are converted. For unsigned T, the test m_value >= 0 always holds.
        if (m_value >= 0 && m_value < T(SSmallNumbers::Count)) out += SSmallNumbers::Wide(int(m_value));
        else SWCharStringConv::Append(out, m_value);
    }
}

template <class T>
bool ScalarHolder<T>::ToString(SWCharString& out) const {
    // The output is cleared first, so ToString replaces its argument rather than appending to it.
    out.clear();
    AppendValueText(out);
    return true;
}

template <class T>
bool ScalarHolder<T>::FromString(const SWCharString& text) {
    if constexpr (kIsReal<T>) return NeutralStringToReal(std::u16string_view(text), m_value);
    else return StringConvToInteger(std::u16string_view(text), m_value);
}

template <class T>
TypeHolder& ScalarHolder<T>::operator=(const TypeHolder& h) {
    if (&h == this) return *this;
    // A holder of another family is reported through the assertion text and leaves this holder,
    // flags included, unchanged.
    if (checkSameFamily(h, AssignKindText<T>())) {
        copyFlags(h);
        m_value = static_cast<const ScalarHolder&>(h).m_value;
    }
    return *this;
}

template <class T>
int ScalarHolder<T>::compare(const TypeHolder* p) const {
    // When comparable gives no holder, the result is -1.
    const auto* holder = static_cast<const ScalarHolder*>(comparable(p, CompareKindText<T>()));
    if (!holder) return -1;
    const T& other = holder->m_value;
    // false sorts before true. For example, true compared with false gives 1 - 0 = 1.
    if constexpr (std::is_same_v<T, bool>) return int(m_value != false) - int(other != false);
    else return m_value < other ? -1 : (other < m_value ? 1 : 0);
}

template <class T>
std::uint32_t ScalarHolder<T>::getSize() const {
    return SizeOf<T>();
}

template <class T>
std::uint32_t ScalarHolder<T>::EncodeEntry(EntryWriter& w, std::int32_t propId, std::uint32_t word,
                                           UrlVersion form) const {
    // Reals are always written in full, with the locale-neutral text the
    // reader of this form expects; the current form leaves out 0 and false.
    const bool withValue = kIsReal<T> || form < Version3 || m_value != T(0);
    const std::uint32_t m = std::uint32_t(propId) & std::uint32_t(kPropIdMask);
    // Only Version3 or later with a masked id below 0x10000000 takes the compact path. Other forms
    // and ids build the entry through AppendIdPart.
    if (form >= Version3 && m < 0x10000000u) {
        // The common case, written in one piece: id, value and flags.
        char* p = w.room(kMaxCompactIdLength + NeutralString::kMaxLength + kMaxFlagsLength);
        p = WriteCompactId(p, m, withValue);
        if (withValue) p = WriteValue(p, m_value);
        w.commit(WriteFlags(p, word));
        return SizeOf<T>();
    }
    SAsciiString& out = w.text();
    AppendIdPart(out, propId, withValue, form);
    if (withValue) {
        // The buffer has the kMaxLength chars that WriteValue is documented to need.
        char value[NeutralString::kMaxLength];
        out.append(value, std::size_t(WriteValue(value, m_value) - value));
    }
    AppendFlags(out, word);
    return SizeOf<T>();
}

// The members are defined only for these types, so ScalarHolder of any other T has no definitions
// to link against.
template class ScalarHolder<std::int16_t>;
template class ScalarHolder<std::int32_t>;
template class ScalarHolder<std::uint16_t>;
template class ScalarHolder<std::uint32_t>;
template class ScalarHolder<float>;
template class ScalarHolder<double>;
template class ScalarHolder<bool>;
template class ScalarHolder<std::int64_t>;

}  // namespace Roradirezozor301
