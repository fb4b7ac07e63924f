/*
 * Registers seconds-valued options whose text quixserverkit::Seconds checks before a callback
 * converts it, and turns seconds into a positive millisecond duration.
 */
#include "seconds.h"

#include <algorithm>
#include <cmath>

#include <serverkit.h>

#include <CLI/CLI.hpp>

#include <tarnlib/strconv.h>

namespace quixctl {

CLI::Option* AddSeconds(CLI::App& command, const std::string& name, double& value, double least, double most,
                        const std::string& description, bool showDefault) {
    const std::string shown =
        showDefault ? " (default " + std::string(TarnLib301::NeutralString::FromNumberA(value)) + ")" : std::string();
    CLI::Option* option = command.add_option_function<std::string>(
        name,
        [&value](const std::string& text) {
            double seconds = 0;
            TarnLib301::NeutralStringToReal(text, seconds);  // the validator has read it already
            value = seconds;
        },
        description + shown);
    option->check(quixserverkit::Seconds(least, most));
    option->option_text("SECONDS");
    return option;
}

std::chrono::milliseconds Millis(double seconds) {
    // Rounds to the nearest millisecond and clamps at 1: 1.5 s gives 1500 ms, 0.0004 s gives 1 ms
    // instead of zero.
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

}  // namespace quixctl
