// The text-form reader of property bags, every version: any bytes decode
// into a bag of each version without reading outside the text, every nested
// bag decodes on demand, and whatever a bag holds it writes and reads back
// (the written text settles after one more round: bits 8-15 of the oldest
// form's flags are not carried by the newer forms).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "quixlibhelper/wireob.h"
#include "tarnlib/diag.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

[[noreturn]] void Mismatch(const char* what, std::string_view a, std::string_view b) {
    std::fprintf(stderr, "%s\n  first:  %.*s\n  second: %.*s\n", what, int(a.size()), a.data(), int(b.size()), b.data());
    std::abort();
}

void Exercise(std::string_view text, UrlVersion version) {
    auto bag = MakeSmartRefCount<CWireObject>(version);
    bag->Set(text, true);
    std::ostringstream dump;
    bag->Dump(dump, 0);  // decodes every nested bag
    bag->GetTotalSize();

    SAsciiString written = bag->MakeURLA();
    for (int round = 0; round < 2; ++round) {
        auto again = MakeSmartRefCount<CWireObject>(version);
        if (!written.empty() && !again->Set(std::string_view(written), true))
            Mismatch("a written text does not read back", text, written);
        SAsciiString rewritten = again->MakeURLA();
        if (round == 1 && rewritten != written) Mismatch("the written text does not settle", written, rewritten);
        written = std::move(rewritten);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static AssertCapture quiet;  // malformed texts assert; that is expected here
    quiet.clear();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (UrlVersion v : {TypeHolder::Version1, TypeHolder::Version2, TypeHolder::Version3}) Exercise(text, v);
    return 0;
}
