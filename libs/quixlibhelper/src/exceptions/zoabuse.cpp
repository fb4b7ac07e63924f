// Builds the QUIX_Abuse server exception from an error code, a source file name, a message id with
// three optional or an array of string arguments, optional text and optional supplementary data.
// Each constructor funnels into common, which fills the message sequence and a readable details
// string; Explanation later pulls the optional text back out of that string.
#define QUIX_MODULE "zoabuse"
#include "quixlibhelper/abuse.h"

#include <initializer_list>
#include <limits>

#include <quixorb/squixstring.h>
#include <tarnlib/diag.h>
#include <tarnlib/sstring.h>

namespace Roradirezozor301 {

using TarnLib301::SWCharString;

namespace {

constexpr std::uint32_t kMaxArgs = static_cast<std::uint32_t>(std::numeric_limits<CORBA::Short>::max());

// Treats a null pointer as an empty string, both for the file name and for each argument.
std::u16string_view View(const char16_t* s) { return s ? std::u16string_view(s) : std::u16string_view(); }

}  // namespace

// The non-null ones among three arguments, in order.
struct abuse::NonNull {
    // Packs the non-null pointers to the front and counts them, so p1 = "a", p2 = null, p3 = "c"
    // gives args {"a", "c"} and n = 2.
    NonNull(const char16_t* p1, const char16_t* p2, const char16_t* p3) : n(GetNArgs(p1, p2, p3)) {
        std::uint32_t i = 0;
        for (const char16_t* p : {p1, p2, p3})
            if (p != nullptr) args[i++] = p;
    }
    const char16_t* args[3] = {};
    std::uint32_t n;
};

abuse::abuse() = default;

abuse::abuse(const char* file, std::int16_t errCode, const char16_t* text, std::int32_t msgId, const char16_t* p1,
             const char16_t* p2, const char16_t* p3, const CORBA_Any* info) {
    const NonNull args(p1, p2, p3);
    common(SWCharString(file), errCode, text, msgId, args.args, args.n, info);
}

abuse::abuse(const char* file, std::int16_t errCode, const char16_t* text, std::int32_t msgId,
             const char16_t* const* args, std::uint32_t nArgs, const CORBA_Any* info) {
    common(SWCharString(file), errCode, text, msgId, args, nArgs, info);
}

abuse::abuse(const char16_t* file, std::int16_t errCode, const char16_t* text, std::int32_t msgId,
             const char16_t* p1, const char16_t* p2, const char16_t* p3, const CORBA_Any* info) {
    const NonNull args(p1, p2, p3);
    common(View(file), errCode, text, msgId, args.args, args.n, info);
}

abuse::abuse(const char16_t* file, std::int16_t errCode, const char16_t* text, std::int32_t msgId,
             const char16_t* const* args, std::uint32_t nArgs, const CORBA_Any* info) {
    common(View(file), errCode, text, msgId, args, nArgs, info);
}

abuse::abuse(const abuse& other) = default;

abuse& abuse::operator=(const abuse& other) {
    QUIX_quix_abuse::operator=(other);
    return *this;
}

abuse::~abuse() = default;

SWCharString abuse::Explanation(std::u16string_view details) {
    // Finds the first marker that common writes before the optional text and returns what follows
    // it without the final line feed; e.g. "...{x}\n\t...disk full\n" gives "disk full", and
    // details without text give an empty result.
    constexpr std::u16string_view kMark = u"}\n\t...";
    const auto at = details.find(kMark);
    if (at == std::u16string_view::npos) return {};
    std::u16string_view text = details.substr(at + kMark.size());
    if (!text.empty() && text.back() == u'\n') text.remove_suffix(1);
    return SWCharString(text);
}

std::uint32_t abuse::GetNArgs(const char16_t* p1, const char16_t* p2, const char16_t* p3) noexcept {
    return (p1 != nullptr ? 1u : 0u) + (p2 != nullptr ? 1u : 0u) + (p3 != nullptr ? 1u : 0u);
}

void abuse::common(std::u16string_view file, std::int16_t errCode, const char16_t* text, std::int32_t msgId,
                   const char16_t* const* args, std::uint32_t nArgs, const CORBA_Any* info) {
    if (args == nullptr) nArgs = 0;
    // A null array means no arguments, and because num_strings is a CORBA::Short the count is
    // capped at its maximum.
    if (nArgs > kMaxArgs) {
        QUIX_ASSERT_FAIL("abuse: more arguments than a message can carry; the rest are dropped");
        nArgs = kMaxArgs;
    }

    this->errCode = errCode;

    // Entry 0 is the id carrying the argument count, and entries 1..n are the arguments in order.
    messages.length(nArgs + 1);
    QUIX_message_id id;
    id.msgId = msgId;
    id.num_strings = static_cast<CORBA::Short>(nArgs);
    messages[0].msgId(id);
    for (std::uint32_t i = 0; i < nArgs; ++i) messages[i + 1].msgString(SQUIXString::ToCORBA(View(args[i])));

    // E.g. code 5, file "a.cpp", id 7, arguments x and y and text "t" give "QUIX_Abuse exception 5
    // at a.cpp 7 {x, y}\n\t...t\n"; an empty text ends the string at "}\n".
    SWCharString d(u"QUIX_Abuse exception ");
    d << static_cast<std::int32_t>(errCode) << u" at " << file << u' ' << msgId << u" {";
    for (std::uint32_t i = 0; i < nArgs; ++i) {
        if (i > 0) d << u", ";
        d << View(args[i]);
    }
    if (text != nullptr && *text != u'\0') d << u"}\n\t..." << text << u'\n';
    else d << u"}\n";
    details = SQUIXString::ToCORBA(d);

    if (info != nullptr) supplErrInfo = *info;
    else supplErrInfo = CORBA_Any();
}

}  // namespace Roradirezozor301
