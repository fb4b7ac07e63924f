/*
 * Turns a service-layer exception into one UTF-8 line: the message, then in brackets the details
 * joined to the cause by ": ", or the message alone when both are empty.
 */
#include "frameworkfailure.h"

#include <quixlibhelper/messageformat.h>
#include <quixlibhelper/quixframeworkexception.h>

namespace quixctl {

std::string FrameworkFailureText(const Roradirezozor301::QUIXFrameworkException& e) {
    using Roradirezozor301::OneLine;
    std::u16string why = OneLine(e.details());
    const std::u16string cause = OneLine(e.cause());
    if (!cause.empty()) why += (why.empty() ? u"" : u": ") + cause;
    const std::u16string message = OneLine(e.toString());
    return TarnLib301::SWCharString(why.empty() ? message : message + u" (" + why + u")").toUtf8();
}

}  // namespace quixctl
