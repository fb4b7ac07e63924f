// The ORB's flat names, as the rest of the library spells them.
//
// Every name here is a thin alias of omniORB's standard C++ mapping
// (CORBA_ORB is CORBA::ORB, CORBA_TRANSIENT is CORBA::TRANSIENT, and so on),
// plus the library's two SOCKS system exceptions, the reference holder
// OBObjVar<T> (the _var type of T), the sequence names OBVarSeq<T> /
// OBFixSeq<T> (the IDL sequence type whose element is T) and OBWStrSeq.
// Library code uses these names; only the ORB layer talks to omniORB
// directly.
#pragma once

#include <omniORB4/CORBA.h>

#include "quixorb/systemexceptions.h"

// ---- core types ------------------------------------------------------------
using CORBA_ORB = CORBA::ORB;
using CORBA_ORB_ptr = CORBA::ORB_ptr;
using CORBA_ORB_var = CORBA::ORB_var;
using CORBA_Object = CORBA::Object;
using CORBA_Object_ptr = CORBA::Object_ptr;
using CORBA_Object_var = CORBA::Object_var;
using CORBA_Any = CORBA::Any;
using CORBA_Any_var = CORBA::Any_var;
using CORBA_TypeCode = CORBA::TypeCode;
using CORBA_TypeCode_ptr = CORBA::TypeCode_ptr;
using CORBA_TypeCode_var = CORBA::TypeCode_var;
using CORBA_Policy = CORBA::Policy;
using CORBA_PolicyList = CORBA::PolicyList;

using CORBA_Boolean = CORBA::Boolean;
using CORBA_Octet = CORBA::Octet;
using CORBA_Char = CORBA::Char;
using CORBA_WChar = CORBA::WChar;
using CORBA_Short = CORBA::Short;
using CORBA_UShort = CORBA::UShort;
using CORBA_Long = CORBA::Long;
using CORBA_ULong = CORBA::ULong;
using CORBA_LongLong = CORBA::LongLong;
using CORBA_ULongLong = CORBA::ULongLong;
using CORBA_Float = CORBA::Float;
using CORBA_Double = CORBA::Double;
using CORBA_String_var = CORBA::String_var;
using CORBA_WString_var = CORBA::WString_var;

// ---- exceptions ------------------------------------------------------------
using CORBA_Exception = CORBA::Exception;
using CORBA_SystemException = CORBA::SystemException;
using CORBA_UserException = CORBA::UserException;
using CORBA_CompletionStatus = CORBA::CompletionStatus;
inline constexpr CORBA::CompletionStatus CORBA_COMPLETED_YES = CORBA::COMPLETED_YES;
inline constexpr CORBA::CompletionStatus CORBA_COMPLETED_NO = CORBA::COMPLETED_NO;
inline constexpr CORBA::CompletionStatus CORBA_COMPLETED_MAYBE = CORBA::COMPLETED_MAYBE;

// CORBA_UNKNOWN, CORBA_BAD_PARAM, ... CORBA_TRANSIENT, ... one per standard
// system exception of the ORB.
#define QUIXORB_FLAT_SYS_EXCEPTION(name) using CORBA_##name = CORBA::name;
OMNIORB_FOR_EACH_SYS_EXCEPTION(QUIXORB_FLAT_SYS_EXCEPTION)
#undef QUIXORB_FLAT_SYS_EXCEPTION
// CORBA_SOCKS_NEGOTIATION and CORBA_SOCKS_SERVER: see systemexceptions.h.

