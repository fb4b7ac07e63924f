// The running process and the machine: process id and processor count.
#pragma once

#include <cstdint>

namespace TarnLib301 {

class CZOProcess {
public:
    /// The id of this process.
    static std::uint32_t GetCurrentProcessID();
};

class SSystem {
public:
    /// The number of processors this process may run on (at least 1).
    static std::int32_t NumberOfCPUs();
};

}  // namespace TarnLib301
