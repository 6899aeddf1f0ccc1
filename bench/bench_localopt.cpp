// One complete local optimisation (limited-memory BFGS path of LocalOpt) of
// Lennard-Jones clusters from random starts, and whether series of random
// starts all reach the gradient test.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "../tests/lj_cluster.h"
#include "control/state.h"
#include "energy/energy.h"
#include "energy/geometry.h"
#include "energy/state.h"
#include "localopt/localopt.h"
#include "localopt/state.h"

namespace torvan {
namespace {

void SetUpLJCluster(int nat) { testing_lj::LoadLJCluster(nat, {}); }

// Uniform points in a sphere of about liquid density, no two closer than 0.8.
std::vector<double> RandomStart(int nat, unsigned seed) {
  const double R = std::cbrt(3.0 * nat / (4.0 * M_PI * 0.7));
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-R, R);
  std::vector<double> x;
  while (static_cast<int>(x.size()) < 3 * nat) {
    double p[3] = {u(gen), u(gen), u(gen)};
    if (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] > R * R) continue;
    bool ok = true;
    for (size_t j = 0; j < x.size() && ok; j += 3) {
      double dx = p[0] - x[j], dy = p[1] - x[j + 1], dz = p[2] - x[j + 2];
      ok = dx * dx + dy * dy + dz * dz >= 0.64;
    }
    if (ok) x.insert(x.end(), p, p + 3);
  }
  return x;
}

// Args: atoms, number of starts (seeds 1..count). One iteration minimises all
// starts. Counters: starts that end with the method's gradient test met
// (|G|/max(1,|X|) <= 1e-6 at the returned point), the largest ratio of that
// quotient to 1e-6, evaluations and wall time per minimisation, and wall time
// per evaluation.
void BM_LocalOptBallStarts(benchmark::State& state) {
  const int nat = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  SetUpLJCluster(nat);
  const int n = 3 * nat;
  std::vector<std::vector<double>> starts;
  for (int s = 1; s <= count; ++s) starts.push_back(testing_lj::RandomBallStart(nat, static_cast<unsigned>(s)));
  std::vector<double> X(n), G(n);
  double F = 0, Gnorm = 0, GeoDiscr = 0;
  int iCall = 0;
  long long evals = 0, runs = 0;
  double seconds = 0.0;
  int met = 0;
  double worst = 0.0;
  for (auto _ : state) {
    met = 0;
    worst = 0.0;
    for (const auto& x0 : starts) {
      std::copy(x0.begin(), x0.end(), X.begin());
      const auto t0 = std::chrono::steady_clock::now();
      LocalOpt(n, X.data(), F, G.data(), Gnorm, GeoDiscr, iCall);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      evals += iCall + 1;
      ++runs;
      const double ratio = Gnorm / std::max(1.0, VectorNorm(n, X.data())) / 1e-6;
      if (ratio <= 1.0) ++met;
      worst = std::max(worst, std::isnan(ratio) ? HUGE_VAL : ratio);
    }
  }
  state.counters["met"] = met;
  state.counters["worst_ratio"] = worst;
  state.counters["evals_per_min"] = static_cast<double>(evals) / std::max(1LL, runs);
  state.counters["ms_per_min"] = 1e3 * seconds / std::max(1LL, runs);
  state.counters["us_per_eval"] = 1e6 * seconds / std::max(1LL, evals);
}

// Args: atoms, seed. Counters: evaluations of energy and gradient per
// minimisation (the loop's iCall plus the final one) and the energy reached.
void BM_LocalOptLJ(benchmark::State& state) {
  const int nat = static_cast<int>(state.range(0));
  const unsigned seed = static_cast<unsigned>(state.range(1));
  SetUpLJCluster(nat);
  const std::vector<double> x0 = RandomStart(nat, seed);
  const int n = 3 * nat;
  std::vector<double> X(n), G(n);
  double F = 0, Gnorm = 0, GeoDiscr = 0;
  int iCall = 0;
  long long evals = 0;
  for (auto _ : state) {
    std::copy(x0.begin(), x0.end(), X.begin());
    LocalOpt(n, X.data(), F, G.data(), Gnorm, GeoDiscr, iCall);
    evals += iCall + 1;
    benchmark::DoNotOptimize(F);
  }
  state.counters["evals"] = benchmark::Counter(static_cast<double>(evals), benchmark::Counter::kAvgIterations);
  state.counters["E"] = F;
  state.counters["Gnorm"] = Gnorm;
}

// Reference: one energy and gradient evaluation at the random start.
void BM_EnergyGradLJ(benchmark::State& state) {
  const int nat = static_cast<int>(state.range(0));
  SetUpLJCluster(nat);
  std::vector<double> X = RandomStart(nat, 1), G(X.size());
  double F = 0;
  for (auto _ : state) {
    CalcEnergyGrad(3 * nat, X.data(), F, G.data());
    benchmark::DoNotOptimize(G.data());
  }
}

BENCHMARK(BM_EnergyGradLJ)->ArgNames({"atoms"})->Arg(38)->Arg(147)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_LocalOptLJ)
    ->ArgNames({"atoms", "seed"})
    ->ArgsProduct({{38}, {1, 2, 3, 4, 5}})
    ->ArgsProduct({{147}, {1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LocalOptBallStarts)
    ->ArgNames({"atoms", "starts"})
    ->Args({147, 50})
    ->Args({1000, 20})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace torvan
