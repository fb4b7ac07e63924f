#include "eventlines.h"

#include <iostream>
#include <mutex>

namespace quixserver {

using Roradirezozor301::VESKFactoryEvent;

void PrintLine(const nlohmann::ordered_json& line) {
    static std::mutex mutex;
    const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::lock_guard lock(mutex);
    std::cout << text << std::endl;
}

void PrintEvent(const VESKFactoryEvent& event) {
    nlohmann::ordered_json line;
    switch (event.type) {
        case VESKFactoryEvent::Registered: line["event"] = "registered"; break;
        case VESKFactoryEvent::RegistrationRetrying: line["event"] = "retrying"; break;
        case VESKFactoryEvent::RegisteredByRetry: line["event"] = "registered-by-retry"; break;
        case VESKFactoryEvent::ShutdownDecided:
            line["event"] = "shutdown-decided";
            line["outcome"] = event.outcome;
            break;
        case VESKFactoryEvent::Unregistered:
            line["event"] = "unregistered";
            line["removed"] = event.removed;
            break;
    }
    if (!event.text.empty()) line["text"] = event.text.toUtf8();
    PrintLine(line);
}

}  // namespace quixserver