// ---- type-code kinds -------------------------------------------------------
using CORBA_TCKind = CORBA::TCKind;
inline constexpr CORBA::TCKind CORBA_tk_null = CORBA::tk_null;
inline constexpr CORBA::TCKind CORBA_tk_void = CORBA::tk_void;
inline constexpr CORBA::TCKind CORBA_tk_short = CORBA::tk_short;
inline constexpr CORBA::TCKind CORBA_tk_long = CORBA::tk_long;
inline constexpr CORBA::TCKind CORBA_tk_ushort = CORBA::tk_ushort;
inline constexpr CORBA::TCKind CORBA_tk_ulong = CORBA::tk_ulong;
inline constexpr CORBA::TCKind CORBA_tk_float = CORBA::tk_float;
inline constexpr CORBA::TCKind CORBA_tk_double = CORBA::tk_double;
inline constexpr CORBA::TCKind CORBA_tk_boolean = CORBA::tk_boolean;
inline constexpr CORBA::TCKind CORBA_tk_char = CORBA::tk_char;
inline constexpr CORBA::TCKind CORBA_tk_octet = CORBA::tk_octet;
inline constexpr CORBA::TCKind CORBA_tk_any = CORBA::tk_any;
inline constexpr CORBA::TCKind CORBA_tk_TypeCode = CORBA::tk_TypeCode;
inline constexpr CORBA::TCKind CORBA_tk_Principal = CORBA::tk_Principal;
inline constexpr CORBA::TCKind CORBA_tk_objref = CORBA::tk_objref;
inline constexpr CORBA::TCKind CORBA_tk_struct = CORBA::tk_struct;
inline constexpr CORBA::TCKind CORBA_tk_union = CORBA::tk_union;
inline constexpr CORBA::TCKind CORBA_tk_enum = CORBA::tk_enum;
inline constexpr CORBA::TCKind CORBA_tk_string = CORBA::tk_string;
inline constexpr CORBA::TCKind CORBA_tk_sequence = CORBA::tk_sequence;
inline constexpr CORBA::TCKind CORBA_tk_array = CORBA::tk_array;
inline constexpr CORBA::TCKind CORBA_tk_alias = CORBA::tk_alias;
inline constexpr CORBA::TCKind CORBA_tk_except = CORBA::tk_except;
inline constexpr CORBA::TCKind CORBA_tk_longlong = CORBA::tk_longlong;
inline constexpr CORBA::TCKind CORBA_tk_ulonglong = CORBA::tk_ulonglong;
inline constexpr CORBA::TCKind CORBA_tk_longdouble = CORBA::tk_longdouble;
inline constexpr CORBA::TCKind CORBA_tk_wchar = CORBA::tk_wchar;
inline constexpr CORBA::TCKind CORBA_tk_wstring = CORBA::tk_wstring;
inline constexpr CORBA::TCKind CORBA_tk_fixed = CORBA::tk_fixed;
inline constexpr CORBA::TCKind CORBA_tk_value = CORBA::tk_value;
inline constexpr CORBA::TCKind CORBA_tk_value_box = CORBA::tk_value_box;
inline constexpr CORBA::TCKind CORBA_tk_native = CORBA::tk_native;
inline constexpr CORBA::TCKind CORBA_tk_abstract_interface = CORBA::tk_abstract_interface;
inline constexpr CORBA::TCKind CORBA_tk_local_interface = CORBA::tk_local_interface;

// ---- reference holders and sequences ---------------------------------------
namespace QuixORB {

/// The reference holder (_var type) of an interface type T.
template <class T>
struct ObjVarOf {
    using type = typename T::_var_type;
};
template <>
struct ObjVarOf<CORBA::Object> {
    using type = CORBA::Object_var;
};

/// The IDL sequence type whose element type is T. The ORB's standard
/// sequences are given here; the headers of the remote interfaces
/// (<quixidl/flat.h>) add their record sequences. Naming a sequence of an
/// element type that has none is a compile-time error.
template <class T>
struct SequenceOf {
    static_assert(sizeof(T) == 0,
                  "no IDL sequence of this element type is known: include <quixidl/flat.h> "
                  "for the sequences of the remote records");
};
template <> struct SequenceOf<CORBA::Any> { using type = CORBA::AnySeq; };
template <> struct SequenceOf<CORBA::Boolean> { using type = CORBA::BooleanSeq; };
template <> struct SequenceOf<CORBA::Octet> { using type = CORBA::OctetSeq; };
template <> struct SequenceOf<CORBA::Short> { using type = CORBA::ShortSeq; };
template <> struct SequenceOf<CORBA::UShort> { using type = CORBA::UShortSeq; };
template <> struct SequenceOf<CORBA::Long> { using type = CORBA::LongSeq; };
template <> struct SequenceOf<CORBA::ULong> { using type = CORBA::ULongSeq; };
template <> struct SequenceOf<CORBA::LongLong> { using type = CORBA::LongLongSeq; };
template <> struct SequenceOf<CORBA::ULongLong> { using type = CORBA::ULongLongSeq; };
template <> struct SequenceOf<CORBA::Float> { using type = CORBA::FloatSeq; };
template <> struct SequenceOf<CORBA::Double> { using type = CORBA::DoubleSeq; };

}  // namespace QuixORB

/// Holds one reference to an object of interface T and releases it when it
/// goes (T's _var type).
template <class T>
using OBObjVar = typename QuixORB::ObjVarOf<T>::type;

/// The sequence of elements T whose elements own variable-length data.
template <class T>
using OBVarSeq = typename QuixORB::SequenceOf<T>::type;

/// The sequence of fixed-length elements T (the same IDL sequence type:
/// omniORB's mapping does not distinguish them at the type level).
template <class T>
using OBFixSeq = typename QuixORB::SequenceOf<T>::type;

/// The ORB's sequence of wide strings.
using OBWStrSeq = CORBA::WStringSeq;
/// The ORB's sequence of 8-bit strings.
using OBStrSeq = CORBA::StringSeq;

// ---- free functions ----------------------------------------------------------
/// True when `p` is a nil reference.
template <class P>
inline bool CORBA_is_nil(P p) {
    return CORBA::is_nil(p);
}
/// A new ORB-allocated copy of a wide string (free with CORBA::wstring_free or
/// a CORBA_WString_var); null gives null.
inline CORBA::WChar* CORBA_wstring_dup(const CORBA::WChar* s) { return CORBA::wstring_dup(s); }
/// A new ORB-allocated copy of an 8-bit string; null gives null.
inline char* CORBA_string_dup(const char* s) { return CORBA::string_dup(s); }
/// Releases a reference (nil is ignored).
template <class P>
inline void CORBA_release(P p) {
    CORBA::release(p);
}
