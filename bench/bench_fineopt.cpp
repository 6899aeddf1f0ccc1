// Fine optimisation of Lennard-Jones minima (Newton steps on the numerical
// Hessian) and IRC following from a saddle point.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/lj_cluster.h"
#include "control/state.h"
#include "control/units.h"
#include "localopt/fineopt.h"
#include "localopt/localopt.h"
#include "localopt/state.h"

namespace torvan {
namespace {

// The icosahedron with every coordinate k moved by 0.05 sin(7 (k + 1)).
std::vector<double> PerturbedLJ13() {
  std::vector<double> x = testing_lj::Icosahedron13(1.1);
  for (size_t k = 0; k < x.size(); ++k) x[k] += 0.05 * std::sin(7.0 * (k + 1.0));
  return x;
}

// FineOpt from x0 timed, its monitor file discarded; then once more with the
// monitor file counted for the Newton cycles.
void TimeFineOpt(benchmark::State& state, const std::vector<double>& x0, int iFreq) {
  const int nat = static_cast<int>(x0.size() / 3);
  testing_lj::LoadLJCluster(nat, x0);
  OpenUnit(kAnalysisMonitor, "/dev/null");
  std::vector<double> X;
  double E = 0.0, Gnorm = 0.0;
  for (auto _ : state) {
    X = x0;
    FineOpt(nat, iFreq, E, Gnorm, X.data());
    benchmark::DoNotOptimize(E);
  }
  CloseUnit(kAnalysisMonitor);
  const std::string log = "/tmp/torvan_bench_fineopt_" + std::to_string(getpid()) + ".opt";
  OpenUnit(kAnalysisMonitor, log);
  X = x0;
  FineOpt(nat, 0, E, Gnorm, X.data());
  CloseUnit(kAnalysisMonitor);
  std::ifstream in(log);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  std::remove(log.c_str());
  state.counters["cycles"] = lines - 3;  // header, end message, empty line
  state.counters["E"] = E;
  state.counters["Gnorm"] = Gnorm;
}

// Arg: 1 with the frequencies at the end point.
void BM_FineOptLJ13(benchmark::State& state) { TimeFineOpt(state, PerturbedLJ13(), static_cast<int>(state.range(0))); }
BENCHMARK(BM_FineOptLJ13)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The LJ38 truncated octahedron with every coordinate moved by up to 0.05 A
// at random. Arg: the seed.
void BM_FineOptLJ38(benchmark::State& state) {
  TimeFineOpt(
      state, testing_lj::Perturbed(testing_lj::TruncatedOctahedron38(1.1), static_cast<unsigned>(state.range(0)), 0.05),
      0);
}
BENCHMARK(BM_FineOptLJ38)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

// Both IRC paths of the square-pyramid saddle of LJ5 with their end-point
// frequencies (default step 0.2).
void BM_IrcLJ5(benchmark::State& state) {
  const std::vector<double> x0 = {0.5563099196,  0.5563099196,  -0.1601199047, -0.5563099196, 0.5563099196,
                                  -0.1601199047, 0.5563099196,  -0.5563099196, -0.1601199047, -0.5563099196,
                                  -0.5563099196, -0.1601199047, 0.0,           0.0,           0.6404796186};
  testing_lj::LoadLJCluster(5, x0);
  StrRec& r = gCtl.store.rec();
  r.IrcDir = 2;
  r.IrcMaxCyc = 1000;
  r.IrcMode = 1;
  r.IrcStep = 0.2;
  std::vector<double> X = x0;
  HessianFreq(15, X.data());
  for (auto _ : state) {
    IrcFollow(15, X.data());
    benchmark::DoNotOptimize(r.IrcNimFreqRev);
  }
  state.counters["NimFwd"] = r.IrcNimFreqFwd;
  state.counters["NimRev"] = r.IrcNimFreqRev;
}
BENCHMARK(BM_IrcLJ5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torvan
