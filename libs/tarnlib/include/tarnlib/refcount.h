// Intrusive reference counting: CRefCount is the base of every object with
// identity, CSmartRefCountPtr the shared pointer over it.
//
// A CRefCount starts with a count of 1, owned by whoever created it: hand
// that reference to a smart pointer with CSmartRefCountPtr<T>::Adopt (or
// create the object with MakeSmartRefCount, which does both). Share adds a
// reference to an object already owned elsewhere (for example `this`).
// The count is atomic; addRef, release and getRefCount are const, so
// objects can be owned through CSmartRefCountPtr<const T>.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace TarnLib301 {

class CRefCount {
public:
    CRefCount() noexcept = default;
    /// A copy is a new object: its count starts at 1 whatever the source's.
    CRefCount(const CRefCount&) noexcept {}
    /// Assignment copies the object's value, never its count.
    CRefCount& operator=(const CRefCount&) noexcept { return *this; }

    /// Adds one reference; returns the new count.
    virtual std::int32_t addRef() const noexcept {
        return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    /// Drops one reference and deletes the object when none is left;
    /// returns the new count (0 when the object was deleted).
    virtual std::int32_t release() const noexcept {
        // The only owner needs no atomic read-modify-write: nobody else
        // holds a reference that could be copied meanwhile.
        if (m_refCount.load(std::memory_order_acquire) == 1) {
            delete this;
            return 0;
        }
        const std::int32_t n = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0) delete this;
        return n;
    }
    /// The current count (a snapshot: other threads may change it at once).
    std::int32_t getRefCount() const noexcept { return m_refCount.load(std::memory_order_acquire); }

protected:
    virtual ~CRefCount() = default;

private:
    mutable std::atomic<std::int32_t> m_refCount{1};
};

/// Shared pointer over a CRefCount-derived T (T may be const).
template <class T>
class CSmartRefCountPtr {
public:
    using element_type = T;

    constexpr CSmartRefCountPtr() noexcept = default;
    constexpr CSmartRefCountPtr(std::nullptr_t) noexcept {}

    /// Takes over one reference the caller owns (a new object's initial one).
    [[nodiscard]] static CSmartRefCountPtr Adopt(T* p) noexcept {
        CSmartRefCountPtr r;
        r.m_p = p;
        return r;
    }
    /// Adds a reference to an object owned elsewhere.
    [[nodiscard]] static CSmartRefCountPtr Share(T* p) noexcept {
        if (p) p->addRef();
        return Adopt(p);
    }

    CSmartRefCountPtr(const CSmartRefCountPtr& o) noexcept : m_p(o.m_p) {
        if (m_p) m_p->addRef();
    }
    CSmartRefCountPtr(CSmartRefCountPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    /// Conversion from a pointer to a derived class, or from T to const T.
    template <class U>
        requires std::is_convertible_v<U*, T*>
    CSmartRefCountPtr(const CSmartRefCountPtr<U>& o) noexcept : m_p(o.get()) {
        if (m_p) m_p->addRef();
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    CSmartRefCountPtr(CSmartRefCountPtr<U>&& o) noexcept : m_p(o.detach()) {}

    ~CSmartRefCountPtr() {
        if (m_p) m_p->release();
    }

    CSmartRefCountPtr& operator=(const CSmartRefCountPtr& o) noexcept {
        CSmartRefCountPtr(o).swap(*this);
        return *this;
    }
    CSmartRefCountPtr& operator=(CSmartRefCountPtr&& o) noexcept {
        CSmartRefCountPtr(std::move(o)).swap(*this);
        return *this;
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    CSmartRefCountPtr& operator=(const CSmartRefCountPtr<U>& o) noexcept {
        CSmartRefCountPtr(o).swap(*this);
        return *this;
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    CSmartRefCountPtr& operator=(CSmartRefCountPtr<U>&& o) noexcept {
        CSmartRefCountPtr(std::move(o)).swap(*this);
        return *this;
    }
    CSmartRefCountPtr& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    /// Drops the reference (the pointer becomes null).
    void reset() noexcept { CSmartRefCountPtr().swap(*this); }
    /// Gives up the reference without releasing it; the caller owns it now.
    [[nodiscard]] T* detach() noexcept { return std::exchange(m_p, nullptr); }
    void swap(CSmartRefCountPtr& o) noexcept { std::swap(m_p, o.m_p); }

private:
    T* m_p = nullptr;
};

template <class T, class U>
bool operator==(const CSmartRefCountPtr<T>& a, const CSmartRefCountPtr<U>& b) noexcept {
    return a.get() == b.get();
}
template <class T>
bool operator==(const CSmartRefCountPtr<T>& a, std::nullptr_t) noexcept {
    return a.get() == nullptr;
}
/// Ordering by object address (so the pointers can key ordered containers).
template <class T, class U>
std::strong_ordering operator<=>(const CSmartRefCountPtr<T>& a, const CSmartRefCountPtr<U>& b) noexcept {
    return std::compare_three_way()(a.get(), b.get());
}

/// Creates a T (count 1) and returns the pointer owning it.
template <class T, class... A>
CSmartRefCountPtr<T> MakeSmartRefCount(A&&... args) {
    return CSmartRefCountPtr<T>::Adopt(new T(std::forward<A>(args)...));
}

/// The same, but a failed allocation gives a null pointer instead of
/// std::bad_alloc (for factories that report an out-of-memory by null).
template <class T, class... A>
CSmartRefCountPtr<T> TryMakeSmartRefCount(A&&... args) noexcept(std::is_nothrow_constructible_v<T, A...>) {
    try {
        return CSmartRefCountPtr<T>::Adopt(new T(std::forward<A>(args)...));
    } catch (const std::bad_alloc&) {
        return {};
    }
}

/// A new reference of type To to the same object when it is a To (else null).
template <class To, class From>
CSmartRefCountPtr<To> SmartRefCountDynamicCast(const CSmartRefCountPtr<From>& p) noexcept {
    return CSmartRefCountPtr<To>::Share(dynamic_cast<To*>(p.get()));
}
/// A new reference of type To, without a check (the caller knows the type).
template <class To, class From>
CSmartRefCountPtr<To> SmartRefCountStaticCast(const CSmartRefCountPtr<From>& p) noexcept {
    return CSmartRefCountPtr<To>::Share(static_cast<To*>(p.get()));
}

template <class T>
void swap(CSmartRefCountPtr<T>& a, CSmartRefCountPtr<T>& b) noexcept {
    a.swap(b);
}

}  // namespace TarnLib301

template <class T>
struct std::hash<TarnLib301::CSmartRefCountPtr<T>> {
    std::size_t operator()(const TarnLib301::CSmartRefCountPtr<T>& p) const noexcept {
        return std::hash<T*>()(p.get());
    }
};
