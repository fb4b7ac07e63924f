// Server descriptions (ServerSpec) and service keys.
#include <gtest/gtest.h>

#include <map>

#include "quixframework/serverkinds.h"
#include "quixframework/serverspec.h"
#include "quixframework/servicekey.h"
#include "tarnlib/diag.h"

using namespace Roradirezozor301;
using TarnLib301::AssertCapture;
using TarnLib301::CSmartRefCountPtr;
using TarnLib301::MakeSmartRefCount;

namespace {

TEST(ServerSpec, DefaultPortIsDropped) {
    struct Case {
        const char16_t *name, *kind, *cms;
        const char16_t *expectedName, *expectedCms;
    };
    // Each row gives name, kind and CMS as passed in, then the expected stored name and CMS. For
    // example, "cmshost:6400" keeps its port as a name for "pageserver" but loses it for "aps".
    // The CMS loses a ":6400" suffix under either kind. A row with "06400" keeps it because the
    // port is matched as text, not as a number.
    const Case cases[] = {
        {u"", u"aps", u"cmshost:6400", u"", u"cmshost"},
        {u"cmshost:6400", u"aps", u"", u"cmshost", u""},
        {u"cmshost:6400", u"pageserver", u"cmshost:6400", u"cmshost:6400", u"cmshost"},
        {u"cmshost:6400", u"APS", u"", u"cmshost:6400", u""},  // the kind is compared exactly
        {u"", u"", u"cmshost:06400", u"", u"cmshost:06400"},   // the port is compared as text
        {u"", u"", u"cmshost:6401", u"", u"cmshost:6401"},
        {u"", u"", u"cmshost:", u"", u"cmshost:"},
        {u"", u"", u"a:6400:6400", u"", u"a:6400:6400"},         // the port is all after the first ':'
        {u"", u"", u":6400", u"", u""},
        {u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SWCharString(c.name).toUtf8() + " / " + SWCharString(c.kind).toUtf8() + " / " +
                     SWCharString(c.cms).toUtf8());
        ServerSpec spec(c.name, c.kind, c.cms);
        EXPECT_EQ(spec.getName(), c.expectedName);
        EXPECT_EQ(spec.getCMS(), c.expectedCms);

        // The kind is given first and the name and CMS are then set, so the setters must apply the
        // same rules as the constructor. The name rule depends on the kind already stored.
        ServerSpec set(u"", c.kind, u"");
        set.setName(c.name);
        set.setCMS(c.cms);
        EXPECT_EQ(set.getName(), c.expectedName);
        EXPECT_EQ(set.getCMS(), c.expectedCms);
    }

    // setKind does not normalise: the name keeps its port until it is set again.
    ServerSpec spec(u"cms1:6400", ServerKinds::PAGE_SERVER, u"");
    spec.setKind(ServerKinds::CMS);
    EXPECT_EQ(spec.getName(), u"cms1:6400");
    // Setting the name again applies the stripping rule under the new kind. That is the only way
    // the earlier name picks up the change of kind.
    spec.setName(spec.getName());
    EXPECT_EQ(spec.getName(), u"cms1");
}

// Six constructor overloads are checked against one table. The fields a constructor does not take
// get the defaults: empty cluster and criteria, group and group mode 0, and replacement allowed
// unless false is passed.
TEST(ServerSpec, Constructors) {
    CSmartRefCountPtr<AbstractOperator> none;
    const ServerSpec c1(u"n", u"k", u"c:6400", u"cl", false);
    const ServerSpec c2(u"n", u"k", u"c:6400", false);
    const ServerSpec c3(u"n", u"k", u"c:6400");
    const ServerSpec c4(u"n", u"k", u"c:6400", u"cl");
    // The rows expect group mode 2 for this constructor, which is passed GROUP_FORCED.
    const ServerSpec c5(u"n", u"k", u"c:6400", u"cl", false, 7, ServerSpec::GROUP_FORCED);
    const ServerSpec c6(u"n", u"k", u"c:6400", u"cl", u"ZO_NAME = x", false);
    struct Row {
        const ServerSpec& spec;
        const char16_t* cluster;
        bool replace;
        std::int32_t group, groupMode;
        const char16_t* criteria;
    };
    const Row rows[] = {
        {c1, u"cl", false, 0, 0, u""},
        {c2, u"", false, 0, 0, u""},
        {c3, u"", true, 0, 0, u""},
        {c4, u"cl", true, 0, 0, u""},
        {c5, u"cl", false, 7, 2, u""},
        {c6, u"cl", false, 0, 0, u"ZO_NAME = x"},
    };
    int n = 1;
    for (const Row& r : rows) {
        SCOPED_TRACE("constructor " + std::to_string(n++));
        EXPECT_EQ(r.spec.getName(), u"n");
        EXPECT_EQ(r.spec.getKind(), u"k");
        EXPECT_EQ(r.spec.getCMS(), u"c");
        EXPECT_EQ(r.spec.getCluster(), r.cluster);
        EXPECT_EQ(r.spec.wasReplaceAllowed(), r.replace);
        EXPECT_EQ(r.spec.getGroup(), r.group);
        EXPECT_EQ(r.spec.getGroupMode(), r.groupMode);
        EXPECT_EQ(r.spec.getCriteria(), r.criteria);
        // No constructor takes an operator, so each one leaves it empty.
        EXPECT_FALSE(r.spec.getOperator());
    }
    // The table rows pass false for the replacement flag wherever they pass it at all, so these
    // two lines check that an explicit true is kept.
    EXPECT_TRUE(ServerSpec(u"n", u"k", u"c", u"cl", true).wasReplaceAllowed());
    EXPECT_TRUE(ServerSpec(u"n", u"k", u"c", true).wasReplaceAllowed());
}

// Copy construction and assignment both point at the same operator object, and that object is
// shared rather than cloned.
TEST(ServerSpec, CopiesShareTheOperator) {
    auto spec = MakeSmartRefCount<ServerSpec>(u"n", u"k", u"c", u"cl", u"a = b", false);
    spec->setGroup(3);
    spec->setGroupMode(ServerSpec::GROUP_PREFERRED);
    auto op = MakeSmartRefCount<RelationalOperator>();
    spec->setOperator(op);

    auto copy = MakeSmartRefCount<ServerSpec>(*spec);
    EXPECT_TRUE(copy->equals(*spec));
    EXPECT_FALSE(copy->wasReplaceAllowed());
    EXPECT_EQ(copy->getOperator().get(), op.get());

    ServerSpec assigned(u"", u"", u"");
    assigned = *spec;
    EXPECT_EQ(assigned, *spec);
    EXPECT_FALSE(assigned.wasReplaceAllowed());
    EXPECT_EQ(assigned.getOperator().get(), op.get());

    // Clearing the operator on the source touches only the source. The copies keep their pointers,
    // so the object stays alive with three references.
    spec->setOperator(nullptr);
    EXPECT_EQ(copy->getOperator().get(), op.get());
    EXPECT_EQ(op->getRefCount(), 3);  // op, copy and assigned
}

// Equality covers name, kind, CMS, cluster, group, group mode and criteria. The replacement flag
// and the operator are ignored, and the name is compared with letter case.
TEST(ServerSpec, Equality) {
    const ServerSpec base(u"srv", u"pageserver", u"cms", u"cl", u"a = b", true);
    struct Case {
        const char* label;
        void (*change)(ServerSpec&);
        bool equal;
    };
    const Case cases[] = {
        {"same", [](ServerSpec&) {}, true},
        {"replacement flag", [](ServerSpec& s) { s = ServerSpec(u"srv", u"pageserver", u"cms", u"cl", u"a = b", false); }, true},
        {"operator", [](ServerSpec& s) { s.setOperator(MakeSmartRefCount<RelationalOperator>()); }, true},
        {"letter case of the name", [](ServerSpec& s) { s.setName(u"SRV"); }, false},
        {"kind", [](ServerSpec& s) { s.setKind(u"PageServer"); }, false},
        {"cms", [](ServerSpec& s) { s.setCMS(u"cms2"); }, false},
        {"cluster", [](ServerSpec& s) { s.setCluster(u"@cl"); }, false},
        {"group", [](ServerSpec& s) { s.setGroup(1); }, false},
        {"group mode", [](ServerSpec& s) { s.setGroupMode(ServerSpec::GROUP_FORCED); }, false},
        {"criteria", [](ServerSpec& s) { s.setCriteria(u"a = c"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from a fresh copy of base, so one change never carries into the next
        // case.
        ServerSpec other(base);
        c.change(other);
        EXPECT_EQ(other.equals(base), c.equal);
        EXPECT_EQ(other == base, c.equal);
        EXPECT_EQ(other != base, !c.equal);
    }
}

// The expected texts hold the exact spacing: a space before the comma after the CMS, and two
// spaces before true but one before false. The CMS appears without its default port.
TEST(ServerSpec, Text) {
    EXPECT_EQ(ServerSpec(u"", u"", u"", false).toString(),
              u"cms: ,cluster:, kind:, name:, wasReplaceAllowed: false, criteria:");
    EXPECT_EQ(ServerSpec(u"n", u"k", u"h:6400", u"cl", u"ZO_NAME = 'x'", true).toString(),
              u"cms:h ,cluster:cl, kind:k, name:n, wasReplaceAllowed:  true, criteria:ZO_NAME = 'x'");
}

TEST(ServerSpec, DeprecatedMembersReport) {
    ServerSpec spec(u"n", u"k", u"c");
    // isReplaceAllowed always answers false here, even when wasReplaceAllowed is true. Each
    // deprecated call leaves a message that the capture can see.
    AssertCapture asserts;
    EXPECT_FALSE(spec.isReplaceAllowed());
    EXPECT_TRUE(asserts.contains("The method isReplaceAllowed() is deprecated.  Please use wasReplaceAllowed() only."));
    spec.setReplaceAllowed(true);
    EXPECT_TRUE(asserts.contains("The method setReplaceAllowed() is deprecated."));
    EXPECT_FALSE(spec.isReplaceAllowed());
    EXPECT_TRUE(spec.wasReplaceAllowed());
}

TEST(ServiceKey, OrderingIgnoresLetterCase) {
    // Session keys: only cms and uri are set.
    const ServiceKey a(u"", u"", u"", u"CMSHOST", u"user://1", 0, 0);
    const ServiceKey b(u"", u"", u"", u"cmshost", u"USER://1", 0, 0);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);

    // The keys differ only in letter case, so the map stores one entry. The second assignment
    // overwrites the value, giving 2.
    std::map<ServiceKey, int> sessions;
    sessions[a] = 1;
    sessions[b] = 2;
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.begin()->second, 2);

    // The fields decide in the order id, svc, server, cms, uri, group, group mode.
    struct Case {
        ServiceKey lower, higher;
    };
    // In each pair the fields before the deciding one are equal, ignoring case. The deciding field
    // settles the order even though every later field points the other way. "a" comes before "B"
    // although 'B' has the lower code unit, and group -1 sorts before 0 as a signed value.
    const Case cases[] = {
        {{u"a", u"z", u"z", u"z", u"z", 9, 9}, {u"B", u"a", u"a", u"a", u"a", 0, 0}},
        {{u"x", u"a", u"z", u"z", u"z", 9, 9}, {u"X", u"B", u"a", u"a", u"a", 0, 0}},
        {{u"x", u"s", u"a", u"z", u"z", 9, 9}, {u"x", u"S", u"B", u"a", u"a", 0, 0}},
        {{u"x", u"s", u"v", u"a", u"z", 9, 9}, {u"x", u"s", u"V", u"B", u"a", 0, 0}},
        {{u"x", u"s", u"v", u"c", u"a", 9, 9}, {u"x", u"s", u"v", u"C", u"B", 0, 0}},
        {{u"x", u"s", u"v", u"c", u"u", -1, 9}, {u"x", u"s", u"v", u"c", u"U", 0, 0}},
        {{u"x", u"s", u"v", u"c", u"u", 1, 1}, {u"x", u"s", u"v", u"c", u"u", 1, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.lower < c.higher);
        EXPECT_FALSE(c.higher < c.lower);
        EXPECT_NE(c.lower, c.higher);
        EXPECT_LT(c.lower.compare(c.higher), 0);
        EXPECT_GT(c.higher.compare(c.lower), 0);
    }
}

// The map uses ServiceKeyLess so that find can take a ServiceKeyView over borrowed text, without
// building a ServiceKey.
TEST(ServiceKey, TablesAreSearchedByBorrowedTexts) {
    // Texts of one length that differ anywhere (first unit, past the first
    // eight bytes, in the last unit) or only in letter case.
    std::map<ServiceKey, int, ServiceKeyLess> table;
    const std::u16string_view uris[] = {u"vesk://user-1042@cms1/session/8c41", u"vesk://user-1042@cms1/session/8c42",
                                        u"Vesk://user-1042@cms1/session/8c41x", u"wesk://user-1042@cms1/session/8c41",
                                        u"vesk://user-1043@cms1/session/8c41", u"v"};
    int n = 0;
    // The values 1 to 6 follow the order of the uris, so a lookup can be checked against its
    // position.
    for (std::u16string_view uri : uris) table[ServiceKey(u"", u"", u"", u"cms1.example", SWCharString(uri), 0, 0)] = ++n;
    // Six entries prove that no two uris fell together as equal keys.
    ASSERT_EQ(table.size(), std::size(uris));

    n = 0;
    for (std::u16string_view uri : uris) {
        ++n;
        // The CMS in the view is in other letter case, but the lookup still has to hit the same
        // entry.
        const auto it = table.find(ServiceKeyView{{}, {}, {}, u"CMS1.Example", uri});
        ASSERT_NE(it, table.end()) << SWCharString(uri).toUtf8();
        EXPECT_EQ(it->second, n);
        // The view orders as the key does, both ways round.
        const ServiceKey key(u"", u"", u"", u"cms1.example", SWCharString(uri), 0, 0);
        // Comparing view against key in both directions must agree with key ordering. If it did
        // not, the map's search could take the wrong branch.
        for (const auto& [other, value] : table) {
            const ServiceKeyView view{{}, {}, {}, other.m_cms, other.m_uri};
            EXPECT_EQ(key.view().compare(view) < 0, key < other);
            EXPECT_EQ(view.compare(key.view()) < 0, other < key);
        }
    }
    // A uri that differs only in the case of its last letter finds entry 1.
    EXPECT_EQ(table.find(ServiceKeyView{{}, {}, {}, u"cms1.example", u"vesk://user-1042@cms1/session/8C41"})->second, 1);
    EXPECT_EQ(table.find(ServiceKeyView{{}, {}, {}, u"cms2.example", u"v"}), table.end());
    // Only the id differs from a stored key, and that is enough to miss. So the view's id field
    // takes part in the comparison even though the stored ids are empty.
    EXPECT_EQ(table.find(ServiceKeyView{u"NO_ID", {}, {}, u"cms1.example", u"v"}), table.end());
}

TEST(ServerSpec, ViewsOfNameAndCMS) {
    // The views return the stored, normalised text. For example, "cms1.example:6400" comes back as
    // "cms1.example".
    const ServerSpec spec(u"pageserver-3", u"pageserver", u"cms1.example:6400", false);
    EXPECT_EQ(spec.nameView(), spec.getName());
    EXPECT_EQ(spec.cmsView(), spec.getCMS());  // normalised: without the default port
    EXPECT_EQ(spec.cmsView(), u"cms1.example");
}

}  // namespace
