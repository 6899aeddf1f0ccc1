// Energy and gradient of Lennard-Jones and Gupta clusters through
// CalcEnergyGrad: time per evaluation and per atom pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "control/state.h"
#include "energy/energy.h"
#include "energy/state.h"

namespace torvan {
namespace {

// The n sites of an fcc lattice (nearest-neighbour distance d) closest to the
// origin, slightly distorted so that no two distances are equal.
std::vector<double> FccCluster(int n, double d) {
  const double a = d * std::sqrt(2.0);
  std::vector<std::array<double, 3>> sites;
  const int m = 8;
  const double basis[4][3] = {{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};
  for (int i = -m; i <= m; ++i)
    for (int j = -m; j <= m; ++j)
      for (int k = -m; k <= m; ++k)
        for (const auto& b : basis) sites.push_back({(i + b[0]) * a, (j + b[1]) * a, (k + b[2]) * a});
  auto r2 = [](const std::array<double, 3>& p) { return p[0] * p[0] + p[1] * p[1] + p[2] * p[2]; };
  std::stable_sort(sites.begin(), sites.end(), [&](const auto& p, const auto& q) { return r2(p) < r2(q); });
  std::vector<double> x;
  unsigned s = 12345;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      s = s * 1103515245u + 12345u;
      x.push_back(sites[i][k] + 0.02 * d * ((s >> 16) % 1000 / 1000.0 - 0.5));
    }
  return x;
}

void Setup(int n, int iPotType, int Z, const std::vector<double>& par, double rCut, double d) {
  ResetControlState();
  ResetEnergyState();
  CurStructure& c = gCtl.cur;
  c.Resize(n);
  std::fill(c.iZ.begin(), c.iZ.end(), Z);
  std::fill(c.Fix.begin(), c.Fix.end(), 0);
  c.Xyz = FccCluster(n, d);
  c.iOptCoord = Coord::Cartesian;
  PotTable& pt = gEn.pot;
  pt.NPot = 1;
  pt.PotDef_[0].iPotType = iPotType;
  pt.PotDef_[0].iPotAtoms = {Z, Z, 0, 0};
  pt.PotDef_[0].NumPar = static_cast<int>(par.size());
  pt.Par[0] = par;
  pt.Par[0].resize(18, 0.0);
  pt.PotCut[0] = {rCut, rCut + 1.0, 0.0, 0.0};
}

void Run(benchmark::State& state) {
  std::vector<double> x = gCtl.cur.Xyz, G(x.size());
  const int n = static_cast<int>(x.size());
  double E = 0.0;
  for (auto _ : state) {
    CalcEnergyGrad(n, x.data(), E, G.data());
    benchmark::DoNotOptimize(E);
    benchmark::DoNotOptimize(G.data());
  }
  const double nat = gCtl.cur.NAt;
  state.counters["pairs"] = nat * (nat - 1) / 2;
  // Pairs within the cut-off (the many-body types count ordered pairs).
  state.counters["inCut"] = gEn.pot.PotDef_[0].iPotType == 1 ? gEn.pot.Npairs[0] / 2 : gEn.pot.Npairs[0];
  state.counters["ns/pair"] = benchmark::Counter(
      nat * (nat - 1) / 2 * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// LJ, epsilon = sigma = 1, every pair (no cut-off).
void BM_LennardJones(benchmark::State& state) {
  Setup(static_cast<int>(state.range(0)), 3, 18, {1.0, 1.0}, -1.0, std::pow(2.0, 1.0 / 6.0));
  Run(state);
}

// Gupta for copper (Cleri-Rosato parameters), the default cut-off 12.78 A.
void BM_Gupta(benchmark::State& state) {
  Setup(static_cast<int>(state.range(0)), 1, 29, {0.0855, 1.224, 2.556, 10.96, 2.278}, 10.0 * 1.278f, 2.556);
  Run(state);
}

BENCHMARK(BM_LennardJones)->Arg(38)->Arg(147)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gupta)->Arg(38)->Arg(147)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace torvan
