// The objective of the parameter fits: one pass over the reference
// structures of the Lennard-Jones and Gupta fit fixtures, and one structure
// discrepancy with its expressions.
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/run_state.h"
#include "control/input.h"
#include "control/linefile.h"
#include "control/process.h"
#include "control/program.h"
#include "control/state.h"
#include "paropt/discrepancy.h"

namespace torvan {
namespace {

// Reads a fixture job as the program would, with reports and files off.
void LoadFixture(const std::string& name) {
  testing_state::ResetRunState();
  gCtl.run.iPrint = 0;
  JobInput().Open(std::string(TORVAN_SOURCE_DIR) + "/tests/data/paropt/" + name);
  ReadJobInput(0);
  JobInput().Close();
  BuildParVector();
  gCtl.run.iPrint = 0;
  gCtl.run.iOutMode = 0;
}

void BM_Objective(benchmark::State& state, const char* fixture) {
  LoadFixture(fixture);
  const ParVector& p = gCtl.par;
  double F = 0.0;
  for (auto _ : state) {
    ProcessStructures(p.NOptPar, p.X.data(), F);
    benchmark::DoNotOptimize(F);
  }
  state.counters["F"] = F;
  state.counters["structures"] = gCtl.store.nstr;
}
BENCHMARK_CAPTURE(BM_Objective, LJ, "ljfit.inp");
BENCHMARK_CAPTURE(BM_Objective, Gupta, "gupta.inp");

// One structure of the LJ fixture: EDISCREP with a symbol and a number, WEIGHT.
void BM_StructureDiscrepancy(benchmark::State& state) {
  LoadFixture("ljfit.inp");
  double F = 0.0;
  ProcessStructures(gCtl.par.NOptPar, gCtl.par.X.data(), F);
  gCtl.store.istr = 0;
  double E = -0.3;
  for (auto _ : state) {
    const DiscrepancyRecord d = StructureDiscrepancy(0, E, 0.0);
    benchmark::DoNotOptimize(d.Discrep);
  }
}
BENCHMARK(BM_StructureDiscrepancy);

}  // namespace
}  // namespace torvan
