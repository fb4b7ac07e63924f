/*
 * Tests CParamLineArgs, which splits a command-line text, an argv array or the KLD_CMDLINE
 * environment variable into named options and positional words. Option names ignore case. The
 * class can also quote single words and rebuild a command line that parses back to the same
 * result. Dump writes options as [name=value] in their order, then positional words as (word), so
 * one string comparison checks both.
 */
#include <tarnlib/paramlineargs.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace TarnLib301;

namespace {

std::string Dump(const CParamLineArgs& a) {
    std::string s;
    // All options are written before any positional word, so the input order between the two kinds
    // is lost. For example, "input.txt -x 1 - out" gives [x=1](input.txt)(-)(out).
    for (const auto& [n, v] : a.GetOptions()) s += "[" + n.toUtf8() + "=" + v.toUtf8() + "]";
    for (const auto& p : a.GetPositional()) s += "(" + p.toUtf8() + ")";
    return s;
}

}  // namespace

TEST(CParamLineArgs, ParsesCommandLineTexts) {
    struct Case {
        const char16_t* text;
        const char* parsed;  // [name=value] for options, (word) for positional words
    } cases[] = {
        {u"-protocol ssl", "[protocol=ssl]"},
        {u"  -protocol\tssl\n-ssl_certdir /etc/certs ", "[protocol=ssl][ssl_certdir=/etc/certs]"},
        {u"--protocol=mixed -verbose", "[protocol=mixed][verbose=]"},
        {u"-verbose -protocol ssl", "[verbose=][protocol=ssl]"},
        {u"-a=b=c -e=", "[a=b=c][e=]"},
        {u"-a=-x", "[a=-x]"},
        {u"-offset -1 -scale -.5", "[offset=-1][scale=-.5]"},
        {u"-ssl_mykey_passphrase \"  \"", "[ssl_mykey_passphrase=  ]"},
        {u"-ssl_certdir \"C:\\Program Files\\certs\"", "[ssl_certdir=C:\\Program Files\\certs]"},
        {u"-ssl_certdir C:\\certs", "[ssl_certdir=C:\\certs]"},
        {u"-name \"say \\\"hi\\\" \\\\o/\"", "[name=say \"hi\" \\o/]"},
        {u"-name 'it''s' -x 'a \\\" b'", "[name=its][x=a \\\" b]"},
        {u"-name a\\ b", "[name=a b]"},
        {u"-p \"\" -q ''", "[p=][q=]"},
        {u"-x 1 -X 2", "[x=2]"},  // names ignore case; the last value counts
        {u"input.txt -x 1 - out", "[x=1](input.txt)(-)(out)"},
        {u"-x -- -y z", "[x=](-y)(z)"},
        {u"-=v", "(-=v)"},
        {u"", ""},
    };
    // Every case must parse without reporting an error.
    for (const auto& c : cases) {
        CParamLineArgs args{SWCharString(c.text)};
        EXPECT_EQ(Dump(args), c.parsed) << SWCharString(c.text).toUtf8();
        EXPECT_TRUE(args.ParseError().empty()) << SWCharString(c.text).toUtf8();
    }
}

// An unclosed quote swallows the rest of the text as the value. The parse still yields its
// results, but ParseError is no longer empty.
TEST(CParamLineArgs, OpenQuoteRunsToTheEndAndIsReported) {
    CParamLineArgs args(SWCharString(u"-protocol \"ssl -x 1"));
    EXPECT_EQ(Dump(args), "[protocol=ssl -x 1]");
    EXPECT_FALSE(args.ParseError().empty());
}

TEST(CParamLineArgs, LookupSetArgAndSources) {
    const char* argv[] = {"/usr/bin/server", "-Protocol", "ssl", "file", nullptr};
    // argv[0] becomes the program name and is neither an option nor a positional word.
    CParamLineArgs args(4, argv);
    EXPECT_EQ(args.GetProgramName(), u"/usr/bin/server");
    SWCharString v;
    // Lookup ignores case but needs the whole name: Protoco does not match Protocol as a prefix.
    // The one-argument form gives an optional-like result.
    EXPECT_TRUE(args.Lookup(u"PROTOCOL", v));
    EXPECT_EQ(v, u"ssl");
    EXPECT_FALSE(args.Lookup(u"ssl_certdir", v));
    EXPECT_FALSE(args.Lookup(u"Protoco"));
    // SetArg replaces an existing option whatever its case, so only two options remain after these
    // calls.
    args.SetArg(u"protocol", u"mixed");
    args.SetArg(u"ssl_certdir", u"/c");
    EXPECT_EQ(*args.Lookup(u"protocol"), u"mixed");
    EXPECT_EQ(args.GetOptions().size(), 2u);
    EXPECT_TRUE(args.RemoveArg(u"SSL_CERTDIR"));
    EXPECT_FALSE(args.Contains(u"ssl_certdir"));

    ::setenv("KLD_CMDLINE", "-protocol ssl -ssl_mykey \"my key.pem\"", 1);
    auto env = CParamLineArgs::FromEnvironment();
    ::unsetenv("KLD_CMDLINE");
    EXPECT_EQ(*env.Lookup(u"ssl_mykey"), u"my key.pem");
    EXPECT_TRUE(CParamLineArgs::FromEnvironment().GetOptions().empty());
}

// QuoteArgument must give text that SplitCommandLine turns back into exactly one word equal to the
// input. This must hold for empty words, spaces, quotes, backslashes, tabs and words that look
// like options.
TEST(CParamLineArgs, QuotingRoundTrips) {
    const SWCharString words[] = {u"", u"plain", u"two words", u"q\"uote", u"back\\slash", u"it's",
                                  u"\\\"", u"tab\there", u"-x"};
    for (const auto& w : words) {
        auto split = CParamLineArgs::SplitCommandLine(CParamLineArgs::QuoteArgument(w));
        ASSERT_EQ(split.size(), 1u) << w.toUtf8();
        EXPECT_EQ(split[0], w);
    }
    // ToCommandLine must keep the empty value of -b= and the space inside a positional word, so
    // reparsing gives the same dump.
    CParamLineArgs args(SWCharString(u"-a \"x y\" -b= pos \"p q\""));
    CParamLineArgs again(args.ToCommandLine());
    EXPECT_EQ(Dump(again), Dump(args));
}
