// Transport and SSL configuration of the process's ORB.
//
// OCI_Config turns the protocol setting into the connectors (client side)
// and acceptors (server side) of the ORB, written as keys of the ORB property
// store (<quixorb/orbproperties.h>), and sets up SSL: own certificate,
// private key with its pass phrase, trusted certificates and the trust
// decision (<quixlibhelper/ssl_trust.h>).
//
// Settings are looked up in three places; the first that has the option wins:
//   1. the command line held in the environment variable KLD_CMDLINE;
//   2. the process's own command line (the CParamLineArgs passed in);
//   3. a value of the Registry key passed in (absent reads as empty).
// An option given with an empty value still counts as given.
//
//   setting                   option                  registry value
//   protocol                  protocol                CommunicationProtocol
//   certificate directory     ssl_certdir             SSLCertDirectory
//   own certificate file      ssl_mycertificate       SSLCertificate
//   trusted certificate files ssl_trustedcertificate  SSLTrustCertificate
//   private key file          ssl_mykey               SSLKey
//   pass-phrase file          ssl_mykey_passphrase    SSLPassphrase
//
// Protocol values compare case-insensitively: "ssl" is SSL only, "mixed" SSL
// and plain IIOP for connections out but SSL only for connections in; any
// other value, and none, is plain IIOP only.
//
// Order with omniORB. omniORB takes every setting, acceptors and SSL context
// included, when the ORB is created (QuixORB::ProcessORB::Init). So a host
// calls, BEFORE ProcessORB::Init: Initialize_BeforeORBInit,
// Initialize_BeforeBOAInit and Initialize_AfterORBBOAInit (with a nil ORB
// and no adapter: this installs the SSL context). CORBA_Init::PrepareORB
// (<quixlibhelper/corba_init.h>) runs these in the right order, and
// CORBA_Init::BringUpORB also creates the ORB and its adapter. Called after
// the ORB exists, the operations still check the settings, throw, trace and
// publish KLD_SSL_JVMOPTIONS as before, but change nothing in the running
// ORB: a missing SSL context is reported as the assertion "The SSL context
// must be installed before the ORB is created", and acceptor keys changed
// after creation are reported when the adapter is created.
//
// omniORB's SSL transport is loaded only when SSL is set up: the context is
// built by the plug-in libquixsslplugin.so, loaded from the folder of this
// library (else along the loader's search path) by the first SSL set-up made
// before the ORB exists. Plain processes never load it.
//
// Secrets: the pass phrase is read from its file, used to open the private
// key and wiped; it is never traced, logged or published (the trace line and
// KLD_SSL_JVMOPTIONS name the pass-phrase file only).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <quixorb/orb.h>
#include <tarnlib/paramlineargs.h>
#include <tarnlib/registry.h>
#include <tarnlib/sstring.h>

#include "quixlibhelper/ssl_trust.h"

namespace Roradirezozor301 {

using TarnLib301::SWCharString;

class OCI_Config {
public:
    /// What Initialize_BeforeORBInit is asked to configure. 0: no connector
    /// configuration; every other value (the service manager passes
    /// ServiceManager) configures the connectors.
    enum ServerType : std::int32_t {
        NoConnectors = 0,
        Process = 1,
        ServiceManager = 2,
    };

    /// One setting: its command-line option and its registry value.
    struct Setting {
        const char16_t* option;
        const char16_t* registryValue;
    };
    static constexpr Setting Protocol{u"protocol", u"CommunicationProtocol"};
    static constexpr Setting CertDirectory{u"ssl_certdir", u"SSLCertDirectory"};
    static constexpr Setting Certificate{u"ssl_mycertificate", u"SSLCertificate"};
    static constexpr Setting TrustedCertificates{u"ssl_trustedcertificate", u"SSLTrustCertificate"};
    static constexpr Setting PrivateKey{u"ssl_mykey", u"SSLKey"};
    static constexpr Setting Passphrase{u"ssl_mykey_passphrase", u"SSLPassphrase"};

    /// The environment variable through which Java processes started by the
    /// host learn the SSL settings.
    static constexpr const char16_t* JvmOptionsVariable = u"KLD_SSL_JVMOPTIONS";

    /// The transports of one side of the ORB.
    struct ProtocolFlags {
        bool ssl = false;
        bool iiop = true;
        friend bool operator==(const ProtocolFlags&, const ProtocolFlags&) = default;
    };

    /// The SSL settings, trimmed. File names are relative to `directory`.
    struct SSLSettings {
        SWCharString protocol;        // "mixed" or "ssl": what the client side uses
        SWCharString directory;
        SWCharString certificate;
        SWCharString trusted;         // file names separated by ";"
        SWCharString key;
        SWCharString passphraseFile;  // empty: no pass phrase
        std::string passphrase;       // a secret (8-bit text); wiped when the object goes

        SSLSettings() = default;
        SSLSettings(const SSLSettings&) = default;
        SSLSettings(SSLSettings&&) noexcept = default;
        SSLSettings& operator=(const SSLSettings&) = default;
        SSLSettings& operator=(SSLSettings&&) noexcept = default;
        ~SSLSettings();
    };

