// The ReaxFF parameter set of ffield.reax.cho (Debian's lammps-data): the
// copy of the parameter list into the set at every objective evaluation of a
// fit, and the load of the standard file with its conversion.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "control/fileguard.h"
#include "control/linefile.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/potential.h"
#include "energy/state.h"
#include "reaxff/reaxff.h"
#include "reaxff/state.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;

const fs::path kCho = "/usr/share/lammps/potentials/ffield.reax.cho";

// The benchmark's scratch folder, also the job folder (where the load writes
// the converted NAME.rps); removed with everything in it when the benchmark
// ends, so that it runs from any folder and leaves nothing behind.
class Scratch {
 public:
  Scratch() : dir_(fs::temp_directory_path() / ("torvan_bench_reax_" + std::to_string(getpid()))) {
    fs::create_directories(dir_);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

// Run state of a geometry job in folder dir whose REAX potential line names
// file; a new run, which knows no file read or written before.
void SetUpJob(const fs::path& dir, const fs::path& file) {
  ForgetFilesRead();
  ResetControlState();
  ResetEnergyState();
  ResetReaxState();
  gCtl.run.iTask = RunTask::GeoOpt;
  gCtl.run.iPrint = 0;
  gCtl.files.RunID = "261215-120000-654321";
  gCtl.files.Folder = dir.string() + "/";
  const fs::path inp = dir / "job.inp";
  std::ofstream(inp) << "*REAX " << file.string() << "\n";
  JobInput().Open(inp.string());
}

// Reads the REAX line again: the load of its file; returns NumPar.
int Load() {
  LineFile& in = JobInput();
  in.Rewind();
  std::string line;
  in.ReadLine(line);
  ReadPotential(line);
  return gEn.pot.PotDef_[0].NumPar;
}

bool HaveCho(benchmark::State& state) {
  if (fs::exists(kCho)) return true;
  state.SkipWithError("ffield.reax.cho is not installed (lammps-data)");
  return false;
}

void BM_ApplyReaxParams(benchmark::State& state) {
  if (!HaveCho(state)) return;
  const Scratch work;
  fs::copy_file(kCho, work.dir() / "cho.rpm", fs::copy_options::overwrite_existing);
  SetUpJob(work.dir(), work.dir() / "cho.rpm");
  Load();
  SetUpJob(work.dir(), work.dir() / "cho.rpm.rps");
  const int rows = Load();
  for (auto _ : state) {
    ApplyReaxParams();
    benchmark::DoNotOptimize(gReax.set.Pair.PairRvdW.data());
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ApplyReaxParams);

void BM_LoadAndConvertStandardFile(benchmark::State& state) {
  if (!HaveCho(state)) return;
  const Scratch work;
  fs::copy_file(kCho, work.dir() / "cho.rpm", fs::copy_options::overwrite_existing);
  SetUpJob(work.dir(), work.dir() / "cho.rpm");
  for (auto _ : state) {
    state.PauseTiming();  // a run loads its file once, into an empty state
    ForgetFilesRead();
    ResetReaxState();
    gEn.pot.NPot = 0;
    state.ResumeTiming();
    benchmark::DoNotOptimize(Load());
  }
}
BENCHMARK(BM_LoadAndConvertStandardFile)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace torvan
