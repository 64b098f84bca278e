// Start-up of each deliverable on a modern host (2020) and an old one (5.8)
// whose entry points only count, against the baseline handing the same
// number of ready records to the same host; and a placeholder member call
// against a call of an empty function.
//
// A start-up can be made once per load, so each measurement starts a small
// batch of copies, restored to their state as loaded between measurements,
// and times the batch alone. The batch is small enough for its code and data
// to stay in the caches, as the baseline's do: these are warm start-ups.
#include <benchmark/benchmark.h>

#include <chrono>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "counting_host.h"
#include "loading.h"
#include "writable.h"

namespace {

constexpr std::size_t kBatch = 8;
using Clock = std::chrono::steady_clock;

struct Copies {
    std::vector<loading::PluginMain> mains;
    std::vector<writable::Data> data;
};

Copies loadCopies(const std::string& name) {
    Copies c;
    for (std::size_t i = 0; i < kBatch; ++i) {
        c.mains.push_back(loading::loadCopy(loading::besideProgram(name + ".so")));
        c.data.push_back(writable::Data::of(reinterpret_cast<const void*>(c.mains.back())));
    }
    return c;
}

struct Handed {
    std::size_t classes = 0, globals = 0;
};

// What an old host's start-up allocated and handed over: the legacy method
// lists and the global methods' buffers. Released before the records that
// point to them are restored.
void releaseAllocations(bool legacy) {
    for (int i = 0; i < counting::gCounts.classes; ++i)
        if (legacy) std::free(counting::gClasses[static_cast<std::size_t>(i)]->methods);
    for (int i = 0; i < counting::gCounts.globals; ++i)
        std::free(const_cast<char*>(counting::gGlobals[static_cast<std::size_t>(i)]->declaration));
}

void startUp(benchmark::State& state, Copies* copies, double version, Handed handed) {
    counting::gVersion = version;
    counting::reset(kBatch, handed.classes, handed.globals);
    for (auto _ : state) {
        releaseAllocations(version < 5.9);
        for (writable::Data& d : copies->data) d.restore();
        counting::reset(kBatch, handed.classes, handed.globals);
        auto start = Clock::now();
        for (loading::PluginMain main : copies->mains) main(&counting::resolve);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    releaseAllocations(version < 5.9);
    counting::reset(0, 0, 0);
    state.counters["per_start"] =
        benchmark::Counter(kBatch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void baseline(benchmark::State& state, double version, Handed handed) {
    counting::gVersion = version;
    std::vector<counting::Ready> ready(kBatch);
    for (counting::Ready& r : ready) {
        r.classes.resize(handed.classes);
        r.globals.resize(handed.globals);
    }
    for (auto _ : state) {
        counting::reset(kBatch, handed.classes, handed.globals);
        auto start = Clock::now();
        for (counting::Ready& r : ready) counting::baselineStart(&counting::resolve, &r);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["per_start"] =
        benchmark::Counter(kBatch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// What one start-up hands this host: found by starting one more copy.
Handed handedBy(const std::string& name, double version, Routine* integerMember) {
    counting::gVersion = version;
    counting::reset(1, 64, 64);
    loading::loadCopy(loading::besideProgram(name + ".so"))(&counting::resolve);
    Handed h{static_cast<std::size_t>(counting::gCounts.classes), static_cast<std::size_t>(counting::gCounts.globals)};
    if (integerMember && h.classes) {
        const ClassDefinition* d = counting::gClasses[0];
        for (std::int32_t i = 0; i < d->methodCount; ++i)
            if (std::strstr(d->methods[i].declaration, " as integer")) *integerMember = d->methods[i].function;
    }
    return h;
}

__attribute__((noinline)) std::int32_t RBCALL emptyFunction() { return 0; }

void call(benchmark::State& state, std::int32_t(RBCALL* routine)()) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(routine);
        benchmark::DoNotOptimize(routine());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Routine member;
    for (const char* name : {"Faultra", "Lumivex", "Glyphora", "Rostavo"}) {
        auto* copies = new Copies(loadCopies(name));
        for (double version : {2020.0, 5.8}) {
            Handed handed = handedBy(name, version, member.word ? nullptr : &member);
            std::string host = version < 5.9 ? "5.8" : "2020";
            benchmark::RegisterBenchmark(("start/" + std::string(name) + "/" + host).c_str(), startUp, copies,
                                         version, handed)
                ->UseManualTime();
            benchmark::RegisterBenchmark(("baseline/" + std::string(name) + "/" + host).c_str(), baseline, version,
                                         handed)
                ->UseManualTime();
        }
    }
    benchmark::RegisterBenchmark("call/placeholder", call, member.asInteger);
    benchmark::RegisterBenchmark("call/empty", call, &emptyFunction);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
