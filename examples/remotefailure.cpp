// Bringing up the process's ORB and turning a failed remote call into the
// library's error: the call goes to a loopback port nothing listens on, the
// ORB raises CORBA::TRANSIENT, and the exception mapper makes it a
// GenericClientException. Runs as a test of the suite (exit status 0).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <iostream>
#include <string>

#include <quixlibhelper/corba_init.h>
#include <quixlibhelper/exceptionmapper.h>
#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <quixorb/orb.h>
#include <tarnlib/paramlineargs.h>
#include <tarnlib/registry.h>

using namespace Roradirezozor301;

namespace {

// A loopback port that was free a moment ago and has no listener now.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0) ::close(fd);
    return bound ? ntohs(address.sin_port) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The ORB takes its transports (plain, SSL or both) from the command
    // line and the settings store; with neither, plain IIOP.
    const TarnLib301::CParamLineArgs args(argc, argv);
    CORBA::ORB_var orb = CORBA_Init::BringUpORB(args, TarnLib301::Registry(), OCI_Config::Process);
    // Every remote call of the process gives up after five seconds.
    QuixORB::ProcessORB::SetCallTimeout(5000);

    int status = 1;
    try {
        const std::string address = "corbaloc::127.0.0.1:" + std::to_string(ClosedPort()) + "/Example";
        CORBA::Object_var remote = QuixORB::ProcessORB::StringToObject(address);
        try {
            remote->_non_existent();  // a remote call: nobody answers
        } catch (const CORBA_SystemException& e) {
            // What a call throws is mapped at the place of the call, so that
            // the error names it; the mapped exception is thrown on. (The
            // mapper also writes the failure to the operational log: standard
            // error, or the file KLD_LOG_FILE names.)
            MapThrowCORBASystem(e, __FILE__, __LINE__);
        }
        std::cerr << "the call unexpectedly succeeded\n";
    } catch (const GenericClientException& e) {
        // The client's error: a status code, localised messages (e.what()
        // is their text in UTF-8) and a detail for the log.
        std::cout << "status 0x" << std::hex << std::uint32_t(e.get_ErrorCode()) << std::dec << "\n"
                  << "message: " << e.what() << "\n"
                  << "detail: " << e.get_Detail().toUtf8() << "\n";
        // 0x8004080B: the server could not be reached (CORBA::TRANSIENT).
        status = std::uint32_t(e.get_ErrorCode()) == 0x8004080Bu ? 0 : 1;
    } catch (const QUIXFrameworkException& e) {
        // The service-management layer's error (server lookup, sessions);
        // not raised by this program, caught here to show the family.
        std::cerr << "framework error " << e.errCode() << ": " << e.what() << "\n";
    } catch (const std::exception& e) {
        // Both classes above are std::exceptions too, as are the failures
        // of bring-up (settings, certificates) and of the settings store.
        std::cerr << "error: " << e.what() << "\n";
    }
    QuixORB::ProcessORB::Destroy();
    return status;
}
