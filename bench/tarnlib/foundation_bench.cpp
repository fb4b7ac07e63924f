// Hot paths of the foundation: URL coding of names and values, number text,
// message formatting and smart-pointer copies.
#include <benchmark/benchmark.h>

#include <random>

#include "tarnlib/refcount.h"
#include "tarnlib/sres.h"
#include "tarnlib/strconv.h"
#include "tarnlib/urlcode.h"

using namespace TarnLib301;

namespace {

// Typical texts of a directory entry: a property name, a plain value, a
// value with blanks and punctuation, and non-ASCII text.
const SWCharString kTexts[] = {
    u"ZO_SERVER_KIND",
    u"cmsserver.example.com",
    u"Report Server 2 (east), pool = {reporting}",
    u"Serveur d'\u00E9dition \u2014 \u65E5\u672C\u8A9E",
};

// state.range(0) picks one of the four kTexts (DenseRange 0 to 3); out is cleared before each
// append so every iteration times one whole encoding, and the byte count is two bytes per UTF-16
// code unit of the input text.
void BM_URLEncodeAppend(benchmark::State& state) {
    const SWCharString& text = kTexts[state.range(0)];
    SAsciiString out;
    for (auto _ : state) {
        out.clear();
        CNameValuePairs::URLStrEncodeAppend3(out, text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()) * 2);
}
BENCHMARK(BM_URLEncodeAppend)->DenseRange(0, 3);

void BM_URLDecode(benchmark::State& state) {
    // The text is encoded once, outside the loop, so only decoding is timed; throughput counts the
    // encoded ASCII bytes.
    const SAsciiString encoded = CNameValuePairs::URLStrEncode(kTexts[state.range(0)]);
    SWCharString out;
    for (auto _ : state) {
        CNameValuePairs::URLStrDecode(encoded, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(encoded.size()));
}
BENCHMARK(BM_URLDecode)->DenseRange(0, 3);

void BM_NeutralDoubleWrite(benchmark::State& state) {
    // A fixed seed gives every run the same 256 values, so results compare across runs.
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    double values[256];
    for (auto& v : values) v = d(rng);
    SAsciiString out;
    std::size_t i = 0;
    for (auto _ : state) {
        out.clear();
        // i++ & 255 cycles through the 256 values: iteration 256 reuses index 0.
        NeutralString::AppendNumber(out, values[i++ & 255]);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_NeutralDoubleWrite);

void BM_NeutralDoubleRead(benchmark::State& state) {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    std::vector<SAsciiString> texts;
    // The inputs are written by FromNumberA, so the parser reads the same form the writer
    // produces.
    for (int k = 0; k < 256; ++k) texts.push_back(NeutralString::FromNumberA(d(rng)));
    std::size_t i = 0;
    double v = 0;
    for (auto _ : state) {
        NeutralStringToReal(std::string_view(texts[i++ & 255]), v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_NeutralDoubleRead);

void BM_IntegerParse(benchmark::State& state) {
    // The texts run from one digit to the int32 minimum and the uint32 maximum, both of which fit
    // the int64 result; i & 3 cycles through the four.
    const SWCharString texts[] = {u"7", u"6400", u"-2147483648", u"4294967295"};
    std::size_t i = 0;
    std::int64_t v = 0;
    for (auto _ : state) {
        StringConvToInteger(texts[i++ & 3], v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_IntegerParse);

void BM_IntegerWrite(benchmark::State& state) {
    SWCharString out;
    std::int32_t n = 0;
    for (auto _ : state) {
        out.clear();
        SWCharStringConv::Append(out, n);
        // Steps of 7919 masked to 20 bits keep n between 0 and 1048575, so the digit count varies:
        // 1047919 + 7919 = 1055838 wraps to 7262.
        n = (n + 7919) & 0xFFFFF;
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_IntegerWrite);

void BM_MessageFormat(benchmark::State& state) {
    const SWCharString args[] = {u"cms1.example.com:6400", u"east"};
    for (auto _ : state) {
        // The result is built anew in each iteration, so its allocation is part of the time.
        SWCharString text = SResString::Format(u"Server %1 was not found in cluster %2.", args);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_MessageFormat);

struct Counted : CRefCount {
    int value = 1;
};

void BM_SmartPointerCopy(benchmark::State& state) {
    auto p = MakeSmartRefCount<Counted>();
    for (auto _ : state) {
        // Each iteration constructs and then destroys one copy pointing to the same object.
        CSmartRefCountPtr<const Counted> copy = p;
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_SmartPointerCopy);

}  // namespace
