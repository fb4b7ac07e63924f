// A client's cold start in a new process, against omniNames, the reference
// management server and three report servers (road.h):
//   servicemgr/cold-process/quixlib   fork/exec of cold-quixlib: the ORB and the service manager brought up,
//                                     a renderer of the kind "report" through the management server, one call
//   servicemgr/cold-process/raw       fork/exec of cold-raw: the same start-up on plain omniORB and sockets
//                                     (port listener, factory newService of the store, query, newService, call)
// Each is timed on the wall clock from the start of the process to its
// exit, once in every slice of a round, the two side by side. The counter
// "round_trips" is the number of exchanges the program made (GIOP requests
// counted by its ORB's client interceptor, plus port-listener exchanges),
// as the program itself prints it.
#include <benchmark/benchmark.h>

#include "quixbench/cpubound.h"

#include <chrono>
#include <regex>
#include <string>

#include <quixtest/runprocess.h>

#include "road.h"

namespace {

void ColdProcess(benchmark::State& state, const char* program) {
    servicesbench::Road& road = servicesbench::TheRoad();
    static const std::regex countLine("exchanges=([0-9]+)");
    long exchanges = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const quixtest::ProcessResult r = quixtest::RunProcess({program, road.address});
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        std::smatch m;
        if (r.exitCode != 0 || !std::regex_search(r.out, m, countLine)) {
            state.SkipWithError((std::string(program) + " failed: " + r.err).c_str());
            break;
        }
        exchanges += std::stol(m[1]);
    }
    state.counters["round_trips"] = double(exchanges) / double(state.iterations());
}

const bool registered = [] {
    using quixbench::Slicing;
    for (auto [name, program] : {std::pair{"servicemgr/cold-process/quixlib", COLD_QUIXLIB_PATH},
                                 std::pair{"servicemgr/cold-process/raw", COLD_RAW_PATH}}) {
        auto* bench = benchmark::RegisterBenchmark(name, ColdProcess, program)->Iterations(3)->UseManualTime();
        quixbench::OnOneCore(name, quixbench::InSlices(name, bench, Slicing::Repeat));
    }
    return true;
}();

}  // namespace
