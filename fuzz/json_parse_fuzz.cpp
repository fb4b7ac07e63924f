// The peer of wireob_decode_fuzz: one nlohmann::json parse per input (no
// exceptions: a malformed text gives a discarded value), seeded with the
// same bags written as JSON objects keyed by property name, so that the two
// targets' executions per second can be compared.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json value = nlohmann::json::parse(data, data + size, nullptr, false);
    static_cast<void>(value);
    return 0;
}
