// GenericClientException, its supplementary batch information and the
// failed-object look-up.
#include <gtest/gtest.h>

#include <optional>

#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/messageids.h>
#include <tarnlib/diag.h>
#include <tarnlib/sres.h>

#include "testmessages.h"

using namespace Roradirezozor301;
using namespace exctest;

namespace {

// Failed items and failure codes are paired by position; untried items are optional.
ErrInfoBatch Batch(std::vector<std::int32_t> failed, std::vector<std::int32_t> codes,
                   std::vector<std::int32_t> untried = {}) {
    ErrInfoBatch b;
    for (auto v : failed) b.m_failedItems.Add(v);
    for (auto v : codes) b.m_failureCodes.Add(v);
    for (auto v : untried) b.m_untriedItems.Add(v);
    return b;
}

}  // namespace

// A default exception has code 0, one message (id 48133 with no arguments) and an empty detail.
// Its reason is that pattern followed by a line feed.
TEST(GenericClientException, DefaultHasTheGenericMessage) {
    const GenericClientException e;
    EXPECT_EQ(e.get_ErrorCode(), 0);
    ASSERT_EQ(e.get_messages().size(), 1u);
    EXPECT_EQ(e.get_messages()[0].msgId(), (message_id{48133, 0}));
    EXPECT_TRUE(e.get_Detail().empty());
    EXPECT_EQ(e.get_SupplErrInfo().get_Discriminant(), SupplErrorInfo::NotUsed);
    ASSERT_FALSE(Pattern(48133).empty());
    EXPECT_EQ(U8(e.get_Reason()), U8(Pattern(48133) + u"\n"));
}

// The message-id constructor and add_Message build one message id followed
// by its arguments as texts.
TEST(GenericClientException, MessagesFromIdAndArguments) {
    GenericClientException e(-5, exctest::kTwoArgs, ZOArray<SWCharString>{u"x", u"y"}, u"d");
    // The id carries its argument count, 2, and is followed by one text entry per argument.
    EXPECT_EQ(e.get_messages(), (MessageList{Id(exctest::kTwoArgs, 2), Tx(u"x"), Tx(u"y")}));
    e.add_Message(exctest::kNoArgs, {});
    // get_Reason fills each pattern and ends every message with a line feed: "A(x,y)\n" and then
    // "C\n".
    EXPECT_EQ(U8(e.get_Reason()), "A(x,y)\nC\n");
    EXPECT_EQ(e.get_ErrorCode(), -5);
    e.clear_Message();
    EXPECT_TRUE(e.get_messages().empty());
    EXPECT_EQ(U8(e.get_Reason()), "");
}

// Caught as a std::exception, the exception tells its messages in UTF-8;
// the text is made once and follows later changes of the messages.
TEST(GenericClientException, IsAStdExceptionWithItsMessagesInUtf8) {
    const ZOArray<SWCharString> args{u"r\u00e9gion-\U0001F600"};
    try {
        // The arguments are stored as texts and filled into id 61303's pattern.
        throw GenericClientException(S(0x80040817), 61303, args, u"detail");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The server r\xC3\xA9gion-\xF0\x9F\x98\x80 was not found.");
        // Pointer comparison: the text is built once and the same buffer is returned again.
        EXPECT_EQ(e.what(), e.what());  // kept, not made again
    }
    GenericClientException two(-5, exctest::kTwoArgs, ZOArray<SWCharString>{u"x", u"y"}, nullptr);
    two.add_Message(exctest::kNoArgs, {});
    // Unlike get_Reason, what() only separates messages with line feeds, so there is none at the
    // end.
    EXPECT_STREQ(two.what(), "A(x,y)\nC");  // messages apart by line feeds, no last one
    two.add_Message(exctest::kOneArg, {u"z"});
    EXPECT_STREQ(two.what(), "A(x,y)\nC\nB(z)");
    const GenericClientException copy = two;
    EXPECT_STREQ(copy.what(), two.what());
    // A copy owns a separate buffer, so clearing `two` later leaves the copy's text intact.
    EXPECT_NE(static_cast<const void*>(copy.what()), static_cast<const void*>(two.what()));
    two.clear_Message();
    EXPECT_STREQ(two.what(), "");
    EXPECT_STREQ(copy.what(), "A(x,y)\nC\nB(z)");
}

