// A property bag sent to the test server process as a SeqProperty over a
// real IIOP connection, rebuilt there, and sent back.
#include <gtest/gtest.h>

#include <quixidl/flat.h>
#include <quixlibhelper/propwireob.h>
#include <quixorb/squixstring.h>

#include "testserver.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

class RemotePropertyBag : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        orb = orbtest::ClientORB();
        server = new orbtest::TestServer({"--servant", "propbag"});
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        CORBA::release(orb);
    }

    static QUIX_QUIXa_QUIXServiceAdmin_ptr Admin() {
        CORBA::Object_var obj = server->object("propbag");
        return QUIX_QUIXa_QUIXServiceAdmin::_narrow(obj);
    }

    static std::vector<SWCharString> Names(const CORBA::Any& a) {
        const QUIX_SeqNames* names = nullptr;
        EXPECT_TRUE(a >>= names);
        std::vector<SWCharString> out;
        for (CORBA::ULong i = 0; names && i < names->length(); ++i)
            out.push_back(SQUIXString::ToSWCharString((*names)[i]));
        return out;
    }

    // The server's bag, rebuilt here.
    static CSmartRefCountPtr<CWireObject> Fetch(QUIX_QUIXa_QUIXServiceAdmin_ptr admin) {
        CORBA::Any_var a = admin->getParam(L"bag");
        const QUIX_SeqProperty* seq = nullptr;
        EXPECT_TRUE(a.in() >>= seq);
        return seq ? MakeSmartRefCount<CWireObject>(*seq) : MakeSmartRefCount<CWireObject>();
    }

    static CORBA::ORB_ptr orb;
    static orbtest::TestServer* server;
};

CORBA::ORB_ptr RemotePropertyBag::orb = CORBA::ORB::_nil();
orbtest::TestServer* RemotePropertyBag::server = nullptr;

constexpr std::int32_t kReadOnly = std::int32_t(0x80000000);
constexpr std::int32_t kDirty = 1 << 29;

}  // namespace

TEST_F(RemotePropertyBag, SequenceFormCrossesProcesses) {
    // A tree with every kind of value; one nested bag and its child were
    // handed out and changed here.
    auto top = CTopLevelPropWireObjectPtr::Create();
    ASSERT_TRUE(top->AddProperty(2, std::int32_t(7), kReadOnly | 0x100));
    ASSERT_TRUE(top->AddProperty(3, SWCharString(u"r\u00e9port \u4e2d\u6587")));
    ASSERT_TRUE(top->AddProperty(4, 0.1));
    ASSERT_TRUE(top->AddProperty(5, SDateTime(2024, 3, 5, 14, 7, 9, 250)));
    ASSERT_TRUE(top->AddProperty(6, std::int16_t(-2)));
    ASSERT_TRUE(top->AddProperty(8, true));
    ASSERT_TRUE(top->AddPropertyBag(50));
    CPropWireObject::Ptr files, inner;
    ASSERT_EQ(top->GetPropertyBag(50, files), ePropWireObSuccess);
    ASSERT_TRUE(files->AddProperty(1, std::int32_t(1)));
    ASSERT_TRUE(files->AddPropertyBag(51));
    ASSERT_EQ(files->GetPropertyBag(51, inner), ePropWireObSuccess);
    ASSERT_TRUE(inner->AddProperty(3, SWCharString(u"deep")));
    // Values the text form cannot carry: a record and a sequence in Anys,
    // and a name this process numbered at run time.
    QUIX_dateTime date;
    date.year = 2024;
    date.month = 3;
    date.day = 5;
    date.msInDay = 1234;
    CORBA::Any record, list;
    record <<= date;
    CORBA::LongSeq longs;
    longs.length(3);
    longs[0] = 1;
    longs[1] = -2;
    longs[2] = 3;
    list <<= longs;
    ASSERT_TRUE(top->SetPropAny(9, record));
    ASSERT_TRUE(top->SetPropAny(10, list));
    ASSERT_TRUE(top->AddProperty(CWireObject::LookupProperty(u"RemoteOnlyName"), std::int32_t(12)));

    QUIX_SeqProperty seq;
    std::uint32_t size = 0;
    ASSERT_EQ(top->Get(seq, size, ePropAll, false, TypeHolder::Version3), 10);
    CORBA::Any sent;
    sent <<= seq;
    QUIX_QUIXa_QUIXServiceAdmin_var admin = Admin();
    admin->setParam(L"bag", sent);

    // There the nested bag stays text until used; the Anys stay Anys.
    CORBA::Any_var undecoded = admin->getParam(L"undecoded");
    EXPECT_EQ(Names(undecoded.in()), std::vector<SWCharString>{u"ZO_FILES"});
    CORBA::Any_var anys = admin->getParam(L"anyholders");
    SWCharStringCI n9, n10;
    CWireObject::LookupProperty(9, n9);
    CWireObject::LookupProperty(10, n10);
    EXPECT_EQ(Names(anys.in()), (std::vector<SWCharString>{n9, n10}));

    // Back here: the same bag.
    auto back = Fetch(admin);
    EXPECT_EQ(back->MakeURLA(), top->MakeURLA());
    std::int32_t flags = 0, number = 0;
    ASSERT_TRUE(back->GetPropLong(2, number, &flags));
    EXPECT_EQ(flags, kReadOnly | kDirty | 0x100);
    ASSERT_TRUE(back->GetPropLong(u"RemoteOnlyName", number));
    EXPECT_EQ(number, 12);
    CORBA::Any a;
    ASSERT_TRUE(back->GetPropAny(9, a));
    const QUIX_dateTime* d = nullptr;
    ASSERT_TRUE(a >>= d);
    EXPECT_EQ(d->msInDay, 1234);
    ASSERT_TRUE(back->GetPropAny(10, a));
    const CORBA::LongSeq* l = nullptr;
    ASSERT_TRUE(a >>= l);
    ASSERT_EQ(l->length(), 3u);
    EXPECT_EQ((*l)[1], -2);
    SWCharString text;
    ASSERT_TRUE(back->GetPropBag(50)->GetPropBag(51)->GetPropString(3, text));
    EXPECT_EQ(text, u"deep");

    // The server hands the nested bag out and changes it: the change
    // marks the holding property there and comes back whole.
    CORBA::Any which;
    which <<= SQUIXString(u"ZO_FILES").c_str();
    admin->setParam(L"touch", which);
    undecoded = admin->getParam(L"undecoded");
    EXPECT_TRUE(Names(undecoded.in()).empty());
    auto touched = Fetch(admin);
    std::int32_t bagFlags = 0;
    SAsciiString nested;
    ASSERT_TRUE(touched->GetPropURLString(50, nested, &bagFlags));
    EXPECT_NE(bagFlags & kDirty, 0);
    ASSERT_TRUE(touched->GetPropBag(50)->GetPropString(3, text));
    EXPECT_EQ(text, u"seen by the server");
    ASSERT_TRUE(touched->GetPropBag(50)->GetPropBag(51)->GetPropString(3, text));
    EXPECT_EQ(text, u"deep");
}
