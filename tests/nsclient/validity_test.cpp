// Whether an object still answers, and the management server's and
// cluster's names of a naming service.
#include "quixtest/nstest.h"

#include <quixlibhelper/clustercache.h>
#include <quixtest/tempregistry.h>

using namespace nstest;

namespace {

using Validity = NamingTest;

TEST_F(Validity, LiveObjectsAnswerAndOthersDoNot) {
    CORBA::Object_var live = NewLiveObject(), deactivated = NewLiveObject(), gone = UnreachableObject();
    Deactivate(deactivated);
    EXPECT_NE(Api().CheckValidity(m_handle, live), 0) << LastError(m_handle).text;

    struct Case {
        const char* what;
        CORBA::Object_ptr object;
        NS_ErrorCode code;
        const char* detail;
    } cases[] = {
        {"deactivated", deactivated, NS_ERR_OBJECT_NOT_ALIVE, "does not exist"},
        {"nothing listens", gone, NS_ERR_OBJECT_NOT_ALIVE, "TRANSIENT"},
        {"nil", CORBA::Object::_nil(), NS_ERR_INVALID_ARGUMENT, "nil"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Api().CheckValidity(m_handle, c.object), 0) << c.what;
        const auto error = LastError(m_handle);
        EXPECT_EQ(error.code, c.code) << c.what;
        EXPECT_NE(error.text.find(c.detail), std::string::npos) << c.what << ": " << error.text;
    }
    // A found reference is checked the same way.
    ASSERT_NE(Register("valid", "srv", "rep", live), 0);
    const auto found = FindAll(m_handle, "valid", "srv", "rep");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(Api().CheckValidity(m_handle, found[0].object), 0);
    Deactivate(live);
    EXPECT_EQ(Api().CheckValidity(m_handle, found[0].object), 0);
}

TEST_F(Validity, TheManagementServerIsTheFirstFactoryOfKindAps) {
    quixtest::TempRegistry registry;
    char16_t name[64];
    EXPECT_EQ(Api().GetCMSName(m_handle, name, 64), 0);
    EXPECT_EQ(LastError(m_handle).code, NS_ERR_NOT_FOUND) << "no platform context";

    CORBA::Object_var obj = NewLiveObject();
    const std::string root = Utf8(NS_PLATFORM_ROOT_CONTEXT);
    ASSERT_NE(Register(root, "report-server", "rep", obj), 0);
    EXPECT_EQ(Api().GetCMSName(m_handle, name, 64), 0);
    EXPECT_EQ(LastError(m_handle).code, NS_ERR_NOT_FOUND) << "no factory of kind aps";

    ASSERT_NE(Register(root, "cms-b", "aps", obj), 0);
    ASSERT_NE(Register(root, "CMS-a", "APS", obj), 0);
    ASSERT_NE(Api().GetCMSName(m_handle, name, 64), 0) << LastError(m_handle).text;
    EXPECT_EQ(Utf8(name), "CMS-a");
    EXPECT_EQ(Api().GetCMSName(m_handle, name, 5), 0);
    EXPECT_EQ(LastError(m_handle).code, NS_ERR_BUFFER_TOO_SMALL);
    EXPECT_NE(Api().GetCMSName(m_handle, name, 6), 0) << "exactly the name and its terminator";

    // The cluster is what the machine's cluster cache records for it.
    EXPECT_EQ(Api().GetClusterName(m_handle, name, 64), 0);
    EXPECT_EQ(LastError(m_handle).code, NS_ERR_NOT_FOUND);
    Roradirezozor301::CAPSClusterCacheManager().UpdateCache(u"@north", u"cms-a;cms-c;", false);
    ASSERT_NE(Api().GetClusterName(m_handle, name, 64), 0) << LastError(m_handle).text;
    EXPECT_EQ(Utf8(name), "@north");
}

}  // namespace
