// quixctl bag: property bags between their text form and JSON.
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include <quixlibhelper/wireob.h>

#include "bagjson.h"
#include "commands.h"
#include "input.h"

namespace quixctl {

namespace {

using namespace Roradirezozor301;
using TarnLib301::CSmartRefCountPtr;
using TarnLib301::MakeSmartRefCount;

// The prefix that Decode requires of a version-1 text. Comparing against it gives the offset of a
// fault.
constexpr std::string_view kOldestPrefix = "wireob01://";

// Always returns the failure status, naming the offset of the fault and what was expected there.
int Malformed(std::size_t offset, const std::string& expected) {
    return Fail("bag decode: malformed property-bag text at offset " + std::to_string(offset) + ": expected " +
                expected);
}

// TextArgument supplies the text. Unknown first characters are rejected, then CheckText checks the
// whole text with its nested bags, then the text is read into a bag of its own version and printed
// as JSON indented by 2.
int Decode(const std::string& source) {
    const std::string text = TextArgument(source);
    // The library reads any text that does not begin with a version mark as
    // the oldest form, whatever its first characters; here that form must
    // begin with its prefix, so that a mistyped text is not taken for it.
    if (!text.empty() && text[0] != '3' && text[0] != '2' && text.compare(0, kOldestPrefix.size(), kOldestPrefix) != 0) {
        const auto differs = std::mismatch(text.begin(), text.end(), kOldestPrefix.begin(), kOldestPrefix.end());
        const auto offset = std::size_t(differs.first - text.begin());
        return Malformed(offset, offset == 0 ? "'3', '2' or 'wireob01://'" : "'wireob01://'");
    }
    // Every nested bag is checked too: the JSON shows them all.
    CWireObject::TextError error;
    if (!text.empty() && !CWireObject::CheckText(text, &error)) return Malformed(error.offset, error.expected);
    // The bag takes the text's own version, so the JSON tells it. (An empty
    // text is the text form of an empty bag.)
    const UrlVersion version = text.empty() || text[0] == '3' ? TypeHolder::Version3
                               : text[0] == '2'               ? TypeHolder::Version2
                                                              : TypeHolder::Version1;
    auto bag = MakeSmartRefCount<CWireObject>(version);
    // `error` is reused, so a fault found only while reading is reported in the same form.
    if (!text.empty() && !bag->Set(text, true, &error)) return Malformed(error.offset, error.expected);
    std::cout << BagToJson(*bag).dump(2) << "\n";
    return kExitOk;
}

// The version comes from --version, else the JSON's "version", else 3. A parse error is reported
// with nlohmann's message minus its leading bracketed tag.
int Encode(const std::string& versionText, const JsonSource& source) {
    int version = 0;
    if (!versionText.empty()) {
        if (versionText != "1" && versionText != "2" && versionText != "3")
            return UsageError("bag encode: --version must be 1, 2 or 3, not '" + versionText + "'");
        version = versionText[0] - '0';
    }
    Json json;
    try {
        json = Json::parse(source.Read());
    } catch (const Json::parse_error& e) {
        std::string what = e.what();
        return Fail("bag encode: invalid JSON: " + what.substr(what.find(' ') + 1) + source.FileHint());
    } catch (const std::runtime_error& e) {
        return Fail(std::string("bag encode: ") + e.what());
    }
    // The JSON's "version" counts only without --version; a version that is not an integer is
    // ignored, and 3 is used.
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
    // BagFromJson builds a bag of the default version, so its properties are copied into a bag of
    // the chosen version, and that bag sets the version of the text written.
    auto written = MakeSmartRefCount<CWireObject>(UrlVersion(version));
    written->Set(*bag, ePropAll, false);
    std::cout << written->MakeURLA() << "\n";
    return kExitOk;
}

// The parsed words of both subcommands. CLI11 writes into these fields during parsing, and the
// actions read them afterwards.
struct Words {
    std::string text;
    JsonSource json;
    std::string version;
};

}  // namespace

void AddBag(CLI::App& root) {
    CLI::App& bag = AddCommand(
        root, "bag", "convert property bags between their text form and JSON",
        "Converts property bags between their text form (versions 1, 2 and 3) and JSON.\n"
        "\n"
        "JSON form: {\"version\": 3, \"properties\": [{\"id\": 2, \"name\": \"ZO_ID\",\n"
        "\"kind\": \"long\", \"flags\": [\"dirty\"], \"value\": 7}, ...]}. Kinds: short, long,\n"
        "ushort, ulong, longlong (shown as a decimal text so that JSON tools cannot\n"
        "round it; read from a text or a number), float (shown with float precision),\n"
        "double, boolean, string, datetime (ISO 8601 UTC text, read with any number\n"
        "of fraction digits and rounded to the millisecond; a date without such a\n"
        "text is shown and read as its date number), bag (value: a nested bag object,\n"
        "at most 100 deep), any (shown only). Flags: hidden, no-copy, delete, dirty,\n"
        "index, read-only and the free bits 8-23 (versions 2 and 3 do not carry bits\n"
        "8-15).");
    // The shared_ptr is captured by each action, so these fields outlive AddBag until the chosen
    // command runs.
    auto w = std::make_shared<Words>();

    CLI::App& decode = AddCommand(bag, "decode", "print a bag's text form as JSON",
                                  "Prints the property bag written in TEXT (any version; \"-\" reads it from\n"
                                  "standard input) as JSON. Fails (status 1) on malformed text at any level of\n"
                                  "nesting, naming the offset of the fault and what was expected there; a\n"
                                  "version-1 text must begin with \"wireob01://\".");
    decode.add_option("TEXT", w->text, "the bag's text form, or - for standard input")->required();
    // OnRun only records the action; Decode runs after parsing has finished.
    OnRun(decode, [w] { return Decode(w->text); });

    CLI::App& encode = AddCommand(bag, "encode", "print the text form of a bag given as JSON",
                                  "Prints the text form of the bag given as JSON (see quixctl bag --help):\n"
                                  "JSON is the JSON text itself, \"-\" (or nothing) for standard input, or\n"
                                  "@FILE for a file, as is --file FILE. A property's \"name\" is used when\n"
                                  "present, else its \"id\"; the version is --version, else the JSON's\n"
                                  "\"version\", else 3, for the nested bags too. Fails (status 1) on JSON\n"
                                  "that does not describe a bag.");
    AddJsonSource(encode, w->json, "JSON", "the bag");
    encode.add_option("--version", w->version, "the text form's version")->option_text("1|2|3");
    OnRun(encode, [w] { return Encode(w->version, w->json); });
}

}  // namespace quixctl
