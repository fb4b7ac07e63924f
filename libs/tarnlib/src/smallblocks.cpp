#include "tarnlib/smallblocks.h"

#include <array>
#include <cstdint>

namespace TarnLib301 {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCache = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kCache = false;
#else
constexpr bool kCache = true;
#endif
#else
constexpr bool kCache = true;
#endif

constexpr std::size_t kGranularity = 16;
constexpr std::size_t kClasses = SmallBlocks::kLargestCached / kGranularity;

struct FreeBlock {
    FreeBlock* next;
};

// The thread's cache. Trivially constructed and destroyed, so that using it
// costs no guard; the Reaper below empties it when the thread ends, after
// which blocks go straight back to the heap.
struct Cache {
    FreeBlock* head[kClasses];
    std::uint32_t count[kClasses];
    bool reaperArmed;
    bool closed;
};
// The default model, so that a host may load the library with dlopen: with
// initial-exec the whole thread-local block of the library must fit the
// static TLS reserve, which it does not (tests/dlopen shows such a host).
constinit thread_local Cache t_cache{};

struct Reaper {
    ~Reaper() {
        t_cache.closed = true;
        for (std::size_t c = 0; c < kClasses; ++c) {
            while (FreeBlock* b = t_cache.head[c]) {
                t_cache.head[c] = b->next;
                ::operator delete(b);
            }
            t_cache.count[c] = 0;
        }
    }
};

// Size class of a block of `size` bytes (rounded up to the granularity).
constexpr std::size_t ClassOf(std::size_t size) noexcept { return (size + kGranularity - 1) / kGranularity - 1; }
constexpr std::size_t ClassBytes(std::size_t cls) noexcept { return (cls + 1) * kGranularity; }
// Blocks kept per class.
constexpr auto kKeep = [] {
    std::array<std::uint32_t, kClasses> keep{};
    for (std::size_t c = 0; c < kClasses; ++c) keep[c] = std::uint32_t(SmallBlocks::kBytesKeptPerClass / ClassBytes(c));
    return keep;
}();

void* TakeCached(std::size_t size) noexcept {
    if (!kCache || size == 0 || size > SmallBlocks::kLargestCached) return nullptr;
    const std::size_t c = ClassOf(size);
    FreeBlock* b = t_cache.head[c];
    if (!b) return nullptr;
    t_cache.head[c] = b->next;
    --t_cache.count[c];
    return b;
}

}  // namespace

void* SmallBlocks::Allocate(std::size_t size) {
    if (void* p = TakeCached(size)) return p;
    // Cached classes are allocated at their class size, so that any block
    // of a class can serve any request of it.
    return ::operator new(size && size <= kLargestCached ? ClassBytes(ClassOf(size)) : size);
}

void* SmallBlocks::TryAllocate(std::size_t size) noexcept {
    if (void* p = TakeCached(size)) return p;
    return ::operator new(size && size <= kLargestCached ? ClassBytes(ClassOf(size)) : size, std::nothrow);
}

void SmallBlocks::Free(void* block, std::size_t size) noexcept {
    if (!block) return;
    if (kCache && size && size <= kLargestCached && !t_cache.closed) {
        const std::size_t c = ClassOf(size);
        if (t_cache.count[c] < kKeep[c]) {
            if (!t_cache.reaperArmed) {
                t_cache.reaperArmed = true;
                static thread_local Reaper reaper;
                (void)reaper;
            }
            auto* b = static_cast<FreeBlock*>(block);
            b->next = t_cache.head[c];
            t_cache.head[c] = b;
            ++t_cache.count[c];
            return;
        }
    }
    ::operator delete(block);
}

}  // namespace TarnLib301
