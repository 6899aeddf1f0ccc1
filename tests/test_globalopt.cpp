// Global geometry searches on argon Lennard-Jones clusters (epsilon 1, sigma
// 3.4 Angstrom) against the known global minima, and the growth-table rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include "test_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/random.h"
#include "control/runstate.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/energy.h"
#include "globalopt/globalopt.h"
#include "globalopt_setup.h"

namespace torvan {
namespace {

using testing_lj::KnownMinimum;
using testing_lj::SetUpArgon;

using testing_files::ReadFile;

using testing_files::Lines;

// One entry of the minima list as the tests compare it. The two values together identify an entry:
// equal energies found in different cycles are different finds.
struct LMEntry {
  double E;
  int cyc;
};

// Entries of an ABC LM file: energy and cycle found.
std::vector<LMEntry> ReadAbcEntries(const std::string& text) {
  // Entries keep the order of the file, so entries[0] is the first one listed, which the tests
  // expect to be the lowest minimum. A text without matching lines gives an empty vector, which
  // callers must check before they index it.
  std::vector<LMEntry> v;
  // The columns are fixed: the cycle takes 8 characters from offset 33 and the energy 20
  // characters from offset 60. The MMC lists hold their energy at offset 46 instead, so this
  // reader does not fit them. A matching line too short for these offsets makes substr throw.
  for (const auto& l : Lines(text))
    if (l.rfind(" LMstructure", 0) == 0) v.push_back({std::stod(l.substr(60, 20)), std::stoi(l.substr(33, 8))});
  return v;
}

// Random cluster of nat argon atoms in a box of half edge 4 Angstrom.
std::vector<double> RandomCluster(int nat, unsigned seed) {
  // Reseeds the program's shared random source, with the same value for both seeds, so a given
  // size and seed give the same start geometry. Callers that need particular seeds for the search
  // set iSeed1 afterwards.
  SeedRandom(static_cast<int>(seed), static_cast<int>(seed));
  std::vector<double> x(3 * nat);
  // Shifts the draw to be centred on zero before scaling it: a draw of 0.75 gives (0.75 - 0.5) * 8
  // = 2.0 Angstrom. Atoms may land close together, because no minimum distance is enforced.
  for (double& c : x) c = (Random01() - 0.5) * 8.0;
  return x;
}

// Gives a test its own directory and undoes the global effects of a search afterwards. The
// searches work on the global gCtl and on numbered output units, so a test sets up its cluster,
// opens the units, runs, closes them and then reads the files.
class GlobalOptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart, and the test name
    // separates the tests within one process.
    dir_ = std::filesystem::temp_directory_path() /
           ("torvan_globalopt_" + std::to_string(getpid()) + "_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A directory left by an earlier process with the same id could hold old lists or reports that
    // would satisfy the file checks, so it is removed first.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // A failed ASSERT leaves the test body early, possibly with units still open. They are closed
    // here before their directory goes.
    CloseAllUnits();
    SetRandomSource({});
    std::filesystem::remove_all(dir_);
  }
  // The input path from which the searches form their output names: job.inp leads to job.lm beside
  // it. The file itself need not exist for tests that call the searches directly.
  std::string Job() const { return (dir_ / "job.inp").string(); }
  std::string Path(const std::string& f) const { return (dir_ / f).string(); }

