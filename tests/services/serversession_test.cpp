/*
 * Checks that each call to SessionManager::getServerSession gives a distinct session, every one
 * with the same server URI and an empty logon token.
 */
#include <quixframework/serversession.h>
#include <quixframework/servicekey.h>

#include <gtest/gtest.h>

using namespace Roradirezozor301;

TEST(ServerSession, EachCallGivesANewSessionWithTheServerLocator) {
    auto a = SessionManager::getServerSession(), b = SessionManager::getServerSession();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->getUserURI(), u"vesk:iiop://;S2SDSCVRY=true");
    EXPECT_EQ(a->getUserURI(), b->getUserURI());
    EXPECT_TRUE(a->getLogonToken().empty());
}
