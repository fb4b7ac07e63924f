/*
 * Turns the settings of an ORBProperties store into the option list that omniORB's ORB_init takes,
 * plus human-readable notes about what was ignored or replaced. A Reader wraps a snapshot of the
 * store; each lookup records the key as read, and bad values are noted while the default is kept.
 * TranslateORBProperties reads connectors, acceptors, connection, message-size and thread settings
 * in turn, then notes every key it never read. ORBInitOptions keeps the options in insertion
 * order, and args() lays them out as the null-terminated pair array ORB_init expects.
 */
#include "quixorb/orboptions.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include <tarnlib/sockshelpers.h>
#include <tarnlib/sstring.h>
#include <tarnlib/strconv.h>

namespace QuixORB {

namespace {

// The match ignores case, so "Yes" or "ON" count as words of the list.
bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
    const TarnLib301::SAsciiString t(text);
    return std::any_of(words.begin(), words.end(), [&t](std::string_view w) { return t.compareNoCase(w) == 0; });
}

std::optional<bool> ParseBool(std::string_view text) {
    if (IsOneOf(text, {"true", "yes", "on", "1"})) return true;
    if (IsOneOf(text, {"false", "no", "off", "0"})) return false;
    return std::nullopt;
}

// The bounds go through int64_t, which holds every bound used in this file; a value outside [min,
// max] or not a number gives nullopt.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text, std::uint64_t min, std::uint64_t max) {
    std::int64_t v = 0;
    if (!TarnLib301::StringConvToInteger(text, v, static_cast<std::int64_t>(min), static_cast<std::int64_t>(max)))
        return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

// Reads the settings of one store and collects the notes about them.
class Reader {
public:
    explicit Reader(const ORBProperties& props) : m_values(props.properties()) {}

    // Every lookup marks the key as read, even when the value later proves invalid, so noteUnread
    // reports only keys that no code asked for; on duplicate keys the first one wins.
    std::optional<std::string> raw(std::string_view key) {
        m_used.emplace_back(key);
        for (const auto& [k, v] : m_values)
            if (k == key) return v;
        return std::nullopt;
    }

    bool boolean(std::string_view key, bool def) {
        auto v = raw(key);
        if (!v) return def;
        if (auto b = ParseBool(*v)) return *b;
        note(key, *v, "is not a boolean; the default is kept");
        return def;
    }

    std::optional<std::uint64_t> number(std::string_view key, std::uint64_t min, std::uint64_t max) {
        auto v = raw(key);
        if (!v) return std::nullopt;
        auto n = ParseUnsigned(*v, min, max);
        if (!n) {
            note(key, *v,
                 "is not a number from " + std::to_string(min) + " to " + std::to_string(max) +
                     "; the default is kept");
            return std::nullopt;
        }
        return n;
    }

    void note(std::string_view key, std::string_view value, const std::string& why) {
        m_notes.push_back(std::string(key) + "=" + std::string(value) + ": " + why);
    }

    // Notes for the keys nobody read.
    void noteUnread() {
        for (const auto& [k, v] : m_values) {
            if (std::find(m_used.begin(), m_used.end(), k) == m_used.end())
                note(k, v, "unknown setting; kept without effect");
        }
    }

    std::vector<std::string> takeNotes() { return std::move(m_notes); }

private:
    std::vector<std::pair<std::string, std::string>> m_values;
    std::vector<std::string> m_used;
    std::vector<std::string> m_notes;
};

// Server concurrency models by name and by the number the bootstrap uses.
enum class BOAModel { Blocking, Reactive, Threaded, ThreadPerClient, ThreadPerRequest, ThreadPool };

std::optional<BOAModel> ParseBOAModel(std::string_view text) {
    static constexpr std::pair<std::string_view, BOAModel> kNames[] = {
        {"blocking", BOAModel::Blocking},
        {"reactive", BOAModel::Reactive},
        {"threaded", BOAModel::Threaded},
        {"thread_per_client", BOAModel::ThreadPerClient},
        {"thread_per_request", BOAModel::ThreadPerRequest},
        {"thread_pool", BOAModel::ThreadPool},
    };
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        // A model matches by name or by its position as text, so "3" and "thread_per_client" both
        // give ThreadPerClient.
        if (IsOneOf(text, {kNames[i].first, std::to_string(i)})) return kNames[i].second;
    }
    return std::nullopt;
}

