// The ORB test server: hosts the servants named on its command line in its
// own process, so that tests reach them over real IIOP connections.
//
//   quix_orb_testserver [--prop KEY=VALUE]... [--ssl CAFILE KEYFILE PASSWORD]
//                       [--servant NAME]...
//
// --prop sets a setting of the ORB property store before the ORB is created
// (the server listens on 127.0.0.1 unless ooc.boa.host says otherwise).
// --ssl installs an SSL context made from a CA certificate file and a PEM
// file holding the server's key and certificate. For each --servant it
// prints "NAME IOR:...", then "ready"; it runs until its standard input ends.
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <quixorb/orb.h>
#include <quixorb/sslcontext.h>

#include "quixorbtest/servants.h"

namespace {

int Usage(const std::string& why) {
    std::cerr << "quix_orb_testserver: " << why << "\n"
              << "usage: quix_orb_testserver [--prop KEY=VALUE]... [--ssl CAFILE KEYFILE PASSWORD] "
                 "[--servant NAME]...\nservants:\n";
    for (const auto& k : quixorbtest::ServantKinds()) std::cerr << "  " << k.name << ": " << k.description << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    auto store = QuixORB::ORBProperties::CreateProcessStore();
    store->setProperty(QuixORB::ORBKeys::BOAHost, "127.0.0.1");
    std::vector<std::string> servants;
    std::vector<std::string> ssl;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--prop") {
            const std::string kv = next();
            const auto eq = kv.find('=');
            if (eq == std::string::npos) return Usage("--prop needs KEY=VALUE");
            store->setProperty(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (arg == "--ssl") {
            ssl = {next(), next(), next()};
            if (std::any_of(ssl.begin(), ssl.end(), [](const auto& s) { return s.empty(); }))
                return Usage("--ssl needs CAFILE KEYFILE PASSWORD");
        } else if (arg == "--servant") {
            servants.push_back(next());
        } else {
            return Usage("unknown argument " + arg);
        }
    }

    try {
        if (!ssl.empty()) {
            // omniORB reads the files when the ORB is created; keep the texts alive.
            static std::vector<std::string> files;
            files = ssl;
            QuixORB::InstallSSLContext(
                std::make_unique<sslContext>(files[0].c_str(), files[1].c_str(), files[2].c_str()));
        }
        CORBA::ORB_var orb = QuixORB::ProcessORB::Init();
        QuixORB::ObjectAdapter& adapter = QuixORB::ProcessORB::BOA();
        quixorbtest::ServerContext context(adapter);

        for (const auto& name : servants) {
            const auto& kinds = quixorbtest::ServantKinds();
            auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return name == k.name; });
            if (kind == kinds.end()) return Usage("unknown servant " + name);
            CORBA::Object_var obj = kind->create(context);
            context.publish(name, obj);
            std::cout << name << " " << QuixORB::ProcessORB::ObjectToString(obj) << "\n";
        }
        adapter.activate();
        std::cout << "ready" << std::endl;

        // Serve until the test closes our standard input.
        std::thread waiter([&orb] {
            char c;
            while (::read(0, &c, 1) > 0) {
            }
            orb->shutdown(false);
        });
        orb->run();
        waiter.join();
        QuixORB::ProcessORB::Destroy();
        return 0;
    } catch (const CORBA::Exception& e) {
        std::cerr << "quix_orb_testserver: CORBA exception " << e._name() << "\n";
        return 1;
    }
}