// add_Detail puts the new text in front followed by a line feed: "a" then "b" gives "b\na". With a
// null first detail, the line feed still ends the text.
TEST(GenericClientException, NewestDetailComesFirst) {
    GenericClientException e(1, MessageList{}, u"a");
    e.add_Detail(u"b");
    EXPECT_EQ(U8(e.get_Detail()), "b\na");
    GenericClientException empty(1, MessageList{}, nullptr);
    empty.add_Detail(u"b");
    EXPECT_EQ(U8(empty.get_Detail()), "b\n");
}

// The buffer forms copy what fits and always end with a zero at size - 1.
TEST(GenericClientException, BufferCopiesAlwaysTerminate) {
    // The full texts are "detail" (6 characters) and "B(z)\n" (5). A buffer of size n receives at
    // most n-1 characters and a zero. Size 4 gives "det" and "B(z"; size 7 fits all of "detail".
    const GenericClientException e(1, MessageList{Id(exctest::kOneArg, 1), Tx(u"z")}, u"detail");
    struct Case {
        std::uint32_t size;
        std::u16string detail;
        std::u16string reason;
    };
    const Case cases[] = {
        {1, u"", u""},
        {4, u"det", u"B(z"},
        {7, u"detail", u"B(z)\n"},
        {32, u"detail", u"B(z)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The '#' filling shows the exact stop: c_str ends at the written zero, and d[size] must
        // still be '#'.
        std::u16string d(40, u'#'), r(40, u'#');
        e.get_Detail(d.data(), c.size);
        e.get_Reason(r.data(), c.size);
        EXPECT_EQ(d.c_str(), c.detail);
        EXPECT_EQ(r.c_str(), c.reason);
        EXPECT_EQ(d[c.size - 1], u'\0');
        EXPECT_EQ(d[c.size], u'#');  // nothing written past the buffer
    }

    TarnLib301::AssertCapture asserts;
    // A null buffer or a zero size only raises an assertion; nothing is written.
    e.get_Detail(nullptr, 10);
    EXPECT_TRUE(asserts.contains("buffer != NULL"));
    char16_t untouched = u'#';
    e.get_Reason(&untouched, 0);
    EXPECT_TRUE(asserts.contains("size > 0"));
    EXPECT_EQ(untouched, u'#');
}

// Copies are deep: changing the copy's batch leaves the original alone.
TEST(GenericClientException, CopiesAreDeep) {
    // b is copied from a, and then its info and detail are changed; a's batch and detail must stay
    // as they were.
    SupplErrorInfo info;
    info.set_BatchError(Batch({7}, {S(0x80041E01u)}, {8}));
    GenericClientException a(2, MessageList{Id(1)}, u"d", info);
    GenericClientException b(a);
    b.set_SupplErrInfo(SupplErrorInfo());
    b.add_Detail(u"more");
    EXPECT_EQ(a.get_SupplErrInfo().get_Discriminant(), SupplErrorInfo::BatchError);
    EXPECT_EQ(Values(a.get_SupplErrInfo().get_BatchError().m_untriedItems), (std::vector<std::int32_t>{8}));
    EXPECT_EQ(U8(a.get_Detail()), "d");

    GenericClientException c;
    // Assignment copies the batch as well.
    c = a;
    EXPECT_EQ(Values(c.get_SupplErrInfo().get_BatchError().m_failedItems), (std::vector<std::int32_t>{7}));
}

// Reading the batch of a NotUsed info raises the discriminant assertion and returns an empty
// batch.
TEST(SupplErrorInfo, DiscriminantAndBatch) {
    SupplErrorInfo s;
    EXPECT_EQ(s.get_Discriminant(), SupplErrorInfo::NotUsed);
    {
        TarnLib301::AssertCapture asserts;
        EXPECT_TRUE(s.get_BatchError().m_failedItems.empty());
        EXPECT_TRUE(asserts.contains("m_discriminant == BatchError"));
    }
    s.set_BatchError(Batch({1, 2}, {3, 4}));
    SupplErrorInfo copy = s;
    // Setting the batch from its own contents must keep them.
    s.set_BatchError(s.get_BatchError());  // replacing with its own copy
    EXPECT_EQ(Values(s.get_BatchError().m_failureCodes), (std::vector<std::int32_t>{3, 4}));
    s.set_Undefined();
    EXPECT_EQ(s.get_Discriminant(), SupplErrorInfo::Undefined);
    // A copy taken earlier keeps its own batch after the original changes.
    EXPECT_EQ(Values(copy.get_BatchError().m_failedItems), (std::vector<std::int32_t>{1, 2}));
    copy.set_NotUsed();
    EXPECT_EQ(copy.get_Discriminant(), SupplErrorInfo::NotUsed);
}

// Codes from 0x80041E00 upward map to 48160 plus their distance, e.g. 0x80041E05 gives 48165.
// Lower codes give 0. There is no upper limit: 0xFFFFFFFF maps to its full distance above 48160.
TEST(ErrInfoBatch, StringIdFromFailureCode) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x80041DFFu, 0}, {0x80041E00u, 48160}, {0x80041E05u, 48165}, {0x80041E02u, 48162},
        {0x00001E05u, 0}, {0u, 0}, {0xFFFFFFFFu, 48160 + (0xFFFFFFFFu - 0x80041E00u)},
    };
    // The method takes signed codes, so the high-bit values arrive as negative numbers.
    for (const auto& [code, id] : cases)
        EXPECT_EQ(ErrInfoBatch::StringIdFromFailureCode(static_cast<std::int32_t>(code)), id) << std::hex << code;
}

