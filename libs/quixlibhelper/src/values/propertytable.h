// The fixed property-name table and the numbered-name prefixes (data in
// propertytable.cpp), read by the property map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Roradirezozor301::detail {

struct FixedPropertyName {
    std::int32_t id;
    std::u16string_view name;
};

struct NumberedPrefix {
    std::int32_t group;
    std::u16string_view prefix;
};

extern const FixedPropertyName kFixedPropertyNames[];
extern const std::size_t kFixedPropertyNameCount;
extern const NumberedPrefix kNumberedPrefixes[];
extern const std::size_t kNumberedPrefixCount;

}  // namespace Roradirezozor301::detail
