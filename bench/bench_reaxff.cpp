// The built-in ReaxFF energy of water375 (125 waters on a 5 x 5 x 5 grid in
// random orientations, periodic cube of 15.52 A, ffield.reax.cho, EEM): one
// full evaluation, one with the charges frozen, one step of a difference
// gradient, and the whole gradient through CalcEnergyGrad; and the
// difference Hessian of four of its waters as a cluster, by step.
//
//   bench_reaxff --lammps-data FILE   writes the same box as a LAMMPS data
//                                     file (atom types 1 H, 2 O) and exits.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "control/state.h"
#include "control/units.h"
#include "energy/energy.h"
#include "energy/state.h"
#include "localopt/fineopt.h"
#include "reaxff/reaxenergy.h"
#include "reaxff/reaxfiles.h"
#include "reaxff/state.h"
#include "water_box.h"

namespace torvan {
namespace {

const char* const kCho = "/usr/share/lammps/potentials/ffield.reax.cho";

testing_water::WaterBox Water375() { return testing_water::MakeWaterBox(5, 15.52); }

// Fresh state with water375 as the current structure and REAX alone in the
// potential table; false when the parameter file is missing.
bool Setup(benchmark::State& state) {
  if (!std::filesystem::exists(kCho)) {
    state.SkipWithError("ffield.reax.cho not found (install lammps-data)");
    return false;
  }
  ResetControlState();
  ResetEnergyState();
  ResetReaxState();
  OpenUnit(6, "/dev/null");
  ReadReaxRPM(kCho, gReax.set);
  const testing_water::WaterBox w = Water375();
  StructureStore& st = gCtl.store;
  st.s.resize(1);
  st.nstr = 1;
  st.istr = 0;
  CurStructure& c = gCtl.cur;
  const int n = static_cast<int>(w.Z.size());
  c.Resize(n);
  c.NAtCell = n;
  c.iZ = w.Z;
  c.Xyz = w.Xyz;
  c.Q.assign(n, 0.0);
  std::fill(c.Fix.begin(), c.Fix.end(), 0);
  c.iOptCoord = Coord::Cartesian;
  gCtl.box.Set({{{0.0, w.L}, {0.0, w.L}, {0.0, w.L}}});
  gCtl.box.lPbc = {true, true, true};
  PotTable& pt = gEn.pot;
  pt.NPot = 1;
  pt.PotDef_[0].iPotType = 4;
  gEn.es.iServer = Server::BuiltIn;
  return true;
}

void BM_ReaxEnergy(benchmark::State& state) {
  if (!Setup(state)) return;
  double E = 0.0;
  for (auto _ : state) {
    ReaxFFEnergyOf(gReax, E);
    benchmark::DoNotOptimize(E);
  }
}
BENCHMARK(BM_ReaxEnergy)->Unit(benchmark::kMillisecond);

// Setup, one full evaluation (charges solved, non-bonded sums kept), then
// the evaluations of a difference gradient.
bool SetupDifference(benchmark::State& state, double& E) {
  if (!Setup(state)) return false;
  ReaxFFEnergyOf(gReax, E);
  gEn.es.iNumGrad = 1;
  return true;
}

// With the charges of the last solution and nothing kept from it.
void BM_ReaxChargesFrozen(benchmark::State& state) {
  double E = 0.0;
  if (!SetupDifference(state, E)) return;
  for (auto _ : state) {
    gReax.energy.nbBase.valid = false;
    gReax.energy.hbReach.valid = false;
    gReax.energy.distXyz.clear();
    ReaxFFEnergyOf(gReax, E);
    benchmark::DoNotOptimize(E);
  }
}
BENCHMARK(BM_ReaxChargesFrozen)->Unit(benchmark::kMillisecond);

// One displaced geometry of a difference gradient (one atom moved).
void BM_ReaxDifferenceStep(benchmark::State& state) {
  double E = 0.0;
  if (!SetupDifference(state, E)) return;
  std::vector<double>& X = gCtl.cur.Xyz;
  size_t k = 0;
  for (auto _ : state) {
    X[k] += 0.01;
    ReaxFFEnergyOf(gReax, E);
    X[k] -= 0.01;
    k = (k + 1) % X.size();
    benchmark::DoNotOptimize(E);
  }
}
BENCHMARK(BM_ReaxDifferenceStep)->Unit(benchmark::kMillisecond);

void BM_ReaxGradient(benchmark::State& state) {
  if (!Setup(state)) return;
  std::vector<double> X = gCtl.cur.Xyz, G(X.size());
  const int n = static_cast<int>(X.size());
  double F = 0.0;
  for (auto _ : state) {
    CalcEnergyGrad(n, X.data(), F, G.data());
    benchmark::DoNotOptimize(G.data());
  }
}
BENCHMARK(BM_ReaxGradient)->Unit(benchmark::kMillisecond)->Iterations(2);

// The difference Hessian (4n gradients) of the first four waters of the box
// as an isolated cluster, with the step of FREQ for the built-in ReaxFF
// (argument 1: 1e-3 A) or that of the other energies (10: 0.01 A).
void BM_ReaxHessian(benchmark::State& state) {
  if (!Setup(state)) return;
  CurStructure& c = gCtl.cur;
  const std::vector<int> Z(c.iZ.begin(), c.iZ.begin() + 12);
  const std::vector<double> xyz(c.Xyz.begin(), c.Xyz.begin() + 36);
  c.Resize(12);
  c.NAtCell = 12;
  c.iZ = Z;
  c.Xyz = xyz;
  c.Q.assign(12, 0.0);
  std::fill(c.Fix.begin(), c.Fix.end(), 0);
  gCtl.box.lPbc = {false, false, false};
  std::vector<double> X = xyz, H(X.size() * X.size());
  NumHessianWork work;
  for (auto _ : state) {
    NumHessian(36, X.data(), H.data(), work, 1e-3 * static_cast<double>(state.range(0)));
    benchmark::DoNotOptimize(H.data());
  }
}
BENCHMARK(BM_ReaxHessian)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

int WriteLammpsData(const char* path) {
  const testing_water::WaterBox w = Water375();
  std::ofstream o(path);
  o.precision(12);
  o << "water375\n\n" << w.Z.size() << " atoms\n2 atom types\n\n";
  for (const char* ax : {"x", "y", "z"}) o << 0.0 << ' ' << w.L << ' ' << ax << "lo " << ax << "hi\n";
  o << "\nMasses\n\n1 1.008\n2 15.999\n\nAtoms\n\n";
  for (size_t i = 0; i < w.Z.size(); ++i)
    o << i + 1 << ' ' << (w.Z[i] == 1 ? 1 : 2) << " 0.0 " << w.Xyz[3 * i] << ' ' << w.Xyz[3 * i + 1] << ' '
      << w.Xyz[3 * i + 2] << '\n';
  return o ? 0 : 1;
}

}  // namespace
}  // namespace torvan

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--lammps-data") == 0) return torvan::WriteLammpsData(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
