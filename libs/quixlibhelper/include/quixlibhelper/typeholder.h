// The concrete typed value holders: one class per value type, and for the
// older text-form versions a class derived from it ("V2", and "V1" for the
// reals and nested bags). Create them with TypeHolder::CreateTypeHolder,
// which picks the class from the value type and the wanted version.
#pragma once

#include <cstdint>
#include <memory>

#include "quixlibhelper/typeholderbase.h"

namespace Roradirezozor301 {

/// The holders of one numeric or boolean value type T.
template <class T>
class ScalarHolder : public TypeHolder {
public:
    using value_type = T;

    const T& value() const noexcept { return m_value; }
    void setValue(T v) noexcept { m_value = v; }

    bool ToAny(CORBA_Any& a, UrlVersion version) const override;
    bool ToVariant(VARIANT& v) const override;
    bool ToString(SWCharString& out) const override;
    bool FromAny(const CORBA_Any& a) override;
    bool FromVariant(const VARIANT& v) override;
    bool FromString(const SWCharString& text) override;
    TypeHolder& operator=(const TypeHolder& h) override;
    int compare(const TypeHolder* p) const override;
    std::uint32_t getSize() const override;
    std::uint32_t EncodeEntry(EntryWriter& w, std::int32_t propId, std::uint32_t word, UrlVersion form) const override;

    /// The value written as text by ToString of this holder's class.
    void AppendValueText(SWCharString& out) const;

protected:
    ScalarHolder(T v, UrlVersion version) noexcept;
    ScalarHolder(const ScalarHolder& o, UrlVersion version) noexcept : TypeHolder(o, version), m_value(o.m_value) {}
    ScalarHolder& operator=(const ScalarHolder& o) {
        operator=(static_cast<const TypeHolder&>(o));
        return *this;
    }

    T m_value;
};

extern template class ScalarHolder<std::int16_t>;
extern template class ScalarHolder<std::int32_t>;
extern template class ScalarHolder<std::uint16_t>;
extern template class ScalarHolder<std::uint32_t>;
extern template class ScalarHolder<float>;
extern template class ScalarHolder<double>;
extern template class ScalarHolder<bool>;
extern template class ScalarHolder<std::int64_t>;

// A current-version holder class and the class of an older version derived
// from it; they differ only in the text form they write.
#define QUIX_HOLDER_CLASS(Name, Base, T)                                                       \
    class Name : public Base {                                                                 \
    public:                                                                                    \
        Name() noexcept : Base(T(), Version3) {}                                               \
        explicit Name(T v) noexcept : Base(v, Version3) {}                                     \
        explicit Name(const TypeHolder& h) : Base(T(), Version3) { *this = h; }                \
        Name(const Name& o) noexcept : Base(o, Version3) {}                                    \
        Name& operator=(const Name&) = default;                                                \
        using Base::operator=;                                                                 \
                                                                                               \
    protected:                                                                                 \
        Name(T v, UrlVersion version) noexcept : Base(v, version) {}                           \
        Name(const Name& o, UrlVersion version) noexcept : Base(o, version) {}                 \
    }
#define QUIX_OLDER_HOLDER_CLASS(Name, Base, T, Version)                                        \
    class Name : public Base {                                                                 \
    public:                                                                                    \
        Name() noexcept : Base(T(), Version) {}                                                \
        explicit Name(T v) noexcept : Base(v, Version) {}                                      \
        explicit Name(const TypeHolder& h) : Base(T(), Version) { *this = h; }                 \
        Name(const Name& o) noexcept : Base(o, Version) {}                                     \
        Name& operator=(const Name&) = default;                                                \
        using Base::operator=;                                                                 \
    }

/// 16-bit signed (kind 2, VT_I2).
QUIX_HOLDER_CLASS(ShortHolder, ScalarHolder<std::int16_t>, std::int16_t);
QUIX_OLDER_HOLDER_CLASS(ShortHolderV2, ShortHolder, std::int16_t, Version2);
/// 32-bit signed (kind 3, VT_I4).
QUIX_HOLDER_CLASS(LongHolder, ScalarHolder<std::int32_t>, std::int32_t);
QUIX_OLDER_HOLDER_CLASS(LongHolderV2, LongHolder, std::int32_t, Version2);
/// 16-bit unsigned (kind 4, VT_UI2).
QUIX_HOLDER_CLASS(UShortHolder, ScalarHolder<std::uint16_t>, std::uint16_t);
QUIX_OLDER_HOLDER_CLASS(UShortHolderV2, UShortHolder, std::uint16_t, Version2);
/// 32-bit unsigned (kind 5, VT_UI4).
QUIX_HOLDER_CLASS(ULongHolder, ScalarHolder<std::uint32_t>, std::uint32_t);
QUIX_OLDER_HOLDER_CLASS(ULongHolderV2, ULongHolder, std::uint32_t, Version2);
/// 32-bit real (kind 6, VT_R4). The V1 class's ToString is the locale's
/// text with 6 significant digits.
QUIX_HOLDER_CLASS(FloatHolder, ScalarHolder<float>, float);
QUIX_OLDER_HOLDER_CLASS(FloatHolderV2, FloatHolder, float, Version2);
QUIX_OLDER_HOLDER_CLASS(FloatHolderV1, FloatHolder, float, Version1);
/// 64-bit real (kind 7, VT_R8); with flag bit 28 an OLE automation date (UTC).
QUIX_HOLDER_CLASS(DoubleHolder, ScalarHolder<double>, double);
QUIX_OLDER_HOLDER_CLASS(DoubleHolderV2, DoubleHolder, double, Version2);
QUIX_OLDER_HOLDER_CLASS(DoubleHolderV1, DoubleHolder, double, Version1);
/// Boolean (kind 8, VT_BOOL).
QUIX_HOLDER_CLASS(BoolHolder, ScalarHolder<bool>, bool);
QUIX_OLDER_HOLDER_CLASS(BoolHolderV2, BoolHolder, bool, Version2);
/// 64-bit signed (kind 23; no VARIANT form).
QUIX_HOLDER_CLASS(LongLongHolder, ScalarHolder<std::int64_t>, std::int64_t);
QUIX_OLDER_HOLDER_CLASS(LongLongHolderV2, LongLongHolder, std::int64_t, Version2);

#undef QUIX_HOLDER_CLASS
#undef QUIX_OLDER_HOLDER_CLASS

/// UTF-16 text (kind 27, VT_BSTR). Comparison is ordinal; compareNoCase
/// ignores letter case.
class SWCharStringHolder : public TypeHolder {
public:
    using value_type = SWCharString;

