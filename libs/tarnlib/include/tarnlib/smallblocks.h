// SmallBlocks: a per-thread cache of freed small heap blocks, for objects
// that are made and dropped in great numbers (the typed values of property
// bags, the bags themselves). A block freed on a thread is kept for that
// thread's next allocation of the same size class, up to a small bound per
// class; everything else goes to the global heap. A class takes part by
// deriving from SmallBlockAllocated.
//
// Builds with AddressSanitizer or ThreadSanitizer bypass the cache, so that
// the sanitizer sees every allocation and release.
#pragma once

#include <cstddef>
#include <new>

namespace TarnLib301 {

class SmallBlocks {
public:
    /// Blocks up to this size are cached, in classes 16 bytes apart.
    static constexpr std::size_t kLargestCached = 128;
    /// Bytes kept per size class and thread.
    static constexpr std::size_t kBytesKeptPerClass = 8192;

    /// A block of at least `size` bytes; throws std::bad_alloc.
    static void* Allocate(std::size_t size);
    /// The same, or null when memory ran out.
    static void* TryAllocate(std::size_t size) noexcept;
    /// Releases a block from Allocate or TryAllocate of the same `size`.
    static void Free(void* block, std::size_t size) noexcept;
};

/// Base of a class whose objects are allocated through SmallBlocks. The
/// class must have a virtual destructor when objects are deleted through a
/// base pointer (the size released is the deleted object's).
class SmallBlockAllocated {
public:
    static void* operator new(std::size_t size) { return SmallBlocks::Allocate(size); }
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* block, std::size_t size) noexcept { SmallBlocks::Free(block, size); }
    static void operator delete(void*, void*) noexcept {}

protected:
    SmallBlockAllocated() = default;
    ~SmallBlockAllocated() = default;
};

}  // namespace TarnLib301
