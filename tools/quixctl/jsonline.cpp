/*
 * One mutex serializes whole lines, so lines written from several threads do not interleave.
 */
#include "jsonline.h"

#include <iostream>
#include <mutex>

namespace quixctl {

void PrintJsonLine(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cout << line << std::endl;
}

}  // namespace quixctl
