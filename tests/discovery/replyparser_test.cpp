// The reply reader of GetIOR as a function of bytes.
#include <quixlibhelper/getiorreply.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers.h"

using namespace Roradirezozor301;
using discoverytest::Answer;
using discoverytest::BigEndian32;

namespace {

/// Feeds `bytes` in pieces of `piece` bytes; returns the bytes consumed.
std::size_t FeedInPieces(GetIORReplyParser& p, const std::string& bytes, std::size_t piece) {
    // Counts only what Feed reports as taken, so bytes past the end of the answer never enter the
    // sum.
    std::size_t used = 0;
    // Feeding stops as soon as the parser is done or has failed, so later pieces are never
    // offered.
    for (std::size_t at = 0; at < bytes.size() && !p.IsDone() && !p.IsFailed(); at += piece) {
        // The last piece may be shorter. For example, 10 bytes in pieces of 4 go in as 4, 4 and 2.
        const std::size_t n = std::min(piece, bytes.size() - at);
        used += p.Feed(bytes.data() + at, n);
    }
    return used;
}

}  // namespace

// Pieces of 1, 3 and 5 bytes cut the four-byte big-endian length fields across calls. The appended
// "trailing" must be left unread, so Feed may take part of a piece.
TEST(GetIORReplyParser, ReadsTheAnswerInPiecesOfAnySize) {
    const std::string answer = Answer("IOR:0001", "srv");
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(4), std::size_t(5), answer.size()}) {
        SCOPED_TRACE(piece);
        // Sixteen bytes hold "IOR:0001" (8 characters) and "srv" with their terminators.
        char ref[16], name[16];
        GetIORReplyParser p(ref, sizeof ref, name, sizeof name);
        EXPECT_EQ(FeedInPieces(p, answer + "trailing", piece), answer.size()) << "stops at the end of the answer";
        ASSERT_TRUE(p.IsDone());
        EXPECT_STREQ(ref, "IOR:0001");
        EXPECT_STREQ(name, "srv");
        EXPECT_TRUE(p.ReferenceFits());
        EXPECT_TRUE(p.NameFits());
    }
}

// Each case states the state after all its bytes, and the fit flags where the state is Done. A
// buffer of size n fits a text of at most n-1 characters.
TEST(GetIORReplyParser, Lengths) {
    struct Case {
        const char* what;
        std::string bytes;
        std::uint32_t referenceSize, nameSize;
        GetIORReplyParser::State state;
        bool referenceFits, nameFits;
    } cases[] = {
        {"empty texts", Answer("", ""), 1, 1, GetIORReplyParser::State::Done, true, true},
        {"no room for the terminator", Answer("abcd", "xy"), 4, 2, GetIORReplyParser::State::Done, false, false},
        {"4 GiB announced", BigEndian32(0xFFFFFFFFu) + "IOR:", 64, 64, GetIORReplyParser::State::Failed, false,
         false},
        {"just above the bound", BigEndian32(GetIORReplyParser::MaxTextLength + 1), 64, 64,
         GetIORReplyParser::State::Failed, false, false},
        {"the bound itself is accepted", BigEndian32(GetIORReplyParser::MaxTextLength), 64, 64,
         GetIORReplyParser::State::Reference, false, false},
        {"a name above the bound", BigEndian32(1) + "I" + BigEndian32(0x80000000u), 64, 64,
         GetIORReplyParser::State::Failed, true, false},
        {"a length cut short", std::string("\0\0\0", 3), 64, 64, GetIORReplyParser::State::ReferenceLength, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The buffers are filled with 'x' so that any write into them shows in the comparison
        // below.
        std::vector<char> ref(c.referenceSize, 'x'), name(c.nameSize, 'x');
        GetIORReplyParser p(ref.data(), c.referenceSize, name.data(), c.nameSize);
        // Pieces of 2 bytes split each four-byte length into two calls.
        FeedInPieces(p, c.bytes, 2);
        EXPECT_EQ(p.GetState(), c.state);
        // Once failed, Feed returns 0 for any further input.
        if (c.state == GetIORReplyParser::State::Failed) {
            EXPECT_EQ(p.Feed("more", 4), 0u) << "a failed parser takes nothing";
        }
        // The fit flags are only checked once both texts are read. In "no room for the
        // terminator", "abcd" needs 5 bytes but gets 4.
        if (c.state == GetIORReplyParser::State::Done) {
            EXPECT_EQ(p.ReferenceFits(), c.referenceFits);
            EXPECT_EQ(p.NameFits(), c.nameFits);
            // A text that does not fit leaves its buffer untouched.
            if (!c.referenceFits) {
                EXPECT_EQ(std::string(ref.begin(), ref.end()), std::string(c.referenceSize, 'x'));
            }
        }
    }
}

// A length of twice MaxTextLength is still taken because the reference buffer has room for it and
// its terminator. The parser moves on to reading the reference text instead of failing.
TEST(GetIORReplyParser, ALargerBufferRaisesTheBound) {
    const std::uint32_t big = GetIORReplyParser::MaxTextLength * 2;
    std::vector<char> ref(big + 1);
    // With a null name buffer of size 0, only the reference has a place to go.
    GetIORReplyParser p(ref.data(), big + 1, nullptr, 0);
    const std::string head = BigEndian32(big);
    p.Feed(head.data(), head.size());
    EXPECT_EQ(p.GetState(), GetIORReplyParser::State::Reference);
}

// With no name buffer, the name's bytes are still consumed, and NameFits reports true.
TEST(GetIORReplyParser, ANameNobodyAskedForIsSkipped) {
    char ref[16];
    GetIORReplyParser p(ref, sizeof ref, nullptr, 0);
    const std::string answer = Answer("IOR:", "a-rather-long-server-name");
    EXPECT_EQ(p.Feed(answer.data(), answer.size()), answer.size());
    EXPECT_TRUE(p.IsDone());
    EXPECT_TRUE(p.NameFits());
    EXPECT_STREQ(ref, "IOR:");
}
