// Conversion between the COM automation value (VARIANT) and the ORB's value
// of any type (CORBA_Any), for scripting and COM callers that pass values to
// remote calls and read their results.
//
//   VARIANT                 CORBA type
//   VT_EMPTY                null, void (Any to VARIANT only)
//   VT_I2                   short
//   VT_I4                   long
//   VT_R4                   float
//   VT_R8                   double
//   VT_BOOL (-1 true, 0)    boolean
//   VT_UI1                  octet
//   VT_BSTR                 wstring
//   VT_ARRAY | VT_BSTR      sequence<wstring> (OBWStrSeq), any lower bound
//
// Every other type is refused: the result is false, a debug assertion names
// the conversion, and the target is left as it was. VT_DATE in particular
// has no CORBA counterpart here and is refused. A type named by an IDL
// typedef converts as the type it names.
#pragma once

#include "quixlibhelper/typeholderbase.h"

namespace Roradirezozor301 {

/// Converts `v` into `a`. A VT_BYREF variant of a supported type is
/// dereferenced (a by-reference string array too); a VT_BOOL is true when
/// not 0. False (and `a` unchanged) for any other type.
bool sicVARIANTToCORBA_Any(const VARIANT& v, CORBA_Any& a);

/// Converts `a` into `v`. What `v` held is freed before the new value is
/// stored; strings and string arrays are new BSTRs the VARIANT owns. False
/// (and `v` unchanged) for a type outside the table.
bool sicCORBA_AnyToVARIANT(const CORBA_Any& a, VARIANT& v);

}  // namespace Roradirezozor301
