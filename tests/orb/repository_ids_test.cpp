// The remote records and interfaces carry the platform's names, repository
// ids, field order and types (peers recognise them by these).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <quixidl/flat.h>

namespace {

// One row of the id table: a label that only appears in failure traces, the type code under test,
// the exact repository id it must report, and, where the stubs have their own id constant, that
// constant as well.
struct IdCase {
    const char* what;
    // The test only reads through this pointer and never releases it.
    CORBA::TypeCode_ptr tc;
    // Compared with strcmp semantics, so the version suffix after the last colon must match too;
    // for example ":3.2" and ":1.0" are different ids.
    const char* expected;
    // Null for records, enums, aliases and sequences; those rows skip the second comparison.
    const char* stubRepoId;  // the id the stubs narrow with, for interfaces and exceptions
};

}  // namespace

// Each row is checked twice when it can be: the type code's id against the literal, and the stub's
// narrowing id against the same literal. If the id a peer sends and the id the stubs narrow with
// ever disagree, this test fails.
TEST(RepositoryIds, MatchThePlatformsIds) {
    using namespace QUIX;
    using namespace QUIX::QUIXi;
    // The rows are independent and their order does not matter. The checks use EXPECT rather than
    // ASSERT, so one run reports every mismatching id, not just the first.
    const IdCase cases[] = {
        {"hQUERY", _tc_hQUERY, "IDL:velmor.com/QUIX/hQUERY:1.0", nullptr},
        {"hREQUEST", _tc_hREQUEST, "IDL:velmor.com/QUIX/hREQUEST:1.0", nullptr},
        {"err_num", _tc_err_num, "IDL:velmor.com/QUIX/err_num:1.0", nullptr},
        {"err_msgid", _tc_err_msgid, "IDL:velmor.com/QUIX/err_msgid:1.0", nullptr},
        {"abort_reason", _tc_abort_reason, "IDL:velmor.com/QUIX/abort_reason:1.0", nullptr},
        {"abort_reason_TYPE", _tc_abort_reason_TYPE, "IDL:velmor.com/QUIX/abort_reason_TYPE:1.0", nullptr},
        {"severity", _tc_severity, "IDL:velmor.com/QUIX/severity:1.0", nullptr},
        {"severity_TYPE", _tc_severity_TYPE, "IDL:velmor.com/QUIX/severity_TYPE:1.0", nullptr},
        {"nameValuePair", _tc_nameValuePair, "IDL:velmor.com/QUIX/nameValuePair:1.0", nullptr},
        {"nameValuePair_TYPE", _tc_nameValuePair_TYPE, "IDL:velmor.com/QUIX/nameValuePair_TYPE:1.0", nullptr},
        {"property", _tc_property, "IDL:velmor.com/QUIX/property:1.0", nullptr},
        {"property_TYPE", _tc_property_TYPE, "IDL:velmor.com/QUIX/property_TYPE:1.0", nullptr},
        {"dateTime", _tc_dateTime, "IDL:velmor.com/QUIX/dateTime:1.0", nullptr},
        {"dateTime_TYPE", _tc_dateTime_TYPE, "IDL:velmor.com/QUIX/dateTime_TYPE:1.0", nullptr},
        {"SeqNames", _tc_SeqNames, "IDL:velmor.com/QUIX/SeqNames:1.0", nullptr},
        {"SeqTypeCode", _tc_SeqTypeCode, "IDL:velmor.com/QUIX/SeqTypeCode:1.0", nullptr},
        {"SeqAny", _tc_SeqAny, "IDL:velmor.com/QUIX/SeqAny:1.0", nullptr},
        {"SeqNVPair", _tc_SeqNVPair, "IDL:velmor.com/QUIX/SeqNVPair:1.0", nullptr},
        {"SeqProperty", _tc_SeqProperty, "IDL:velmor.com/QUIX/SeqProperty:1.0", nullptr},
        {"SeqOctet", _tc_SeqOctet, "IDL:velmor.com/QUIX/SeqOctet:1.0", nullptr},
        {"MessageSeq", _tc_MessageSeq, "IDL:velmor.com/QUIX/MessageSeq:1.0", nullptr},
        {"message_id", _tc_message_id, "IDL:velmor.com/QUIX/message_id:1.0", nullptr},
        {"message_type", _tc_message_type, "IDL:velmor.com/QUIX/message_type:1.0", nullptr},
        {"message_union", _tc_message_union, "IDL:velmor.com/QUIX/message_union:1.0", nullptr},
        {"quix_abuse", _tc_quix_abuse, "IDL:velmor.com/QUIX/quix_abuse:3.2", quix_abuse::_PD_repoId},
        {"QUIXEvent", _tc_QUIXEvent, "IDL:velmor.com/QUIX/QUIXEvent:3.2", QUIXEvent::_PD_repoId},

        {"UID", _tc_UID, "IDL:QUIX/QUIXi/UID:1.0", nullptr},
        {"UIDs", _tc_UIDs, "IDL:QUIX/QUIXi/UIDs:1.0", nullptr},
        {"info_wire_ob", _tc_info_wire_ob, "IDL:QUIX/QUIXi/info_wire_ob:1.0", nullptr},
        {"InfoWireObjects", _tc_InfoWireObjects, "IDL:QUIX/QUIXi/InfoWireObjects:1.0", nullptr},
        {"info_wire_ob3", _tc_info_wire_ob3, "IDL:QUIX/QUIXi/info_wire_ob3:1.0", nullptr},
        {"InfoWireObjects3", _tc_InfoWireObjects3, "IDL:QUIX/QUIXi/InfoWireObjects3:1.0", nullptr},
        {"_ObjectID_Ex", _tc_ObjectID_Ex, "IDL:QUIX/QUIXi/_ObjectID_Ex:1.0", nullptr},
        {"ObjectIDEx", _tc_ObjectIDEx, "IDL:QUIX/QUIXi/ObjectIDEx:1.0", nullptr},
        {"InfoWireObjectIDs", _tc_InfoWireObjectIDs, "IDL:QUIX/QUIXi/InfoWireObjectIDs:1.0", nullptr},
        {"InfoWireObjectIDExs", _tc_InfoWireObjectIDExs, "IDL:QUIX/QUIXi/InfoWireObjectIDExs:1.0", nullptr},
        {"BatchError", InfoStore::_tc_BatchError, "IDL:QUIX/QUIXi/InfoStore/BatchError:1.0", nullptr},
        {"InfoStore", _tc_InfoStore, "IDL:QUIX/QUIXi/InfoStore:3.0", InfoStore::_PD_repoId},
        {"InfoStoreEx", _tc_InfoStoreEx, "IDL:QUIX/QUIXi/InfoStoreEx:3.0", InfoStoreEx::_PD_repoId},
        {"InfoStoreEx2", _tc_InfoStoreEx2, "IDL:QUIX/QUIXi/InfoStoreEx2:3.0", InfoStoreEx2::_PD_repoId},
        {"InfoStoreEx3", _tc_InfoStoreEx3, "IDL:QUIX/QUIXi/InfoStoreEx3:3.0", InfoStoreEx3::_PD_repoId},
        {"InfoObjectWireIterator", _tc_InfoObjectWireIterator, "IDL:QUIX/QUIXi/InfoObjectWireIterator:1.0",
         InfoObjectWireIterator::_PD_repoId},
        {"InfoObjectWireIteratorEx3", _tc_InfoObjectWireIteratorEx3,
         "IDL:QUIX/QUIXi/InfoObjectWireIteratorEx3:1.0", InfoObjectWireIteratorEx3::_PD_repoId},
        {"InfoCollectionListener", _tc_InfoCollectionListener, "IDL:QUIX/QUIXi/InfoCollectionListener:3.0",
         InfoCollectionListener::_PD_repoId},

        {"VESKFactory", ImplServ::_tc_VESKFactory, "IDL:velmor.com/ImplServ/VESKFactory:3.1",
         ImplServ::VESKFactory::_PD_repoId},
        {"connection_failure", ImplServ::VESKFactory::_tc_connection_failure,
         "IDL:velmor.com/ImplServ/VESKFactory/connection_failure:1.0",
         ImplServ::VESKFactory::connection_failure::_PD_repoId},
        {"SeqObjects", ImplServ::_tc_SeqObjects, "IDL:velmor.com/ImplServ/SeqObjects:1.0", nullptr},

        {"QUIXListener", QUIXa::_tc_QUIXListener, "IDL:velmor.com/QUIX/QUIXa/QUIXListener:3.0",
         QUIXa::QUIXListener::_PD_repoId},
        {"EventStruct", QUIXa::QUIXListener::_tc_EventStruct,
         "IDL:velmor.com/QUIX/QUIXa/QUIXListener/EventStruct:1.0", nullptr},
        {"Event_TYPE", QUIXa::QUIXListener::_tc_Event_TYPE,
         "IDL:velmor.com/QUIX/QUIXa/QUIXListener/Event_TYPE:1.0", nullptr},
        {"SeqQUIXServiceAdmin", QUIXa::_tc_SeqQUIXServiceAdmin,
         "IDL:velmor.com/QUIX/QUIXa/SeqQUIXServiceAdmin:1.0", nullptr},
        {"QUIXServiceAdmin", QUIXa::_tc_QUIXServiceAdmin, "IDL:velmor.com/QUIX/QUIXa/QUIXServiceAdmin:3.0",
         QUIXa::QUIXServiceAdmin::_PD_repoId},
        {"QUIXAdministrator", QUIXa::_tc_QUIXAdministrator, "IDL:velmor.com/QUIX/QUIXa/QUIXAdministrator:3.0",
         QUIXa::QUIXAdministrator::_PD_repoId},
    };
    for (const auto& c : cases) {
        // Every failure inside this iteration carries the row's label, and the trace is dropped
        // when the loop body ends.
        SCOPED_TRACE(c.what);
        // EXPECT_STREQ compares the text of the two C strings, not their addresses.
        EXPECT_STREQ(c.tc->id(), c.expected);
        if (c.stubRepoId) {
            // The stub constant is compared with the literal rather than with tc->id(). If both
            // are wrong, the failure shows each value against the expected one.
            EXPECT_STREQ(c.stubRepoId, c.expected);
        }
    }
}

