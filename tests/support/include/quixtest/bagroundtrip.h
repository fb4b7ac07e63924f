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
    auto bag = TarnLib301::MakeSmartRefCount<CWireObject>(version);
    bag->Set(text, true);
    std::ostringstream dump;
    bag->Dump(dump, 0);  // decodes every nested bag
    bag->GetTotalSize();

    SAsciiString written = bag->MakeURLA();
    for (int round = 0; round < 2; ++round) {
        auto again = TarnLib301::MakeSmartRefCount<CWireObject>(version);
        if (!written.empty() && !again->Set(std::string_view(written), true))
            return "the written text " + written + " does not read back";
        SAsciiString rewritten = again->MakeURLA();
        if (round == 1 && rewritten != written) return "the written text " + written + " settles as " + rewritten;
        written = std::move(rewritten);
    }
    return {};
}

}  // namespace quixtest
