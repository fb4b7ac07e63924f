/*
 * Wraps a ChildProcess whose output lines are parsed as JSON, stored in m_lines and matched on
 * their "event" member. The constructor waits for `readyEvent` and keeps that line in m_ready. A
 * line that is not JSON adds a test failure and is skipped rather than stored. m_program holds
 * only the program's file name, for use in messages.
 */
#include "quixtest/eventprocess.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace quixtest {

EventProcess::EventProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& readyEvent)
    : m_program(std::filesystem::path(program).filename().string()),
      m_process(std::make_unique<ChildProcess>(program, args)) {
    // With an empty `readyEvent` nothing is waited for and m_ready stays null.
    if (readyEvent.empty()) return;
    if (auto line = waitFor(readyEvent))
        m_ready = *line;
    else
        ADD_FAILURE() << m_program << " did not report " << readyEvent;
}

// Destroying m_process runs ChildProcess's destructor, which ends and reaps the child.
EventProcess::~EventProcess() = default;

std::optional<nlohmann::json> EventProcess::waitFor(const std::string& event, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Each readLine gets only the time left, so the whole wait is bounded by `timeout`, not
        // each line.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto text = m_process->readLine(left);
        if (!text) return std::nullopt;
        // With exceptions turned off, bad text gives a discarded value instead of throwing.
        nlohmann::json line = nlohmann::json::parse(*text, nullptr, false);
        if (line.is_discarded()) {
            ADD_FAILURE() << m_program << " wrote a line that is not JSON: " << *text;
            continue;
        }
        m_lines.push_back(line);
        // A line without "event" counts as "", so it matches only an empty event name.
        if (line.value("event", "") == event) return line;
    }
}

// Looks only at lines already read; it reads nothing new.
bool EventProcess::saw(const std::string& event) const {
    for (const auto& line : m_lines)
        if (line.value("event", "") == event) return true;
    return false;
}

// Sends the signal without waiting; call wait to reap the process.
void EventProcess::kill(int signal) { ::kill(m_process->pid(), signal); }

std::optional<int> EventProcess::wait(std::chrono::milliseconds timeout) { return m_process->wait(timeout); }

}  // namespace quixtest
