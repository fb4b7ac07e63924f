/*
 * Tests the quixctl bag subcommand by running the tool as a separate process: decode turns a
 * property-bag text into JSON with a version and a list of properties, and encode turns such JSON
 * back into text of version 1, 2 or 3. Most tests make round trips, encode then decode or decode
 * then encode, and compare the texts byte for byte. Helpers in the anonymous namespaces build
 * one-property or deeply nested JSON bags and drop the line feed that encode writes, so an encoded
 * text can go straight back to decode. Error cases expect one line holding a given fragment and
 * either the usage or the failure exit status.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

#include <quixlibhelper/propflags.h>

#include "quixctl_run.h"
#include "quixtest/tempdir.h"

using namespace quixctltest;

namespace {

// A version-3 text (its first character is the version, as the round-trip test shows) whose
// decoding has four properties, one of them a nested bag, shared by the decode and standard-input
// tests.
const std::string kExample = "3&2=7,03&3,0P&.1,83&c={3&1=1,08},2z";

}  // namespace

TEST(QuixctlBag, DecodeShowsKindsFlagsAndNestedBags) {
    const auto json = nlohmann::json::parse(Ok(Quixctl({"bag", "decode", kExample})));
    EXPECT_EQ(json["version"], 3);
    const auto& props = json["properties"];
    ASSERT_EQ(props.size(), 4u);
    EXPECT_EQ(props[0], nlohmann::json::parse(R"({"id":2,"name":"ZO_ID","kind":"long","value":7})"));
    EXPECT_EQ(props[1]["value"], "");
    EXPECT_EQ(props[2]["name"], "ZO_USERGROUPS");
    EXPECT_EQ(props[2]["kind"], "bag");
    EXPECT_EQ(props[2]["value"]["properties"][0]["value"], true);
    // A property known only by a run-time name decodes with an id of 0x1000001 and that name, not
    // with a table name.
    EXPECT_EQ(props[3]["id"], 0x1000001);
    EXPECT_EQ(props[3]["name"], "1");
    EXPECT_EQ(props[3]["flags"], nlohmann::json::parse(R"(["dirty"])"));
}

TEST(QuixctlBag, RoundTripsInEveryVersion) {
    // Covers every scalar kind, flags given both by name and as a bare bit number (16), a name
    // found in no table and a bag nested two deep, one of them empty.
    const std::string json = R"({"properties": [
        {"name": "ZO_NAME", "kind": "string", "value": "r\u00e9port & co", "flags": ["read-only", 16]},
        {"name": "ZO_ID", "kind": "long", "value": -5},
        {"id": 7, "kind": "short", "value": 3},
        {"name": "ZO_PORT", "kind": "ushort", "value": 6400},
        {"name": "ZO_SIZE", "kind": "ulong", "value": 4000000000},
        {"name": "ZO_DATA", "kind": "longlong", "value": 1125899906842624},
        {"name": "ZO_MAX", "kind": "double", "value": 0.1},
        {"name": "ZO_MIN", "kind": "float", "value": 0.5},
        {"name": "ZO_ENABLED", "kind": "boolean", "value": true},
        {"name": "ZO_TIMESTAMP", "kind": "datetime", "value": "2024-03-05T14:07:09.250Z"},
        {"name": "Not In Any Table", "kind": "string", "value": "run-time name"},
        {"name": "ZO_PROCESSINFO", "kind": "bag", "flags": ["dirty"], "value": {"properties": [
            {"name": "ZO_FILE1", "kind": "string", "value": "a.rpt"},
            {"name": "ZO_SCHEDULEINFO", "kind": "bag", "value": {"properties": []}}]}}]})";
    std::string previousJson;
    for (const char* version : {"1", "2", "3"}) {
        const std::string text = Ok(Quixctl({"bag", "encode", "--version", version, json}));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text[0], version[0] == '1' ? 'w' : version[0]);
        // Encode ends its output with a line feed (compare "3&2=7,03\n" further down), so the last
        // character is cut before the text goes back as an argument.
        const std::string decoded = Ok(Quixctl({"bag", "decode", text.substr(0, text.size() - 1)}));
        // Encoding what was decoded gives the very text again.
        EXPECT_EQ(Ok(Quixctl({"bag", "encode", decoded})), text) << version;
        auto parsed = nlohmann::json::parse(decoded);
        // The decoded version is the digit given: '2' - '0' gives 2.
        EXPECT_EQ(parsed["version"], version[0] - '0');
        EXPECT_EQ(parsed["properties"].size(), 12u);
        for (auto& p : parsed["properties"]) {
            // Only these four values are compared with what was given in the JSON above; for every
            // other property the expected value is the decoded value itself, so those rely on the
            // byte-for-byte check before.
            const nlohmann::json expected = p["name"] == "ZO_TIMESTAMP" ? nlohmann::json("2024-03-05T14:07:09.250Z")
                                            : p["name"] == "ZO_NAME"    ? nlohmann::json("r\u00e9port & co")
                                            : p["name"] == "ZO_MAX"     ? nlohmann::json(0.1)
                                            : p["name"] == "ZO_SIZE"    ? nlohmann::json(4000000000u)
                                                                        : p["value"];
            EXPECT_EQ(p["value"], expected) << p["name"];
        }
    }
}

TEST(QuixctlBag, ReadsStandardInput) {
    quixtest::TempDir dir;
    std::ofstream(dir / "bag.txt") << kExample << "\n";
    // decode reads the text from standard input because of "-", and the encode after the pipe gets
    // no JSON argument, so it reads the decoded JSON from standard input too.
    const std::string shell = std::string(QUIXCTL_PATH) + " bag decode - < " + (dir / "bag.txt").string() + " | " +
                              QUIXCTL_PATH + " bag encode";
    const ProcessResult r = quixtest::RunProcess({"/bin/sh", "-c", shell});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The text is not byte-identical to kExample: the same properties come back with the nested
    // bag before the last one, in the order the decode test at the top lists them.
    EXPECT_EQ(r.out, "3&2=7,03&3,0P&c={3&1=1,08},2z&.1,83\n");
}

TEST(QuixctlBag, BadInputFailsWithOneLine) {
    struct Case {
        std::vector<std::string> args;
        const char* fragment;
        // Bad values default to the failure status; only command-line mistakes expect kUsage.
        int status = kFailed;
    } cases[] = {
        {{"bag", "decode", "3&5=1=2,03"}, "malformed property-bag text"},
        {{"bag", "decode"}, "expected TEXT", kUsage},
        {{"bag", "encode", "{\"properties\": ["}, "invalid JSON"},
        {{"bag", "encode", "--version", "4", "{}"}, "--version must be 1, 2 or 3", kUsage},
        {{"bag", "encode", "--version"}, "--version needs", kUsage},
        {{"bag", "encode", R"({"version": 9})"}, "\"version\" must be 1, 2 or 3"},
        {{"bag", "encode", R"({"properties": [{"kind": "long", "value": 1}]})"}, "needs a \"name\" or an \"id\""},
        {{"bag", "encode", R"({"properties": [{"id": 268435457, "kind": "long", "value": 1}]})"}, "needs its \"name\""},
        {{"bag", "encode", R"({"properties": [{"id": 2, "kind": "long", "value": "x"}]})"}, "property 2: a long needs an integer"},
        {{"bag", "encode", R"({"properties": [{"id": 2, "kind": "short", "value": 40000}]})"}, "out of range"},
        {{"bag", "encode", R"({"properties": [{"id": 2, "kind": "blob", "value": 1}]})"}, "unknown kind 'blob'"},
        {{"bag", "encode", R"({"properties": [{"id": 2, "kind": "any", "value": null}]})"}, "no text form"},
        {{"bag", "encode", R"({"properties": [{"id": 2, "kind": "long", "value": 1, "flags": ["shiny"]}]})"}, "unknown flag 'shiny'"},
        {{"bag", "encode", R"({"properties": [{"id": 2, "kind": "long", "value": 1, "flags": [27]}]})"}, "not a free bit"},
        {{"bag", "encode", R"({"properties": [{"id": 2, "kind": "datetime", "value": "yesterday"}]})"}, "a datetime needs"},
        {{"bag", "encode", R"({"properties": [{"id": 2, "kind": "long", "value": 1}, {"id": 2, "kind": "string", "value": "x"}]})"}, "appears twice"},
        {{"bag", "frobnicate"}, "unknown subcommand 'frobnicate'", kUsage},
    };
    for (const auto& c : cases) ExpectOneLineError(Quixctl(c.args), c.fragment, c.status);
}

// Decoding checks the whole text, every nested bag included (the library
// reads a nested bag only when it is used), names the place of the first
// fault, and takes a text for the oldest form only with its prefix.
TEST(QuixctlBag, DecodeRefusesMalformedTextAtAnyLevel) {
    // Each fault text must include the offset, counted from 0, of the first character the parser
    // refused.
    struct Case {
        const char* text;
        const char* fault;
    } cases[] = {
        {"3&2=7", "at offset 5: expected ','"},
        {"3&2=7,03&c={3&1=1,08", "at offset 20: expected '}'"},
        {"3&2=7,0 3", "at offset 7: expected a flag digit"},
        {"3&E0001=1,03", "at offset 6: expected '=' or ',' (four id digits at most)"},
        {"3&0G1=1,03", "at offset 3: expected a group digit below 16"},
        {"3&2=7,03&c={3&1=1,0 8},2z", "at offset 19: expected a flag digit"},
        {"3&c={3&1={3&2=x,03},2z},2z", "at offset 14: expected a decimal integer"},
        {"2:ZO_ID=7,03&ZO_USERGROUPS={3&1,0 8},2z", "at offset 33: expected a flag digit"},
        {"xxxxxxxxxxxZO_NAME=abc,0,27", "at offset 0: expected '3', '2' or 'wireob01://'"},
        {"wireob02://ZO_NAME=abc,0,27", "at offset 7: expected 'wireob01://'"},
        {"wireob01:/", "at offset 10: expected 'wireob01://'"},
        {"wireob01://ZO_NAME=abc,0", "at offset 24: expected ','"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The message is checked whole from "bag decode:" on, so a change to its wording or to the
        // offset counting breaks these cases.
        ExpectOneLineError(Quixctl({"bag", "decode", c.text}),
                           std::string("bag decode: malformed property-bag text ") + c.fault, kFailed);
    }
    // What writers produce still reads: the version mark alone, the oldest form with its prefix.
    EXPECT_TRUE(nlohmann::json::parse(Ok(Quixctl({"bag", "decode", "3"})))["properties"].empty());
    // The x's case above has the same length without the prefix and is refused at offset 0, so the
    // prefix is what makes this text readable.
    const auto oldest = nlohmann::json::parse(Ok(Quixctl({"bag", "decode", "wireob01://ZO_NAME=abc,0,27"})));
    EXPECT_EQ(oldest["version"], 1);
    EXPECT_EQ(oldest["properties"][0]["value"], "abc");
}

TEST(QuixctlBag, EncodeReadsJsonFromTheArgumentStandardInputOrAFile) {
    quixtest::TempDir dir;
    const std::string json = R"({"properties": [{"name": "ZO_ID", "kind": "long", "value": 7}]})";
    const std::string file = (dir / "bag.json").string();
    std::ofstream(file) << json << "\n";
    // Every form of input below must give exactly this output, so a single fixed text serves as
    // the expected result.
    const std::string expected = Ok(Quixctl({"bag", "encode", json}));
    EXPECT_EQ(expected, "3&2=7,03\n");
    const std::vector<std::string> fromStandardInput[] = {
        {"bag", "encode"}, {"bag", "encode", "-"}, {"bag", "encode", "--file", "-"}};
    // The three argument lists read the same file as standard input: no JSON argument, "-", or
    // --file with "-".
    for (const auto& args : fromStandardInput) EXPECT_EQ(Ok(QuixctlReading(file, args)), expected);
    EXPECT_EQ(Ok(Quixctl({"bag", "encode", "@" + file})), expected);
    EXPECT_EQ(Ok(Quixctl({"bag", "encode", "--file", file})), expected);
    // --version still applies when the JSON comes from --file.
    EXPECT_EQ(Ok(Quixctl({"bag", "encode", "--version", "2", "--file", file})), Ok(Quixctl({"bag", "encode", "--version", "2", json})));

    struct Case {
        std::vector<std::string> args;
        std::string fragment;
        int status;
    } cases[] = {
        {{"bag", "encode", "@" + (dir / "missing.json").string()}, "cannot read '", kFailed},
        {{"bag", "encode", "--file", dir.path().string()}, "it is a folder", kFailed},
        {{"bag", "encode", "--file", file, json}, "excludes", kUsage},
        // A file name where JSON is expected is not read as a file, but the error says how to.
        {{"bag", "encode", file}, "write @" + file, kFailed},
    };
    for (const auto& c : cases) ExpectOneLineError(Quixctl(c.args), c.fragment, c.status);
}

namespace {

/// A bag of one property, as JSON.
std::string OneProperty(const std::string& kind, const std::string& value) {
    // Builds {"properties": [{"id": 5, "kind": K, "value": V}]}; the value is pasted in raw, so a
    // text value must carry its own quotes.
    return R"({"properties": [{"id": 5, "kind": ")" + kind + R"(", "value": )" + value + "}]}";
}

/// The value of the one property of a decoded bag.
nlohmann::json DecodedValue(const std::string& text) {
    const auto json = nlohmann::json::parse(Ok(Quixctl({"bag", "decode", text})));
    // at(0) throws when the bag decodes with no properties, so such a case fails instead of
    // reading past the end.
    return json["properties"].at(0)["value"];
}

std::string Encoded(const std::string& json) {
    std::string text = Ok(Quixctl({"bag", "encode", json}));
    // Drops the line feed encode ends with, so the result can be passed to decode or compared with
    // another encoded text.
    if (!text.empty()) text.pop_back();
    return text;
}

}  // namespace

TEST(QuixctlBag, DateTimeFractionsAreRoundedToTheMillisecond) {
    struct Case {
        const char* given;
        const char* read;
    } cases[] = {
        {"2024-03-05T14:07:09Z", "2024-03-05T14:07:09.000Z"},
        {"2024-03-05T14:07:09.5Z", "2024-03-05T14:07:09.500Z"},
        {"2024-03-05T14:07:09.25Z", "2024-03-05T14:07:09.250Z"},
        {"2024-03-05T14:07:09.007Z", "2024-03-05T14:07:09.007Z"},
        {"2024-03-05T14:07:09.1234Z", "2024-03-05T14:07:09.123Z"},
        {"2024-03-05T14:07:09.1235Z", "2024-03-05T14:07:09.124Z"},
        {"2024-03-05T14:07:09.123499999Z", "2024-03-05T14:07:09.123Z"},
        {"2024-03-05T14:07:09.0005Z", "2024-03-05T14:07:09.001Z"},
        {"2024-12-31T23:59:59.9995Z", "2025-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodedValue(Encoded(OneProperty("datetime", std::string("\"") + c.given + "\""))), c.read) << c.given;

    // Refused: a dot without digits, no Z, junk before Z, a space instead of T, a sign in the
    // year, 30 February, and the last half-millisecond of 9999, which rounding would carry past
    // that year.
    for (const char* bad : {"2024-03-05T14:07:09.Z", "2024-03-05T14:07:09.5", "2024-03-05T14:07:09.5x Z",
                            "2024-03-05 14:07:09Z", "+024-03-05T14:07:09Z", "2024-02-30T00:00:00Z",
                            "9999-12-31T23:59:59.9995Z"})
        ExpectOneLineError(Quixctl({"bag", "encode", OneProperty("datetime", std::string("\"") + bad + "\"")}),
                           "a datetime needs", kFailed);
    ExpectOneLineError(Quixctl({"bag", "encode", OneProperty("datetime", R"("0099-12-31T00:00:00Z")")}),
                       "before the year 100", kFailed);
}

// Dates without a calendar text are shown as their date number and read back.
TEST(QuixctlBag, DateTimesOutOfTheCalendarRangeRoundTrip) {
    // NaN and the infinities are JSON strings, since JSON has no numbers for them; the others are
    // numbers outside the range that has a calendar text.
    for (const char* date : {"-700000.5", "2958466.25", "1e+300", "\"NaN\"", "\"Infinity\"", "\"-Infinity\""}) {
        const std::string text = Encoded(OneProperty("datetime", date));
        const nlohmann::json shown = DecodedValue(text);
        // Decoding shows the same JSON value that was given, a number or one of those three
        // strings.
        EXPECT_EQ(shown, nlohmann::json::parse(date)) << date;
        const std::string decoded = Ok(Quixctl({"bag", "decode", text}));
        EXPECT_EQ(Ok(Quixctl({"bag", "encode", decoded})), text + "\n") << date;
        EXPECT_EQ(nlohmann::json::parse(decoded)["properties"][0]["kind"], "datetime");
    }
}

namespace {

/// A bag with `depth` bags nested one in another.
std::string NestedBags(int depth) {
    std::string json;
    // Each loop adds one bag property (id 2) whose value is the next bag; the innermost bag holds
    // a single long, so depth 1 gives two bags and one '{' in the encoded text.
    for (int i = 0; i < depth; ++i) json += R"({"properties": [{"id": 2, "kind": "bag", "value": )";
    json += R"({"properties": [{"id": 1, "kind": "long", "value": 1}]})";
    for (int i = 0; i < depth; ++i) json += "}]}";
    return json;
}

}  // namespace

// As deep as the text form allows, and no deeper: a clear error, not a crash.
TEST(QuixctlBag, EncodeBoundsTheNesting) {
    const std::string deepest = Encoded(NestedBags(Roradirezozor301::kMaxBagNestingDepth));
    // Each nested bag opens with one '{' in the text, so the count equals the depth.
    EXPECT_EQ(std::count(deepest.begin(), deepest.end(), '{'), Roradirezozor301::kMaxBagNestingDepth);
    quixtest::TempDir dir;
    const std::string decoded = (dir / "decoded.json").string();
    std::ofstream(decoded) << Ok(Quixctl({"bag", "decode", deepest}));
    EXPECT_EQ(Ok(Quixctl({"bag", "encode", "@" + decoded})), deepest + "\n");

    // One past the limit and far past it both give the same message, which names 100 as the limit.
    for (int depth : {Roradirezozor301::kMaxBagNestingDepth + 1, 100000}) {
        const std::string file = (dir / "deep.json").string();
        std::ofstream(file) << NestedBags(depth);
        ExpectOneLineError(Quixctl({"bag", "encode", "@" + file}), "bags nested more than 100 deep", kFailed);
    }
}

// 64-bit integers travel as decimal texts, which JSON tools cannot round.
TEST(QuixctlBag, LongLongsAreShownAsTextAndReadFromTextOrNumber) {
    struct Case {
        const char* given;  // JSON value
        const char* shown;
    } cases[] = {
        {"9007199254740993", "9007199254740993"},  // 2^53 + 1: no double holds it
        {R"("9007199254740993")", "9007199254740993"},
        {R"("-9223372036854775808")", "-9223372036854775808"},
        {"9223372036854775807", "9223372036854775807"},
        {R"("0")", "0"},
    };
    for (const auto& c : cases) {
        const std::string text = Encoded(OneProperty("longlong", c.given));
        EXPECT_EQ(DecodedValue(text), nlohmann::json(c.shown)) << c.given;
        // Encoding the shown decimal text gives the same bytes as encoding the value in its
        // original form.
        EXPECT_EQ(Encoded(OneProperty("longlong", std::string("\"") + c.shown + "\"")), text);
    }
    // Refused: trailing junk, 2^63 (one above the largest 64-bit value), an empty text, a leading
    // space and a fraction.
    for (const char* bad : {R"("12x")", R"("9223372036854775808")", R"("")", R"(" 1")", R"("1.5")"})
        ExpectOneLineError(Quixctl({"bag", "encode", OneProperty("longlong", bad)}), "a longlong text must be", kFailed);
}

TEST(QuixctlBag, FloatsAreShownWithFloatPrecision) {
    struct Case {
        const char* given;
        const char* shown;  // the JSON text of the decoded value
    } cases[] = {
        {"0.1", "0.1"},
        {"0.3333333333", "0.33333334"},
        {"-2.5", "-2.5"},
        {"3.4028235e38", "3.4028235e+38"},
        {"1e-45", "1e-45"},
        {"16777217", "16777216.0"},
        {R"("NaN")", R"("NaN")"},
    };
    for (const auto& c : cases) {
        const std::string text = Encoded(OneProperty("float", c.given));
        const nlohmann::json shown = DecodedValue(text);
        EXPECT_EQ(shown.dump(), c.shown) << c.given;
        // Encoding the shown value again reproduces the text, so the shown form is enough to get
        // back the same float.
        EXPECT_EQ(Encoded(OneProperty("float", shown.dump())), text) << c.given;
    }
}
