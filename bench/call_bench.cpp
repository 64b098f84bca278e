// A placeholder member call against a call of an empty function (Google
// Benchmark): the routine is taken from a start-up on the counting host.
#include <benchmark/benchmark.h>

#include <cstring>

#include "counting_host.h"
#include "deliverables.h"
#include "loading.h"

namespace {

__attribute__((noinline)) std::int32_t RBCALL emptyFunction() { return 0; }

void call(benchmark::State& state, std::int32_t(RBCALL* routine)()) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(routine);
        benchmark::DoNotOptimize(routine());
    }
}

// The first method of the first class that is declared as an integer.
Routine integerMember() {
    loading::loadCopy(loading::besideProgram(std::string(kDeliverables[0]) + ".so"))(&counting::resolve);
    const ClassDefinition* d = counting::gHanded.classList[0];
    for (std::int32_t i = 0; i < d->methodCount; ++i)
        if (std::strstr(d->methods[i].declaration, " as integer")) return d->methods[i].function;
    std::fprintf(stderr, "call_bench: %s declares no integer method\n", kDeliverables[0]);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("call/placeholder", call, integerMember().asInteger);
    benchmark::RegisterBenchmark("call/empty", call, &emptyFunction);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