  // ABC search of LJnat with the report on unit 7 (file report) and the
  // structure stream on unit 6 (file unit6).
  double RunAbc(int nat, const std::string& report, std::vector<double>* Xout = nullptr) {
    // EXPECT is used because the ASSERT macros of GoogleTest return without a value and so do not
    // compile in a function that returns the energy.
    EXPECT_TRUE(OpenUnit(7, Path(report)));
    EXPECT_TRUE(OpenUnit(6, Path("unit6.txt")));
    // The buffer has room for one atom more than the cluster, while the search is told 3 * nat
    // variables: 42 values and n = 39 for 13 atoms.
    std::vector<double> X(3 * nat + 3, 0.0);
    double E = 0.0;
    AbcGeoOpt(3 * nat, X.data(), E);
    // The units have to be closed before the caller reads the files, so that buffered output has
    // reached them.
    CloseUnit(7);
    CloseUnit(6);
    if (Xout) *Xout = X;
    return E;
  }
  std::filesystem::path dir_;
};

TEST_F(GlobalOptTest, AbcFindsLJ13AndRepeatsWithTheSameSeeds) {
  std::string lmFirst, reportFirst;
  // Both runs write the same file names in the same directory. The contents of the first are
  // therefore kept in strings, and the second run is compared with those.
  for (int run = 0; run < 2; ++run) {
    SetUpArgon(13, {}, Job());
    gCtl.abc.MaxAbcCyc = 4;
    gCtl.run.iSeed1 = 5;
    // A second seed of -1 is replaced by the first one. The check after the run expects 5 in
    // iSeed2, and the report prints the seeds as 5 and 5.
    gCtl.run.iSeed2 = -1;
    std::vector<double> X;
    const double E = RunAbc(13, "job.out", &X);
    EXPECT_NEAR(E, KnownMinimum(13), 1e-6);
    EXPECT_EQ(gCtl.run.iSeed2, 5);  // stored back
    EXPECT_EQ(gCtl.run.iOutMode, -1);
    EXPECT_EQ(gCtl.store.rec().GOcyc, 4);
    // The body of this test does not set the amplitude. After the run it holds the value that the
    // report header prints as 6.000.
    EXPECT_DOUBLE_EQ(gCtl.abc.ScoutAmpl, 6.0);
    // The returned geometry is the minimum, centred on its centre of mass.
    double F = 0.0;
    CalcEnergy(39, X.data(), F);
    EXPECT_NEAR(F, KnownMinimum(13), 1e-6);
    // All atoms are argon, so the centre of mass is the plain mean of the coordinates, taken for
    // x, y and z in turn.
    for (int k = 0; k < 3; ++k) {
      double c = 0.0;
      for (int j = 0; j < 13; ++j) c += X[3 * j + k];
      EXPECT_NEAR(c / 13.0, 0.0, 1e-9);
    }
    const std::string lm = ReadFile(Path("job.lm"));
    const auto entries = ReadAbcEntries(lm);
    ASSERT_FALSE(entries.empty());
    EXPECT_NEAR(entries[0].E, KnownMinimum(13), 1e-6);
    EXPECT_EQ(entries.size(), 10u);
    // Checks order and distinctness at once: the energies rise by at least 1e-6 from one entry to
    // the next, so a minimum found twice within that tolerance would fail here.
    for (size_t k = 1; k < entries.size(); ++k) EXPECT_GE(entries[k].E - entries[k - 1].E, 1e-6);
    // The report without its timing line.
    std::string report;
    // The elapsed time differs between runs and would break the text comparison, so its line is
    // dropped. The remaining lines must agree character by character.
    for (const auto& l : Lines(ReadFile(Path("job.out"))))
      if (l.find("Total time for optimization") == std::string::npos) report += l + "\n";
    if (run == 0) {
      lmFirst = lm;
      reportFirst = report;
    } else {
      EXPECT_EQ(lm, lmFirst);
      EXPECT_EQ(report, reportFirst);
    }
  }
  const auto lines = Lines(reportFirst);
  ASSERT_GE(lines.size(), 20u);
  const std::vector<std::string> head = {
      " *** Global Geometry Optimization via Artificial Bee Colony algorithm ***",
      " Max number of Cycles:          4",
      " Starting population :         50",
      " Scout limit         :         15",
      " Scout amplitude, A  :      6.000",
      " Amplitude2, A       :      1.000",
      " LMs to be saved     :         10",
      " Calc LM freqs? (0/1):          0",
      " Cluster generation  :  Random",
      "",
  };
  for (size_t k = 0; k < head.size(); ++k) EXPECT_EQ(lines[k], head[k]) << k;
  // The count takes 4 characters and the text 39, so offset 43 holds the first character of the
  // path. The path field is 255 wide, which gives the full line length checked next.
  EXPECT_EQ(lines[10].substr(0, 44), "  10 best solutions will be saved to file  " + Path("job.lm").substr(0, 1));
  EXPECT_EQ(lines[10].size(), 4u + 39u + 255u);
  EXPECT_EQ(lines[11], " Random Seed ( 2 val):          5          5");
  EXPECT_EQ(lines[12].rfind(" Generation of starting population...done. Imin = ", 0), 0u);
  EXPECT_EQ(lines[14], " Cycle  EmplBee  Onlooker  Scouts    Best solutions achived (LM energies)");
  // Cycle lines 0..4: I6,3X,2I3,3X,2I3,3X,I3,4X and ten F11.4.
  for (int t = 0; t <= 4; ++t) {
    const std::string& l = lines[16 + t];
    ASSERT_EQ(l.size(), 34u + 10u * 11u) << l;
    EXPECT_EQ(std::stoi(l.substr(0, 6)), t);
    EXPECT_EQ(l.substr(34, 11), "   -44.3268");
  }
  // The 28 characters after the cycle number hold the counts for the bees and scouts, 9 + 9 + 6
  // wide, and 4 blanks. All counts are zero because no bee has moved yet in cycle 0.
  EXPECT_EQ(lines[16].substr(6, 28), std::string("     0  0     0  0     0    "));
}

// Runs the starting population alone and recomputes the best candidate from the printed table,
// then compares it with the index and the energy that the search reports.
TEST_F(GlobalOptTest, AbcWithoutCyclesReturnsTheBestStartingMinimum) {
  SetUpArgon(7, {}, Job());
  gCtl.abc.MaxAbcCyc = 0;
  gCtl.abc.nBee = 8;
  gCtl.abc.PrintIP = 1;
  gCtl.run.iSeed1 = 3;
  const double E = RunAbc(7, "job.out");
  const auto lines = Lines(ReadFile(Path("job.out")));
  // PrintIP: one line per candidate with all 21 coordinates; the first one
  // continues the open " Generation ..." line.
  int ip = -1;
  for (size_t k = 0; k < lines.size(); ++k)
    if (lines[k].rfind(" Generation of starting population...", 0) == 0) ip = static_cast<int>(k);
  ASSERT_GE(ip, 0);
  const std::string gen = " Generation of starting population...";
  // After the open text a candidate takes a 5-wide index, 3 blanks, a 15-wide energy, 4 blanks and
  // 7 * 3 = 21 coordinates of 8 characters, 195 characters in all.
  EXPECT_EQ(lines[ip].size(), gen.size() + 5 + 3 + 15 + 4 + 21 * 8);
  double best = 1e300;
  int ibest = -1;
  for (int i = 0; i < 8; ++i) {
    // Candidate 1 shares its line with the opening text, which is cut off here. The others start
    // at the beginning of their own lines, so the same offsets then serve all eight.
    const std::string l = i == 0 ? lines[ip].substr(gen.size()) : lines[ip + i];
    EXPECT_EQ(std::stoi(l.substr(0, 5)), i + 1);
    const double e = std::stod(l.substr(8, 15));
    // The strict comparison keeps the first of several candidates with equal printed energies. The
    // index counts from 1, as in the report.
    if (e < best) {
      best = e;
      ibest = i + 1;
    }
  }
  EXPECT_EQ(lines[ip + 8].rfind("done. Imin = ", 0), 0u);
  EXPECT_EQ(std::stoi(lines[ip + 8].substr(13, 8)), ibest);
  // The energy read back from the table is rounded to its printed decimals, so the tolerance is
  // wider than the 1e-6 used where computed energies are compared.
  EXPECT_NEAR(E, best, 1e-4);
  const auto lm = Lines(ReadFile(Path("job.lm")));
  EXPECT_EQ(lm[2].substr(0, 18), " Cycle:          0");
  EXPECT_EQ(gCtl.store.rec().GOcyc, 0);
  // Eight local optimisations without a search cycle need not reach the global minimum, so the
  // test demands just that the result does not lie below it.
  EXPECT_GE(E, KnownMinimum(7) - 1e-6);
}

TEST_F(GlobalOptTest, MinimaOfTheLastCycleEnterTheList) {
  // Same seeds and cycle, once with every source abandoned to a scout in
  // cycle 1 and once without scouts: the list with scouts holds the other
  // list and the scouts' new minima.
  std::map<int, std::vector<LMEntry>> lists;
  // A source is abandoned when its age exceeds the limit. With -1 even age 0 exceeds it, so all
  // sources go to scouts in cycle 1; with 1000 none can get that old in one cycle.
  for (int limit : {-1, 1000}) {
    SetUpArgon(13, {}, Job());
    gCtl.abc.MaxAbcCyc = 1;
    gCtl.abc.nBee = 5;
    // The list must be long enough for the minima of both runs. In a full list a scout's low
    // minimum could push out an entry that the other run still has, and the subset check would
    // fail.
    gCtl.abc.MaxLM = 100;
    gCtl.abc.ScoutLimit = limit;
    gCtl.abc.iClusterShape = 2;
    gCtl.run.iSeed1 = 17;
    gCtl.run.iSeed2 = 4;
    RunAbc(13, "job.out");
    lists[limit] = ReadAbcEntries(ReadFile(Path("job.lm")));
  }
  const auto& withScouts = lists[-1];
  const auto& without = lists[1000];
  EXPECT_GT(withScouts.size(), without.size());
  // The bees of both runs draw the same random numbers up to the scout phase, so an entry of the
  // shorter list must reappear with the same energy and also the same cycle.
  for (const auto& e : without) {
    const bool found = std::any_of(withScouts.begin(), withScouts.end(),
                                   [&](const LMEntry& s) { return std::fabs(s.E - e.E) < 1e-6 && s.cyc == e.cyc; });
    EXPECT_TRUE(found) << e.E;
  }
  int extra = 0;
  for (const auto& s : withScouts) {
    // Here the energy alone decides. A scout that lands in a minimum already listed adds nothing
    // new and must not count as an extra.
    const bool old =
        std::any_of(without.begin(), without.end(), [&](const LMEntry& e) { return std::fabs(s.E - e.E) < 1e-6; });
    if (!old) {
      ++extra;
      EXPECT_EQ(s.cyc, 1);
    }
  }
  // The bounds follow from nBee = 5: five sources are abandoned once, so at most five new minima
  // can come from the scouts, and at least one is needed for the test to show anything.
  EXPECT_GE(extra, 1);
  EXPECT_LE(extra, 5);
}

TEST_F(GlobalOptTest, TheSameMinimumFoundAgainLetsItsSourceAgeToAScout) {
  // LJ4 in a sphere of 6 Angstrom has one minimum, the tetrahedron: every
  // trial finds it again, above or below its source by rounding noise, never
  // replaces it; every source ages and all are abandoned to scouts whenever
  // they are older than SCOUTLIMIT cycles (cycles 2, 4 and 6 here).
  SetUpArgon(4, {}, Job());
  gCtl.abc.MaxAbcCyc = 6;
  gCtl.abc.nBee = 5;
  // Ages traced with limit 1: after cycle 1 the age is 1, which is not above the limit; after
  // cycle 2 it is 2, so all five sources are replaced and start again from 0. The pattern repeats
  // in cycles 4 and 6.
  gCtl.abc.ScoutLimit = 1;
  gCtl.abc.iClusterShape = 2;
  gCtl.run.iSeed1 = 11;
  // The tetrahedron has six pairs, all at the pair minimum of depth epsilon = 1, which gives
  // exactly -6.
  EXPECT_NEAR(RunAbc(4, "job.out"), -6.0, 1e-9);
  std::vector<std::string> cycles;
  // Cycle rows are recognised by their length of 34 + 110 characters and by -6.0000 in the first
  // energy column. The first 30 characters kept are the cycle number and the five counts; a row
  // with another best energy would be missing and fail the comparison.
  for (const auto& l : Lines(ReadFile(Path("job.out"))))
    if (l.size() == 34u + 10u * 11u && l.substr(34, 11) == "    -6.0000") cycles.push_back(l.substr(0, 30));
  const std::vector<std::string> expected = {"     0     0  0     0  0     0", "     1     0  0     0  0     0",
                                             "     2     0  0     0  0     5", "     3     0  0     0  0     0",
                                             "     4     0  0     0  0     5", "     5     0  0     0  0     0",
                                             "     6     0  0     0  0     5"};
  EXPECT_EQ(cycles, expected);
  // Although the minimum is found many times, the list holds it once, because finds with the same
  // energy are merged.
  EXPECT_EQ(ReadAbcEntries(ReadFile(Path("job.lm"))).size(), 1u);
}

TEST_F(GlobalOptTest, AbcGrowthRunNamesTheLMFileBySize) {
  SetUpArgon(13, {}, Job());
  // The task and the label together decide the file name: the growth run appends the label to
  // job.lm, so that the sizes of one run do not overwrite each other's lists.
  gCtl.run.iTask = RunTask::Growth;
  gCtl.FileLabel = "Ar13";
  gCtl.abc.MaxAbcCyc = 1;
  gCtl.abc.nBee = 6;
  gCtl.abc.iClusterShape = 3;
  gCtl.run.iSeed1 = 2;
  RunAbc(13, "job.out");
  EXPECT_TRUE(std::filesystem::exists(Path("job.lm-Ar13")));
  EXPECT_FALSE(std::filesystem::exists(Path("job.lm")));
  EXPECT_NE(ReadFile(Path("job.out")).find(" Cluster generation  :  Random/FCC/Spheric"), std::string::npos);
}

TEST_F(GlobalOptTest, SearchesRefuseUnusableSettingsAndCoordinates) {
  // A case is a change to the global state and the variable count passed to the search. The
  // lambdas capture nothing, which lets them convert to a plain function pointer.
  struct Case {
    const char* what;
    void (*tweak)();
    int n;
  };
  // Thirteen atoms have 39 coordinates. The count 38 belongs to a vector without the frozen
  // variable, while the frozen case with 39 shows that the flag alone is enough for a refusal. The
  // last case changes no setting and passes too few variables.
  const Case cases[] = {
      {"Z-matrix variables", [] { gCtl.cur.iOptCoord = Coord::ZMatrix; }, 39},
      {"fractional coordinates", [] { gCtl.cur.iOptCoord = Coord::Fractional; }, 39},
      {"a frozen atom", [] { gCtl.cur.Fix[5] = 1; }, 38},
      {"frozen flag with full vector", [] { gCtl.cur.Fix[5] = 1; }, 39},
      {"short vector", [] {}, 30},
  };
  for (const Case& c : cases) {
    for (int method = 0; method < 2; ++method) {
      // The cluster is set up again for each method and case, before the tweak, because the tweak
      // writes into the global state that the setup fills.
      SetUpArgon(13, RandomCluster(13, 1), Job());
      c.tweak();
      OpenUnit(7, Path("job.out"));
      std::vector<double> X(42, 0.0);
      double E = 0.0, Gn = 0.0;
      if (method == 0)
        EXPECT_THROW(AbcGeoOpt(c.n, X.data(), E), RunStop) << c.what;
      else
        EXPECT_THROW(GlobalGeoOptMMC(c.n, X.data(), E, Gn), RunStop) << c.what;
      CloseUnit(7);
      // The stop must also leave its reason in the report. A bare exception would satisfy
      // EXPECT_THROW but tell the user nothing.
      EXPECT_NE(ReadFile(Path("job.out")).find(" ERROR!"), std::string::npos) << c.what;
    }
  }
  // These two settings are checked for the ABC search alone: a population of 4, where other tests
  // run with 5, and a list with no room for any minimum.
  for (int bad = 0; bad < 2; ++bad) {
    SetUpArgon(13, {}, Job());
    if (bad == 0) gCtl.abc.nBee = 4;
    if (bad == 1) gCtl.abc.MaxLM = 0;
    OpenUnit(7, Path("job.out"));
    std::vector<double> X(42, 0.0);
    double E = 0.0;
    EXPECT_THROW(AbcGeoOpt(39, X.data(), E), RunStop);
  }
}

TEST_F(GlobalOptTest, MmcFindsLJ13AndLeavesParameterBoundsAlone) {
  SetUpArgon(13, RandomCluster(13, 99), Job());
  // The name is longer than ten characters on purpose. The file label keeps the first ten,
  // ARGON13CLU, and that label ends the name of the list file.
  gCtl.store.cur().StrName = "ARGON13CLUSTER";
  auto& par = gCtl.par;
  // The parameter arrays get recognisable values that differ from the search's own bounds of -20
  // and 20. If the search used these shared arrays for its bounds, the comparison after the run
  // would show it.
  par.X.assign(MaxPar, 0.5);
  par.XLB.assign(MaxPar, 0.1);
  par.XUB.assign(MaxPar, 0.9);
  gCtl.run.MaxOptCyc = 150;
  gCtl.mmc.StartTemp = 1.0;
  gCtl.run.iSeed1 = 8;
  gCtl.run.iPrint = 0;
  double t = 0.0;
  Timer(kRunTimer, TimerAction::Restart, kJobReport, t);
  ASSERT_TRUE(OpenUnit(7, Path("job.out")));
  ASSERT_TRUE(OpenUnit(6, Path("unit6.txt")));
  std::vector<double> X(42, 0.0);
  std::copy(gCtl.cur.Xyz.begin(), gCtl.cur.Xyz.end(), X.begin());
  double E = 0.0, Gn = 0.0;
  GlobalGeoOptMMC(39, X.data(), E, Gn);
  CloseAllUnits();

  EXPECT_NEAR(E, KnownMinimum(13), 1e-6);
  EXPECT_EQ(par.XLB, std::vector<double>(MaxPar, 0.1));
  EXPECT_EQ(par.XUB, std::vector<double>(MaxPar, 0.9));
  EXPECT_EQ(gCtl.run.iOutMode, 2);
  // The cooling rate is derived from the number of moves: 1 - 1/150, about 0.9933.
  EXPECT_DOUBLE_EQ(gCtl.mmc.CoolingRate, 1.0 - 1.0 / 150);
  EXPECT_EQ(gCtl.FileLabel, "ARGON13CLU");
  // The current geometry is the best one.
  double F = 0.0;
  // The copy takes the geometry from the global state rather than from X. Its energy must equal E,
  // which would fail if the state still held the last trial of the search.
  std::vector<double> cur(gCtl.cur.Xyz.begin(), gCtl.cur.Xyz.begin() + 39);
  CalcEnergy(39, cur.data(), F);
  EXPECT_NEAR(F, E, 1e-9);

  const std::string lmName = Path("job.lm-ARGON13CLU");
  const auto lm = Lines(ReadFile(lmName));
  ASSERT_GT(lm.size(), 10u);
  EXPECT_EQ(lm[0], " Global optimization of geometry using MMC-SA algorithm");
  EXPECT_NEAR(std::stod(lm[3].substr(46, 20)), KnownMinimum(13), 1e-6);
  // Successive improvements, lowest first.
  std::vector<double> es;
  for (const auto& l : lm)
    if (l.rfind(" LMstructure", 0) == 0) es.push_back(std::stod(l.substr(46, 20)));
  ASSERT_EQ(es.size(), 10u);
  // Unused places of the ten-entry list hold 999999, so the comparison stops at the first of them.
  // Otherwise two fillers in a row would fail the strict increase.
  for (size_t k = 1; k < es.size() && es[k] < 999999.0; ++k) EXPECT_GT(es[k], es[k - 1]);
  // With iPrint 0 the report holds the file line only.
  const auto rep = Lines(ReadFile(Path("job.out")));
  ASSERT_EQ(rep.size(), 2u);
  EXPECT_EQ(rep[0], "");
  EXPECT_EQ(rep[1].substr(0, 43), "  10 best solutions will be saved to file  ");
}

TEST_F(GlobalOptTest, MmcCoolsByTheDefaultRateAndRejectsTheSameMinimum) {
  // Every trial of the dimer returns to its one minimum (|E' - E| <= 1e-6):
  // rejected although p = 1, so nothing is accepted and the list keeps one
  // entry. The default cooling rate 1 - 1/50 gives 100*0.98^50 at the end.
  SetUpArgon(2, {-2.0, 0.0, 0.0, 2.0, 0.0, 0.0}, Job());
  gCtl.run.MaxOptCyc = 50;
  gCtl.run.iPrint = 1;
  gCtl.run.iSeed1 = 21;
  ASSERT_TRUE(OpenUnit(7, Path("job.out")));
  ASSERT_TRUE(OpenUnit(6, Path("unit6.txt")));
  std::vector<double> X = {-2.0, 0.0, 0.0, 2.0, 0.0, 0.0};
  double E = 0.0, Gn = 0.0;
  GlobalGeoOptMMC(6, X.data(), E, Gn);
  CloseAllUnits();
  // The dimer is a single pair, so its minimum energy is -epsilon = -1.
  EXPECT_NEAR(E, -1.0, 1e-9);
  EXPECT_DOUBLE_EQ(gCtl.mmc.CoolingRate, 0.98);
  const auto rep = Lines(ReadFile(Path("job.out")));
  const auto has = [&](const std::string& l) { return std::find(rep.begin(), rep.end(), l) != rep.end(); };
  EXPECT_TRUE(has(" Cooling Rate        :    0.98000"));
  EXPECT_TRUE(has(" Random Seed ( 2 val):         21         21"));
  // N <= 5 variables would give the one-line start vector; six give the table.
  const auto x6 =
      std::find_if(rep.begin(), rep.end(), [](const std::string& l) { return l.rfind(" X(   4 )", 0) == 0; });
  ASSERT_NE(x6, rep.end());
  // Variable 4 is the x coordinate of the second atom. The pair minimum lies at 2^(1/6) * 3.4 =
  // 3.8164 Angstrom, so the atoms relax from +-2.0 to +-1.9082, and the table shows the optimised
  // start rather than the input.
  EXPECT_EQ(*x6,
            " X(   4 ) =  1.9082         XLB: -20.000         XUB:  20.000         OK                  "
            "X scale:     1.000");
  // 0.98^50 is about 0.364, so the line ends in 36.42. Formatting the expected value with the same
  // width and decimals avoids comparing a rounded number with an exact one.
  char fin[64];
  std::snprintf(fin, sizeof fin, " Final temperature   : %10.2f", 100.0 * std::pow(0.98, 50));
  EXPECT_TRUE(has(fin)) << fin;
  EXPECT_TRUE(has(" Minimum F:      -1.00  at cycle    0"));
  int moves = 0;
  for (const auto& l : rep)
    if (l.rfind(" NSucc,Temp,AccRatio,MinXScale,MaxXScale: ", 0) == 0) {
      ++moves;
      // The prefix is 42 characters long, and the five after it are the number of accepted moves.
      // It has to stay 0 throughout, since a return to the same minimum is not a success.
      EXPECT_EQ(l.substr(42, 5), "    0") << l;
    }
  EXPECT_EQ(moves, 50);
  const auto lm = Lines(ReadFile(Path("job.lm-AR2")));
  EXPECT_EQ(lm[2], " Cycle:         0   Best   10  minima found:");
  EXPECT_EQ(lm[7].substr(46, 20), "       999999.000000");
}

TEST_F(GlobalOptTest, MmcWithoutMovesKeepsTheStartMinimum) {
  SetUpArgon(13, RandomCluster(13, 4), Job());
  // With no moves the search consists of the local optimisation of the start geometry. It must
  // still return an energy, write the list and finish its report.
  gCtl.run.MaxOptCyc = 0;
  gCtl.run.iPrint = 1;
  ASSERT_TRUE(OpenUnit(7, Path("job.out")));
  ASSERT_TRUE(OpenUnit(6, Path("unit6.txt")));
  std::vector<double> X(42, 0.0);
  std::copy(gCtl.cur.Xyz.begin(), gCtl.cur.Xyz.end(), X.begin());
  double E = 0.0, Gn = 0.0;
  GlobalGeoOptMMC(39, X.data(), E, Gn);
  CloseAllUnits();
  const auto lm = Lines(ReadFile(Path("job.lm-AR13")));
  EXPECT_EQ(lm[2], " Cycle:         0   Best   10  minima found:");
  EXPECT_NEAR(std::stod(lm[3].substr(46, 20)), E, 1e-6);
  EXPECT_EQ(lm[18].substr(46, 20), "       999999.000000");
  const std::string rep = ReadFile(Path("job.out"));
  EXPECT_NE(rep.find(" Minimum F:"), std::string::npos);
  // The start vector table shows the search's own bounds.
  EXPECT_NE(rep.find(" X(   1 ) ="), std::string::npos);
  EXPECT_NE(rep.find("XLB: -20.000"), std::string::npos);
  EXPECT_NE(rep.find("XUB:  20.000"), std::string::npos);
}

// The cycles of the local optimisation of the best state are the ones the
// structure's record reports ("Optimization cycles" of its report), not
// those of the last trial: a search of M moves whose best state came from
// move c < M reports what the same search stopped after move c, where that
// state is the last trial, reports.
TEST_F(GlobalOptTest, MmcReportsTheCyclesOfItsBestState) {
  // Both values start at -1, which no finished search reports, so a missing result line shows up
  // as a failed comparison instead of passing as cycle 0.
  struct Run {
    int optCyc = -1, cycMin = -1;
  };
  const auto search = [&](int moves) {
    SetUpArgon(7, RandomCluster(7, 3), Job());
    gCtl.run.MaxOptCyc = moves;
    gCtl.mmc.StartTemp = 1.0;
    gCtl.mmc.CoolingRate = 0.9;  // the same temperatures whatever the move count
    gCtl.run.iSeed1 = 5;
    // With iPrint 0 the report lacks the line \" Minimum F:\", from which the cycle of the best
    // state is read below.
    gCtl.run.iPrint = 1;
    EXPECT_TRUE(OpenUnit(7, Path("job.out")));
    EXPECT_TRUE(OpenUnit(6, Path("unit6.txt")));
    std::vector<double> X(24, 0.0);
    std::copy(gCtl.cur.Xyz.begin(), gCtl.cur.Xyz.begin() + 21, X.begin());
    double E = 0.0, Gn = 0.0;
    GlobalGeoOptMMC(21, X.data(), E, Gn);
    CloseAllUnits();
    Run r;
    r.optCyc = gCtl.store.rec().OptCyc;
    const std::string rep = ReadFile(Path("job.out"));
    const size_t m = rep.find(" Minimum F:");
    // Reads the number that follows \"at cycle\", searching from the result line onwards so that
    // an earlier use of the words is not taken. stoi skips the blanks in front of it.
    if (m != std::string::npos) r.cycMin = std::stoi(rep.substr(rep.find("at cycle", m) + 8));
    return r;
  };
  const int moves = 30;
  const Run whole = search(moves);
  // The comparison means something only if the best state came from a move and later moves
  // followed it. If it came from the last move, reporting the last trial's cycles would pass too.
  ASSERT_GT(whole.cycMin, 0);
  ASSERT_LT(whole.cycMin, moves);
  // The same start, seeds and temperatures repeat the first moves exactly, so the shortened search
  // ends on the move that gave the best state of the long one.
  const Run cut = search(whole.cycMin);
  EXPECT_EQ(cut.cycMin, whole.cycMin);
  EXPECT_GT(whole.optCyc, 0);
  EXPECT_EQ(whole.optCyc, cut.optCyc);
}

// Fills the structure store with three finished sizes, 8 to 10 atoms, so that the table rows can
// be tested without running any search.
class GrowthRowTest : public GlobalOptTest {
 protected:
  void SetUp() override {
    GlobalOptTest::SetUp();
    // The reset has to come before the store is filled, since it would discard the records written
    // below.
    ResetRunState();
    struct Row {
      int nat;
      double E, Gnorm;
      int lo, go, nf1, nf2, nf3;
    };
    const Row rows[] = {{8, -19.821489, 1.5e-6, 37, 100, 0, 0, 0},
                        {9, -24.11336, 2.25e-5, 41, 120, 1, 0, 2},
                        {10, -28.422532, 0.000123, 55, 140, 0, 0, 0}};
    auto& st = gCtl.store;
    st.nstr = 3;
    st.s.resize(3);
    for (int i = 0; i < 3; ++i) {
      StrRec& r = st.s[i].rec;
      st.s[i].StrNAt = rows[i].nat;
      r.OptEnergy = rows[i].E;
      r.OptGnorm = rows[i].Gnorm;
      r.OptCyc = rows[i].lo;
      r.GOcyc = rows[i].go;
      r.NimFreq = rows[i].nf1;
      r.IrcNimFreqFwd = rows[i].nf2;
      r.IrcNimFreqRev = rows[i].nf3;
      // The energy per atom is stored with its sign turned, so stronger binding gives a larger
      // value: 19.821489 / 8 = 2.4777.
      r.Ea = -rows[i].E / rows[i].nat;
    }
  }
};

TEST_F(GrowthRowTest, FileAndReportRows) {
  ASSERT_TRUE(OpenUnit(21, Path("job.gro")));
  // The two writers take their arguments in different orders: here the structure index comes last,
  // in PrintGrowthRow it comes first. Both count it from 0, while the printed row number starts at
  // 1.
  for (int i = 0; i < 3; ++i) WriteGrowthRow(0, 21, i);
  for (int i = 0; i < 3; ++i) PrintGrowthRow(i, 21);
  CloseUnit(21);
  // Numbers for 9 atoms: dE = -24.1134 + 19.8215 = -4.2919, dEa = 2.6793 - 2.4777 = 0.2016 and d2E
  // = -28.4225 - 19.8215 + 2 * 24.1134 = -0.0173. The report rows alone carry d2E, which is 0
  // where a neighbour is missing; the first size has no predecessor, so its dE and dEa are 0 as
  // well.
  const std::vector<std::string> want = {
      "    1    8    0.5000000       -19.8215   0.00000   37  100     0  0  0         2.4777         0.0000         "
      "0.0000",
      "    2    9    0.4807499       -24.1134   0.00002   41  120     1  0  2         2.6793        -4.2919         "
      "0.2016",
      "    3   10    0.4641589       -28.4225   0.00012   55  140     0  0  0         2.8423        -4.3092         "
      "0.1630",
      "    1    8    0.5000000       -19.8215   0.00000   37  100     0  0  0         2.4777         0.0000         "
      "0.0000"
      "         0.0000",
      "    2    9    0.4807499       -24.1134   0.00002   41  120     1  0  2         2.6793        -4.2919         "
      "0.2016"
      "        -0.0173",
      "    3   10    0.4641589       -28.4225   0.00012   55  140     0  0  0         2.8423        -4.3092         "
      "0.1630"
      "         0.0000",
  };
  EXPECT_EQ(Lines(ReadFile(Path("job.gro"))), want);
}

TEST_F(GrowthRowTest, NothingWithoutPrintAndSingleStructure) {
  // Printing is switched off for both writers. The unit is still opened, so the file exists and
  // the test can tell an empty file from rows written elsewhere.
  gCtl.run.iPrint = 0;
  ASSERT_TRUE(OpenUnit(21, Path("job.gro")));
  WriteGrowthRow(0, 21, 1);
  PrintGrowthRow(1, 21);
  CloseUnit(21);
  EXPECT_EQ(ReadFile(Path("job.gro")), "");

  gCtl.run.iPrint = 1;
  // The count and the array are shortened together to keep them consistent. A lone structure is
  // both first and last, so all three differences are printed as 0.
  gCtl.store.nstr = 1;
  gCtl.store.s.resize(1);
  ASSERT_TRUE(OpenUnit(21, Path("one.gro")));
  PrintGrowthRow(0, 21);
  CloseUnit(21);
  EXPECT_EQ(ReadFile(Path("one.gro")),
            "    1    8    0.5000000       -19.8215   0.00000   37  100     0  0  0         2.4777         0.0000"
            "         0.0000         0.0000\n");
}

// Whole jobs run by the program from an input file.
class GlobalOptJobTest : public GlobalOptTest {
 protected:
  // Writes JOB.inp with the task line and an argon potential and structure,
  // runs the program in the test directory and returns its exit status.
  int RunJob(const std::string& job, const std::string& taskLine, const std::string& sigma = "3.4") {
    std::ofstream in(dir_ / (job + ".inp"));
    in << "! Argon Lennard-Jones cluster (epsilon 1, sigma " << sigma << " Angstrom)\n"
       << taskLine << "\n*LJ 18 18\n 1.0 " << sigma << "\n\n@AR13 FOPT\n";
    // Places the atoms on a cubic grid with a spacing of 1.3, three by three per layer: atom 12
    // has indices 0, 1, 1 and lands at (0, 1.3, 1.3). The start is valid but far from the
    // icosahedral minimum.
    for (int i = 0; i < 13; ++i)
      in << "Ar " << 1.3 * (i % 3) << " " << 1.3 * ((i / 3) % 3) << " " << 1.3 * (i / 9) << "\n";
    in << "\n";
    // The stream must be closed before the program starts, or it could read an input whose end is
    // still in the buffer.
    in.close();
    return testing_files::RunProgram(dir_, job);
  }
};

TEST_F(GlobalOptJobTest, AbcJobFindsLJ13AndRepeats) {
  std::string lmFirst;
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(RunJob("abc13", "#GEOOPT=ABC SEED=(5,6) ABCO(MAXCYC=6)"), 0) << ReadFile(Path("console.txt"));
    const std::string lm = ReadFile(Path("abc13.lm"));
    const auto entries = ReadAbcEntries(lm);
    ASSERT_FALSE(entries.empty());
    EXPECT_NEAR(entries[0].E, KnownMinimum(13), 1e-6);
    EXPECT_EQ(Lines(lm)[2].substr(0, 7), " Cycle:");
    // RunID differs between runs; the rest of the file does not.
    const auto noRunId = [](const std::string& t) {
      std::string r;
      for (const auto& l : Lines(t))
        if (l.rfind(" RunID code:", 0) != 0) r += l + "\n";
      return r;
    };
    if (run == 0)
      lmFirst = noRunId(lm);
    else
      EXPECT_EQ(noRunId(lm), lmFirst);

    const std::string gpt = ReadFile(Path("AR13.gpt"));
    EXPECT_NE(gpt.find(" Final Local optimization after Global search by ABC method"), std::string::npos);
    EXPECT_NE(gpt.find(" Structure energy        E           :     -44.326801"), std::string::npos) << gpt;
    // The file holds a title, a column heading and one row per structure, hence three lines. In
    // the row 13^(-1/3) = 0.4252904, and the global cycle count at offset 53 equals the MAXCYC=6
    // of the task line.
    const auto gro = Lines(ReadFile(Path("abc13.gro")));
    ASSERT_EQ(gro.size(), 3u);
    EXPECT_EQ(gro[0].rfind(" Results of optimization of growing clusters. RunID: ", 0), 0u);
    EXPECT_EQ(gro[2].substr(0, 38), "    1   13    0.4252904       -44.3268");
    EXPECT_EQ(std::stoi(gro[2].substr(53, 5)), 6);  // GOcyc
    EXPECT_EQ(gro[2].substr(58, 12), "     0  0  0");
    EXPECT_NE(ReadFile(Path("abc13.out")).find(" *** Global Geometry Optimization via Artificial Bee Colony"),
              std::string::npos);
  }
}

