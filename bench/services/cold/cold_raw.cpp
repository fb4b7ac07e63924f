// cold-raw CMS: the floor of a client's cold start, written on plain
// omniORB and sockets, in a process of its own: brings up an ORB, asks the
// management server's port listener at CMS (HOST:PORT) for its factory,
// gets the information store from it (newService), asks the store for the
// servers of the kind "report" (queryEx3, the query the library sends),
// gets a renderer from the first server found (newService) and makes one
// call (serverName). Prints the server's name and the exchanges it made
// (exchanges.h); COLD_TRACE=1 writes each exchange and step to standard
// error. Exit status 0 when the call was answered.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <quixidl/implserv.hh>
#include <quixidl/quixi.hh>
#include <reportdemo/reportdemo.hh>

#include "exchanges.h"

namespace {

constexpr int kLimitMs = 10000;  // every remote wait

/// A connected socket, closed when it goes.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

bool ReadFull(int fd, char* out, std::size_t n) {
    for (std::size_t have = 0; have < n;) {
        const ssize_t k = ::recv(fd, out + have, n - have, 0);
        if (k <= 0) return false;
        have += static_cast<std::size_t>(k);
    }
    return true;
}

/// One length-prefixed text of the listener's answer (at most 64 KiB).
std::optional<std::string> ReadText(int fd) {
    std::uint32_t n = 0;
    if (!ReadFull(fd, reinterpret_cast<char*>(&n), 4) || ntohl(n) > 65536) return std::nullopt;
    std::string text(ntohl(n), '\0');
    if (!ReadFull(fd, text.data(), text.size())) return std::nullopt;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

/// The port listener's exchange: sends the kind, reads the reference (and
/// the server's name, unused).
std::optional<std::string> AskListener(const std::string& host, const std::string& port, const std::string& kind) {
    coldbench::PortListenerExchange(host + ":" + port, kind);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return std::nullopt;
    Socket s;
    s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval limit{kLimitMs / 1000, 0};
    ::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const bool connected = ::connect(s.fd, found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    if (!connected || ::send(s.fd, kind.data(), kind.size(), MSG_NOSIGNAL) != ssize_t(kind.size())) return std::nullopt;
    auto reference = ReadText(s.fd);
    if (!reference || !ReadText(s.fd)) return std::nullopt;
    return reference;
}

/// The stringified reference in a record's property text, if any: its
/// value is URL-encoded there ("IOR%3A" and the hex digits).
std::optional<std::string> ReferenceIn(const char* text) {
    const char* at = text ? std::strstr(text, "IOR%3A") : nullptr;
    if (!at) return std::nullopt;
    std::string ior = "IOR:";
    for (const char* p = at + 6; std::isxdigit(static_cast<unsigned char>(*p)); ++p) ior += *p;
    return ior;
}

int Fail(const char* what) {
    std::fprintf(stderr, "cold-raw: %s\n", what);
    return 1;
}

int Run(int argc, char** argv) {
    const std::string cms = argv[1];
    const auto colon = cms.rfind(':');
    if (colon == std::string::npos) return Fail("CMS must be HOST:PORT");

    coldbench::Step("ORB");
    const char* options[][2] = {{"verifyObjectExistsAndType", "0"}, {"clientCallTimeOutPeriod", "10000"}, {nullptr, nullptr}};
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
    coldbench::CountRequests();
    try {
        coldbench::Step("the management server's factory");
        const auto factoryIOR = AskListener(cms.substr(0, colon), cms.substr(colon + 1), "aps");
        if (!factoryIOR || factoryIOR->compare(0, 4, "IOR:") != 0) return Fail("no factory from the port listener");
        CORBA::Object_var object = orb->string_to_object(factoryIOR->c_str());
        ImplServ::VESKFactory_var cmsFactory = ImplServ::VESKFactory::_narrow(object);

        coldbench::Step("the information store");
        CORBA::Object_var storeObject = cmsFactory->newService(L"InfoStore", L"vesk:iiop://;S2SDSCVRY=true");
        QUIX::QUIXi::InfoStoreEx3_var store = QUIX::QUIXi::InfoStoreEx3::_narrow(storeObject);
        if (CORBA::is_nil(store)) return Fail("no information store");

        coldbench::Step("a server of the kind");
        QUIX::QUIXi::InfoWireObjects3_var batch;
        QUIX::QUIXi::InfoObjectWireIteratorEx3_var rest;
        store->queryEx3(1150, 0,
                        L"SELECT ZO_SERVER_NAME, ZO_SERVER_KIND, ZO_SERVER_IS_ALIVE, ZO_SERVER_IOR, ZO_TIMESTAMP, "
                        L"ZO_DISABLED FROM KE_SYSTEMOBJS WHERE (ZO_PARENTID=16 AND ZO_SERVER_KIND = 'report') "
                        L"ORDER BY ZO_NAME ASC",
                        batch.out(), rest.out());
        std::optional<std::string> serverIOR;
        for (CORBA::ULong i = 0; i < batch->length() && !serverIOR; ++i) serverIOR = ReferenceIn(batch[i].propBag.in());
        if (!serverIOR) return Fail("no server of the kind \"report\"");

        coldbench::Step("the renderer");
        CORBA::Object_var serverObject = orb->string_to_object(serverIOR->c_str());
        ImplServ::VESKFactory_var factory = ImplServ::VESKFactory::_narrow(serverObject);
        CORBA::Object_var service = factory->newService(L"ReportRenderer", L"");
        ReportDemo::ReportRenderer_var renderer = ReportDemo::ReportRenderer::_narrow(service);
        if (CORBA::is_nil(renderer)) return Fail("no renderer");

        coldbench::Step("call");
        CORBA::WString_var name = renderer->serverName();
        coldbench::Step("done");
        std::fprintf(stderr, "cold-raw: answered by %ls\n", name.in());
    } catch (const CORBA::Exception& e) {
        std::fprintf(stderr, "cold-raw: %s\n", e._name());
        return 1;
    }
    coldbench::Step("release");
    orb->destroy();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CMS\n", argv[0]);
        return 2;
    }
    const int status = Run(argc, argv);
    coldbench::PrintCounts();
    return status;
}
