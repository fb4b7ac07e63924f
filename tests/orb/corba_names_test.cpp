#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include <quixidl/flat.h>
#include <quixorb/corba.h>

// The library's SOCKS exceptions behave like the ORB's system exceptions and
// are told apart by exact type.
TEST(SocksSystemExceptions, RaiseCatchAndTellApart) {
    try {
        CORBA_SOCKS_NEGOTIATION(0x00020005, CORBA_COMPLETED_MAYBE)._raise();
        FAIL() << "nothing raised";
    } catch (const CORBA_SystemException& e) {
        EXPECT_EQ(e.minor(), 0x00020005u);
        EXPECT_EQ(e.completed(), CORBA::COMPLETED_MAYBE);
        EXPECT_NE(CORBA_SOCKS_NEGOTIATION::_downcast(&e), nullptr);
        EXPECT_EQ(CORBA_SOCKS_SERVER::_downcast(&e), nullptr);
        EXPECT_EQ(CORBA_TRANSIENT::_downcast(&e), nullptr);
        EXPECT_NE(CORBA_SystemException::_downcast(&e), nullptr);
        EXPECT_STREQ(e._rep_id(), "IDL:velmor.com/QUIX/SOCKS_NEGOTIATION:1.0");
        EXPECT_STREQ(e._name(), "SOCKS_NEGOTIATION");
        ASSERT_NE(e.NP_minorString(), nullptr);
    }

    // A copy made through the ORB keeps its exact type.
    const CORBA_SOCKS_SERVER original(7, CORBA_COMPLETED_NO);
    std::unique_ptr<CORBA::Exception> copy(CORBA::Exception::_duplicate(&original));
    ASSERT_NE(CORBA_SOCKS_SERVER::_downcast(copy.get()), nullptr);
    EXPECT_EQ(CORBA_SOCKS_SERVER::_downcast(copy.get())->minor(), 7u);
    EXPECT_EQ(CORBA_SOCKS_NEGOTIATION::_downcast(copy.get()), nullptr);
    EXPECT_THROW(copy->_raise(), CORBA_SOCKS_SERVER);

    // The ORB's own exceptions are not taken for them.
    const CORBA_TRANSIENT transient;
    EXPECT_EQ(CORBA_SOCKS_SERVER::_downcast(&transient), nullptr);
}

// The flat names resolve to the types the remote calls use.
TEST(FlatNames, SequencesAndHolders) {
    static_assert(std::is_same_v<OBVarSeq<QUIX_property>, QUIX::SeqProperty>);
    static_assert(std::is_same_v<OBVarSeq<QUIX_QUIXi_info_wire_ob3>, QUIX::QUIXi::InfoWireObjects3>);
    static_assert(std::is_same_v<OBFixSeq<CORBA::Long>, CORBA::LongSeq>);
    static_assert(std::is_same_v<OBObjVar<ImplServ_VESKFactory>, ImplServ::VESKFactory_var>);
    static_assert(std::is_same_v<OBObjVar<CORBA_Object>, CORBA::Object_var>);
    static_assert(std::is_same_v<OBObjVar<CORBA_ORB>, CORBA::ORB_var>);
    static_assert(CORBA_tk_long == CORBA::tk_long && CORBA_tk_wstring == 27);

    // A property record built through the flat names travels in an Any.
    OBVarSeq<QUIX_property> bag;
    bag.length(1);
    bag[0].name = CORBA_wstring_dup(L"ZO_NAME");
    bag[0].value <<= static_cast<CORBA::Long>(42);
    bag[0].flag = 1 << 27;
    CORBA::Any any;
    any <<= bag;
    const QUIX::SeqProperty* back = nullptr;
    ASSERT_TRUE(any >>= back);
    ASSERT_EQ(back->length(), 1u);
    CORBA::Long v = 0;
    EXPECT_TRUE((*back)[0].value >>= v);
    EXPECT_EQ(v, 42);
    EXPECT_EQ((*back)[0].flag, 1 << 27);
}
