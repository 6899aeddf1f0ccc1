// GEOOPT=ABC on Lennard-Jones clusters, each search run until its first local
// minimisation that returns the known global minimum (or to the cycle cap):
// success rate, median local minimisations and wall time to the hit, and the
// expected wall time per hit when misses are counted (the time of all
// searches, hits to their hit and misses to the cap, over the number of hits).
//
// The search's minimisation hook (SetAbcMinimisationHook) counts the local
// minimisations of a search and ends the search by an exception at the hit.
// Everything else is the program's own code.
//
// Args: atoms, units (0 argon: epsilon 1, sigma 3.4 Angstrom; 1 reduced: sigma 1).
// Environment, for the search settings (defaults are the program's):
//   TORVAN_ABC_CYCLES (500)  cycle cap         TORVAN_ABC_SEEDS (10)  seeds 1..n
//   TORVAN_ABC_BEE           BEE               TORVAN_ABC_SCOUTLIMIT  SCOUTLIMIT
//   TORVAN_ABC_AMPLITUDE     AMPLITUDE, A      TORVAN_ABC_AMPL2       AMPL2, A
//   TORVAN_ABC_CLUSTER       0 RAND, 1 FCC, 2 SPHER, 3 ALL
//   TORVAN_ABC_SCALE         1: both amplitudes multiplied by sigma/3.4
// Each case also writes one Markdown table row on stderr (bench/abc_hits.sh
// gathers them).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tests/globalopt_setup.h"
#include "control/program.h"
#include "control/runstate.h"
#include "control/state.h"
#include "control/units.h"
#include "globalopt/globalopt.h"
#include "localopt/state.h"

