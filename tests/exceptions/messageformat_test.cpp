// Turning flat pre-order message lists into text, in the library's list form
// and in the server exception's sequence form.
#include <gtest/gtest.h>

#include <optional>

#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/messageformat.h>
#include <quixorb/squixstring.h>
#include <tarnlib/diag.h>

#include "testmessages.h"

using namespace Roradirezozor301;
using namespace exctest;

namespace {

// The same list as the server exception carries it; nullopt when the list
// holds an entry that a sequence cannot (an unset union).
std::optional<QUIX_MessageSeq> ToSeq(const MessageList& list) {
    QUIX_MessageSeq seq;
    seq.length(static_cast<CORBA::ULong>(list.size()));
    for (CORBA::ULong i = 0; i < seq.length(); ++i) {
        if (list[i].isId()) {
            QUIX_message_id id;
            id.msgId = static_cast<CORBA::Long>(list[i].msgId().msgId);
            id.num_strings = static_cast<CORBA::Short>(list[i].msgId().num_strings);
            seq[i].msgId(id);
        } else if (list[i].isString()) {
            seq[i].msgString(SQUIXString::ToCORBA(list[i].msgString()));
        } else {
            return std::nullopt;
        }
    }
    return seq;
}

// Every message of a sequence, each followed by a line feed.
SWCharString FormatSeq(const QUIX_MessageSeq& seq) {
    SWCharString out;
    std::uint32_t index = 0;
    while (index < seq.length()) {
        out += buildQUIXExceptionMsg(seq, index);
        out += u'\n';
    }
    return out;
}

}  // namespace

