// Flat names of the remote interfaces and records: scoped IDL names joined
// with underscores (QUIX::property is QUIX_property, ImplServ::VESKFactory is
// ImplServ_VESKFactory, its skeleton POA_ImplServ_VESKFactory), plus the
// OBVarSeq / OBFixSeq sequences of the records (OBVarSeq<QUIX_property> is
// QUIX::SeqProperty). Includes every generated header and the ORB layer's
// flat names.
#pragma once

#include <quixidl/implserv.hh>
#include <quixidl/quix.hh>
#include <quixidl/quixa.hh>
#include <quixidl/quixi.hh>

#include <quixorb/corba.h>

// A type with its _out type; with its _var type too; an interface with its
// _ptr, _var and _out types and its skeleton.
#define QUIXIDL_FLAT(flat, scoped) \
    using flat = scoped;           \
    using flat##_out = scoped##_out;
// Builds on QUIXIDL_FLAT, so a record gets three names. For example,
// QUIXIDL_FLAT_VAR(QUIX_property, QUIX::property) yields QUIX_property, QUIX_property_out and
// QUIX_property_var. The paste joins the last token of the scoped name with the suffix, giving
// QUIX::property_out and QUIX::property_var, so each scoped type must have those companions
// declared in the generated headers.
#define QUIXIDL_FLAT_VAR(flat, scoped) \
    QUIXIDL_FLAT(flat, scoped)         \
    using flat##_var = scoped##_var;
// Adds _ptr and the skeleton alias to the three names of QUIXIDL_FLAT_VAR. The skeleton is passed
// as its own argument rather than pasted from the scoped name. For example, QUIX_QUIXEvent gives
// POA_QUIX_QUIXEvent as an alias of POA_QUIX::QUIXEvent.
#define QUIXIDL_FLAT_INTERFACE(flat, scoped, skeleton) \
    QUIXIDL_FLAT_VAR(flat, scoped)                     \
    using flat##_ptr = scoped##_ptr;                   \
    using POA_##flat = skeleton;

// ---- module QUIX -----------------------------------------------------------
QUIXIDL_FLAT(QUIX_hQUERY, QUIX::hQUERY)
QUIXIDL_FLAT(QUIX_hREQUEST, QUIX::hREQUEST)
QUIXIDL_FLAT(QUIX_err_num, QUIX::err_num)
QUIXIDL_FLAT(QUIX_err_msgid, QUIX::err_msgid)
QUIXIDL_FLAT(QUIX_abort_reason, QUIX::abort_reason)
QUIXIDL_FLAT(QUIX_abort_reason_TYPE, QUIX::abort_reason_TYPE)
inline constexpr QUIX::abort_reason QUIX_ar_none = QUIX::ar_none;
// An alias declaration can only name a type, so each enumerator gets its flat name as an inline
// constexpr constant of the enum type. Being inline, the constant can sit in this header and be
// included in many translation units without a duplicate definition.
inline constexpr QUIX::abort_reason QUIX_ar_fatal = QUIX::ar_fatal;
inline constexpr QUIX::abort_reason QUIX_ar_termremote = QUIX::ar_termremote;
inline constexpr QUIX::abort_reason QUIX_ar_termconsole = QUIX::ar_termconsole;
QUIXIDL_FLAT(QUIX_severity, QUIX::severity)
QUIXIDL_FLAT(QUIX_severity_TYPE, QUIX::severity_TYPE)
inline constexpr QUIX::severity QUIX_sev_none = QUIX::sev_none;
// Like the abort reasons, each severity enumerator is copied into its own constant. A flat name
// for an enumerator added to QUIX::severity exists only once a line for it is added here.
inline constexpr QUIX::severity QUIX_sev_info = QUIX::sev_info;
inline constexpr QUIX::severity QUIX_sev_warning = QUIX::sev_warning;
inline constexpr QUIX::severity QUIX_sev_error = QUIX::sev_error;
inline constexpr QUIX::severity QUIX_sev_fatal = QUIX::sev_fatal;
// Records and sequences use the _VAR form, which gives them a _var type besides _out. The plain
// types above, such as the handles and error numbers, get only the type and its _out.
QUIXIDL_FLAT_VAR(QUIX_nameValuePair, QUIX::nameValuePair)
QUIXIDL_FLAT_VAR(QUIX_nameValuePair_TYPE, QUIX::nameValuePair_TYPE)
QUIXIDL_FLAT_VAR(QUIX_property, QUIX::property)
QUIXIDL_FLAT_VAR(QUIX_property_TYPE, QUIX::property_TYPE)
QUIXIDL_FLAT_VAR(QUIX_dateTime, QUIX::dateTime)
QUIXIDL_FLAT_VAR(QUIX_dateTime_TYPE, QUIX::dateTime_TYPE)
QUIXIDL_FLAT_VAR(QUIX_SeqNames, QUIX::SeqNames)
QUIXIDL_FLAT_VAR(QUIX_SeqTypeCode, QUIX::SeqTypeCode)
QUIXIDL_FLAT_VAR(QUIX_SeqAny, QUIX::SeqAny)
QUIXIDL_FLAT_VAR(QUIX_SeqNVPair, QUIX::SeqNVPair)
QUIXIDL_FLAT_VAR(QUIX_SeqProperty, QUIX::SeqProperty)
QUIXIDL_FLAT_VAR(QUIX_SeqOctet, QUIX::SeqOctet)
QUIXIDL_FLAT_VAR(QUIX_message_id, QUIX::message_id)
QUIXIDL_FLAT(QUIX_message_type, QUIX::message_type)
inline constexpr QUIX::message_type QUIX_mt_id = QUIX::mt_id;
// Only the two enumerators shown here have flat constants; QUIX_message_type itself was aliased
// just above with its _out type.
inline constexpr QUIX::message_type QUIX_mt_string = QUIX::mt_string;
// The union and its sequence take _var types like the records.
QUIXIDL_FLAT_VAR(QUIX_message_union, QUIX::message_union)
QUIXIDL_FLAT_VAR(QUIX_MessageSeq, QUIX::MessageSeq)
using QUIX_quix_abuse = QUIX::quix_abuse;
// The module's one interface here takes all five names: QUIX_QUIXEvent, its _out, _var and _ptr,
// and the skeleton POA_QUIX_QUIXEvent.
QUIXIDL_FLAT_INTERFACE(QUIX_QUIXEvent, QUIX::QUIXEvent, POA_QUIX::QUIXEvent)

