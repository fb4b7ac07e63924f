// Runs the quixctl binary under test and checks its output contracts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quixtest/runprocess.h"

namespace quixctltest {

using quixtest::ProcessResult;

inline ProcessResult Quixctl(std::vector<std::string> args) {
    args.insert(args.begin(), QUIXCTL_PATH);
    return quixtest::RunProcess(args);
}

/// Runs quixctl with standard input read from the file `input`.
inline ProcessResult QuixctlReading(const std::string& input, std::vector<std::string> args) {
    args.insert(args.begin(), {"/bin/sh", "-c", "f=$1; shift; exec \"$@\" < \"$f\"", "sh", input, QUIXCTL_PATH});
    return quixtest::RunProcess(args);
}

/// Runs quixctl with standard output written to the file `output`.
inline ProcessResult QuixctlWritingTo(const std::string& output, std::vector<std::string> args) {
    args.insert(args.begin(), {"/bin/sh", "-c", "f=$1; shift; exec \"$@\" > \"$f\"", "sh", output, QUIXCTL_PATH});
    return quixtest::RunProcess(args);
}

/// A successful run: exit 0, nothing on standard error; gives standard output.
inline std::string Ok(const ProcessResult& r) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

/// Exit statuses: a failed operation (or a value not found), a wrong command line.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

/// The one-line error contract: exit `status`, nothing on standard output,
/// one line on standard error that starts with "quixctl: " and holds `fragment`.
inline void ExpectOneLineError(const ProcessResult& r, const std::string& fragment, int status) {
    EXPECT_EQ(r.exitCode, status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("quixctl: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(fragment), std::string::npos) << r.err;
}

}  // namespace quixctltest