// A SOCKS list as it may be shown: passwords replaced by "***".
std::string SocksListWithoutPasswords(std::string_view list) {
    std::vector<TarnLib301::SocksServer> servers;
    TarnLib301::SWCharString shown;
    // If the list cannot be parsed or rebuilt, a placeholder is returned instead of the raw text,
    // so a password never reaches a note.
    if (TarnLib301::SocksHelpers::ParseSocksList(TarnLib301::SWCharString::FromUtf8(list), servers)) {
        for (auto& s : servers)
            if (s.authenticates) s.password = u"***";
        if (TarnLib301::SocksHelpers::MakeSocksList(servers, shown)) return shown.toUtf8();
    }
    return "(not shown: it may hold passwords)";
}

}  // namespace

std::vector<std::string> ORBInitOptions::values(const std::string& name) const {
    std::vector<std::string> r;
    for (const auto& [k, v] : options)
        if (k == name) r.push_back(v);
    return r;
}

// The returned array points into m_args and into the strings of options; it stays valid only until
// the next call or until options changes. It ends with a {nullptr, nullptr} pair, and a name added
// twice (such as endPoint) appears twice.
const char* (*ORBInitOptions::args())[2] {
    m_args.clear();
    m_args.reserve(options.size() + 1);
    for (const auto& [k, v] : options) m_args.push_back(Pair{{k.c_str(), v.c_str()}});
    m_args.push_back(Pair{{nullptr, nullptr}});
    static_assert(sizeof(Pair) == sizeof(const char* [2]));
    return reinterpret_cast<const char* (*)[2]>(m_args.data());
}