namespace {

// A compact description of a type: primitive names, "sequence<...>", and the
// repository id of every named type.
std::string Describe(CORBA::TypeCode_ptr tc) {
    // Builds the text by recursing only through sequences, so a sequence of sequences of long
    // becomes "sequence<sequence<long>>". Aliases are not unwrapped: a member typed err_num
    // reports err_num's own repository id, not "short".
    switch (tc->kind()) {
        case CORBA::tk_short: return "short";
        case CORBA::tk_long: return "long";
        case CORBA::tk_ushort: return "ushort";
        case CORBA::tk_ulong: return "ulong";
        case CORBA::tk_boolean: return "boolean";
        case CORBA::tk_octet: return "octet";
        case CORBA::tk_any: return "any";
        case CORBA::tk_TypeCode: return "TypeCode";
        case CORBA::tk_string: return "string";
        case CORBA::tk_wstring: return "wstring";
        case CORBA::tk_sequence: {
            // content_type hands back a reference that the caller owns; the _var releases it once
            // the recursive call has built its string.
            CORBA::TypeCode_var content = tc->content_type();
            return "sequence<" + Describe(content) + ">";
        }
        // This covers named kinds such as structs, enums, unions, exceptions, aliases and object
        // references, whose id() is their repository id.
        default: return tc->id();
    }
}

// One record's expected layout: the label for traces, its type code, and the members it must list.
struct LayoutCase {
    const char* what;
    CORBA::TypeCode_ptr tc;
    // For enums each entry is only the enumerator name, because the loop below never asks an enum
    // for member types.
    std::vector<std::string> members;  // "name type" in declaration order
};

}  // namespace