    SWCharStringHolder() noexcept : TypeHolder(Family::WString, KindWString, Version3) {}
    explicit SWCharStringHolder(const SWCharString& v) : SWCharStringHolder() { m_value = v; }
    explicit SWCharStringHolder(SWCharString&& v) noexcept : SWCharStringHolder() { m_value = std::move(v); }
    /// Zero-terminated UTF-16 text (null gives the empty string).
    explicit SWCharStringHolder(const char16_t* v) : SWCharStringHolder() { m_value = SWCharString(v); }
    explicit SWCharStringHolder(const TypeHolder& h) : SWCharStringHolder() { *this = h; }
    SWCharStringHolder(const SWCharStringHolder& o) : TypeHolder(o, Version3), m_value(o.m_value) {}
    SWCharStringHolder& operator=(const SWCharStringHolder& o) {
        operator=(static_cast<const TypeHolder&>(o));
        return *this;
    }

    const SWCharString& value() const noexcept { return m_value; }
    void setValue(const SWCharString& v) { m_value = v; }
    void setValue(SWCharString&& v) noexcept { m_value = std::move(v); }
    /// The value for in-place filling (the text-form reader decodes into it).
    SWCharString& valueRef() noexcept { return m_value; }

    bool ToAny(CORBA_Any& a, UrlVersion version) const override;
    bool ToVariant(VARIANT& v) const override;
    bool ToString(SWCharString& out) const override;
    bool FromAny(const CORBA_Any& a) override;
    bool FromVariant(const VARIANT& v) override;
    bool FromString(const SWCharString& text) override;
    TypeHolder& operator=(const TypeHolder& h) override;
    int compare(const TypeHolder* p) const override;
    int compareNoCase(const TypeHolder* p) const override;
    std::uint32_t getSize() const override { return 20 + GetStringAllocSize(m_value); }
    std::uint32_t EncodeEntry(EntryWriter& w, std::int32_t propId, std::uint32_t word, UrlVersion form) const override;

protected:
    explicit SWCharStringHolder(UrlVersion version) noexcept : TypeHolder(Family::WString, KindWString, version) {}
    SWCharStringHolder(const SWCharStringHolder& o, UrlVersion version) : TypeHolder(o, version), m_value(o.m_value) {}

    SWCharString m_value;
};

class SWCharStringHolderV2 : public SWCharStringHolder {
public:
    SWCharStringHolderV2() noexcept : SWCharStringHolder(Version2) {}
    explicit SWCharStringHolderV2(const SWCharString& v) : SWCharStringHolderV2() { m_value = v; }
    explicit SWCharStringHolderV2(const char16_t* v) : SWCharStringHolderV2() { m_value = SWCharString(v); }
    explicit SWCharStringHolderV2(const TypeHolder& h) : SWCharStringHolderV2() { *this = h; }
    SWCharStringHolderV2(const SWCharStringHolderV2& o) : SWCharStringHolder(o, Version2) {}
    SWCharStringHolderV2& operator=(const SWCharStringHolderV2&) = default;
    using SWCharStringHolder::operator=;
};

/// A value of any other ORB type (kind 11). It has no text form: a bag
/// writes nothing for it, in any version. Holders of this kind cannot be
/// compared. omniORB copies an Any holding wide strings through its code
/// sets, so such values need the process's ORB to exist.
class CORBA_AnyHolder : public TypeHolder {
public:
    CORBA_AnyHolder();
    explicit CORBA_AnyHolder(const CORBA_Any& v);
    explicit CORBA_AnyHolder(const TypeHolder& h);
    CORBA_AnyHolder(const CORBA_AnyHolder& o);
    CORBA_AnyHolder& operator=(const CORBA_AnyHolder& o) {
        operator=(static_cast<const TypeHolder&>(o));
        return *this;
    }
    ~CORBA_AnyHolder() override;

    const CORBA_Any& value() const noexcept { return *m_value; }
    void setValue(const CORBA_Any& v);

    bool ToAny(CORBA_Any& a, UrlVersion version) const override;
    TypeHolder& operator=(const TypeHolder& h) override;
    /// The marshalled size of the value plus the holder's own.
    std::uint32_t getSize() const override;

private:
    std::unique_ptr<CORBA_Any> m_value;  // never null
};

}  // namespace Roradirezozor301

#include "quixlibhelper/wireobjectholder.h"
