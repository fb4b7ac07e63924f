// A program built outside the project against the installed package.
//   consumer                 checks that the libraries link and run
//   consumer CERTDIR         also brings up an SSL server ORB from the
//                            self-signed server.pem / server.key in CERTDIR
//                            and prints the file of the SSL plug-in it loaded
// Both load the naming-service client by its bare file name, as a loader
// that does not find it beside the bring-up library does.
#include <fstream>
#include <iostream>
#include <string>

#include <nsclient/nsclient.h>
#include <quixframework/serverspec.h>
#include <quixidl/flat.h>
#include <quixlibhelper/corba_init.h>
#include <quixlibhelper/oci_config.h>
#include <quixorb/orb.h>
#include <quixorb/orbproperties.h>
#include <quixorb/squixstring.h>
#include <tarnlib/sharedlibrary.h>
#include <tarnlib/sstring.h>

namespace {

/// The file of the SSL plug-in mapped into this process (empty when none).
std::string MappedSSLPlugin() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash != std::string::npos && line.find("/libquixsslplugin.so", slash) != std::string::npos)
            return line.substr(slash);
    }
    return {};
}

/// Brings up an SSL-only server ORB; true when it listens for SSL.
bool BringUpSSLServer(const std::string& certDir) {
    using Roradirezozor301::OCI_Config;
    QuixORB::ORBProperties::CreateProcessStore()->setProperty(QuixORB::ORBKeys::BOAHost, "127.0.0.1");
    const TarnLib301::CParamLineArgs args(TarnLib301::SWCharString::FromUtf8(
        "-protocol ssl -ssl_certdir " + certDir +
        " -ssl_mycertificate server.pem -ssl_trustedcertificate server.pem -ssl_mykey server.key"
        " -ssl_mykey_passphrase=\" \""));
    CORBA::ORB_var orb = Roradirezozor301::CORBA_Init::BringUpORB(args, TarnLib301::Registry(),
                                                                 OCI_Config::ServiceManager);
    bool ssl = false;
    for (const auto& endpoint : QuixORB::ProcessORB::CreationOptions().values("endPoint"))
        ssl = ssl || endpoint.rfind("giop:ssl:", 0) == 0;
    QuixORB::ProcessORB::Destroy();
    return ssl;
}

}  // namespace

int main(int argc, char** argv) {
    TarnLib301::SWCharString s(u"QUIXLIB CONSUMER OK");
    s.MakeLowerCase();
    // The ORB layer and the generated records are usable from outside.
    const SQUIXString wide(s);
    if (SQUIXString::ToSWCharString(wide.c_str()) != s) return 1;
    if (std::string(QUIX::_tc_property->id()) != "IDL:velmor.com/QUIX/property:1.0") return 1;
    // The bring-up library links and runs.
    using Roradirezozor301::OCI_Config;
    const TarnLib301::CParamLineArgs args(TarnLib301::SWCharString(u"-protocol mixed"));
    if (OCI_Config::LookupOption(args, TarnLib301::Registry(), OCI_Config::Protocol) != u"mixed") return 1;
    // The framework library links and runs.
    const Roradirezozor301::ServerSpec spec(u"", u"aps", u"cms1:6400");
    if (spec.getCMS() != u"cms1") return 1;
    // The naming-service client loads by its file name from the installed tree.
    {
        TarnLib301::CSharedLibrary nsclient;
        nsclient.LoadLibraryW(TarnLib301::CSharedLibrary::DllName2FileName(u"nsclient115w"));
        const auto errorText = nsclient.GetFunction<NS_ErrorText_fn>("NS_ErrorText");
        if (!errorText || !nsclient.GetFunction("NS_FindNSItems")) return 1;
        std::cout << "nsclient " << TarnLib301::CSharedLibrary::FolderOf(reinterpret_cast<const void*>(errorText)).string()
                  << "\n";
    }
    // Plain so far: the SSL plug-in is not loaded.
    if (!MappedSSLPlugin().empty()) return 1;
    if (argc > 1) {
        try {
            if (!BringUpSSLServer(argv[1])) return 1;
        } catch (const std::exception& e) {
            std::cerr << "SSL bring-up failed: " << e.what() << "\n";
            return 1;
        }
        std::cout << "plug-in " << MappedSSLPlugin() << "\n";
    }
    std::cout << s.toUtf8() << "\n";
    return 0;
}
