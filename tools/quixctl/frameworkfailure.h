// How quixctl words a failure of the library's service layer
// (QUIXFrameworkException) on its one error line or in a JSON field.
#pragma once

#include <string>

namespace Roradirezozor301 {
class QUIXFrameworkException;
}

namespace quixctl {

/// The message, then in brackets the details and, when the thrower knew it,
/// the cause: "The server 127.0.0.1:6400 was not found. (Failed to get IOR:
/// connection refused)". One line.
std::string FrameworkFailureText(const Roradirezozor301::QUIXFrameworkException& e);

}  // namespace quixctl