// ---- module QUIX::QUIXi ------------------------------------------------------
QUIXIDL_FLAT(QUIX_QUIXi_UID, QUIX::QUIXi::UID)
QUIXIDL_FLAT_VAR(QUIX_QUIXi_UIDs, QUIX::QUIXi::UIDs)
QUIXIDL_FLAT_VAR(QUIX_QUIXi_info_wire_ob, QUIX::QUIXi::info_wire_ob)
QUIXIDL_FLAT_VAR(QUIX_QUIXi_InfoWireObjects, QUIX::QUIXi::InfoWireObjects)
QUIXIDL_FLAT_VAR(QUIX_QUIXi_info_wire_ob3, QUIX::QUIXi::info_wire_ob3)
QUIXIDL_FLAT_VAR(QUIX_QUIXi_InfoWireObjects3, QUIX::QUIXi::InfoWireObjects3)
QUIXIDL_FLAT_VAR(QUIX_QUIXi_ObjectID_Ex, QUIX::QUIXi::ObjectID_Ex)
QUIXIDL_FLAT_VAR(QUIX_QUIXi_ObjectIDEx, QUIX::QUIXi::ObjectIDEx)
QUIXIDL_FLAT_VAR(QUIX_QUIXi_InfoWireObjectIDs, QUIX::QUIXi::InfoWireObjectIDs)
QUIXIDL_FLAT_VAR(QUIX_QUIXi_InfoWireObjectIDExs, QUIX::QUIXi::InfoWireObjectIDExs)
QUIXIDL_FLAT_VAR(QUIX_QUIXi_InfoStore_BatchError, QUIX::QUIXi::InfoStore::BatchError)
QUIXIDL_FLAT_INTERFACE(QUIX_QUIXi_InfoObjectWireIterator, QUIX::QUIXi::InfoObjectWireIterator,
                       POA_QUIX::QUIXi::InfoObjectWireIterator)
QUIXIDL_FLAT_INTERFACE(QUIX_QUIXi_InfoObjectWireIteratorEx3, QUIX::QUIXi::InfoObjectWireIteratorEx3,
                       POA_QUIX::QUIXi::InfoObjectWireIteratorEx3)