// Field names, order and types of every record, exception, union and enum;
// aliases name what they stand for.
TEST(RepositoryIds, RecordLayouts) {
    using namespace QUIX;
    using namespace QUIX::QUIXi;
    const std::string P = "IDL:velmor.com/QUIX/";
    const std::string I = "IDL:QUIX/QUIXi/";
    // info_wire_ob and info_wire_ob3 differ only in their last three fields: a SeqProperty alias
    // in the first, a narrow string in the second. The test pins both forms so neither can drift
    // toward the other.
    const LayoutCase cases[] = {
        {"abort_reason", _tc_abort_reason, {"ar_none", "ar_fatal", "ar_termremote", "ar_termconsole"}},
        {"severity", _tc_severity, {"sev_none", "sev_info", "sev_warning", "sev_error", "sev_fatal"}},
        {"message_type", _tc_message_type, {"mt_id", "mt_string"}},
        {"nameValuePair", _tc_nameValuePair, {"name wstring", "value wstring"}},
        {"property", _tc_property, {"name wstring", "value any", "flag long"}},
        {"dateTime", _tc_dateTime, {"year short", "month short", "day short", "msInDay long"}},
        {"message_id", _tc_message_id, {"msgId " + P + "err_msgid:1.0", "num_strings short"}},
        {"message_union", _tc_message_union, {"msgId " + P + "message_id:1.0", "msgString wstring"}},
        {"quix_abuse", _tc_quix_abuse,
         {"errCode " + P + "err_num:1.0", "messages " + P + "MessageSeq:1.0", "details wstring",
          "supplErrInfo any"}},
        {"info_wire_ob", _tc_info_wire_ob,
         {"uid " + I + "UID:1.0", "parentId " + I + "UID:1.0", "name wstring", "objType ushort",
          "options ulong", "lastTimeStamp ulong", "propBag " + P + "SeqProperty:1.0",
          "scheduleInfo " + P + "SeqProperty:1.0", "processingInfo " + P + "SeqProperty:1.0"}},
        {"info_wire_ob3", _tc_info_wire_ob3,
         {"uid " + I + "UID:1.0", "parentId " + I + "UID:1.0", "name wstring", "objType ushort",
          "options ulong", "lastTimeStamp ulong", "propBag string", "scheduleInfo string",
          "processingInfo string"}},
        {"_ObjectID_Ex", _tc_ObjectID_Ex, {"id " + I + "UID:1.0", "uid wstring"}},
        {"BatchError", InfoStore::_tc_BatchError,
         {"failedItems sequence<long>", "failureCodes sequence<long>", "untriedItems sequence<long>"}},
        {"connection_failure", ImplServ::VESKFactory::_tc_connection_failure,
         {"errNum " + P + "err_num:1.0", "severity " + P + "severity_TYPE:1.0", "reason wstring"}},
        {"EventStruct", QUIXa::QUIXListener::_tc_EventStruct,
         {"serviceadmin " + P + "QUIXa/QUIXServiceAdmin:3.0", "changes " + P + "SeqProperty:1.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> members;
        // member_count is defined for the struct, exception, union and enum kinds used here. For
        // message_union it yields one member per branch: msgId and msgString.
        for (CORBA::ULong i = 0; i < c.tc->member_count(); ++i) {
            std::string m = c.tc->member_name(i);
            // Asking an enum for member_type is not defined, so enum rows collect names alone and
            // compare against a list of bare enumerator names.
            if (c.tc->kind() != CORBA::tk_enum) {
                // The returned type code is owned here and released when the _var goes out of
                // scope at the end of the iteration.
                CORBA::TypeCode_var t = c.tc->member_type(i);
                m += " " + Describe(t);
            }
            members.push_back(m);
        }
        // Vector equality checks both length and order, so an added, dropped, renamed or reordered
        // field fails this row.
        EXPECT_EQ(members, c.members);
    }

    // Aliases and sequences: what each stands for.
    const std::pair<CORBA::TypeCode_ptr, std::string> aliases[] = {
        {_tc_hQUERY, "long"},
        {_tc_hREQUEST, "long"},
        {_tc_err_num, "short"},
        {_tc_err_msgid, "long"},
        {_tc_abort_reason_TYPE, P + "abort_reason:1.0"},
        {_tc_severity_TYPE, P + "severity:1.0"},
        {_tc_nameValuePair_TYPE, P + "nameValuePair:1.0"},
        {_tc_property_TYPE, P + "property:1.0"},
        {_tc_dateTime_TYPE, P + "dateTime:1.0"},
        {_tc_SeqNames, "sequence<wstring>"},
        {_tc_SeqTypeCode, "sequence<TypeCode>"},
        {_tc_SeqAny, "sequence<any>"},
        {_tc_SeqNVPair, "sequence<" + P + "nameValuePair_TYPE:1.0>"},
        {_tc_SeqProperty, "sequence<" + P + "property_TYPE:1.0>"},
        {_tc_SeqOctet, "sequence<octet>"},
        {_tc_MessageSeq, "sequence<" + P + "message_union:1.0>"},
        {_tc_UID, "ulong"},
        {_tc_UIDs, "sequence<wstring>"},
        {_tc_InfoWireObjects, "sequence<" + I + "info_wire_ob:1.0>"},
        {_tc_InfoWireObjects3, "sequence<" + I + "info_wire_ob3:1.0>"},
        {_tc_ObjectIDEx, I + "_ObjectID_Ex:1.0"},
        {_tc_InfoWireObjectIDs, "sequence<ulong>"},
        {_tc_InfoWireObjectIDExs, "sequence<" + I + "ObjectIDEx:1.0>"},
        {ImplServ::_tc_SeqObjects, "sequence<IDL:omg.org/CORBA/Object:1.0>"},
        {QUIXa::QUIXListener::_tc_Event_TYPE, P + "QUIXa/QUIXListener/EventStruct:1.0"},
        {QUIXa::_tc_SeqQUIXServiceAdmin, "sequence<" + P + "QUIXa/QUIXServiceAdmin:3.0>"},
    };
    // Each pair has no label, so the trace below uses the alias's own repository id.
    for (const auto& [tc, expected] : aliases) {
        SCOPED_TRACE(tc->id());
        // ASSERT stops the whole test at the first entry that is not an alias, so the content_type
        // call below is only reached for alias kinds.
        ASSERT_EQ(tc->kind(), CORBA::tk_alias);
        // This gives the aliased type, and Describe then unwraps at most one sequence level. For
        // example, _tc_SeqProperty becomes a sequence whose element is the property_TYPE alias,
        // reported as "sequence<" + P + "property_TYPE:1.0>" and not expanded further.
        CORBA::TypeCode_var content = tc->content_type();
        EXPECT_EQ(Describe(content), expected);
    }
}
