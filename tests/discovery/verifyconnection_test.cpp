// Whether the management server a client asked for is the one it reached.
#include <quixlibhelper/getclient.h>

#include <gtest/gtest.h>

#include "iorbuilder.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

// A reference to host "cms1", port 2809.
const std::string kCms1Reference = iortest::Reference({{0, iortest::IiopBody(0, "cms1", 2809)}});

}  // namespace

// Each case gives the name the client asked for, the name it reached and the member map, and
// states whether VerifyAPSConnection accepts the pair. By the table, a cluster name ("@...")
// matches another cluster name in any case but not a host. A "host:6400" request matches a member
// host with an empty reference and no port. A bare host that is only a member's alias is settled
// by the host inside that member's reference.
TEST(VerifyAPSConnection, Cases) {
    using Members = ZOMap<SWCharStringCI, SAnsiString>;
    struct Case {
        const char* what;
        const char16_t* requested;
        const char16_t* connected;
        // Keys are case-insensitive wide names; values are either empty, a stringified reference
        // or unreadable text.
        Members members;
        bool expected;
    } cases[] = {
        {"cluster name in other case", u"@Cluster1", u"@CLUSTER1", {}, true},
        {"cluster name against a host", u"@cluster1", u"cms1", {{u"@cluster1", ""}}, false},
        {"no members", u"cms1:6400", u"cms1", {}, false},
        {"member with the default port", u"CMS1:6400", u"", {{u"cms1", ""}}, true},
        {"member on another port", u"cms1:6401", u"", {{u"cms1", ""}}, false},
        {"undecided name settled by the member's reference", u"cms1", u"", {{u"cms1.corp.example", kCms1Reference}},
         true},
        {"undecided name without a reference", u"cms1", u"", {{u"cms1.corp.example", ""}}, false},
        {"undecided name, unreadable reference", u"cms1", u"", {{u"cms1.corp.example", "IOR:zz"}}, false},
        {"reference names another host", u"cms2", u"", {{u"cms2.corp.example", kCms1Reference}}, false},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's description.
        SCOPED_TRACE(c.what);
        // The wide literals become SWCharStringCI, the same case-insensitive type the member keys
        // use.
        EXPECT_EQ(VerifyAPSConnection(SWCharStringCI(c.requested), SWCharStringCI(c.connected), c.members),
                  c.expected);
    }
}