namespace {

using namespace torvan;

struct FirstHit {};

// Minimisations of the running search; the energy that ends it.
long long gMinimisations = 0;
double gTarget = NAN;
constexpr double kHitTol = 1e-4;

double EnvReal(const char* name, double dflt) {
  const char* v = std::getenv(name);
  return v && *v ? std::atof(v) : dflt;
}

int EnvInt(const char* name, int dflt) { return static_cast<int>(EnvReal(name, dflt)); }

struct Outcome {
  bool hit = false;
  long long minimisations = 0;
  double seconds = 0.0;
};

Outcome SearchOnce(int nat, double sigma, int seed, const std::string& dir) {
  const std::string job = dir + "/lj" + std::to_string(nat) + "_s" + std::to_string(seed);
  testing_lj::SetUpArgon(nat, {}, job + ".inp");
  gEn.pot.Par[0] = {1.0, sigma};
  AbcSettings& abc = gCtl.abc;
  abc.MaxAbcCyc = EnvInt("TORVAN_ABC_CYCLES", 500);
  abc.nBee = EnvInt("TORVAN_ABC_BEE", abc.nBee);
  abc.ScoutLimit = EnvInt("TORVAN_ABC_SCOUTLIMIT", abc.ScoutLimit);
  abc.iClusterShape = EnvInt("TORVAN_ABC_CLUSTER", abc.iClusterShape);
  double ampl = EnvReal("TORVAN_ABC_AMPLITUDE", abc.iAmplitude * 1e-6);
  double ampl2 = EnvReal("TORVAN_ABC_AMPL2", abc.Ampl2);
  if (EnvInt("TORVAN_ABC_SCALE", 0) == 1) {
    ampl *= sigma / testing_lj::kSigma;
    ampl2 *= sigma / testing_lj::kSigma;
  }
  abc.iAmplitude = static_cast<int>(std::lround(ampl * 1e6));
  abc.Ampl2 = ampl2;
  gCtl.run.iSeed1 = seed;
  gCtl.run.iSeed2 = seed;
  OpenUnit(7, job + ".out");
  std::vector<double> X(3 * nat, 0.0);
  double E = 0.0;
  Outcome r;
  gMinimisations = 0;
  gTarget = testing_lj::KnownMinimum(nat);
  SetAbcMinimisationHook([](double F) {
    ++gMinimisations;
    if (std::fabs(F - gTarget) < kHitTol) throw FirstHit{};
  });
  const auto t0 = std::chrono::steady_clock::now();
  try {
    AbcGeoOpt(3 * nat, X.data(), E);
  } catch (const FirstHit&) {
    r.hit = true;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.minimisations = gMinimisations;
  SetAbcMinimisationHook({});
  gTarget = NAN;
  CloseUnit(7);
  return r;
}

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

void BM_AbcFirstHit(benchmark::State& state) {
  const int nat = static_cast<int>(state.range(0));
  const bool reduced = state.range(1) == 1;
  const double sigma = reduced ? 1.0 : testing_lj::kSigma;
  const int nSeeds = EnvInt("TORVAN_ABC_SEEDS", 10);
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("torvan_bench_abc_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  std::vector<double> minim, tHit;
  double tAll = 0.0;
  long long minimAll = 0;
  int hits = 0;
  for (auto _ : state) {
    for (int seed = 1; seed <= nSeeds; ++seed) {
      const Outcome r = SearchOnce(nat, sigma, seed, dir);
      tAll += r.seconds;
      minimAll += r.minimisations;
      if (!r.hit) continue;
      ++hits;
      minim.push_back(static_cast<double>(r.minimisations));
      tHit.push_back(r.seconds);
    }
  }
  std::filesystem::remove_all(dir);
  const double perHit = hits > 0 ? tAll / hits : NAN;
  state.counters["hit_rate"] = static_cast<double>(hits) / nSeeds;
  state.counters["median_minim_to_hit"] = Median(minim);
  state.counters["median_s_to_hit"] = Median(tHit);
  state.counters["s_per_hit"] = perHit;
  state.counters["ms_per_minim"] = 1e3 * tAll / std::max(1LL, minimAll);
  char minText[32] = "-", tText[32] = "-", perText[32] = "-";
  if (hits > 0) {
    std::snprintf(minText, sizeof minText, "%.0f", Median(minim));
    std::snprintf(tText, sizeof tText, "%.2f", Median(tHit));
    std::snprintf(perText, sizeof perText, "%.2f", perHit);
  }
  std::fprintf(stderr, "| LJ%d | %s | %d/%d | %s | %s | %s | %.2f |\n", nat, reduced ? "reduced" : "argon", hits,
               nSeeds, minText, tText, perText, 1e3 * tAll / std::max(1LL, minimAll));
}

BENCHMARK(BM_AbcFirstHit)
    ->ArgNames({"atoms", "reduced"})
    ->ArgsProduct({{13, 19, 26, 31, 38}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The job of examples/abc_lj38 (ten cycles of twenty bees, AMPL2=3.4, seed
// pair 2,2) run whole in a folder of its own: Arg 1 with FREQ on its
// structure, 0 without. Counters: the vibrational analyses made (with FREQ 1,
// the result's: the candidates make none) and the energy of the result.
void BM_AbcSearchFreq(benchmark::State& state) {
  const bool freq = state.range(0) == 1;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("torvan_bench_abcfreq_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string job;
  {
    std::ifstream in(std::string(TORVAN_SOURCE_DIR) + "/examples/abc_lj38/abc_lj38.inp");
    job.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t at = job.find("@AR38 FOPT");
  if (at == std::string::npos) {
    state.SkipWithError("examples/abc_lj38/abc_lj38.inp has no line @AR38 FOPT");
    return;
  }
  if (freq) job.insert(at + 10, " FREQ");
  std::ofstream(dir / "job.inp") << job;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  char name[] = "job";
  char* argv[] = {name, name, nullptr};
  int analyses = 0, status = 0;
  double E = 0.0;
  for (auto _ : state) {
    ResetRunState();
    status = RunProgram(2, argv);
    analyses = gLoc.vib.nAnalyses;
    E = gCtl.store.s[0].rec.OptEnergy;
  }
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  if (status != 0) state.SkipWithError("the job did not end with exit status 0");
  state.counters["analyses"] = analyses;
  state.counters["E"] = E;
}

BENCHMARK(BM_AbcSearchFreq)->ArgName("freq")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
