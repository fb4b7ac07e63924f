// The check that the bag readers' random tests and the fuzz target share:
// a text decodes into a bag of a given version, the bag is used fully, and
// what it writes reads back and settles after one more round (bits 8-15 of
// the oldest form's flags are not carried by the newer forms). Header only,
// so that the fuzz targets can use it without the test framework.
#pragma once

#include <sstream>
#include <string>
#include <string_view>

#include "quixlibhelper/wireob.h"

namespace quixtest {

/// Empty when the text round-trips in `version`; else what went wrong.
inline std::string CheckBagRoundTrip(std::string_view text, Roradirezozor301::UrlVersion version) {
    using namespace Roradirezozor301;
    // Checking every level agrees with reading the outer one: a text that
    // passes the check reads, and a text that does not read fails the check
    // at that fault or before it (in a nested bag read on the way).
    CWireObject::TextError checkError, setError;
    const bool checked = CWireObject::CheckText(text, &checkError);
    if (!checked && (checkError.offset > text.size() || checkError.expected.empty()))
        return "the fault of the text is reported at " + std::to_string(checkError.offset) + " as \"" +
               checkError.expected + "\"";
    auto bag = TarnLib301::MakeSmartRefCount<CWireObject>(version);
    const bool read = bag->Set(text, true, &setError);
    if (checked && !read) return "the text passes the check but does not read: " + setError.expected;
    if (!read && (checked || checkError.offset > setError.offset))
        return "the check finds the fault at " + std::to_string(checkError.offset) + ", reading at " +
               std::to_string(setError.offset);
    std::ostringstream dump;
    bag->Dump(dump, 0);  // decodes every nested bag
    bag->GetTotalSize();

    SAsciiString written = bag->MakeURLA();
    for (int round = 0; round < 2; ++round) {
        auto again = TarnLib301::MakeSmartRefCount<CWireObject>(version);
        if (!written.empty() && !again->Set(std::string_view(written), true))
            return "the written text " + written + " does not read back";
        if (checked && !written.empty() && !CWireObject::CheckText(written, nullptr))
            return "the written text " + written + " does not pass the check";
        SAsciiString rewritten = again->MakeURLA();
        if (round == 1 && rewritten != written) return "the written text " + written + " settles as " + rewritten;
        written = std::move(rewritten);
    }
    return {};
}

}  // namespace quixtest
