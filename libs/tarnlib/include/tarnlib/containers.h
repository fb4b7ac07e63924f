// The foundation's containers: ZOArray (indexed), ZOSet (ordered set) and
// ZOMap (ordered map). They are the standard containers underneath, so
// range-for, iterators and algorithms work as usual; the foundation's
// operation names are added on top. Sizes and indexes are 32-bit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace TarnLib301 {

/// An indexed array. GetAt and SetAt check the index (std::out_of_range);
/// operator[] does not.
template <class T>
class ZOArray : public std::vector<T> {
    using Base = std::vector<T>;

public:
    using Base::Base;
    ZOArray() = default;
    ZOArray(const Base& v) : Base(v) {}
    ZOArray(Base&& v) noexcept : Base(std::move(v)) {}

    /// Appends `v` and returns its index.
    std::int32_t Add(const T& v) {
        this->push_back(v);
        return static_cast<std::int32_t>(this->size() - 1);
    }
    std::int32_t Add(T&& v) {
        this->push_back(std::move(v));
        return static_cast<std::int32_t>(this->size() - 1);
    }
    std::int32_t GetSize() const noexcept { return static_cast<std::int32_t>(this->size()); }
    bool IsEmpty() const noexcept { return this->empty(); }
    /// Resizes to n elements (new ones value-initialised).
    void SetSize(std::int32_t n) { this->resize(n < 0 ? 0 : static_cast<std::size_t>(n)); }

    T& GetAt(std::int32_t i) { return this->at(Index(i)); }
    const T& GetAt(std::int32_t i) const { return this->at(Index(i)); }
    void SetAt(std::int32_t i, const T& v) { this->at(Index(i)) = v; }
    void SetAt(std::int32_t i, T&& v) { this->at(Index(i)) = std::move(v); }
    /// Inserts before index i (i == GetSize() appends).
    void InsertAt(std::int32_t i, const T& v) {
        if (i < 0 || i > GetSize()) throw std::out_of_range("ZOArray::InsertAt");
        this->insert(this->begin() + i, v);
    }
    /// Removes `count` elements from index i; the range must lie inside.
    void RemoveAt(std::int32_t i, std::int32_t count = 1) {
        if (i < 0 || count < 0 || i > GetSize() - count) throw std::out_of_range("ZOArray::RemoveAt");
        this->erase(this->begin() + i, this->begin() + i + count);
    }
    void RemoveAll() noexcept { this->clear(); }
    /// Index of the first element equal to v, or -1.
    std::int32_t Find(const T& v) const {
        for (std::size_t i = 0; i < this->size(); ++i)
            if ((*this)[i] == v) return static_cast<std::int32_t>(i);
        return -1;
    }

private:
    static std::size_t Index(std::int32_t i) {
        return i < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(i);
    }
};

/// An ordered set.
template <class T, class Compare = std::less<T>>
class ZOSet : public std::set<T, Compare> {
    using Base = std::set<T, Compare>;

public:
    using Base::Base;
    ZOSet() = default;

    /// Inserts v; false when an equal element was already there.
    bool Add(const T& v) { return this->insert(v).second; }
    bool Add(T&& v) { return this->insert(std::move(v)).second; }
    bool Lookup(const T& v) const { return this->find(v) != this->end(); }
    /// Removes v; false when it was not there.
    bool Remove(const T& v) { return this->erase(v) != 0; }
    std::int32_t GetSize() const noexcept { return static_cast<std::int32_t>(this->size()); }
    bool IsEmpty() const noexcept { return this->empty(); }
    void RemoveAll() noexcept { this->clear(); }
};

/// An ordered map.
template <class K, class V, class Compare = std::less<K>>
class ZOMap : public std::map<K, V, Compare> {
    using Base = std::map<K, V, Compare>;

public:
    using Base::Base;
    ZOMap() = default;

    /// Stores v under k, replacing any value there.
    void SetAt(const K& k, const V& v) { this->insert_or_assign(k, v); }
    void SetAt(const K& k, V&& v) { this->insert_or_assign(k, std::move(v)); }
    /// Copies the value under k into `out`; false (out unchanged) when absent.
    bool Lookup(const K& k, V& out) const {
        auto it = this->find(k);
        if (it == this->end()) return false;
        out = it->second;
        return true;
    }
    bool Lookup(const K& k) const { return this->find(k) != this->end(); }
    /// The value under k, or null when absent (valid until the entry goes).
    V* Find(const K& k) {
        auto it = this->find(k);
        return it == this->end() ? nullptr : &it->second;
    }
    const V* Find(const K& k) const {
        auto it = this->find(k);
        return it == this->end() ? nullptr : &it->second;
    }
    /// Removes the entry under k; false when there was none.
    bool RemoveKey(const K& k) { return this->erase(k) != 0; }
    std::int32_t GetSize() const noexcept { return static_cast<std::int32_t>(this->size()); }
    bool IsEmpty() const noexcept { return this->empty(); }
    void RemoveAll() noexcept { this->clear(); }
};

}  // namespace TarnLib301
