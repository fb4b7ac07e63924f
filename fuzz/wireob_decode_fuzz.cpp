// One decode of the property-bag text form per input, nothing else: the
// reader's own rate of executions, to hold beside json_parse_fuzz (the same
// bags as JSON, read by nlohmann::json) on seeds of the same size. Any
// bytes decode without reading outside the text; nested bags stay text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quixlibhelper/wireob.h"
#include "tarnlib/diag.h"

#include "fuzzsupport.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quixfuzz::BeginBagInput();
    auto bag = MakeSmartRefCount<CWireObject>();
    bag->Set(std::string_view(reinterpret_cast<const char*>(data), size), true);
    return 0;
}
