/*
 * Converts property bags to and from the JSON form that bagjson.h describes. Writing runs
 * BagToJson → KindName and ValueToJson, and ValueToJson calls BagToJson again for each nested bag.
 * Reading runs BagFromJson → FillBag → AddProperty, and AddProperty calls FillBag for each nested
 * bag with the depth raised by one. Every reading fault goes through Bad, which throws
 * std::runtime_error prefixed with a location such as "bag property #2" or "property ZO_ID", so
 * the first fault ends the whole read. kFlagNames serves both directions, so a flag name that is
 * written out reads back as the same bit.
 */
#include "bagjson.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <quixlibhelper/typeholder.h>
#include <tarnlib/stime.h>
#include <tarnlib/strconv.h>

namespace quixctl {

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

// One named flag: the bit that PropBit and isPropBitSet take, paired with its JSON word.
struct FlagName {
    int bit;
    const char* name;
};
// Bits 27 (bag) and 28 (date-time) follow from the kind.
constexpr FlagName kFlagNames[] = {{ePropHidden, "hidden"}, {ePropNoCopy, "no-copy"}, {ePropDelete, "delete"},
                                   {ePropDirty, "dirty"},   {ePropIndex, "index"},     {ePropReadOnly, "read-only"}};

// The holder's family picks the JSON kind word. A Double that carries the date-time bit is
// "datetime". Any family not listed is "any", which AddProperty refuses to read.
const char* KindName(const TypeHolder& h) {
    switch (h.getFamily()) {
    case TypeHolder::Family::Short: return "short";
    case TypeHolder::Family::Long: return "long";
    case TypeHolder::Family::UShort: return "ushort";
    case TypeHolder::Family::ULong: return "ulong";
    case TypeHolder::Family::LongLong: return "longlong";
    case TypeHolder::Family::Float: return "float";
    case TypeHolder::Family::Double: return h.isPropBitSet(ePropDateTime) ? "datetime" : "double";
    case TypeHolder::Family::Boolean: return "boolean";
    case TypeHolder::Family::WString: return "string";
    case TypeHolder::Family::Bag: return "bag";
    default: return "any";
    }
}

// JSON has no literal for NaN or the infinities, so they become the strings that RealFromJson maps
// back. Finite values stay numbers.
Json RealToJson(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    return v;
}

/// A float as the double of its shortest text, so that JSON shows "0.1",
/// not the float's exact value "0.10000000149011612".
Json FloatToJson(float v) {
    // Starts as the exact widening, which a non-finite float keeps. A finite float is replaced by
    // the parse of its shortest text, e.g. 0.1f → "0.1" → 0.1.
    double shown = v;
    if (std::isfinite(v)) NeutralStringToReal(NeutralString::FromNumberA(v).c_str(), shown);
    return RealToJson(shown);
}

// Always writes three fraction digits and a 'Z'. ParseIsoUtc reads this shape back.
std::string IsoText(const SDateTime& dt) { return dt.FormatA("yyyy-MM-dd'T'HH:mm:ss.fff'Z'"); }

// Each case downcasts on the family that the holder reports, so it relies on that family matching
// the holder's class.
Json ValueToJson(const TypeHolder& h) {
    switch (h.getFamily()) {
    case TypeHolder::Family::Short: return static_cast<const ShortHolder&>(h).value();
    case TypeHolder::Family::Long: return static_cast<const LongHolder&>(h).value();
    case TypeHolder::Family::UShort: return static_cast<const UShortHolder&>(h).value();
    case TypeHolder::Family::ULong: return static_cast<const ULongHolder&>(h).value();
    // As text: a reader that takes every number for a double would change it.
    case TypeHolder::Family::LongLong: return std::to_string(static_cast<const LongLongHolder&>(h).value());
    case TypeHolder::Family::Float: return FloatToJson(static_cast<const FloatHolder&>(h).value());
    case TypeHolder::Family::Double: {
        const double v = static_cast<const DoubleHolder&>(h).value();
        SDateTime dt;
        // Falls back to the plain number when the date has no text form, and DateFromJson accepts
        // that number back.
        if (h.isPropBitSet(ePropDateTime) && sicDATEToSDateTime(v, dt)) return IsoText(dt);
        return RealToJson(v);
    }
    case TypeHolder::Family::Boolean: return static_cast<const BoolHolder&>(h).value();
    case TypeHolder::Family::WString: return static_cast<const SWCharStringHolder&>(h).value().toUtf8();
    case TypeHolder::Family::Bag: {
        auto bag = static_cast<const WireObjectHolder&>(h).value();
        // A bag holder with no bag in it is written as null.
        return bag ? BagToJson(*bag) : Json();
    }
    // "any" and any unlisted family are written as null, which AddProperty never reads.
    default: return nullptr;
    }
}

// ---- reading ----------------------------------------------------------------

[[noreturn]] void Bad(const std::string& where, const std::string& what) { throw std::runtime_error(where + ": " + what); }

// No "flags" (null) means no bits. Bits are ORed, so a repeated flag does no harm; ["dirty", 12]
// gives the dirty bit together with bit 12. The word is built unsigned and returned as int32.
std::int32_t FlagsFromJson(const Json& flags, const std::string& where) {
    if (flags.is_null()) return 0;
    if (!flags.is_array()) Bad(where, "\"flags\" must be an array of flag names and bit numbers");
    std::uint32_t word = 0;
    for (const auto& f : flags) {
        if (f.is_number_integer()) {
            const auto bit = f.get<std::int64_t>();
            // Numbers outside 8-23 fail, including the bits that follow from the kind, so a number
            // can set only a free bit.
            if (bit < 8 || bit > 23) Bad(where, "flag bit " + std::to_string(bit) + " is not a free bit (8-23)");
            word |= PropBit(int(bit));
            continue;
        }
        if (!f.is_string()) Bad(where, "a flag must be a name or a bit number");
        const auto name = f.get<std::string>();
        bool known = false;
        for (const auto& n : kFlagNames)
            if (name == n.name) {
                word |= PropBit(n.bit);
                known = true;
            }
        if (!known) Bad(where, "unknown flag '" + name + "'");
    }
    return std::int32_t(word);
}

// Checks the range before converting. A JSON number stored as unsigned is compared with T's
// maximum; a signed one is compared with T's minimum and, when positive, with the maximum through
// uint64. For example, 40000 for a short exceeds 32767 and -1 for a ushort is below 0, so both
// fail. A non-integer such as 3.5 fails before any range check.
template <class T>
T IntegerFromJson(const Json& v, const std::string& where, const char* kind) {
    if (!v.is_number_integer()) Bad(where, std::string("a ") + kind + " needs an integer value");
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<T>::max())) Bad(where, "value out of range for a " + std::string(kind));
        return T(u);
    }
    const auto s = v.get<std::int64_t>();
    if (s < std::int64_t(std::numeric_limits<T>::min()) ||
        (s > 0 && std::uint64_t(s) > std::uint64_t(std::numeric_limits<T>::max())))
        Bad(where, "value out of range for a " + std::string(kind));
    return T(s);
}

