#define QUIX_MODULE "oci_config"

#include "quixlibhelper/oci_config.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <quixorb/orbproperties.h>
#include <tarnlib/diag.h>
#include <tarnlib/senv.h>
#include <tarnlib/sfile.h>
#include <tarnlib/strconv.h>

#include "openssl_api.h"
#include "quixlibhelper/ssl_trust.h"
#include "ssl_plugin.h"
#include "ssl_privatekey.h"

namespace Roradirezozor301 {

using TarnLib301::CParamLineArgs;
using TarnLib301::Registry;

namespace {

template <class C>
constexpr bool IsBlank(C c) noexcept {
    return c == C(' ') || c == C('\t') || c == C('\r') || c == C('\n') || c == C('\v') || c == C('\f');
}

/// Where `text` starts and ends without surrounding blanks.
template <class C>
std::pair<std::size_t, std::size_t> TrimBounds(std::basic_string_view<C> text) noexcept {
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    return {b, e};
}

SWCharString Trim(std::u16string_view text) {
    const auto [b, e] = TrimBounds(text);
    return SWCharString(text.substr(b, e - b));
}

/// The three places a setting is looked up in, KLD_CMDLINE parsed once.
class Sources {
public:
    Sources(const CParamLineArgs& args, const Registry& registry)
        : m_environment(CParamLineArgs::FromEnvironment()), m_args(args), m_registry(registry) {}

