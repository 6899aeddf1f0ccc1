// One complete local optimisation (limited-memory BFGS path of LocalOpt) of
// Lennard-Jones clusters from random starts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "../tests/lj_cluster.h"
#include "control/state.h"
#include "energy/energy.h"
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

}  // namespace
}  // namespace torvan
