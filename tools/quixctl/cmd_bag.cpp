// quixctl bag: property bags between their text form and JSON.
#include <iostream>
#include <iterator>
#include <sstream>

#include <quixlibhelper/wireob.h>

#include "bagjson.h"
#include "commands.h"

namespace quixctl {

namespace {

using namespace Roradirezozor301;
using TarnLib301::CSmartRefCountPtr;
using TarnLib301::MakeSmartRefCount;

constexpr const char* kUsage =
    "usage: quixctl bag SUBCOMMAND ...\n"
    "\n"
    "Converts property bags between their text form (versions 1, 2 and 3) and JSON.\n"
    "\n"
    "subcommands:\n"
    "  decode TEXT|-                  print the bag as JSON (\"-\": read standard input)\n"
    "  encode [--version 1|2|3] [JSON|-]\n"
    "                                 print the text form of a bag given as JSON\n"
    "                                 (standard input when JSON is \"-\" or absent)\n"
    "\n"
    "JSON form: {\"version\": 3, \"properties\": [{\"id\": 2, \"name\": \"ZO_ID\",\n"
    "\"kind\": \"long\", \"flags\": [\"dirty\"], \"value\": 7}, ...]}. Kinds: short, long,\n"
    "ushort, ulong, longlong, float, double, boolean, string, datetime (ISO 8601\n"
    "UTC text), bag (value: a nested bag object), any (shown only). Flags: hidden,\n"
    "no-copy, delete, dirty, index, read-only and the free bits 8-23 (versions 2\n"
    "and 3 do not carry bits 8-15). When encoding, a property's \"name\" is used\n"
    "when present, else its \"id\"; the version is --version, else the JSON's\n"
    "\"version\", else 3, for the nested bags too.\n";

std::string ReadAll(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Trimmed(std::string s) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

int Decode(const Args& args) {
    if (WantsHelp(args)) {
        std::cout << "usage: quixctl bag decode TEXT|-\n\nPrints the property bag written in TEXT (any version; \"-\" reads it\n"
                     "from standard input) as JSON.\n";
        return 0;
    }
    if (args.size() != 1) return Fail("bag decode: expected TEXT or - (see quixctl bag decode --help)");
    const std::string text = args[0] == "-" ? Trimmed(ReadAll(std::cin)) : args[0];
    // The bag takes the text's own version, so the JSON tells it.
    const UrlVersion version = text.empty() || text[0] == '3' ? TypeHolder::Version3
                               : text[0] == '2'               ? TypeHolder::Version2
                                                              : TypeHolder::Version1;
    auto bag = MakeSmartRefCount<CWireObject>(version);
    if (!text.empty() && !bag->Set(text, true)) return Fail("bag decode: malformed property-bag text");
    std::cout << BagToJson(*bag).dump(2) << "\n";
    return 0;
}

int Encode(const Args& args) {
    if (WantsHelp(args)) {
        std::cout << "usage: quixctl bag encode [--version 1|2|3] [JSON|-]\n\nPrints the text form of the bag given as JSON "
                     "(see quixctl bag --help);\nstandard input when JSON is \"-\" or absent.\n";
        return 0;
    }
    int version = 0;
    std::string source = "-";
    bool haveSource = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--version") {
            if (i + 1 == args.size()) return Fail("bag encode: --version needs 1, 2 or 3");
            const std::string& v = args[++i];
            if (v != "1" && v != "2" && v != "3") return Fail("bag encode: --version must be 1, 2 or 3, not '" + v + "'");
            version = v[0] - '0';
        } else if (!haveSource) {
            source = args[i];
            haveSource = true;
        } else {
            return Fail("bag encode: unexpected argument '" + args[i] + "' (see quixctl bag encode --help)");
        }
    }
    Json json;
    try {
        json = Json::parse(source == "-" ? ReadAll(std::cin) : source);
    } catch (const Json::parse_error& e) {
        std::string what = e.what();
        return Fail("bag encode: invalid JSON: " + what.substr(what.find(' ') + 1));
    }
    if (version == 0 && json.is_object() && json.contains("version") && json["version"].is_number_integer()) {
        const auto v = json["version"].get<std::int64_t>();
        if (v < 1 || v > 3) return Fail("bag encode: \"version\" must be 1, 2 or 3");
        version = int(v);
    }
    if (version == 0) version = 3;
    CSmartRefCountPtr<CWireObject> bag;
    try {
        bag = BagFromJson(json);
    } catch (const std::runtime_error& e) {
        return Fail(std::string("bag encode: ") + e.what());
    }
    auto written = MakeSmartRefCount<CWireObject>(UrlVersion(version));
    written->Set(*bag, ePropAll, false);
    std::cout << written->MakeURLA() << "\n";
    return 0;
}

}  // namespace

int RunBag(const Args& args) {
    if (args.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
        std::cout << kUsage;
        return 0;
    }
    const Args rest(args.begin() + 1, args.end());
    if (args[0] == "decode") return Decode(rest);
    if (args[0] == "encode") return Encode(rest);
    return Fail("bag: unknown subcommand '" + args[0] + "' (see quixctl bag --help)");
}

}  // namespace quixctl
