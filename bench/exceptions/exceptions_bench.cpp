// The error paths a client runs on every failed remote call: building a
// GenericClientException from a system exception, formatting its messages,
// and mapping a server exception with a batch outcome.
//
// MapServerException writes a trace line per call; run with
// KLD_TRACE_FILE=/dev/null to leave the terminal out of the figures.
#include <benchmark/benchmark.h>

#include <quixlibhelper/abuse.h>
#include <quixlibhelper/exceptionmapper.h>
#include <quixlibhelper/genericclientexception.h>

using namespace Roradirezozor301;

namespace {

// The first and the last row of the status-code table, and a SOCKS failure.
void BM_FromSystemException(benchmark::State& state) {
    const CORBA::UNKNOWN first(0, CORBA::COMPLETED_NO);
    const CORBA::INV_POLICY last(0, CORBA::COMPLETED_NO);
    const CORBA_SOCKS_NEGOTIATION socks(0x00020005, CORBA::COMPLETED_NO);
    const CORBA::SystemException* cases[] = {&first, &last, &socks};
    const CORBA::SystemException& e = *cases[state.range(0)];
    for (auto _ : state) {
        GenericClientException g(e);
        benchmark::DoNotOptimize(g.get_ErrorCode());
    }
}
BENCHMARK(BM_FromSystemException)->DenseRange(0, 2);

// Two top-level messages, one with a nested message.
void BM_GetReason(benchmark::State& state) {
    const MessageList list{message_union::Id(47630, 2), message_union::Text(u"3"), message_union::Id(47615),
                           message_union::Id(61303, 1), message_union::Text(u"cms.example.com")};
    const GenericClientException e(1, list, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(e.get_Reason());
}
BENCHMARK(BM_GetReason);

// A batch of `range` failed items under message 48162.
void BM_MapServerBatch(benchmark::State& state) {
    QUIX_QUIXi_InfoStore_BatchError batch;
    const auto n = static_cast<CORBA::ULong>(state.range(0));
    batch.failedItems.length(n);
    batch.failureCodes.length(n);
    for (CORBA::ULong i = 0; i < n; ++i) {
        batch.failedItems[i] = static_cast<CORBA::Long>(i);
        batch.failureCodes[i] = static_cast<CORBA::Long>(0x1E01 + i % 8);
    }
    CORBA::Any info;
    info <<= batch;
    const abuse e("server.cpp", 12, u"commit refused", 48162, nullptr, nullptr, nullptr, &info);
    for (auto _ : state) {
        GenericClientException out;
        MapServerException(e, __FILE__, __LINE__, out);
        benchmark::DoNotOptimize(out.get_ErrorCode());
    }
}
BENCHMARK(BM_MapServerBatch)->Arg(1)->Arg(100);

}  // namespace
