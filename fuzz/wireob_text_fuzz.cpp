// The text-form reader of property bags, every version: any bytes decode
// into a bag of each version without reading outside the text, every nested
// bag decodes on demand, and whatever a bag holds it writes and reads back
// (the written text settles after one more round: bits 8-15 of the oldest
// form's flags are not carried by the newer forms).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "quixlibhelper/wireob.h"
#include "quixtest/bagroundtrip.h"
#include "tarnlib/diag.h"

#include "fuzzsupport.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quixfuzz::BeginBagInput();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (UrlVersion v : {TypeHolder::Version1, TypeHolder::Version2, TypeHolder::Version3}) {
        const std::string fault = quixtest::CheckBagRoundTrip(text, v);
        if (!fault.empty()) {
            std::fprintf(stderr, "version %d: %s\n", int(v), fault.c_str());
            std::abort();
        }
    }
    return 0;
}
