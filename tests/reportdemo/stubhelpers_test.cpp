// The demo services' stub helpers on objects of a real reference server:
// each narrows its own interface only, the renderer is stateless and the
// cursor stateful, and disposing of a cursor closes it on its server (best
// effort: a cursor whose server is gone, or never answers, is let go without
// an error and without waiting long).
#include <gtest/gtest.h>

#include <signal.h>

#include <future>
#include <memory>
#include <thread>

#include <quixorb/orb.h>
#include <quixorb/squixstring.h>
#include <quixtest/freeport.h>
#include <quixtest/loopbackorb.h>
#include <quixtest/nstest.h>
#include <quixtest/referenceserver.h>

#include <reportdemo/stubhelpers.h>

using namespace std::chrono_literals;
using TarnLib301::CSmartRefCountPtr;

namespace {

class StubHelpers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(server.ready().is_null()); }

    /// A new object of `service` from the server's factory.
    CORBA::Object_ptr service(const char16_t* name) {
        ImplServ_VESKFactory_var factory = server.factory();
        const CORBA::WString_var text = QuixORB::SQUIXString::ToCORBA(TarnLib301::SWCharString(name));
        return factory->newService(text.in(), L"session-1");
    }

    CORBA::ORB_var orb = quixtest::LoopbackORB();
    quixtest::ReferenceServer server{
        {"--name", "r1", "--kind", "report", "--listen", "127.0.0.1:" + std::to_string(quixtest::FreeLoopbackPort())}};
    ReportDemo::RendererHelperFactory renderers;
    ReportDemo::CursorHelperFactory cursors;
};

}  // namespace

TEST_F(StubHelpers, EachNarrowsItsOwnInterfaceAndSaysWhetherItKeepsState) {
    const auto renderer = renderers.makeHelper(), cursor = cursors.makeHelper();
    ASSERT_TRUE(renderer && cursor);
    EXPECT_FALSE(renderer->isStateful());
    EXPECT_TRUE(cursor->isStateful());

    CORBA::Object_var r = service(ReportDemo::RendererService), c = service(ReportDemo::CursorService);
    CORBA::Object_var stub = renderer->narrowService(r);
    ReportDemo::ReportRenderer_var typed = ReportDemo::ReportRenderer::_narrow(stub);
    ASSERT_FALSE(CORBA::is_nil(typed));
    CORBA::WString_var name = typed->serverName();
    EXPECT_EQ(std::wstring(name.in()), L"r1");
    CORBA::Object_var wrong = renderer->narrowService(c);
    EXPECT_TRUE(CORBA::is_nil(wrong));
    wrong = cursor->narrowService(r);
    EXPECT_TRUE(CORBA::is_nil(wrong));
}

TEST_F(StubHelpers, DisposingOfACursorClosesItOnItsServer) {
    const auto helper = cursors.makeHelper();
    CORBA::Object_var object = service(ReportDemo::CursorService);
    CORBA::Object_ptr stub = helper->narrowService(object);
    ReportDemo::RowCursor_var cursor = ReportDemo::RowCursor::_narrow(stub);
    CORBA::Boolean more = false;
    ReportDemo::Rows_var rows = cursor->next(3, more);
    EXPECT_EQ(cursor->position(), 3);

    helper->disposeService(stub);
    CORBA::release(stub);
    EXPECT_THROW(cursor->position(), CORBA::OBJECT_NOT_EXIST);
}

TEST_F(StubHelpers, ACursorWhoseServerIsGoneIsLetGoWithoutAnError) {
    const auto helper = cursors.makeHelper();
    CORBA::Object_var object = service(ReportDemo::CursorService);
    CORBA::Object_ptr stub = helper->narrowService(object);
    server.kill(SIGKILL);
    server.wait();
    EXPECT_NO_THROW(helper->disposeService(stub));
    CORBA::release(stub);
    // Nothing to let go for the renderer, whatever the reference.
    CORBA::Object_ptr nil = CORBA::Object::_nil();
    EXPECT_NO_THROW(renderers.makeHelper()->disposeService(nil));
}

TEST_F(StubHelpers, ACursorWhoseServerNeverAnswersIsLetGoWithinItsCloseTimeOut) {
    nstest::SilentListener silent;
    CORBA::Object_var object =
        QuixORB::ProcessORB::StringToObject("corbaloc::127.0.0.1:" + std::to_string(silent.port()) + "/cursor");
    // On a thread of its own, so that a disposal that waited for ever
    // fails the test instead of hanging it.
    auto done = std::make_shared<std::promise<void>>();
    auto disposed = done->get_future();
    std::thread([helper = cursors.makeHelper(), stub = CORBA::Object::_duplicate(object.in()), done]() mutable {
        helper->disposeService(stub);
        CORBA::release(stub);
        done->set_value();
    }).detach();
    EXPECT_EQ(disposed.wait_for(ReportDemo::CursorHelper::CloseTimeout + 10s), std::future_status::ready);
}