TEST_F(GlobalOptJobTest, MmcJobFindsLJ13) {
  ASSERT_EQ(RunJob("mc13", "#GEOOPT=MC SEED=(3,3) MAXCYC=2000 MMCOPT=(TEMP=1.0)"), 0) << ReadFile(Path("console.txt"));
  const auto lm = Lines(ReadFile(Path("mc13.lm-AR13")));
  ASSERT_GT(lm.size(), 4u);
  EXPECT_EQ(lm[0], " Global optimization of geometry using MMC-SA algorithm");
  EXPECT_NEAR(std::stod(lm[3].substr(46, 20)), KnownMinimum(13), 1e-6);
  const std::string out = ReadFile(Path("mc13.out"));
  EXPECT_NE(out.find(" *** Metropolis Monte Carlo Simulated Annealing Geometry optimization is finished ***"),
            std::string::npos);
  // The report prints the energy with two decimals, so -44.3268 appears as -44.33; the sharper
  // check is the one on the list file above.
  EXPECT_NE(out.find(" Minimum F:     -44.33"), std::string::npos);
}

TEST_F(GlobalOptJobTest, GrowthListOfLJ3InReducedUnitsHoldsStationaryPointsOnly) {
  // Random boxes of half edge 6 sigma: many trials start far apart or nearly
  // on top of each other, where line searches fail.
  ASSERT_EQ(RunJob("grow3", "#GROWTH=(NBEG=3,NEND=3) SEED=(1,1) ABCO(MAXCYC=20)", "1.0"), 0)
      << ReadFile(Path("console.txt"));
  // Pairs the energy of an entry with its nine coordinates, filled as the lines are read: a
  // heading opens an entry, and the atom lines after it belong to that entry.
  std::vector<std::pair<double, std::vector<double>>> entries;
  for (const auto& l : Lines(ReadFile(Path("grow3.lm-Ar3")))) {
    if (l.rfind(" LMstructure", 0) == 0) {
      entries.push_back({std::stod(l.substr(60, 20)), {}});
    } else if (!entries.empty() && entries.back().second.size() < 9 && l.rfind("Ar", 0) == 0) {
      // The coordinates stand in 15-wide fields after the first 15 characters, at offsets 15, 30
      // and 45. The size limit of 9 in the condition ends the reading after three atoms.
      for (int k = 0; k < 3; ++k) entries.back().second.push_back(std::stod(l.substr(15 + 15 * k, 15)));
    }
  }
  ASSERT_GE(entries.size(), 2u);
  // Three atoms can all touch in a triangle, so the lowest energy is three pairs at -1.
  EXPECT_NEAR(entries[0].first, -3.0, 1e-6);
  for (const auto& [E, xyz] : entries) {
    ASSERT_EQ(xyz.size(), 9u);
    // The job ran in a separate process, so its potential does not exist here. The structure is
    // loaded with sigma 1.0, the value in the job's input, before the energy and gradient are
    // recomputed.
    testing_lj::LoadLJCluster(3, xyz, 1.0);
    std::vector<double> x = xyz, g(9);
    double F = 0.0;
    CalcEnergyGrad(9, x.data(), F, g.data());
    EXPECT_NEAR(F, E, 1e-5);
    // The six decimals of the file alone leave gradients up to about 1e-4;
    // the points where line searches failed had 2.6 and 6.2.
    double gg = 0.0, xx = 0.0;
    for (int k = 0; k < 9; ++k) {
      gg += g[k] * g[k];
      xx += x[k] * x[k];
    }
    // The gradient norm is divided by the coordinate norm, but by no less than 1, so that a
    // compact structure near the origin does not inflate the ratio. A gradient of 1e-4 passes,
    // while one of 2.6 would need coordinates of norm 2600.
    EXPECT_LT(std::sqrt(gg) / std::max(1.0, std::sqrt(xx)), 1e-3) << "E = " << E;
  }
}

