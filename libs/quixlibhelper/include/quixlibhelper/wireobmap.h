// WireObjectMap: the ordered map from property id to holder inside a bag,
// kept as a vector sorted by id. Bags are small and mostly filled in id
// order (the text form is written that way), so lookups are a binary search
// over contiguous memory and filling in order appends. Inserting or erasing
// invalidates iterators.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "tarnlib/refcount.h"

namespace Roradirezozor301 {

class TypeHolder;

class WireObjectMap {
public:
    using key_type = std::int32_t;
    using mapped_type = TarnLib301::CSmartRefCountPtr<TypeHolder>;
    /// An entry; never change `first` through an iterator.
    using value_type = std::pair<key_type, mapped_type>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    iterator begin() noexcept { return m_items.begin(); }
    iterator end() noexcept { return m_items.end(); }
    const_iterator begin() const noexcept { return m_items.begin(); }
    const_iterator end() const noexcept { return m_items.end(); }
    std::size_t size() const noexcept { return m_items.size(); }
    bool empty() const noexcept { return m_items.empty(); }
    std::int32_t GetSize() const noexcept { return std::int32_t(m_items.size()); }
    bool IsEmpty() const noexcept { return m_items.empty(); }
    std::size_t capacity() const noexcept { return m_items.capacity(); }
    void reserve(std::size_t n) { m_items.reserve(n); }
    void clear() noexcept { m_items.clear(); }
    void RemoveAll() noexcept { m_items.clear(); }

    iterator find(key_type id) noexcept {
        auto it = lowerBound(id);
        return it != m_items.end() && it->first == id ? it : m_items.end();
    }
    const_iterator find(key_type id) const noexcept {
        auto it = const_cast<WireObjectMap*>(this)->lowerBound(id);
        return it != m_items.end() && it->first == id ? const_iterator(it) : m_items.end();
    }
    bool contains(key_type id) const noexcept { return find(id) != end(); }
    /// The holder under id, or null when absent (valid until the map changes).
    mapped_type* Find(key_type id) noexcept {
        auto it = find(id);
        return it == m_items.end() ? nullptr : &it->second;
    }
    const mapped_type* Find(key_type id) const noexcept {
        auto it = find(id);
        return it == m_items.end() ? nullptr : &it->second;
    }
    /// Stores `h` under id, replacing any holder there.
    void SetAt(key_type id, mapped_type h) {
        if (m_items.empty() || m_items.back().first < id) {
            m_items.emplace_back(id, std::move(h));
            return;
        }
        auto it = lowerBound(id);
        if (it != m_items.end() && it->first == id) it->second = std::move(h);
        else m_items.emplace(it, id, std::move(h));
    }
    /// Removes the entry under id; false when there was none.
    bool RemoveKey(key_type id) {
        auto it = find(id);
        if (it == m_items.end()) return false;
        m_items.erase(it);
        return true;
    }
    iterator erase(iterator it) { return m_items.erase(it); }

private:
    iterator lowerBound(key_type id) noexcept {
        return std::lower_bound(m_items.begin(), m_items.end(), id,
                                [](const value_type& e, key_type k) { return e.first < k; });
    }

    std::vector<value_type> m_items;
};

}  // namespace Roradirezozor301
