// WireObjectHolder: a property whose value is a nested property bag, kept as
// the bag's text until first touched and decoded then (lazily, under the
// holder's spin lock). The V2 and V1 classes are the same holder in the
// older text-form versions: text of another version given to a holder is
// decoded at once. A text that does not decode stays as it is (and is
// written again unchanged); the holder then has no bag to give.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "quixlibhelper/typeholderbase.h"

namespace Roradirezozor301 {

class WireObjectHolder : public TypeHolder {
public:
    WireObjectHolder() noexcept : WireObjectHolder(Version3) {}
    /// A deep copy of `bag` (a new bag of this holder's version).
    explicit WireObjectHolder(const CWireObject& bag);
    /// The bag's text form (setValue(text)).
    explicit WireObjectHolder(const SAsciiString& text);
    explicit WireObjectHolder(const TypeHolder& h);
    WireObjectHolder(const WireObjectHolder& h);
    WireObjectHolder& operator=(const WireObjectHolder& h) {
        operator=(static_cast<const TypeHolder&>(h));
        return *this;
    }
    ~WireObjectHolder() override;

    /// The nested bag, decoded from the text on first use (an empty bag of
    /// the holder's version when there is no text). Null when the text is
    /// malformed (it is kept, and decoding is tried again on the next call)
    /// or memory ran out.
    CSmartRefCountPtr<CWireObject>& value();
    CSmartRefCountPtr<const CWireObject> value() const;
    /// Deep-copies `bag` into a new bag of the holder's version.
    void setValue(const CWireObject& bag);
    /// Shares `bag` (no copy).
    void setValueShared(const CSmartRefCountPtr<CWireObject>& bag);
    /// Stores the text form of a bag; text of another version than the
    /// holder's is decoded at once.
    void setValue(const SAsciiString& text);
    /// The nested bag's text: the decoded bag's text form, or the stored text.
    void ToString(SAsciiString& out) const;
    /// True while the value is held as text.
    bool isString() const;
    /// 3, 2 or 1: the version of nested bags this holder creates.
    UrlVersion getVersion() const noexcept { return getUrlVersion(); }
    /// Appends the id part of this holder's entry ("&" id "=").
    void EncodePropIdWireObHolder(SAsciiString& out, std::int32_t propId) const;

    void AppendStringFlagKind(SWCharString& out) const override;
    /// The nested bag's text in `version` as a wide string.
    bool ToAny(CORBA_Any& a, UrlVersion version) const override;
    bool ToVariant(VARIANT& v) const override;
    bool ToString(SWCharString& out) const override;
    bool FromVariant(const VARIANT& v) override;
    bool FromString(const SWCharString& text) override;
    TypeHolder& operator=(const TypeHolder& h) override;
    std::uint32_t getSize() const override;
    std::uint32_t EncodeEntry(EntryWriter& w, std::int32_t propId, std::uint32_t word, UrlVersion form) const override;

protected:
    explicit WireObjectHolder(UrlVersion version) noexcept;
    WireObjectHolder(const WireObjectHolder& h, UrlVersion version);

    /// Writes the entry's id part in `form`.
    void AppendBagIdPart(SAsciiString& out, std::int32_t propId, UrlVersion form) const;

private:
    friend class TypeHolder;
    friend class CWireObject;
    class Guard;
    /// setValue(text) from any text (the reader passes a piece of its own).
    void assignText(std::string_view text);
    /// True when setValue of a holder of `version` keeps `text` as text (it
    /// is empty, a lone character or begins with that version's mark).
    static bool KeepsAsText(std::string_view text, UrlVersion version) noexcept;
    void lock() const noexcept;
    void unlock() const noexcept;
    /// Decodes the text into a bag unless already decoded (lock held).
    void decodeLocked() const;
    /// Copies the value of another bag holder (value and text as operator= says).
    void assignValueFrom(const WireObjectHolder& h);

    mutable CSmartRefCountPtr<CWireObject> m_value;
    mutable SAsciiString m_text;
    mutable std::atomic<std::uint32_t> m_lockWord{0};
};

class WireObjectHolderV2 : public WireObjectHolder {
public:
    WireObjectHolderV2() noexcept : WireObjectHolder(Version2) {}
    explicit WireObjectHolderV2(const CWireObject& bag);
    explicit WireObjectHolderV2(const SAsciiString& text);
    explicit WireObjectHolderV2(const TypeHolder& h);
    WireObjectHolderV2(const WireObjectHolderV2& h) : WireObjectHolder(h, Version2) {}
    WireObjectHolderV2& operator=(const WireObjectHolderV2&) = default;
    using WireObjectHolder::operator=;
};

class WireObjectHolderV1 : public WireObjectHolder {
public:
    WireObjectHolderV1() noexcept : WireObjectHolder(Version1) {}
    explicit WireObjectHolderV1(const CWireObject& bag);
    explicit WireObjectHolderV1(const SAsciiString& text);
    explicit WireObjectHolderV1(const TypeHolder& h);
    WireObjectHolderV1(const WireObjectHolderV1& h) : WireObjectHolder(h, Version1) {}
    WireObjectHolderV1& operator=(const WireObjectHolderV1&) = default;
    using WireObjectHolder::operator=;
};

}  // namespace Roradirezozor301