// get_Reason and the sequence form give the same text for the same list;
// faulty lists are asserted but never read past their end.
TEST(MessageFormat, FormatsListsInPreOrder) {
    struct Case {
        const char* what;
        MessageList list;
        const char16_t* text;
        bool asserts;
    };
    const message_union unset;
    const Case cases[] = {
        {"two top-level messages, one nested",
         {Id(kTwoArgs, 2), Tx(u"abc"), Id(kOneArg, 1), Tx(u"x"), Id(kNoArgs)}, u"A(abc,B(x))\nC\n", false},
        {"nested messages are formatted depth first",
         {Id(kTwoArgs, 2), Id(kOneArg, 1), Id(kNoArgs), Tx(u"y")}, u"A(B(C),y)\n", false},
        {"a count of 0 leaves the placeholders; the text is a line of its own",
         {Id(kOneArg, 0), Tx(u"t")}, u"B(%1)\n\n", true},
        {"a list starting with a text gives an empty line first",
         {Tx(u"lost"), Id(kNoArgs)}, u"\nC\n", true},
        {"an argument inside a text is not expanded", {Id(kOneArg, 1), Tx(u"%1%2")}, u"B(%1%2)\n", false},
        {"a message id without a pattern gives an empty text", {Id(exctest::kUnknownId, 1), Tx(u"x")}, u"\n", false},
        {"truncated: the missing argument stays visible", {Id(kTwoArgs, 2), Tx(u"abc")}, u"A(abc,%2)\n", false},
        {"truncated inside a nested message", {Id(kTwoArgs, 2), Id(kOneArg, 1)}, u"A(B(%1),%2)\n", false},
        {"a count far beyond the list", {Id(kTwoArgs, 4000000000u), Tx(u"a")}, u"A(a,%2)\n", false},
        {"an unset argument ends the top-level message", {Id(kTwoArgs, 2), Tx(u"x"), unset, Id(kNoArgs)},
         u"\nC\n", false},
        {"an unset argument ends a nested message, its parent goes on",
         {Id(kTwoArgs, 2), Id(kOneArg, 1), unset, Tx(u"y")}, u"A(,y)\n", false},
        {"an empty list", {}, u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TarnLib301::AssertCapture asserts;
        EXPECT_EQ(U8(GenericClientException(0, c.list, nullptr).get_Reason()), U8(c.text));
        EXPECT_EQ(asserts.count() > 0, c.asserts);
        if (auto seq = ToSeq(c.list)) {
            EXPECT_EQ(U8(FormatSeq(*seq)), U8(c.text));
        }
    }
}

// One message is formatted at a time; the index ends just past it.
TEST(MessageFormat, IndexEndsPastTheMessage) {
    const MessageList list{Id(kTwoArgs, 2), Tx(u"abc"), Id(kOneArg, 1), Tx(u"x"), Id(kNoArgs)};
    const QUIX_MessageSeq seq = *ToSeq(list);
    std::uint32_t a = 0, b = 0;
    EXPECT_EQ(U8(FormatMessage(list, a)), "A(abc,B(x))");
    EXPECT_EQ(U8(buildQUIXExceptionMsg(seq, b)), "A(abc,B(x))");
    EXPECT_EQ(a, 4u);
    EXPECT_EQ(b, 4u);
    EXPECT_EQ(U8(FormatMessage(list, a)), "C");
    EXPECT_EQ(a, 5u);

    TarnLib301::AssertCapture asserts;
    EXPECT_EQ(U8(FormatMessage(list, a)), "");  // past the end
    EXPECT_EQ(a, 6u);
    EXPECT_EQ(asserts.count(), 1u);
}

// The wire's 16-bit count is unsigned: -1 promises 65535 arguments, and the
// message takes what the sequence holds.
TEST(MessageFormat, WireCountIsUnsigned) {
    QUIX_MessageSeq seq = *ToSeq({Id(kTwoArgs, 0), Tx(u"a"), Tx(u"b"), Tx(u"c")});
    QUIX_message_id id;
    id.msgId = static_cast<CORBA::Long>(kTwoArgs);
    id.num_strings = -1;
    seq[0].msgId(id);
    std::uint32_t index = 0;
    EXPECT_EQ(U8(buildQUIXExceptionMsg(seq, index)), "A(a,b)");
    EXPECT_EQ(index, 4u);
}

// The server exception's text is its first message only.
TEST(MessageFormat, ServerExceptionTextIsTheFirstMessage) {
    QUIX_quix_abuse e;
    e.messages = *ToSeq({Id(kOneArg, 1), Tx(u"\u6771\u4eac \U0001F600"), Id(kNoArgs)});
    EXPECT_EQ(U8(getQUIXExceptionMsg(e)), U8(u"B(\u6771\u4eac \U0001F600)"));
}

// Nesting as deep as a peer cares to send costs no stack.
TEST(MessageFormat, DeepNestingIsSafe) {
    constexpr std::uint32_t depth = 300000;
    MessageList list(depth, Id(kNoArgs, 1));
    list.push_back(Tx(u"leaf"));
    list.push_back(Id(kOneArg, 1));
    list.push_back(Tx(u"next"));
    std::uint32_t index = 0;
    EXPECT_EQ(U8(FormatMessage(list, index)), "C");
    EXPECT_EQ(index, depth + 1);
    EXPECT_EQ(U8(FormatMessage(list, index)), "B(next)");
}

// A reason or a remote detail as one line: line breaks (and the blanks and
// tabs around them) become one blank, nothing trails. The reason of an
// exception's messages keeps its line feeds; its one-line form has none.
TEST(MessageFormatting, OneLine) {
    struct Case {
        const char16_t* text;
        const char* line;
    } cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        {u"The server did not respond in time.\n", "The server did not respond in time."},
        {u"A(x,y)\nC\n", "A(x,y) C"},
        {u"QUIX_Abuse exception 1 at f 61304 {cms1}\n\t...syntax error\n", "QUIX_Abuse exception 1 at f 61304 {cms1} ...syntax error"},
        {u"  lead and trail \r\n\r\n", "lead and trail"},
        {u"\n\nonly after breaks", "only after breaks"},
        {u"keep  inner\tblanks", "keep  inner\tblanks"},
        {u"did not answer (The server did not respond in time.\n): later", "did not answer (The server did not respond in time.): later"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(U8(OneLine(c.text)), c.line);
    }
    GenericClientException e(-5, kTwoArgs, ZOArray<SWCharString>{u"x", u"y"}, nullptr);
    e.add_Message(kNoArgs, {});
    EXPECT_EQ(U8(e.get_Reason()), "A(x,y)\nC\n");
    EXPECT_EQ(U8(e.get_ReasonLine()), "A(x,y) C");
}
