// A helper process that reports on its standard output one JSON object per
// line, each with an "event" member (the reference server processes): the
// test waits for the events it expects and keeps every line it read.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quixtest/childprocess.h"

namespace quixtest {

class EventProcess {
public:
    /// Starts `program` with `args`; with `readyEvent` not empty, waits for
    /// that event and fails the test (ready() null) when another end comes.
    EventProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& readyEvent = "ready");
    virtual ~EventProcess();

    /// The ready line (null when it did not come).
    const nlohmann::json& ready() const { return m_ready; }
    /// The next line with this "event" (other lines read on the way are
    /// kept, see lines()); nothing when the output ends or `timeout` passes
    /// first.
    std::optional<nlohmann::json> waitFor(const std::string& event,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
    /// Every line read so far, in order.
    const std::vector<nlohmann::json>& lines() const { return m_lines; }
    /// True when a line with this "event" was read.
    bool saw(const std::string& event) const;
    /// Sends `signal` to the process.
    void kill(int signal);
    /// Waits for the process's end: its exit status.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    pid_t pid() const { return m_process->pid(); }

private:
    std::string m_program;
    std::unique_ptr<ChildProcess> m_process;
    nlohmann::json m_ready;
    std::vector<nlohmann::json> m_lines;
};

}  // namespace quixtest
