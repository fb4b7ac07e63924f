// abuse: the platform's server exception (quix_abuse) as a server raises
// it, built in the platform's format: the error code, one message (an id
// and its text arguments), a details text that names the source file, and
// optional supplementary information (for a batch, a QUIXi BatchError).
//
//     throw abuse(__FILE__, 12, u"commit refused", 48162, nullptr, nullptr, nullptr, &batchAny);
//
// The details read
//     "QUIX_Abuse exception <errCode> at <file> <msgId> {<arg1>, <arg2>}\n"
// or, with a text,
//     "QUIX_Abuse exception <errCode> at <file> <msgId> {<arg1>, <arg2>}\n\t...<text>\n".
// It is thrown by value: it cannot be created with new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <quixidl/flat.h>
#include <quixorb/corba.h>
#include <tarnlib/sstring.h>

namespace Roradirezozor301 {

class abuse : public QUIX_quix_abuse {
public:
    /// An empty exception.
    abuse();
    /// Message `msgId` whose arguments are the non-null ones among p1 to p3
    /// (callers fill them from the left); `info` is copied when given.
    abuse(const char* file, std::int16_t errCode, const char16_t* text, std::int32_t msgId,
          const char16_t* p1 = nullptr, const char16_t* p2 = nullptr, const char16_t* p3 = nullptr,
          const CORBA_Any* info = nullptr);
    /// Message `msgId` with the `nArgs` texts of `args` (a null text is
    /// empty). At most 32767 arguments fit the message; more are dropped
    /// with an assertion.
    abuse(const char* file, std::int16_t errCode, const char16_t* text, std::int32_t msgId,
          const char16_t* const* args, std::uint32_t nArgs, const CORBA_Any* info = nullptr);
    /// The same two with the file name as wide text.
    abuse(const char16_t* file, std::int16_t errCode, const char16_t* text, std::int32_t msgId,
          const char16_t* p1 = nullptr, const char16_t* p2 = nullptr, const char16_t* p3 = nullptr,
          const CORBA_Any* info = nullptr);
    abuse(const char16_t* file, std::int16_t errCode, const char16_t* text, std::int32_t msgId,
          const char16_t* const* args, std::uint32_t nArgs, const CORBA_Any* info = nullptr);

    abuse(const abuse& other);
    abuse& operator=(const abuse& other);
    ~abuse() override;

    /// The text the details of an exception in this format carry after
    /// "}\n\t..." (the server's own explanation, "syntax error at position
    /// 42: ..."), without its last line feed; empty when there is none.
    static TarnLib301::SWCharString Explanation(std::u16string_view details);

protected:
    /// The number of non-null pointers among the three.
    static std::uint32_t GetNArgs(const char16_t* p1, const char16_t* p2, const char16_t* p3) noexcept;
    /// Fills the fields (shared by the constructors).
    void common(std::u16string_view file, std::int16_t errCode, const char16_t* text, std::int32_t msgId,
                const char16_t* const* args, std::uint32_t nArgs, const CORBA_Any* info);

private:
    struct NonNull;
    static void* operator new(std::size_t) = delete;
    static void* operator new[](std::size_t) = delete;
};

}  // namespace Roradirezozor301
