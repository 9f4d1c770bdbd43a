// The benchmarks' brief run (`./wash bench`, CI): with WASHTERM_BENCH_BRIEF=1 every benchmark runs
// once on a small input, only to show that it still builds and runs; without it they measure in full.
#pragma once

#include <QString>
#include <benchmark/benchmark.h>
#include <cstdlib>

inline bool benchBrief() {
    const char* brief = std::getenv("WASHTERM_BENCH_BRIEF");
    return brief && *brief && *brief != '0';
}

// The full run's value, or the brief run's.
template <typename T> T fullOrBrief(T full, T brief) {
    return benchBrief() ? brief : full;
}

// A benchmark that cannot run here (a server that needs root, a program not unpacked): said so, in the
// form `./wash bench` tells from a failure ("skipped: ...").
inline void skipBenchmark(benchmark::State& state, const QString& why) {
    state.SkipWithError(("skipped: " + why.toStdString()).c_str());
}
