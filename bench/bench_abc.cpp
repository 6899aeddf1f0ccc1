// GEOOPT=ABC on argon Lennard-Jones clusters (epsilon 1, sigma 3.4 Angstrom)
// against the known global minima: hit rate over the seeds, median cycle of
// the first hit, local minimisations and wall time up to the hit.
//
// Each benchmark runs AbcGeoOpt once per seed with the default ABC settings
// (BEE=50, SCOUTLIMIT=15, CLUSTER=RAND) and MaxAbcCyc cycles. The cycle of the
// first hit is read from the cycle lines of the job report (LM1 within 5e-4 of
// the known energy; the line shows 4 decimals); the local minimisations up to
// the hit are those of the cycles through that one (50 + 100 per cycle + the
// scouts), and the time to the hit is the search time scaled by that share of
// its minimisations.
//
// Environment: TORVAN_ABC_CYCLES (default 1000), TORVAN_ABC_SEEDS (default 8),
// TORVAN_ABC_CLUSTER (0 RAND, 1 FCC, 2 SPHER, 3 ALL; default 0).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/globalopt_setup.h"
#include "control/state.h"
#include "control/units.h"
#include "globalopt/globalopt.h"

namespace {

using namespace torvan;

int EnvInt(const char* name, int dflt) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : dflt;
}

struct RunResult {
  bool hit = false;
  int hitCycle = -1;
  long long minimToHit = 0, minimTotal = 0;
  double seconds = 0.0, secondsToHit = 0.0;
  double E = 0.0;
};

// First cycle whose LM1 matches the known minimum, with the minimisation
// counts, from the cycle lines of the report.
void ScanReport(const std::string& path, int SN, double known, RunResult& r) {
  std::ifstream in(path);
  std::string line;
  bool inTable = false;
  long long minim = SN;
  r.minimTotal = SN;
  while (std::getline(in, line)) {
    if (line.rfind("        success  success", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (line.size() < 45) {
      inTable = false;
      continue;
    }
    const int cyc = std::atoi(line.substr(0, 6).c_str());
    const int scouts = std::atoi(line.substr(27, 3).c_str());
    const double lm1 = std::atof(line.substr(34, 11).c_str());
    if (cyc > 0) minim += 2LL * SN + scouts;
    if (r.hitCycle < 0 && std::fabs(lm1 - known) < 5e-4) {
      r.hitCycle = cyc;
      r.minimToHit = minim;
    }
  }
  r.minimTotal = minim;
}

RunResult RunOnce(int nat, int seed, int cycles, int cluster, const std::string& dir) {
  const std::string job = dir + "/lj" + std::to_string(nat) + "_s" + std::to_string(seed);
  testing_lj::SetUpArgon(nat, {}, job + ".inp");
  gCtl.abc.MaxAbcCyc = cycles;
  gCtl.abc.iClusterShape = cluster;
  gCtl.run.iSeed1 = seed;
  gCtl.run.iSeed2 = seed;
  OpenUnit(7, job + ".out");
  std::vector<double> X(3 * nat + 3, 0.0);
  RunResult r;
  const auto t0 = std::chrono::steady_clock::now();
  AbcGeoOpt(3 * nat, X.data(), r.E);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  CloseUnit(7);
  const double known = testing_lj::KnownMinimum(nat);
  ScanReport(job + ".out", gCtl.abc.nBee, known, r);
  r.hit = r.hitCycle >= 0 && std::fabs(r.E - known) < 1e-5;
  if (r.hit && r.minimTotal > 0) r.secondsToHit = r.seconds * static_cast<double>(r.minimToHit) / r.minimTotal;
  return r;
}

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

void BM_AbcLJ(benchmark::State& state) {
  const int nat = static_cast<int>(state.range(0));
  const int cycles = EnvInt("TORVAN_ABC_CYCLES", 1000);
  const int nSeeds = EnvInt("TORVAN_ABC_SEEDS", 8);
  const int cluster = EnvInt("TORVAN_ABC_CLUSTER", 0);
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("torvan_bench_abc_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  std::vector<double> cyc, minim, tHit, tAll;
  int hits = 0;
  for (auto _ : state) {
    for (int seed = 1; seed <= nSeeds; ++seed) {
      const RunResult r = RunOnce(nat, seed, cycles, cluster, dir);
      tAll.push_back(r.seconds);
      if (!r.hit) continue;
      ++hits;
      cyc.push_back(r.hitCycle);
      minim.push_back(static_cast<double>(r.minimToHit));
      tHit.push_back(r.secondsToHit);
    }
  }
  std::filesystem::remove_all(dir);
  const double known = testing_lj::KnownMinimum(nat);
  state.counters["hit_rate"] = static_cast<double>(hits) / nSeeds;
  state.counters["median_hit_cycle"] = Median(cyc);
  state.counters["median_locmin_to_hit"] = Median(minim);
  state.counters["median_s_to_hit"] = Median(tHit);
  state.counters["median_s_per_search"] = Median(tAll);
  char cycText[32] = "-", minText[32] = "-", tText[32] = "-";
  if (!cyc.empty()) std::snprintf(cycText, sizeof cycText, "%.1f", Median(cyc));
  if (!minim.empty()) std::snprintf(minText, sizeof minText, "%.0f", Median(minim));
  if (!tHit.empty()) std::snprintf(tText, sizeof tText, "%.3f", Median(tHit));
  std::fprintf(stderr, "| LJ%d | %.6f | %d/%d | %s | %s | %s | %.2f |\n", nat, known, hits, nSeeds, cycText, minText,
               tText, Median(tAll));
}

BENCHMARK(BM_AbcLJ)->Arg(13)->Arg(19)->Arg(26)->Arg(38)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