TEST_F(GlobalOptJobTest, GrowthJobFindsKnownMinimaFrom3To13) {
  ASSERT_EQ(RunJob("grow", "#GROWTH=(NBEG=3,NEND=13) SEED=(1,1) ABCO(MAXCYC=20)"), 0) << ReadFile(Path("console.txt"));
  const auto out = Lines(ReadFile(Path("grow.out")));
  size_t head = 0;
  for (size_t k = 0; k < out.size(); ++k)
    if (out[k] == " Results of optimization of growing clusters: ") head = k;
  // head stays 0 if the title is not found, so this check also guards the indexing below.
  ASSERT_GT(head, 0u);
  ASSERT_GE(out.size(), head + 3 + 11);
  EXPECT_EQ(out[head + 2],
            "    i  Atoms  N**(-1/3)           E        Gnorm LOcyc GOcyc   NimFreq        Ea=-E/N           dE"
            "             dEa    d2E=E(n+1)+E(n-1)-2E");
  const auto gro = Lines(ReadFile(Path("grow.gro")));
  ASSERT_EQ(gro.size(), 2u + 11u);
  for (int i = 0; i < 11; ++i) {
    const std::string& row = out[head + 3 + i];
    const int nat = 3 + i;
    EXPECT_EQ(std::stoi(row.substr(5, 5)), nat) << row;
    // The row prints four decimals, which limits the comparison with the known minimum to 1e-4.
    EXPECT_NEAR(std::stod(row.substr(23, 15)), KnownMinimum(nat), 1e-4) << row;
    EXPECT_EQ(std::stoi(row.substr(53, 5)), 20) << row;  // GOcyc
    // The width is 130 characters. The last 60 are four 15-wide columns: Ea, dE, dEa and d2E, and
    // dropping the last of them gives the file row compared below.
    EXPECT_EQ(row.size(), 13u + 10u + 15u + 10u + 10u + 3u + 9u + 60u);
    // The file rows stop before d2E.
    EXPECT_EQ(gro[2 + i], row.substr(0, row.size() - 15));
    EXPECT_TRUE(std::filesystem::exists(Path("grow.lm-Ar" + std::to_string(nat)))) << nat;
  }
  // d2E of the first and last sizes is 0.
  EXPECT_EQ(out[head + 3].substr(out[head + 3].size() - 15), "         0.0000");
  EXPECT_EQ(out[head + 13].substr(out[head + 13].size() - 15), "         0.0000");
}

