// Property bags as JSON for quixctl: a bag is an object with its text-form
// version and its properties, each with id, name, kind, flags and value.
//
//   {"version": 3, "properties": [
//     {"id": 2, "name": "ZO_ID", "kind": "long", "value": 7, "flags": ["dirty"]},
//     {"id": 9, "name": "ZO_DATA", "kind": "longlong", "value": "1125899906842624"},
//     {"id": 40, "name": "ZO_USERGROUPS", "kind": "bag",
//      "value": {"version": 3, "properties": [...]}}]}
//
// Kinds: short, long, ushort, ulong, longlong, float, double, boolean,
// string, datetime, bag, any (shown with a null value; never written). A
// longlong is shown as a decimal text ("9007199254740993"), so that tools
// that take every JSON number for a double cannot change it; it is read from
// such a text or from a number. A float is shown with the shortest decimal
// that reads back to the same float ("0.1"). Reals that are not finite are
// the strings "NaN", "Infinity" and "-Infinity".
// Flags are the names hidden, no-copy, delete, dirty, index and read-only,
// and the numbers 8-23 of the free bits.
//
// A datetime is an ISO 8601 UTC text, written to the millisecond
// ("2024-03-05T14:07:09.250Z") and read with any number of fraction digits
// (or none), rounded to the nearest millisecond. A date with no such text
// (before 0100-01-01, after 9999-12-31, or not finite) is shown as its OLE
// automation date, the number of days since 1899-12-30 (or "NaN",
// "Infinity", "-Infinity"), and that number is read back as it stands.
#pragma once

#include <nlohmann/json.hpp>

#include <quixlibhelper/wireob.h>

namespace quixctl {

using Json = nlohmann::ordered_json;

/// The JSON form of a bag.
Json BagToJson(const Roradirezozor301::CWireObject& bag);
/// A bag (of the current version) from its JSON form; throws
/// std::runtime_error naming the first fault. As in the text form, at most
/// kMaxBagNestingDepth bags nest inside the outermost one.
TarnLib301::CSmartRefCountPtr<Roradirezozor301::CWireObject> BagFromJson(const Json& json);

}  // namespace quixctl