QUIXIDL_FLAT_INTERFACE(QUIX_QUIXi_InfoCollectionListener, QUIX::QUIXi::InfoCollectionListener,
                       POA_QUIX::QUIXi::InfoCollectionListener)
QUIXIDL_FLAT_INTERFACE(QUIX_QUIXi_InfoStore, QUIX::QUIXi::InfoStore, POA_QUIX::QUIXi::InfoStore)
QUIXIDL_FLAT_INTERFACE(QUIX_QUIXi_InfoStoreEx, QUIX::QUIXi::InfoStoreEx, POA_QUIX::QUIXi::InfoStoreEx)
QUIXIDL_FLAT_INTERFACE(QUIX_QUIXi_InfoStoreEx2, QUIX::QUIXi::InfoStoreEx2, POA_QUIX::QUIXi::InfoStoreEx2)
QUIXIDL_FLAT_INTERFACE(QUIX_QUIXi_InfoStoreEx3, QUIX::QUIXi::InfoStoreEx3, POA_QUIX::QUIXi::InfoStoreEx3)

// ---- module ImplServ ---------------------------------------------------------
QUIXIDL_FLAT_VAR(ImplServ_SeqObjects, ImplServ::SeqObjects)
QUIXIDL_FLAT_INTERFACE(ImplServ_VESKFactory, ImplServ::VESKFactory, POA_ImplServ::VESKFactory)
using ImplServ_VESKFactory_connection_failure = ImplServ::VESKFactory::connection_failure;

// ---- module QUIX::QUIXa ------------------------------------------------------
QUIXIDL_FLAT_INTERFACE(QUIX_QUIXa_QUIXListener, QUIX::QUIXa::QUIXListener, POA_QUIX::QUIXa::QUIXListener)
QUIXIDL_FLAT_VAR(QUIX_QUIXa_QUIXListener_EventStruct, QUIX::QUIXa::QUIXListener::EventStruct)
QUIXIDL_FLAT_VAR(QUIX_QUIXa_QUIXListener_Event_TYPE, QUIX::QUIXa::QUIXListener::Event_TYPE)
QUIXIDL_FLAT_INTERFACE(QUIX_QUIXa_QUIXServiceAdmin, QUIX::QUIXa::QUIXServiceAdmin,
                       POA_QUIX::QUIXa::QUIXServiceAdmin)
QUIXIDL_FLAT_VAR(QUIX_QUIXa_SeqQUIXServiceAdmin, QUIX::QUIXa::SeqQUIXServiceAdmin)
QUIXIDL_FLAT_INTERFACE(QUIX_QUIXa_QUIXAdministrator, QUIX::QUIXa::QUIXAdministrator,
                       POA_QUIX::QUIXa::QUIXAdministrator)

#undef QUIXIDL_FLAT_INTERFACE
#undef QUIXIDL_FLAT_VAR
#undef QUIXIDL_FLAT

// ---- sequences of the records ------------------------------------------------
namespace QuixORB {
// Each specialization ties one record type to its generated sequence type. For example,
// SequenceOf<QUIX::property>::type is QUIX::SeqProperty. These specializations sit after the
// #undef lines because they use scoped names only.
template <> struct SequenceOf<QUIX::property> { using type = QUIX::SeqProperty; };
template <> struct SequenceOf<QUIX::nameValuePair> { using type = QUIX::SeqNVPair; };
template <> struct SequenceOf<QUIX::message_union> { using type = QUIX::MessageSeq; };
// The element is the scoped record, not its flat alias. The alias names the same type, so
// SequenceOf<QUIX_QUIXi_info_wire_ob> resolves to this same specialization.
template <> struct SequenceOf<QUIX::QUIXi::info_wire_ob> { using type = QUIX::QUIXi::InfoWireObjects; };
template <> struct SequenceOf<QUIX::QUIXi::info_wire_ob3> { using type = QUIX::QUIXi::InfoWireObjects3; };
// The record and its sequence are paired here as listed: ObjectID_Ex maps to InfoWireObjectIDExs.
template <> struct SequenceOf<QUIX::QUIXi::ObjectID_Ex> { using type = QUIX::QUIXi::InfoWireObjectIDExs; };
}  // namespace QuixORB