    /// A required SSL setting is empty. Holds the setting's command-line
    /// option name (for example "ssl_certdir").
    class Exception_MissingArgument : public std::exception {
    public:
        explicit Exception_MissingArgument(SWCharString option);
        const SWCharString& GetOption() const noexcept { return m_option; }
        /// "missing SSL setting <option>"
        const char* what() const noexcept override { return m_what.c_str(); }

    private:
        SWCharString m_option;
        std::string m_what;
    };

    /// A file of the SSL settings cannot be used. Holds its path and a
    /// reason: the system's error text when the file cannot be read, what
    /// is wrong with a private key that cannot be opened, and an empty
    /// reason when a certificate file holds no certificate.
    class Exception_LoadingFile : public std::exception {
    public:
        Exception_LoadingFile(SWCharString path, SWCharString reason);
        const SWCharString& GetPath() const noexcept { return m_path; }
        const SWCharString& GetReason() const noexcept { return m_reason; }
        /// "cannot load <path>[: <reason>]"
        const char* what() const noexcept override { return m_what.c_str(); }

    private:
        SWCharString m_path;
        SWCharString m_reason;
        std::string m_what;
    };

    OCI_Config() = default;

    /// The value of `setting` from the three places (empty when none has it).
    static SWCharString LookupOption(const TarnLib301::CParamLineArgs& args, const TarnLib301::Registry& registry,
                                     const Setting& setting);

    /// The transports of one side: `clientSide` true for the connectors,
    /// false for the acceptors. Without a protocol: IIOP only. "ssl": SSL
    /// only. "mixed": both for the client side, SSL only for the server side.
    static ProtocolFlags DecideProtocol(const TarnLib301::CParamLineArgs& args, const TarnLib301::Registry& registry,
                                        bool clientSide);

    /// Reads the SSL settings and the pass phrase (from the pass-phrase
    /// file in the certificate directory; a blank file name means no pass
    /// phrase), traces them (module "oci_config", level 0; the pass-phrase
    /// file's name, never the pass phrase) and publishes KLD_SSL_JVMOPTIONS.
    /// `protocol` is what the client side uses ("mixed" or "ssl").
    /// Throws Exception_MissingArgument for an empty setting and
    /// Exception_LoadingFile when the pass-phrase file cannot be read.
    static SSLSettings ReadSSLSettings(const TarnLib301::CParamLineArgs& args, const TarnLib301::Registry& registry,
                                       const SWCharString& protocol);

    /// The trusted certificates of `settings`, one per file of the
    /// ";"-separated list, in list order (blanks around names and empty
    /// names are skipped). Throws Exception_LoadingFile.
    static std::vector<SSLCertificate> LoadTrustedCertificates(const SSLSettings& settings);

    /// The KLD_SSL_JVMOPTIONS line of `settings`.
    static SWCharString JvmOptions(const SSLSettings& settings);

    /// Client side: unless `type` is NoConnectors, sets
    /// "ooc.orb.add_iiop_connector" = "false" when IIOP is off, else
    /// "ooc.fssl.add_fssl_connector" = "false" when SSL is off. Returns true.
    static bool Initialize_BeforeORBInit(const TarnLib301::CParamLineArgs& args, const TarnLib301::Registry& registry,
                                         ServerType type);
    /// Server side: sets "ooc.boa.add_iiop_acceptor" = "false" when IIOP is
    /// off, else "ooc.fssl.add_fssl_acceptor" = "false" when SSL is off.
    /// Returns true.
    static bool Initialize_BeforeBOAInit(const TarnLib301::CParamLineArgs& args, const TarnLib301::Registry& registry);

    /// When either side uses SSL: reads the SSL settings (ReadSSLSettings),
    /// loads the own certificate, the trusted certificates
    /// (LoadTrustedCertificates) and the private key, and installs the SSL context of the ORB about to be
    /// created (see "Order with omniORB" above), loading the SSL plug-in.
    /// `orb` and `boa` may be nil: omniORB needs neither. Returns true;
    /// failures are thrown: Exception_MissingArgument, Exception_LoadingFile
    /// (unreadable file, a certificate file without certificate, a private
    /// key that cannot be opened with the pass phrase or does not match the
    /// certificate), TarnLib301::CSharedLibraryException (the SSL plug-in
    /// cannot be loaded or belongs to another version).
    ///
    /// The ORB's protocol policy needs no step with omniORB: the transports a
    /// client uses are the connectors set before the ORB was created
    /// (omniORB's client transport rule), so no override can disagree with
    /// them.
    static bool Initialize_AfterORBBOAInit(const TarnLib301::CParamLineArgs& args,
                                           const TarnLib301::Registry& registry, CORBA::ORB_ptr orb, CORBA_BOA* boa);
    /// The same operation under the name servers use.
    static bool Initialize_AfterORBBOAInit_Server(const TarnLib301::CParamLineArgs& args,
                                                  const TarnLib301::Registry& registry, CORBA::ORB_ptr orb,
                                                  CORBA_BOA* boa);
};

}  // namespace Roradirezozor301
