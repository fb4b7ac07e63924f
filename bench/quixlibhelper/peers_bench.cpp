// The peers of wireob_bench.cpp: the same bags (converted property by
// property) written and read with RapidJSON (a DOM parsed from text, and
// the Writer) and with protobuf (binary and text format), and the name and
// id lookups done with std::unordered_map. The lazily nested decode has the
// DOM parse of the whole text as its peer. Each benchmark here is named
// like its counterpart there, with the peer's name in place of "quixlib".
//
// The JSON form is what a JSON user would write: an object keyed by
// property name, a nested list as an array, a date-time as its number;
// flags are left out (JSON has no place for them). The protobuf form is
// the message of propertybag.proto: numeric ids, flags, typed values.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include <google/protobuf/text_format.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "benchbags.h"
#include "propertybag.pb.h"

using namespace quixbench;

namespace {

// Returns the name the fixed table gives `id`, converted to UTF-8. The lookup's success is not
// checked, so callers pass ids taken from a bag's own properties.
std::string NameOf(std::int32_t id) {
    SWCharStringCI name;
    CWireObject::LookupProperty(id, name);
    return name.toUtf8();
}

// Widens a Float holder to double and reads any other holder as a Double, so callers must only
// pass holders of those two families.
double RealOf(const TypeHolder& h) {
    return h.getFamily() == TypeHolder::Family::Float ? double(static_cast<const FloatHolder&>(h).value())
                                                      : static_cast<const DoubleHolder&>(h).value();
}

// ---- JSON ------------------------------------------------------------------------------

void ToJson(const CWireObject& bag, rapidjson::Value& out, rapidjson::Document::AllocatorType& alloc);

// A bag that is a list (ZO_TOTAL and the elements "1", "2", ...) becomes an array.
bool ListToJson(const CWireObject& bag, rapidjson::Value& out, rapidjson::Document::AllocatorType& alloc) {
    // Reading ZO_TOTAL as a long decides whether this bag is a list. Any bag without it, or with a
    // different type under that name, returns false so ValueToJson falls back to a plain object.
    std::int32_t count = 0;
    if (!bag.isLongProp(u"ZO_TOTAL") || !bag.GetPropLong(u"ZO_TOTAL", count)) return false;
    out.SetArray();
    // Element i is read at id 0x1000000 + i, from 1 up to count. With the directory entry's
    // ZO_TOTAL of 3 this pushes the three member strings in order.
    for (std::int32_t i = 1; i <= count; ++i) {
        SWCharString element;
        bag.GetPropString(0x1000000 + i, element);
        const std::string utf8 = element.toUtf8();
        // The text is copied into the document's allocator, because `utf8` is destroyed at the end
        // of the loop body.
        out.PushBack(rapidjson::Value(utf8.c_str(), rapidjson::SizeType(utf8.size()), alloc), alloc);
    }
    return true;
}

void ValueToJson(const CWireObject& bag, std::int32_t id, const TypeHolder& h, rapidjson::Value& v,
                 rapidjson::Document::AllocatorType& alloc) {
    // Short, Long, UShort and ULong become JSON integers of matching signedness. Families with no
    // case leave `v` as null.
    switch (h.getFamily()) {
    case TypeHolder::Family::Short: v.SetInt(static_cast<const ShortHolder&>(h).value()); break;
    case TypeHolder::Family::Long: v.SetInt(static_cast<const LongHolder&>(h).value()); break;
    case TypeHolder::Family::UShort: v.SetUint(static_cast<const UShortHolder&>(h).value()); break;
    case TypeHolder::Family::ULong: v.SetUint(static_cast<const ULongHolder&>(h).value()); break;
    case TypeHolder::Family::Boolean: v.SetBool(static_cast<const BoolHolder&>(h).value()); break;
    case TypeHolder::Family::LongLong: v.SetInt64(static_cast<const LongLongHolder&>(h).value()); break;
    case TypeHolder::Family::Float:
    // Float and Double share RealOf, which widens a Float.
    case TypeHolder::Family::Double: v.SetDouble(RealOf(h)); break;
    case TypeHolder::Family::WString: {
        const std::string utf8 = static_cast<const SWCharStringHolder&>(h).value().toUtf8();
        v.SetString(utf8.c_str(), rapidjson::SizeType(utf8.size()), alloc);
        break;
    }
    // Nested bags recurse. A list becomes an array and any other bag becomes an object, so nesting
    // depth is limited only by the data.
    case TypeHolder::Family::Bag: {
        auto nested = bag.GetPropBag(id);
        if (!ListToJson(*nested, v, alloc)) ToJson(*nested, v, alloc);
        break;
    }
    default: break;
    }
}

void ToJson(const CWireObject& bag, rapidjson::Value& out, rapidjson::Document::AllocatorType& alloc) {
    // SetObject clears whatever `out` held. The same call serves the document root and each nested
    // member value.
    out.SetObject();
    for (const auto& [id, h] : bag.Properties()) {
        const std::string name = NameOf(id);
        rapidjson::Value v;
        ValueToJson(bag, id, *h, v, alloc);
        // AddMember moves `v` into the object, leaving the local null. The key is copied with the
        // allocator, so it outlives `name`.
        out.AddMember(rapidjson::Value(name.c_str(), rapidjson::SizeType(name.size()), alloc), v, alloc);
    }
}

// Builds a DOM and writes it compactly. This produces the input text for JsonDecode outside its
// timed loop.
std::string JsonText(const CWireObject& bag) {
    rapidjson::Document doc;
    ToJson(bag, doc, doc.GetAllocator());
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> writer(sb);
    doc.Accept(writer);
    return std::string(sb.GetString(), sb.GetSize());
}

// ---- protobuf ------------------------------------------------------------------------

void ToProto(const CWireObject& bag, quixbench::PropertyBag& out) {
    // Every property becomes one repeated entry keyed by its numeric id, in the order Properties()
    // yields them.
    for (const auto& [id, h] : bag.Properties()) {
        quixbench::Property* p = out.add_properties();
        p->set_id(std::uint32_t(id));
        // The bag marker bit is cleared from the stored flags. Nested bags are still written
        // through bag_value below.
        p->set_flags(std::uint32_t(h->getFlag()) & ~(1u << ePropBag));
        switch (h->getFamily()) {
        case TypeHolder::Family::Short: p->set_long_value(static_cast<const ShortHolder&>(*h).value()); break;
        case TypeHolder::Family::Long: p->set_long_value(static_cast<const LongHolder&>(*h).value()); break;
        case TypeHolder::Family::UShort: p->set_long_value(static_cast<const UShortHolder&>(*h).value()); break;
        // ULong goes to the 64-bit field, because values above the signed 32-bit range would not
        // fit long_value.
        case TypeHolder::Family::ULong:
            p->set_int64_value(static_cast<const ULongHolder&>(*h).value());
            break;
        case TypeHolder::Family::Boolean: p->set_bool_value(static_cast<const BoolHolder&>(*h).value()); break;
        case TypeHolder::Family::LongLong: p->set_int64_value(static_cast<const LongLongHolder&>(*h).value()); break;
        case TypeHolder::Family::Float:
        case TypeHolder::Family::Double: p->set_double_value(RealOf(*h)); break;
        case TypeHolder::Family::WString:
            p->set_string_value(static_cast<const SWCharStringHolder&>(*h).value().toUtf8());
            break;
        // Recurses into the nested message. Unlike the JSON form, lists are not treated specially
        // here.
        case TypeHolder::Family::Bag: ToProto(*bag.GetPropBag(id), *p->mutable_bag_value()); break;
        default: break;
        }
    }
}

// ---- the benchmarks --------------------------------------------------------------------

void JsonEncode(benchmark::State& state, const DataSet& data) {
    // The DOM is built once before the loop, so only serialization into a fresh buffer is timed.
    rapidjson::Document doc;
    ToJson(*data.make(), doc, doc.GetAllocator());
    std::size_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer sb;
        rapidjson::Writer<rapidjson::StringBuffer> writer(sb);
        doc.Accept(writer);
        bytes = sb.GetSize();
        benchmark::DoNotOptimize(sb.GetString());
    }
    // The byte count is from the last iteration; every iteration writes the same document, so the
    // size is the same each time.
    state.counters["bytes"] = double(bytes);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// Into one buffer cleared before each text.
void JsonEncodeReusedBuffer(benchmark::State& state, const DataSet& data) {
    rapidjson::Document doc;
    ToJson(*data.make(), doc, doc.GetAllocator());
    // The buffer and writer outlive the loop. Clear keeps the buffer's capacity, so later
    // iterations avoid growing it.
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> writer(sb);
    for (auto _ : state) {
        sb.Clear();
        // Reset is needed because a Writer that has finished one root value will not start another
        // without it.
        writer.Reset(sb);
        doc.Accept(writer);
        benchmark::DoNotOptimize(sb.GetString());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(sb.GetSize()));
}

void JsonDecode(benchmark::State& state, const DataSet& data) {
    const std::string text = JsonText(*data.make());
    for (auto _ : state) {
        // A fresh Document each iteration means its allocations are timed along with the parse.
        rapidjson::Document doc;
        doc.Parse(text.c_str(), text.size());
        if (doc.HasParseError()) state.SkipWithError("JSON parse failed");
        benchmark::DoNotOptimize(doc.MemberCount());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

// `text` selects protobuf's text format over binary serialization. The message is converted once,
// outside the loop.
void ProtoEncode(benchmark::State& state, const DataSet& data, bool text) {
    quixbench::PropertyBag message;
    ToProto(*data.make(), message);
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new string each iteration, the protobuf counterpart of JsonEncode's fresh
        // StringBuffer.
        std::string out;
        if (text) google::protobuf::TextFormat::PrintToString(message, &out);
        else message.SerializeToString(&out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// Into one string (SerializeToString clears it and keeps its capacity).
void ProtoEncodeReusedBuffer(benchmark::State& state, const DataSet& data) {
    quixbench::PropertyBag message;
    ToProto(*data.make(), message);
    std::string out;
    for (auto _ : state) {
        message.SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out.size()));
}

void ProtoDecode(benchmark::State& state, const DataSet& data, bool text) {
    quixbench::PropertyBag message;
    ToProto(*data.make(), message);
    // The input is encoded once in the same form that the loop then parses.
    std::string encoded;
    if (text) google::protobuf::TextFormat::PrintToString(message, &encoded);
    else message.SerializeToString(&encoded);
    for (auto _ : state) {
        // A new message each pass, so parsing never reuses the previous pass's storage.
        quixbench::PropertyBag parsed;
        const bool ok = text ? google::protobuf::TextFormat::ParseFromString(encoded, &parsed)
                             : parsed.ParseFromString(encoded);
        if (!ok) state.SkipWithError("protobuf parse failed");
        benchmark::DoNotOptimize(parsed.properties_size());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(encoded.size()));
}

/// `name` upper-cased into `key` (ASCII inline, the rest by ToUpperChar).
void UpperInto(const std::u16string& name, std::u16string& key) {
    // The resize reuses `key`'s capacity across calls. The ASCII branch subtracts 32, for example
    // 'z' (122) becomes 'Z' (90); other characters go through ToUpperChar.
    key.resize(name.size());
    for (std::size_t k = 0; k < name.size(); ++k) {
        const char16_t c = name[k];
        key[k] = c < 128 ? ((c >= u'a' && c <= u'z') ? char16_t(c - 32) : c) : ToUpperChar(c);
    }
}

// A map from upper-cased UTF-16 name to id over the same names the
// property map knows; a lookup upper-cases the name first.
struct NameMaps {
    // Keys are upper-cased so that a lookup in any letter case can match.
    std::unordered_map<std::u16string, std::int32_t> byName;
    // Maps back to the name exactly as the fixed table spells it.
    std::unordered_map<std::int32_t, std::u16string> byId;
    std::vector<std::u16string> queries;  // the large bag's names in mixed case
    // The same first 200 named ids as the large bag; queries[k] is the mixed-case name of ids[k].
    std::vector<std::int32_t> ids;
};

const NameMaps& Maps() {
    // Built on first use. Static local initialization runs once, even when several benchmarks
    // reach it.
    static const NameMaps maps = [] {
        NameMaps m;
        SWCharStringCI name;
        // Up to 2000 named ids. emplace keeps the first id if two names upper-case to the same
        // key.
        for (std::int32_t id : NamedIds(2000)) {
            CWireObject::LookupProperty(id, name);
            std::u16string upper(name);
            for (char16_t& c : upper) c = ToUpperChar(c);
            m.byName.emplace(upper, id);
            m.byId.emplace(id, name);
        }
        m.ids = NamedIds(200);
        for (std::int32_t id : m.ids) {
            CWireObject::LookupProperty(id, name);
            m.queries.push_back(MixedCase(name));
        }
        return m;
    }();
    return maps;
}

void MapLookupByName(benchmark::State& state) {
    const NameMaps& maps = Maps();
    std::u16string key;
    std::size_t i = 0;
    // The index cycles through all 200 queries and wraps to 0. Upper-casing runs inside the loop,
    // so its cost is part of each lookup.
    for (auto _ : state) {
        const std::u16string& q = maps.queries[i];
        UpperInto(q, key);
        auto it = maps.byName.find(key);
        // A miss yields 0, so the result is always defined.
        benchmark::DoNotOptimize(it == maps.byName.end() ? 0 : it->second);
        if (++i == maps.queries.size()) i = 0;
    }
}

void MapLookupById(benchmark::State& state) {
    const NameMaps& maps = Maps();
    std::u16string name;
    std::size_t i = 0;
    for (auto _ : state) {
        auto it = maps.byId.find(maps.ids[i]);
        // Copies the found name into one reused string, so each lookup also pays for producing the
        // name.
        if (it != maps.byId.end()) name.assign(it->second);
        benchmark::DoNotOptimize(name.data());
        if (++i == maps.ids.size()) i = 0;
    }
}

// The same names in a map of upper-cased names (which holds them all), the
// fixed table's names with them.
void MapLookupOtherNames(benchmark::State& state) {
    // A copy of the fixed-table map with each of OtherNames added under the next id from 0x1000000
    // up. emplace leaves an existing key's id unchanged.
    static const auto table = [] {
        std::unordered_map<std::u16string, std::int32_t> byName = Maps().byName;
        std::int32_t next = 0x1000000;
        std::u16string upper;
        for (const std::u16string& name : OtherNames()) {
            UpperInto(name, upper);
            byName.emplace(upper, next++);
        }
        return byName;
    }();
    const auto& names = OtherNames();
    std::u16string key;
    std::size_t i = 0;
    // Cycles over the five OtherNames in turn, upper-casing each before the find.
    for (auto _ : state) {
        const std::u16string& q = names[i];
        UpperInto(q, key);
        auto it = table.find(key);
        benchmark::DoNotOptimize(it == table.end() ? 0 : it->second);
        if (++i == names.size()) i = 0;
    }
}

// Turns the runtime flag into a template argument, so each variant fits SetBenchmark's plain
// function pointer, which cannot capture.
template <bool Text>
void ProtoEncodeAs(benchmark::State& state, const DataSet& data) {
    ProtoEncode(state, data, Text);
}
template <bool Text>
void ProtoDecodeAs(benchmark::State& state, const DataSet& data) {
    ProtoDecode(state, data, Text);
}

// Runs during static initialization. Each operation is registered once per data set, named for
// example "entry/encode/rapidjson" and "bag200/encode/rapidjson". JsonDecode is listed under both
// decode names, so both rows time the same full parse. The && chain evaluates left to right and
// stops at the first false result.
[[maybe_unused]] const bool kRegistered =
    RegisterForEachSet({{"/encode/rapidjson", JsonEncode},
                        {"/encode/protobuf", ProtoEncodeAs<false>},
                        {"/encode/protobuf-text", ProtoEncodeAs<true>},
                        {"/encode-reused-buffer/rapidjson", JsonEncodeReusedBuffer},
                        {"/encode-reused-buffer/protobuf", ProtoEncodeReusedBuffer},
                        {"/decode/rapidjson", JsonDecode},
                        {"/decode-nested-lazily/rapidjson", JsonDecode},
                        {"/decode/protobuf", ProtoDecodeAs<false>},
                        {"/decode/protobuf-text", ProtoDecodeAs<true>}}) &&
    RegisterCpuBound("lookup/by-name/unordered_map", MapLookupByName) &&
    RegisterCpuBound("lookup/by-id/unordered_map", MapLookupById) &&
    RegisterCpuBound("lookup/numbered-and-run-time-names/unordered_map", MapLookupOtherNames);

}  // namespace
