/*
 * Writes the server's JSON event lines to standard output.
 */
#include "eventlines.h"

#include <iostream>
#include <mutex>

namespace quixserver {

using Roradirezozor301::VESKFactoryEvent;

// Invalid UTF-8 is replaced instead of throwing. The static mutex keeps lines from different
// threads whole, and endl flushes each line.
void PrintLine(const nlohmann::ordered_json& line) {
    static std::mutex mutex;
    const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::lock_guard lock(mutex);
    std::cout << text << std::endl;
}

// outcome and removed are added only for their own event kinds, and reason only when it is set.
void PrintEvent(const VESKFactoryEvent& event) {
    nlohmann::ordered_json line{{"event", Roradirezozor301::ToString(event.kind)}};
    if (event.kind == VESKFactoryEvent::Kind::ShutdownDecided) line["outcome"] = event.outcome;
    if (event.kind == VESKFactoryEvent::Kind::Unregistered) line["removed"] = event.removed;
    if (!event.reason.empty()) line["reason"] = event.reason;
    PrintLine(line);
}

}  // namespace quixserver