// Two structures whose names share their first 10 characters would keep
// their minima in one LM file: the job stops before any search, naming both
// and the file, and writes no LM file. Names that differ there keep a file
// each.
TEST_F(GlobalOptTest, StructuresThatWouldShareAnLMFileStopTheJob) {
  const std::string triangle = "Ar 0.0 0.0 0.0\nAr 1.1 0.0 0.0\nAr 0.55 0.95 0.0\n\n";
  const std::string potential = "*LJ 18 18\n 1.0 1.0\n\n";
  for (const std::string task : {"#GEOOPT=ABC ABCO=(MAXCYC=2,BEE=5) SEED=(1,2)", "#GEOOPT=MC MAXCYC=5 SEED=(1,2)"}) {
    SCOPED_TRACE(task);
    // The second task reuses the directory. Files of the first one are removed so that the checks
    // for present and absent list files concern the current task.
    for (const auto& f : std::filesystem::directory_iterator(dir_)) std::filesystem::remove_all(f.path());
    // The names differ in their eleventh character only, so both are cut to AR13ABCDEF.
    testing_files::WriteFile(dir_ / "same.inp", task + "\n" + potential + "@AR13ABCDEF1 FOPT\n" + triangle +
                                                    "@AR13ABCDEF2 FOPT\n" + triangle);
    EXPECT_EQ(testing_files::RunProgram(dir_, "same"), 1);
    EXPECT_NE(ReadFile(Path("same.out"))
                  .find(" ERROR! Structures 1 (AR13ABCDEF1) and 2 (AR13ABCDEF2) would keep their minima in one LM "
                        "file, same.lm-AR13ABCDEF, the second search replacing the first's list"),
              std::string::npos)
        << ReadFile(Path("same.out"));
    EXPECT_FALSE(std::filesystem::exists(Path("same.lm-AR13ABCDEF")));

    testing_files::WriteFile(dir_ / "apart.inp",
                             task + "\n" + potential + "@AR3A FOPT\n" + triangle + "@AR3B FOPT\n" + triangle);
    EXPECT_EQ(testing_files::RunProgram(dir_, "apart"), 0) << ReadFile(Path("apart.out"));
    for (const char* name : {"apart.lm-AR3A", "apart.lm-AR3B"})
      EXPECT_NE(ReadFile(Path(name)).find(" LMstructure"), std::string::npos) << name;
  }
}

