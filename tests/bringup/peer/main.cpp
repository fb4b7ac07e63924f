// A process whose ORB is brought up by CORBA_Init::BringUpORB from its own
// command line, KLD_CMDLINE and the settings store (key "Options"), as a
// server or as a client of the transport and TLS tests.
//
//   quix_bringup_peer serve [bring-up options]
//       hosts a server factory; prints "factory IOR:...", and, when it
//       listens for SSL, "factory.plain-to-ssl corbaloc::..." (a plain IIOP
//       address of the factory on the SSL port), then "ready"; serves until
//       its standard input ends.
//   quix_bringup_peer call TARGET... [bring-up options]
//       asks each target (a reference text) whether its server is ready and
//       prints one line per target: "ok" or the name of the CORBA exception.
//   quix_bringup_peer probe [bring-up options]
//       brings up its ORB and adapter, then prints "ssl transport loaded"
//       or "ssl transport not loaded" (whether omniORB's SSL transport
//       library is mapped into the process).
//
// Bring-up options are those of the library: -protocol, -ssl_certdir,
// -ssl_mycertificate, -ssl_trustedcertificate, -ssl_mykey,
// -ssl_mykey_passphrase. A failed bring-up prints "bring-up failed: ..." and
// exits with 1.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <quixidl/flat.h>
#include <quixlibhelper/corba_init.h>
#include <quixorb/orb.h>
#include <quixorb/orbproperties.h>
#include <tarnlib/registry.h>

#include "quixorbtest/inspect.h"
#include "quixorbtest/servants.h"

namespace {

using Roradirezozor301::CORBA_Init;
using Roradirezozor301::OCI_Config;

// "corbaloc::127.0.0.1:<ssl port>/<key>" for a reference with an SSL
// endpoint; empty when it has none.
std::string PlainAddressOfSSLEndpoint(CORBA::Object_ptr obj) {
    const quixorbtest::Published published = quixorbtest::Inspect(obj);
    if (published.sslPorts.empty()) return {};
    std::string url = "corbaloc::127.0.0.1:" + std::to_string(published.sslPorts.front()) + "/";
    for (unsigned char byte : published.objectKey) {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02x", byte);
        url += escaped;
    }
    return url;
}

int Serve(CORBA::ORB_ptr orb) {
    QuixORB::ObjectAdapter& adapter = QuixORB::ProcessORB::BOA();
    quixorbtest::ServerContext context(adapter);
    const auto& kinds = quixorbtest::ServantKinds();
    for (const auto& kind : kinds) {
        if (std::string(kind.name) != "factory") continue;
        CORBA::Object_var obj = kind.create(context);
        std::cout << "factory " << QuixORB::ProcessORB::ObjectToString(obj) << "\n";
        if (const std::string plain = PlainAddressOfSSLEndpoint(obj); !plain.empty())
            std::cout << "factory.plain-to-ssl " << plain << "\n";
    }
    adapter.activate();
    std::cout << "ready" << std::endl;

    std::thread waiter([orb] {
        char c;
        while (::read(0, &c, 1) > 0) {
        }
        orb->shutdown(false);
    });
    orb->run();
    waiter.join();
    return 0;
}

int Call(const std::vector<TarnLib301::SWCharString>& targets) {
    QuixORB::ProcessORB::SetCallTimeout(20000);
    for (std::size_t i = 1; i < targets.size(); ++i) {
        try {
            CORBA::Object_var obj = QuixORB::ProcessORB::StringToObject(targets[i].toUtf8());
            ImplServ_VESKFactory_var factory = ImplServ_VESKFactory::_unchecked_narrow(obj);
            std::cout << (factory->isServerReady() ? "ok" : "not ready") << std::endl;
        } catch (const CORBA::SystemException& e) {
            std::cout << e._name() << std::endl;
        }
    }
    return 0;
}

/// True when omniORB's SSL transport library is mapped into this process.
bool SSLTransportMapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/libomnisslTP4.so") != std::string::npos) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const TarnLib301::CParamLineArgs args(argc, argv);
    const auto& positional = args.GetPositional();
    const std::string mode = positional.empty() ? std::string() : positional.front().toUtf8();
    if (mode != "serve" && mode != "call" && mode != "probe") {
        std::cerr << "usage: quix_bringup_peer serve|call|probe [TARGET...] [bring-up options]\n";
        return 2;
    }
    try {
        QuixORB::ORBProperties::CreateProcessStore()->setProperty(QuixORB::ORBKeys::BOAHost, "127.0.0.1");
        CORBA::ORB_var orb = CORBA_Init::BringUpORB(args, TarnLib301::OptionsRegistry(), OCI_Config::ServiceManager);
        if (mode == "probe")
            std::cout << (SSLTransportMapped() ? "ssl transport loaded" : "ssl transport not loaded") << std::endl;
        const int rc = mode == "serve" ? Serve(orb) : mode == "call" ? Call(positional) : 0;
        QuixORB::ProcessORB::Destroy();
        return rc;
    } catch (const std::exception& e) {
        std::cout << "bring-up failed: " << e.what() << std::endl;
        return 1;
    } catch (const CORBA::Exception& e) {
        std::cout << "bring-up failed: CORBA " << e._name() << std::endl;
        return 1;
    }
}