// Accepts the decimal text that BagToJson writes, or any integer JSON number.
std::int64_t LongLongFromJson(const Json& v, const std::string& where) {
    if (!v.is_string()) return IntegerFromJson<std::int64_t>(v, where, "longlong");
    std::int64_t value = 0;
    if (!StringConvToInteger(v.get<std::string>(), value))
        Bad(where, "a longlong text must be a decimal integer in the range of 64 bits");
    return value;
}

// Any JSON number, integers included, is accepted. Bad never returns, so the end of the function
// needs no return.
double RealFromJson(const Json& v, const std::string& where) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        const auto s = v.get<std::string>();
        if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
        if (s == "Infinity") return std::numeric_limits<double>::infinity();
        if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
    }
    Bad(where, "a real needs a number value (or \"NaN\", \"Infinity\", \"-Infinity\")");
}

/// Reads `count` digits at `pos` into `value`; false when one is not a digit.
bool Digits(const std::string& text, std::size_t pos, std::size_t count, int& value) {
    // Checks the bounds first, so a text that is too short fails instead of being read past its
    // end.
    if (pos + count > text.size()) return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

/// "YYYY-MM-DDTHH:MM:SS[.F...]Z": any number of fraction digits, rounded
/// to the nearest millisecond (half up).
bool ParseIsoUtc(const std::string& text, SDateTime& out) {
    // The size check comes before text[19] is read; the shortest valid text,
    // "YYYY-MM-DDTHH:MM:SSZ", has 20 characters.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!Digits(text, 0, 4, y) || text.size() < 20 || text[4] != '-' || !Digits(text, 5, 2, mo) || text[7] != '-' ||
        !Digits(text, 8, 2, d) || text[10] != 'T' || !Digits(text, 11, 2, h) || text[13] != ':' ||
        !Digits(text, 14, 2, mi) || text[16] != ':' || !Digits(text, 17, 2, s))
        return false;
    std::size_t pos = 19;
    int ms = 0;
    if (text[pos] == '.') {
        const std::size_t first = ++pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        if (pos == first) return false;
        // Padding with "000" ensures that digits[3] exists. Only the fourth digit rounds: ".2506"
        // gives 250+1 = 251, ".5" gives 500, and ".2504999" gives 250.
        const std::string digits = text.substr(first, pos - first) + "000";
        ms = (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0') + (digits[3] >= '5' ? 1 : 0);
    }
    // Exactly one 'Z' must end the text, with nothing after it.
    if (pos + 1 != text.size() || text[pos] != 'Z') return false;
    // Builds into a local, so `out` changes only when everything succeeds.
    SDateTime dt;
    // The milliseconds are added rather than set, because rounding can reach 1000 (".9995").
    if (!dt.SetDateTime(y, mo, d, h, mi, s) || !dt.AddMilliseconds(ms)) return false;
    out = dt;
    return true;
}

/// A datetime's automation date: from its UTC text, or the number itself
/// for a date that has no text form (see bagjson.h).
double DateFromJson(const Json& v, const std::string& where) {
    // Numbers and the three non-finite strings are the date number itself; any other string must
    // be UTC text.
    if (v.is_number() || (v.is_string() && (v == "NaN" || v == "Infinity" || v == "-Infinity")))
        return RealFromJson(v, where);
    SDateTime dt;
    if (!v.is_string() || !ParseIsoUtc(v.get<std::string>(), dt))
        Bad(where, "a datetime needs a UTC text such as \"2024-03-05T14:07:09.000Z\" (or its date number)");
    double date = 0;
    if (!sicSDateTimeToDATE(dt, date))
        Bad(where, "a datetime before the year 100 has no text form; give its date number");
    return date;
}

/// `depth` counts the bags around `json` (0 for the outermost one); as in
/// the text form, at most kMaxBagNestingDepth bags nest in the outermost.
void FillBag(CWireObject& bag, const Json& json, const std::string& where, int depth);

// When both are given, "name" wins over "id". The order of checks is id, kind, flags, value, so
// faults are reported in that order.
void AddProperty(CWireObject& bag, const Json& p, const std::string& where0, int depth) {
    if (!p.is_object()) Bad(where0, "a property must be an object");
    std::int32_t id = 0;
    std::string where = where0;
    if (p.contains("name") && p["name"].is_string()) {
        const auto name = p["name"].get<std::string>();
        id = CWireObject::LookupProperty(SWCharString::FromUtf8(name));
        where = "property " + name;
    } else if (p.contains("id") && p["id"].is_number_integer()) {
        // Converts under the caller's location, since `where` has not yet been renamed.
        id = IntegerFromJson<std::int32_t>(p["id"], where, "property id") & kPropIdMask;
        where = "property " + std::to_string(id);
        // Run-time ids are numbered per process: only the name carries over.
        if (id >= 0x10000000) Bad(where, "an id numbered at run time needs its \"name\"");
    } else {
        Bad(where0, "a property needs a \"name\" or an \"id\"");
    }
    if (!p.contains("kind") || !p["kind"].is_string()) Bad(where, "a property needs a \"kind\"");
    const auto kind = p["kind"].get<std::string>();
    const std::int32_t flags = FlagsFromJson(p.contains("flags") ? p["flags"] : Json(), where);
    if (!p.contains("value")) Bad(where, "a property needs a \"value\"");
    const Json& v = p["value"];
    int ok = 0;
    if (kind == "short") ok = bag.SetPropShort(id, IntegerFromJson<std::int16_t>(v, where, "short"), flags);
    else if (kind == "long") ok = bag.SetPropLong(id, IntegerFromJson<std::int32_t>(v, where, "long"), flags);
    else if (kind == "longlong") ok = bag.SetPropInt64(id, LongLongFromJson(v, where), flags);
    else if (kind == "ushort" || kind == "ulong" || kind == "float") {
        // These three kinds are built as Version3 holders carrying the flags and stored with
        // SetPropWireProp, after RemovePropW for the same id.
        CSmartRefCountPtr<TypeHolder> h =
            kind == "ushort" ? TypeHolder::CreateTypeHolder(IntegerFromJson<std::uint16_t>(v, where, "ushort"), TypeHolder::Version3)
            : kind == "ulong" ? TypeHolder::CreateTypeHolder(IntegerFromJson<std::uint32_t>(v, where, "ulong"), TypeHolder::Version3)
                              : TypeHolder::CreateTypeHolder(float(RealFromJson(v, where)), TypeHolder::Version3);
        h->setFlag(flags);
        bag.RemovePropW(id);
        ok = bag.SetPropWireProp(id, *h);
    } else if (kind == "double") ok = bag.SetPropDouble(id, RealFromJson(v, where), flags);
    else if (kind == "datetime")
        ok = bag.SetPropDouble(id, DateFromJson(v, where), std::int32_t(std::uint32_t(flags) | PropBit(ePropDateTime)));
    else if (kind == "boolean") {
        if (!v.is_boolean()) Bad(where, "a boolean needs true or false");
        ok = bag.SetPropBoolean(id, v.get<bool>(), flags);
    } else if (kind == "string") {
        if (!v.is_string()) Bad(where, "a string needs a text value");
        ok = bag.SetPropString(id, SWCharString::FromUtf8(v.get<std::string>()), flags);
    } else if (kind == "bag") {
        if (!v.is_object()) Bad(where, "a bag needs an object value");
        // The check comes before the nested bag is created. The outermost bag has depth 0, so
        // nested bags may reach depth kMaxBagNestingDepth and no deeper.
        if (depth >= kMaxBagNestingDepth)
            Bad(where, "bags nested more than " + std::to_string(kMaxBagNestingDepth) + " deep");
        // The nested bag that SetPropBag returns is filled in place. ok is set to 1 because this
        // path returns no status of its own.
        FillBag(*bag.SetPropBag(id, flags), v, where, depth + 1);
        ok = 1;
    } else if (kind == "any") {
        Bad(where, "values of kind any have no text form");
    } else {
        Bad(where, "unknown kind '" + kind + "'");
    }
    // A setter returning 0 is reported as a repeated id with a different kind.
    if (!ok) Bad(where, "the property appears twice with different kinds");
}

// A bag without "properties" stays empty. Its "version" is not read here; Encode reads it.
// Properties are numbered from 1 in messages.
void FillBag(CWireObject& bag, const Json& json, const std::string& where, int depth) {
    if (!json.is_object()) Bad(where, "a bag must be an object");
    if (!json.contains("properties")) return;
    const Json& props = json["properties"];
    if (!props.is_array()) Bad(where, "\"properties\" must be an array");
    for (std::size_t i = 0; i < props.size(); ++i) AddProperty(bag, props[i], where + " property #" + std::to_string(i + 1), depth);
}

}  // namespace

