/*
 * Runs promtool's metrics check on the given text by writing it to a temporary file and
 * redirecting it into the tool; the result is ok when the exit code is 0 and carries the combined
 * output.
 */
#include "quixtest/promcheck.h"

#include <filesystem>
#include <fstream>

#include "quixtest/runprocess.h"
#include "quixtest/tempdir.h"

namespace quixtest {

namespace {
constexpr const char* kPromtool = "/usr/bin/promtool";
}

bool PromtoolAvailable() { return std::filesystem::exists(kPromtool); }

PromCheck PromtoolCheck(const std::string& text) {
    TempDir dir;
    const auto file = dir / "metrics.txt";
    std::ofstream(file, std::ios::binary) << text;
    // promtool reads the text from its standard input.
    const ProcessResult r =
        RunProcess({"/bin/sh", "-c", "exec \"$0\" check metrics < \"$1\"", kPromtool, file.string()});
    return PromCheck{r.exitCode == 0, r.out + r.err};
}

}  // namespace quixtest
