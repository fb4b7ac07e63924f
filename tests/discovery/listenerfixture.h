// A port listener running on a free loopback port, for the tests of the
// reference-by-port exchange.
#pragma once

#include <quixlibhelper/veskportlistener.h>

#include <cstdint>
#include <string>

#include "quixtest/freeport.h"

namespace discoverytest {

/// The reference and server name the listeners of the tests answer with.
inline const std::string kReference =
    "IOR:010000002600000049444c3a76656c6d6f722e636f6d2f496d706c536572762f56455346";
inline const std::string kName = "report-server-1";

/// A listener answering for `kind`, stopped and joined when it goes.
struct RunningListener {
    explicit RunningListener(const TarnLib301::SWCharString& kind = u"APSClassFactory", std::uint16_t port = 0,
                             const TarnLib301::SWCharString& interfaceName = u"127.0.0.1",
                             const std::string& reference = kReference)
        : listener(TarnLib301::SWCharString::FromUtf8(kName), kind, reference, interfaceName,
                   port ? port : quixtest::FreeLoopbackPort()) {
        ok = listener.createSocket() && listener.start();
    }
    ~RunningListener() { listener.stopAndJoin(); }
    std::uint16_t port() const { return listener.getPort(); }

    Roradirezozor301::VESKPortListener listener;
    bool ok = false;
};

}  // namespace discoverytest