// Each property gets its id, its name when LookupProperty knows the id, its kind, flags only when
// some are set, and its value.
Json BagToJson(const CWireObject& bag) {
    Json props = Json::array();
    SWCharStringCI name;
    for (const auto& [id, h] : bag.Properties()) {
        Json p;
        p["id"] = id;
        if (CWireObject::LookupProperty(id, name)) p["name"] = name.toUtf8();
        p["kind"] = KindName(*h);
        Json flags = Json::array();
        // Only bits 8-23 are written as numbers, the same range that FlagsFromJson accepts, so the
        // output reads back. Named flags follow them.
        for (int bit = 8; bit <= 23; ++bit)
            if (h->isPropBitSet(short(bit))) flags.push_back(bit);
        for (const auto& f : kFlagNames)
            if (h->isPropBitSet(short(f.bit))) flags.push_back(f.name);
        if (!flags.empty()) p["flags"] = std::move(flags);
        p["value"] = ValueToJson(*h);
        props.push_back(std::move(p));
    }
    Json out;
    out["version"] = int(bag.getVersion());
    out["properties"] = std::move(props);
    return out;
}

// The new bag has the default version. Any fault in FillBag throws out of this function, so no
// partly filled bag is returned.
CSmartRefCountPtr<CWireObject> BagFromJson(const Json& json) {
    auto bag = MakeSmartRefCount<CWireObject>();
    FillBag(*bag, json, "bag", 0);
    return bag;
}

}  // namespace quixctl