ORBInitOptions TranslateORBProperties(const ORBProperties& props, bool sslContextInstalled) {
    ORBInitOptions out;
    Reader in(props);
    auto add = [&out](std::string name, std::string value) {
        out.options.emplace_back(std::move(name), std::move(value));
    };

    // Connectors: which transports the client may use, SSL first.
    const bool iiopConnector = in.boolean(ORBKeys::AddIIOPConnector, true);
    // SSL is offered only when a context was installed, whatever the setting says.
    const bool sslConnector = in.boolean(ORBKeys::AddFSSLConnector, true) && sslContextInstalled;
    std::string transports;
    if (sslConnector) transports = "ssl";
    if (iiopConnector) transports += transports.empty() ? "tcp" : ",tcp";
    // Both connectors with a context give "* ssl,tcp"; only IIOP gives "* tcp"; none gives "*
    // none".
    add("clientTransportRule", "* " + (transports.empty() ? std::string("none") : transports));

    // Acceptors: the endpoints the server listens on and publishes.
    const bool iiopAcceptor = in.boolean(ORBKeys::AddIIOPAcceptor, true);
    const bool sslAcceptor = in.boolean(ORBKeys::AddFSSLAcceptor, true) && sslContextInstalled;
    const std::string host = in.raw(ORBKeys::BOAHost).value_or("");
    auto portText = [&in](std::string_view key) {
        const auto port = in.number(key, 0, 65535);
        // A missing, invalid or zero port yields empty text, so the endpoint ends in "host:" with
        // no port number.
        return port && *port ? std::to_string(*port) : std::string();
    };
    const std::string iiopPort = portText(ORBKeys::BOAPort);
    const std::string sslPort = portText(ORBKeys::FSSLPort);
    if (iiopAcceptor) add("endPoint", "giop:tcp:" + host + ":" + iiopPort);
    if (sslAcceptor) add("endPoint", "giop:ssl:" + host + ":" + sslPort);
    // With neither TCP nor SSL accepting, the server still gets a unix-socket endpoint.
    if (!iiopAcceptor && !sslAcceptor) add("endPoint", "giop:unix:");
    // Numeric true publishes addresses in references, false publishes host names.
    add("endPointPublish", in.boolean(ORBKeys::Numeric, true) ? "addr" : "name");

    // Connection management.
    if (auto n = in.number(ORBKeys::ConnectionPool, 1, 0xFFFFFFFFu))
        add("maxGIOPConnectionPerServer", std::to_string(*n));
    // Both scan periods accept 0 to 0x7FFFFFFF; a value out of range is noted and no option is
    // added.
    if (auto n = in.number(ORBKeys::ClientTimeout, 0, 0x7FFFFFFFu))
        add("outConScanPeriod", std::to_string(*n));
    if (auto n = in.number(ORBKeys::ServerTimeout, 0, 0x7FFFFFFFu))
        add("inConScanPeriod", std::to_string(*n));
    // The library limits some calls per thread (ThreadCallTimeout in orb.h);
    // omniORB honours such limits only when asked to.
    add("supportPerThreadTimeOut", "1");
    // A first call on a reference goes out as it is: its reply tells as
    // much as a LocateRequest would (an object that is gone answers
    // OBJECT_NOT_EXIST, a moved one forwards), and each new reference costs
    // one exchange less.
    add("verifyObjectExistsAndType", "0");
    // A size below 8192 or above 0xFFFFFFFF is noted, and kDefaultMaxMessageSize is used in its
    // place.
    const auto maxMessage = in.number(ORBKeys::MaxMessageSize, 8192, 0xFFFFFFFFu);
    add("giopMaxMsgSize", std::to_string(maxMessage.value_or(kDefaultMaxMessageSize)));

    // Threads.
    if (auto model = in.raw(ORBKeys::BOAConcModel)) {
        // An unknown name becomes Threaded through value_or, while m stays empty so the threaded
        // case can tell that it was unknown.
        switch (auto m = ParseBOAModel(*model); m.value_or(BOAModel::Threaded)) {
            case BOAModel::ThreadPool:
                add("threadPerConnectionPolicy", "0");
                break;
            case BOAModel::ThreadPerClient:
                add("threadPerConnectionPolicy", "1");
                add("maxServerThreadPerConnection", "1");
                break;
            case BOAModel::ThreadPerRequest:
            case BOAModel::Threaded:
                add("threadPerConnectionPolicy", "1");
                // Only an unrecognised name is noted here; thread_per_request maps to
                // thread-per-connection silently.
                if (!m) in.note(ORBKeys::BOAConcModel, *model, "unknown model; threaded is used");
                break;
            case BOAModel::Blocking:
            case BOAModel::Reactive:
                in.note(ORBKeys::BOAConcModel, *model,
                        "no omniORB equivalent; requests run on omniORB's threads");
                break;
        }
    }
    if (auto n = in.number(ORBKeys::BOAThreadPool, 1, 100000))
        add("maxServerThreadPoolSize", std::to_string(*n));
    if (auto v = in.raw(ORBKeys::ORBConcModel))
        in.note(ORBKeys::ORBConcModel, *v, "no omniORB equivalent; omniORB clients are always threaded");
    // The value is noted only through SocksListWithoutPasswords, so passwords are masked in the
    // log.
    if (auto v = in.raw(ORBKeys::InboundSocksServer))
        in.note(ORBKeys::InboundSocksServer, SocksListWithoutPasswords(*v),
                "no omniORB equivalent; CORBA connections do not go through SOCKS proxies");

    // This must follow every read above; a key read after it would be reported as unknown.
    in.noteUnread();
    out.notes = in.takeNotes();
    return out;
}

}  // namespace QuixORB
