// Cost of a typical report line (cached layout, mixed fields).
#include "control/fortformat.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ReportLine(benchmark::State& state) {
  double e = -12.3456789;
  for (auto _ : state) {
    std::string s =
        torvan::FFormat("(1X,I5,2X,A10,3F15.5,1PD15.6,G15.6)", {42, "Ar13", e, 0.5 * e, 1e-3 * e, e, 1e7 * e});
    benchmark::DoNotOptimize(s);
    e += 1e-9;
  }
}
BENCHMARK(BM_ReportLine);

void BM_SingleField(benchmark::State& state) {
  double v = 0.123456;
  for (auto _ : state) {
    std::string s = torvan::FmtF(v, 12, 5);
    benchmark::DoNotOptimize(s);
    v += 1e-9;
  }
}
BENCHMARK(BM_SingleField);

}  // namespace