    SWCharString lookup(const OCI_Config::Setting& setting) const {
        if (auto v = m_environment.Lookup(setting.option)) return *v;
        if (auto v = m_args.Lookup(setting.option)) return *v;
        return m_registry.ReadValue(setting.registryValue);
    }

private:
    CParamLineArgs m_environment;
    const CParamLineArgs& m_args;
    const Registry& m_registry;
};

OCI_Config::ProtocolFlags Decide(const Sources& sources, bool clientSide) {
    OCI_Config::ProtocolFlags flags;
    // Blanks around the value are no part of it: "ssl " must not fall back to plain IIOP.
    const SWCharString protocol = Trim(sources.lookup(OCI_Config::Protocol));
    if (protocol.empty()) return flags;
    const bool ssl = protocol.compareNoCase(u"ssl") == 0;
    flags.ssl = ssl || protocol.compareNoCase(u"mixed") == 0;
    flags.iiop = !ssl;
    if (flags.ssl && flags.iiop && !clientSide) flags.iiop = false;
    return flags;
}

/// Turns off the transport one side does not use: `iiopKey` when IIOP is
/// off, else `sslKey` when SSL is off (nothing when both stay on).
void SetTransportKeys(const OCI_Config::ProtocolFlags& flags, std::string_view iiopKey, std::string_view sslKey) {
    if (flags.iiop && flags.ssl) return;
    QuixORB::ORBProperties::CreateProcessStore()->setProperty(flags.iiop ? sslKey : iiopKey, "false");
}

void Trace(int level, std::string_view text) { TarnLib301::STrace(level, QUIX_MODULE, text); }

/// The whole content of a file of the SSL settings.
TarnLib301::SAnsiString LoadFile(const SWCharString& path) {
    try {
        return TarnLib301::SFile::ReadWholeFile(path);
    } catch (const TarnLib301::SFileSysException& e) {
        throw OCI_Config::Exception_LoadingFile(path, e.GetMessage());
    }
}

/// The certificate in a file (PEM or DER); a file without one is refused
/// with an empty reason.
SSLCertificate LoadCertificate(const SWCharString& path) {
    SSLCertificate cert = SSLCertificate::FromBytes(LoadFile(path));
    if (cert.isNull()) throw OCI_Config::Exception_LoadingFile(path, SWCharString());
    return cert;
}

/// The pass phrase: the trimmed content of the file (the file's buffer is wiped).
std::string ReadPassphrase(const SWCharString& path) {
    TarnLib301::SAnsiString content = LoadFile(path);
    const auto [b, e] = TrimBounds(std::string_view(content));
    std::string passphrase(content, b, e - b);
    detail::OpenSSL().OPENSSL_cleanse(content.data(), content.size());
    return passphrase;
}

OCI_Config::SSLSettings ReadSettings(const Sources& sources, const SWCharString& protocol) {
    auto required = [&sources](const OCI_Config::Setting& setting) {
        const SWCharString value = sources.lookup(setting);
        if (value.empty()) throw OCI_Config::Exception_MissingArgument(setting.option);
        return Trim(value);
    };
    OCI_Config::SSLSettings s;
    s.protocol = protocol;
    s.directory = required(OCI_Config::CertDirectory);
    s.certificate = required(OCI_Config::Certificate);
    s.trusted = required(OCI_Config::TrustedCertificates);
    s.key = required(OCI_Config::PrivateKey);
    s.passphraseFile = required(OCI_Config::Passphrase);
    if (!s.passphraseFile.empty())
        s.passphrase = ReadPassphrase(TarnLib301::SFileSys::MakePath(s.directory, s.passphraseFile));

    Trace(0, "SSL Options: protocol=" + s.protocol.toUtf8() + ", dir=" + s.directory.toUtf8() +
                 ", cert=" + s.certificate.toUtf8() + ", cacert=" + s.trusted.toUtf8() + ", key=" + s.key.toUtf8() +
                 ", passphrase=" + s.passphraseFile.toUtf8());

    const SWCharString line = OCI_Config::JvmOptions(s);
    if (TarnLib301::SEnv::GetEnv(OCI_Config::JvmOptionsVariable).compareNoCase(line) != 0)
        TarnLib301::SEnv::PutEnv(SWCharString(OCI_Config::JvmOptionsVariable) + u"=" + line);
    return s;
}

/// Loads the certificates and the key and installs the context of the ORB.
void SetUpSSL(const OCI_Config::SSLSettings& s) {
    using TarnLib301::SFileSys;
    Trace(1, "FSSL initialization");
    detail::OpenSSL().OPENSSL_init_ssl(0, nullptr);

    Trace(1, "Create certificate");
    SSLCertificate own = LoadCertificate(SFileSys::MakePath(s.directory, s.certificate));

    Trace(1, "Get trusted certficate chain");
    std::vector<SSLCertificate> trusted = OCI_Config::LoadTrustedCertificates(s);

    Trace(1, "Get private key");
    const std::string keyPath = SFileSys::MakePath(s.directory, s.key).toUtf8();

    Trace(1, "Create trust decider");
    auto decider = std::make_unique<const TrustDecider_impl>(std::move(trusted));

    Trace(1, "Create ssl context");
    const detail::SSLPrivateKey key = detail::LoadPrivateKey(keyPath, s.passphrase, own);

    Trace(1, "Set ssl context");
    // Called again after the ORB was created with a context in place: that
    // context stays (omniORB cannot change it); the settings were checked.
    if (QuixORB::ProcessORB::WasInitialized() && QuixORB::IsSSLContextInstalled()) return;
    // The plug-in (and with it omniORB's SSL transport) is loaded here, only
    // while no ORB exists: a late set-up is reported and loads nothing.
    QuixORB::RegisterSSLContext(
        [&] {
            detail::SSLPlugin::Instance().install(own, key.get(), std::move(decider));
            return true;
        },
        [] { detail::SSLPlugin::Instance().discard(); }, [] { detail::OpenSSL().OPENSSL_thread_stop(); });
}

}  // namespace

// ---- exceptions and settings ---------------------------------------------------

OCI_Config::Exception_MissingArgument::Exception_MissingArgument(SWCharString option)
    : m_option(std::move(option)), m_what("missing SSL setting " + m_option.toUtf8()) {}

OCI_Config::Exception_LoadingFile::Exception_LoadingFile(SWCharString path, SWCharString reason)
    : m_path(std::move(path)), m_reason(std::move(reason)), m_what("cannot load " + m_path.toUtf8()) {
    if (!m_reason.empty()) m_what += ": " + m_reason.toUtf8();
}

OCI_Config::SSLSettings::~SSLSettings() {
    // Only settings read from a pass phrase file hold one: a process that sets
    // up no SSL does not load OpenSSL for this.
    if (!passphrase.empty()) detail::OpenSSL().OPENSSL_cleanse(passphrase.data(), passphrase.size());
}

// ---- look-ups ------------------------------------------------------------------------

SWCharString OCI_Config::LookupOption(const CParamLineArgs& args, const Registry& registry, const Setting& setting) {
    return Sources(args, registry).lookup(setting);
}

OCI_Config::ProtocolFlags OCI_Config::DecideProtocol(const CParamLineArgs& args, const Registry& registry,
                                                     bool clientSide) {
    return Decide(Sources(args, registry), clientSide);
}

OCI_Config::SSLSettings OCI_Config::ReadSSLSettings(const CParamLineArgs& args, const Registry& registry,
                                                    const SWCharString& protocol) {
    return ReadSettings(Sources(args, registry), protocol);
}

std::vector<SSLCertificate> OCI_Config::LoadTrustedCertificates(const SSLSettings& s) {
    std::vector<SSLCertificate> trusted;
    for (const SWCharString& piece : TarnLib301::SplitString(s.trusted, u';')) {
        const SWCharString name = Trim(piece);
        if (!name.empty()) trusted.push_back(LoadCertificate(TarnLib301::SFileSys::MakePath(s.directory, name)));
    }
    return trusted;
}

SWCharString OCI_Config::JvmOptions(const SSLSettings& s) {
    SWCharString line;
    line << u"-Dpenwick.orb.oci.protocol=" << s.protocol << u" -DcertDir=" << s.directory << u" -DsslCert="
         << s.certificate << u" -DtrustedCert=" << s.trusted << u" -DsslKey=" << s.key << u" -Dpassphrase="
         << s.passphraseFile;
    return line;
}

// ---- the bring-up steps ----------------------------------------------------------------

bool OCI_Config::Initialize_BeforeORBInit(const CParamLineArgs& args, const Registry& registry, ServerType type) {
    if (type != NoConnectors)
        SetTransportKeys(DecideProtocol(args, registry, true), QuixORB::ORBKeys::AddIIOPConnector,
                         QuixORB::ORBKeys::AddFSSLConnector);
    return true;
}

bool OCI_Config::Initialize_BeforeBOAInit(const CParamLineArgs& args, const Registry& registry) {
    SetTransportKeys(DecideProtocol(args, registry, false), QuixORB::ORBKeys::AddIIOPAcceptor,
                     QuixORB::ORBKeys::AddFSSLAcceptor);
    return true;
}

bool OCI_Config::Initialize_AfterORBBOAInit(const CParamLineArgs& args, const Registry& registry,
                                            CORBA::ORB_ptr /*orb*/, CORBA_BOA* /*boa*/) {
    const Sources sources(args, registry);
    const ProtocolFlags server = Decide(sources, false);
    const ProtocolFlags client = Decide(sources, true);
    if (server.ssl || client.ssl) {
        const SSLSettings settings = ReadSettings(sources, client.iiop ? u"mixed" : u"ssl");
        Trace(1, "Begin SSL initialization");
        SetUpSSL(settings);
        Trace(1, "End SSL initialization");
    }
    // No protocol-policy step: omniORB has no run-time protocol override; the
    // connectors set before the ORB was created decide what a client uses.
    return true;
}

bool OCI_Config::Initialize_AfterORBBOAInit_Server(const CParamLineArgs& args, const Registry& registry,
                                                   CORBA::ORB_ptr orb, CORBA_BOA* boa) {
    return Initialize_AfterORBBOAInit(args, registry, orb, boa);
}

}  // namespace Roradirezozor301
