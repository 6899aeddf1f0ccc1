// A LAMMPS call for EAM copper: the program's share (input files, template,
// job file, reading the screen output and the force dump; no run, no pauses)
// for 13 and 1000 atoms, the same lmp run alone, and whole single points of
// Cu13 through the energy entry (lmp included). Needs lmp_serial.exe and
// Cu_u3.eam of lammps-data; runs in a temporary folder. The same share for
// ReaxFF water375 from a standard file and from a sectioned one (the set
// written as geo_opt_lammps.rpm each call), and the REAXFF lmp of
// tools/build-lammps-reaxff.sh alone on that job.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/structure_setup.h"
#include "../tests/water_box.h"
#include "control/fileguard.h"
#include "control/state.h"
#include "energy/energy.h"
#include "energy/extproc.h"
#include "energy/lammps.h"
#include "energy/lammps_files.h"
#include "energy/state.h"
#include "reaxff/reaxfiles.h"
#include "reaxff/state.h"

namespace torvan {
namespace {

const char* const kTemplate =
    "units metal\nboundary f f f\natom_style charge\nread_data geo_opt_lammps.dat\npair_style eam\n"
    "pair_coeff 1 1 Cu_u3.eam\ndump 2 all xyz 1 geo_opt_lammps.xyz\nmin_style cg\nminimize 1.0e-10 1.0e-10\n";

// The working folder of the benchmarks, made at the first use and removed at
// the end of the program.
struct Scratch {
  std::filesystem::path dir, old;
  Scratch() {
    dir = std::filesystem::temp_directory_path() / ("torvan_bench_lammps_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    WriteTextFile("geo_opt_lammps.in0", kTemplate);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::current_path(old, ec);
    std::filesystem::remove_all(dir, ec);
  }
};

void EnterScratch() { static Scratch scratch; }

// A new template for the next runs: the files that the runs before read are
// forgotten, as at the start of a run, so that writing it is no write onto
// an input of the run.
void WriteTemplate(const std::string& text) {
  ForgetFilesRead();
  WriteTextFile("geo_opt_lammps.in0", text);
}

// Cu13: a slightly perturbed icosahedron; Cu1000: an fcc block of 5 x 5 x 10
// cells (a = 3.615).
std::vector<double> Copper(int nat) {
  std::vector<double> x;
  if (nat == 13) {
    const double phi = (1.0 + std::sqrt(5.0)) / 2.0, s = 2.5 / std::sqrt(1.0 + phi * phi);
    x = {0, 0, 0};
    for (int a : {-1, 1})
      for (int b : {-1, 1})
        x.insert(x.end(), {0.0, a * s, b * phi * s, a * s, b * phi * s, 0.0, b * phi * s, 0.0, a * s});
    for (size_t i = 0; i < x.size(); ++i) x[i] += 0.02 * static_cast<double>((i * 7919) % 13) / 13.0;
    return x;
  }
  const double a = 3.615, basis[4][3] = {{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      for (int k = 0; k < 10; ++k)
        for (const auto& b : basis) x.insert(x.end(), {(i + b[0]) * a, (j + b[1]) * a, (k + b[2]) * a});
  return x;
}

// The external potential kind (4 REAX, 6 EAM) alone in the table, computed
// by LAMMPS; nothing printed.
void LammpsAlone(int kind) {
  auto& pt = gEn.pot;
  pt.NPot = 1;
  pt.PotDef_[0].iPotType = kind;
  pt.iExtPotKind = kind;
  pt.iExtPot = 0;
  gEn.es.iServer = Server::Lammps;
  gCtl.run.iPrint = 0;
}

void LoadCopper(int nat) {
  EnterScratch();
  WriteTemplate(kTemplate);
  const std::vector<double> x = Copper(nat);
  testing_structure::LoadStructure("CU", std::vector<int>(x.size() / 3, 29), x, StrTask::SP);
  LammpsAlone(6);
}

void RunLmp(benchmark::State& state) {
  if (std::system("lmp_serial.exe -in geo_opt_lammps.in >geo_opt_lammps.out") != 0)
    state.SkipWithError("lmp_serial.exe failed");
}

// The program's work of one single point with forces, outputs of a real run
// in place.
void ProgramShare(benchmark::State& state) {
  LmpRun run;
  WriteLammpsInputs(1, 0, run);
  RunLmp(state);
  std::string log, dump;
  ReadTextFile("geo_opt_lammps.out", log);
  ReadTextFile("geo_opt_lammps.grd", dump);
  for (auto _ : state) {
    WriteLammpsInputs(1, 0, run);
    for (const char* f : {"geo_opt_lammps.out", "geo_opt_lammps.grd", "geo_opt_lammps.xyz"}) RemoveFile(f);
    state.PauseTiming();
    WriteTextFile("geo_opt_lammps.out", log);
    WriteTextFile("geo_opt_lammps.grd", dump);
    state.ResumeTiming();
    if (!ReadLammpsOutputs(run, 0).empty()) state.SkipWithError("outputs not read");
    benchmark::DoNotOptimize(run.scan.E);
  }
}

void BM_LammpsProgramShare(benchmark::State& state) {
  LoadCopper(static_cast<int>(state.range(0)));
  ProgramShare(state);
}
BENCHMARK(BM_LammpsProgramShare)->Arg(13)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The same single point run by lmp alone (the command line of the program).
void BM_LmpRunAlone(benchmark::State& state) {
  LoadCopper(static_cast<int>(state.range(0)));
  LmpRun run;
  WriteLammpsInputs(1, 0, run);
  for (auto _ : state) RunLmp(state);
}
BENCHMARK(BM_LmpRunAlone)->Arg(13)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whole Cu13 single points with forces through the energy entry: files,
// 2 x 10 ms pauses, lmp, reading.
void BM_Cu13SinglePoint(benchmark::State& state) {
  LoadCopper(13);
  std::vector<double> X(gCtl.cur.Xyz.begin(), gCtl.cur.Xyz.begin() + 39), G(39);
  double E = 0.0;
  for (auto _ : state) {
    CalcEnergyGrad(39, X.data(), E, G.data());
    benchmark::DoNotOptimize(E);
  }
  state.counters["E_kcal"] = E;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Cu13SinglePoint)->Unit(benchmark::kMillisecond)->UseRealTime();

const char* const kCho = "/usr/share/lammps/potentials/ffield.reax.cho";
const char* const kReaxLmp = "/opt/lammps-reaxff/bin/lmp";

// Water375 (125 waters, periodic cube of 15.52 A) with ffield.reax.cho,
// REAX through LAMMPS with the default template; format 2 names the
// standard file, format 1 stands for a sectioned one. The REAXFF lmp runs
// behind lmp_serial.exe (a link named lmp first on PATH).
bool LoadWater(benchmark::State& state, int format) {
  EnterScratch();
  if (!std::filesystem::exists(kCho) || !std::filesystem::exists(kReaxLmp)) {
    state.SkipWithError("needs ffield.reax.cho and the REAXFF lmp of tools/build-lammps-reaxff.sh");
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories("lmpbin", ec);
  if (!std::filesystem::exists("lmpbin/lmp")) std::filesystem::create_symlink(kReaxLmp, "lmpbin/lmp", ec);
  static const bool pathSet = [] {
    const char* p = std::getenv("PATH");
    const std::string bin = (std::filesystem::current_path() / "lmpbin").string();
    return setenv("PATH", (bin + ":" + TORVAN_SOURCE_DIR + "/tools:" + (p ? p : "")).c_str(), 1) == 0;
  }();
  (void)pathSet;
  WriteTemplate(LammpsDefaultTemplate(4));
  const testing_water::WaterBox w = testing_water::MakeWaterBox(5, 15.52);
  testing_structure::LoadStructure("W375", w.Z, w.Xyz, StrTask::SP);
  gCtl.store.rec().PBC = 3;
  gCtl.box.Set({{{0.0, w.L}, {0.0, w.L}, {0.0, w.L}}});
  gCtl.box.lPbc = {true, true, true};
  ResetReaxState();
  ReadReaxRPM(kCho, gReax.set);
  gReax.files.ReaxParFormat = format;
  gReax.files.ReaxParName = kCho;
  LammpsAlone(4);
  return true;
}

void BM_LammpsReaxProgramShare(benchmark::State& state) {
  if (LoadWater(state, static_cast<int>(state.range(0)))) ProgramShare(state);
}
BENCHMARK(BM_LammpsReaxProgramShare)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LmpReaxRunAlone(benchmark::State& state) {
  if (!LoadWater(state, 2)) return;
  LmpRun run;
  WriteLammpsInputs(1, 0, run);
  for (auto _ : state) RunLmp(state);
}
BENCHMARK(BM_LmpReaxRunAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace torvan