// One line per failed item, each after a line feed; lists of different
// sizes are asserted and listed as far as both go.
TEST(ErrInfoBatch, FullErrorMessage) {
    const auto c1 = S(0x80041E01u);
    const auto c3 = S(0x80041E03u);
    EXPECT_EQ(U8(Batch({}, {}).FullErrorMessage()), "");
    // Each failed item adds a line feed and then its code's pattern; 0x80041E01 maps to 48161.
    EXPECT_EQ(U8(Batch({4, 9}, {c1, c3}).FullErrorMessage()), U8(u"\n" + Pattern(48161) + u"\n" + Pattern(48163)));

    TarnLib301::AssertCapture asserts;
    // With two failed items and one code, only one pair is listed, and the size mismatch is
    // asserted.
    EXPECT_EQ(U8(Batch({4, 9}, {c3}).FullErrorMessage()), U8(u"\n" + Pattern(48163)));
    EXPECT_TRUE(asserts.contains("m_failedItems.GetSize() == m_failureCodes.GetSize()"));
}

// Only a batch with exactly one failed item yields that item's id with status 0. Without a batch
// the status is also 0; with zero or several items it is the failure status and an assertion is
// raised. In every case the id is overwritten, to 0 when no item is taken.
TEST(GetObjectIDThatFailed, NeedsExactlyOneFailedItem) {
    struct Case {
        const char* what;
        std::optional<ErrInfoBatch> batch;
        std::int32_t status;
        std::int32_t id;
        bool asserts;
    };
    const Case cases[] = {
        {"no batch", std::nullopt, 0, 0, false},
        {"one failed item", Batch({42}, {1}), 0, 42, false},
        {"two failed items", Batch({42, 43}, {1, 2}), S(0x80004005u), 0, true},
        {"no failed item", Batch({}, {}), S(0x80004005u), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GenericClientException e;
        if (c.batch) {
            SupplErrorInfo info;
            info.set_BatchError(*c.batch);
            e.set_SupplErrInfo(info);
        }
        TarnLib301::AssertCapture asserts;
        std::int32_t id = -1;
        EXPECT_EQ(GetObjectIDThatFailed(e, id), c.status);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(asserts.count() > 0, c.asserts);
    }
}

// Reading a union that was never set asserts and reports mt_id.
TEST(MessageUnion, CheckedAccessors) {
    TarnLib301::AssertCapture asserts;
    message_union u;
    EXPECT_FALSE(u.isSet());
    EXPECT_EQ(u._d(), mt_id);
    EXPECT_TRUE(asserts.contains("_ob_i_"));

    u.msgString(u"t");
    EXPECT_EQ(u._d(), mt_string);
    // Reading the member that is not active asserts and returns a default id.
    EXPECT_EQ(u.msgId(), message_id{});
    EXPECT_TRUE(asserts.contains("_OB_check((message_type)0)"));
    u._d(mt_id);
    // Switching _d to another type asserts and leaves the stored string as it was.
    EXPECT_TRUE(asserts.contains("_OB_check(_ob_d)"));
    EXPECT_EQ(U8(u.msgString()), "t");  // unchanged

    asserts.clear();
    u.msgId(message_id{5, 1});
    // Stating the active type again is allowed; the only assertion recorded afterwards comes from
    // reading msgString on the next line.
    u._d(mt_id);  // re-stating the type is fine
    EXPECT_TRUE(u.msgString().empty());
    EXPECT_EQ(asserts.texts(), (std::vector<std::string>{"_OB_check((message_type)1)"}));

    // The copy keeps the active id and its value.
    const message_union copy = u;
    EXPECT_EQ(copy.msgId(), (message_id{5, 1}));
}