// GEOOPT=ABC opens the structure report of its first structure only; the
// later structures have none during their searches, so what they write to
// it, their structure warnings among it, goes to the console. Each
// structure's final optimisation has its .gpt file.
TEST_F(GlobalOptTest, AbcWritesTheStructureReportOfItsFirstStructureOnly) {
  // The krypton atom has no potential, because the input defines the argon pair alone. This
  // provokes the warning whose destination the test follows; the job still ends with status 0.
  const std::string atoms = "Ar 0.0 0.0 0.0\nAr 1.1 0.0 0.0\nAr 0.55 0.95 0.0\nKr 5.0 5.0 5.0\n\n";
  testing_files::WriteFile(dir_ / "two.inp",
                           "#GEOOPT=ABC ABCO=(MAXCYC=1,BEE=5) SEED=(1,2)\n*LJ 18 18\n 1.0 1.0\n\n"
                           "@FIRST FOPT\n" +
                               atoms + "@SECOND FOPT\n" + atoms);
  ASSERT_EQ(testing_files::RunProgram(dir_, "two"), 0) << ReadFile(Path("two.out"));
  EXPECT_TRUE(std::filesystem::exists(Path("FIRST.opt")));
  EXPECT_FALSE(std::filesystem::exists(Path("SECOND.opt")));
  for (const char* gpt : {"FIRST.gpt", "SECOND.gpt"})
    EXPECT_NE(ReadFile(Path(gpt)).find(" Final Local optimization after Global search by ABC method"),
              std::string::npos)
        << gpt;
  const auto uncovered = [](const char* name) {
    return std::string(" WARNING! No potential covers the element pair Ar-Kr (18,36) of structure ") + name;
  };
  // The warnings are traced by structure name: the first one appears in its own report and not on
  // the console, the second on the console. The job report receives both.
  const std::string console = ReadFile(Path("console.txt")), report = ReadFile(Path("two.out"));
  EXPECT_NE(ReadFile(Path("FIRST.opt")).find(uncovered("FIRST")), std::string::npos);
  EXPECT_EQ(console.find(uncovered("FIRST")), std::string::npos) << console;
  EXPECT_NE(console.find(uncovered("SECOND")), std::string::npos) << console;
  for (const char* name : {"FIRST", "SECOND"}) EXPECT_NE(report.find(uncovered(name)), std::string::npos) << report;
}

}  // namespace
}  // namespace torvan
