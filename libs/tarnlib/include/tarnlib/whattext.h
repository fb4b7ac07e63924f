// WhatText: the text an exception's what() returns, made on first use and
// kept, so that what() can be noexcept, cheap when repeated and safe to call
// from several threads at once. A copy of the exception makes its own text.
#pragma once

#include <atomic>
#include <string>

namespace TarnLib301 {

class WhatText {
public:
    WhatText() noexcept = default;
    /// A copy starts without text (the copy's content may differ later).
    WhatText(const WhatText&) noexcept {}
    WhatText& operator=(const WhatText&) noexcept {
        reset();
        return *this;
    }
    ~WhatText() { reset(); }

    /// The kept text, made by `make()` (a std::string) on the first call;
    /// `fallback` (a literal) when making it throws. The pointer stays valid
    /// until reset() or destruction.
    template <class Make>
    const char* get(Make&& make, const char* fallback) const noexcept {
        if (const std::string* kept = m_text.load(std::memory_order_acquire)) return kept->c_str();
        const std::string* made = nullptr;
        try {
            made = new std::string(make());
        } catch (...) {
            return fallback;
        }
        const std::string* expected = nullptr;
        // Two threads may make it at once: the first one kept wins.
        if (!m_text.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
            delete made;
            return expected->c_str();
        }
        return made->c_str();
    }

    /// Drops the kept text (the owner's content changed). Not concurrently
    /// with get().
    void reset() noexcept { delete m_text.exchange(nullptr, std::memory_order_acq_rel); }

private:
    mutable std::atomic<const std::string*> m_text{nullptr};
};

}  // namespace TarnLib301
