// The objective of the parameter fits: one pass over the reference
// structures of the Lennard-Jones and Gupta fit fixtures, and one structure
// discrepancy with its expressions; whole MMC-SA and ABC fits of the
// fixtures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control/input.h"
#include "control/linefile.h"
#include "control/process.h"
#include "control/program.h"
#include "control/runstate.h"
#include "control/state.h"
#include "control/units.h"
#include "paropt/discrepancy.h"

namespace torvan {
namespace {

// Reads a fixture job as the program would, with reports and files off.
void LoadFixture(const std::string& name) {
  ResetRunState();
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

// A whole derivative-free fit of a fixture with the task line given, from
// the input read to the final pass, writing its report, structure reports
// and bank file as the program does (in a temporary folder).
void BM_Search(benchmark::State& state, const char* fixture, const char* task) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("torvan_bench_search_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  std::stringstream text;
  text << std::ifstream(std::string(TORVAN_SOURCE_DIR) + "/tests/data/paropt/" + fixture).rdbuf();
  std::string job = text.str();
  const std::string from = "#PAROPT MAXCYC=100";
  job.replace(job.find(from), from.size(), task);
  std::ofstream("fit.inp") << job;
  for (auto _ : state) {
    state.PauseTiming();
    ResetRunState();
    gCtl.files.InName = "fit.inp";
    gCtl.files.RunID = "261216-000000-000000";
    OpenUnit(kJobReport, "fit.out");
    JobInput().Open("fit.inp");
    ReadJobInput(0);
    JobInput().Close();
    BuildParVector();
    state.ResumeTiming();
    DispatchTask();
    state.PauseTiming();
    CloseUnit(kJobReport);
    state.ResumeTiming();
  }
  fs::current_path(home);
  fs::remove_all(dir);
}
BENCHMARK_CAPTURE(BM_Search, LJ_MC, "ljfit.inp", "#PAROPT=MC MAXCYC=2000 MMCOPT=(TEMP=0.01) SEED=(1,2)")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, LJ_ABC, "ljfit.inp", "#PAROPT=ABC MAXCYC=50 ABCO=(BEE=20) SEED=(1,2)")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, Gupta_ABC, "gupta.inp", "#PAROPT=ABC MAXCYC=100 ABCO=(BEE=30) SEED=(1,2)")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torvan
