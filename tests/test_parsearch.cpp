// The derivative-free parameter searches: whole ABC and MMC-SA jobs that fit
// Lennard-Jones and Gupta parameters back to energies made with known ones
// and reproduce themselves from their seed; the searches on objectives of
// known minimum; the bank of best sets with its file, the scout memory and
// the copy of the ReaxFF parameter file with the best set.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "control/input.h"
#include "control/linefile.h"
#include "control/program.h"
#include "control/random.h"
#include "control/runstate.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/state.h"
#include "fit_helpers.h"
#include "globalopt/lmlist.h"
#include "globalopt/searchutil.h"
#include "line_pattern.h"
#include "paropt/bank.h"
#include "paropt/bounds.h"
#include "paropt/paropt.h"
#include "paropt/reaxbest.h"
#include "paropt/state.h"
#include "reax_setup.h"
#include "reaxff/state.h"
#include "test_files.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;
using testing_files::CountOf;
using testing_files::JobDir;
using testing_files::Lines;
using testing_files::Pattern;
using testing_files::ReadFile;
using testing_files::WriteFile;

constexpr const char* kRunID = "261216-101500-123456";
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing_fits::Bounds;
using testing_fits::WithTaskLine;

// An ABC cycle line of a report.
const Pattern kCycleLine(R"(^[ \d]{5}\d   [ \d]{3}[ \d]{3}   .*)");

// A report or bank file without what differs from run to run: lines with
// dates, times and the run identifier, and the seconds ending each ABC
// cycle line.
std::string Masked(const std::string& text) {
  static const Pattern clock(R"(Date|[Tt]ime|RunID|run ID)");
  std::string out;
  for (std::string l : Lines(text)) {
    if (clock.Finds(l)) continue;
    if (kCycleLine.Matches(l) && l.size() > 10) l.resize(l.size() - 10);
    out += l + '\n';
  }
  return out;
}

// ---------------------------------------------------------------------------
// Whole jobs

TEST(ParSearchJob, AbcAndMmcRecoverTheParametersAndRepeatThemselves) {
  struct Case {
    const char* fixture;
    const char* task;
    bool mmc;
    double x1, x2;    // the parameters the references were made with
    size_t controls;  // control evaluations (every tenth cycle)
  };
  const Case cases[] = {
      {"ljfit.inp", "#PAROPT=MC MAXCYC=2000 MMCOPT=(TEMP=0.01) SEED=(1,2)", true, 0.5, 2.5, 0},
      {"ljfit.inp", "#PAROPT=ABC MAXCYC=50 ABCO=(BEE=20) SEED=(1,2)", false, 0.5, 2.5, 5},
      {"gupta.inp", "#PAROPT=ABC MAXCYC=100 ABCO=(BEE=30) SEED=(1,2)", false, 0.1, 1.2, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.task);
    JobDir dir;
    std::string report[2], bank[2];
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(dir.Run("fit", WithTaskLine(c.fixture, c.task)), 0) << dir.Read("console.txt");
      report[run] = dir.Read("fit.out");
      if (!c.mmc) bank[run] = dir.Read("fit.lm");
    }
    EXPECT_EQ(Masked(report[0]), Masked(report[1]));
    EXPECT_EQ(Masked(bank[0]), Masked(bank[1]));
    double x1 = 0.0, x2 = 0.0;
    if (c.mmc) {
      EXPECT_FALSE(fs::exists(dir / "fit.lm"));
      const size_t at = report[0].find("\n Minimum X: ");
      ASSERT_NE(at, std::string::npos);
      x1 = std::stod(report[0].substr(at + 13, 15));
      x2 = std::stod(report[0].substr(at + 28, 15));
      EXPECT_NE(report[0].find("\n Structures at minimum X point:\n"), std::string::npos);
    } else {
      const std::vector<std::string> lm = Lines(bank[0]);
      ASSERT_GT(lm.size(), 5u);
      EXPECT_EQ(lm[0], " Global parameter optimization using ABC algorithm");
      EXPECT_EQ(lm[3].substr(0, 17), " LMparameters   1");
      x1 = std::stod(lm[4].substr(0, 15));
      x2 = std::stod(lm[4].substr(15, 15));
      EXPECT_EQ(CountOf(report[0], "\n\n Control optimization with best solution:\n"), c.controls);
      EXPECT_NE(report[0].find("\n\n Geometry optimization with best solution:\n"), std::string::npos);
    }
    EXPECT_NEAR(x1, c.x1, 0.002);
    EXPECT_NEAR(x2, c.x2, 0.002);
  }
}

// The bank file of one fit fed back to the next by ABCINIT: with INIT=GAUSS
// its sets are the first sources, as stored. The same job may restart from
// its own bank (ABCINIT=(JOB.lm)): it is read whole before the bank is
// written anew, which goes through the link that JOB.lm is (renamed onto the
// file the link names, no temporary file left).
TEST(ParSearchJob, BankFileFeedsTheNextFit) {
  for (const char* next : {"next", "first"}) {
    SCOPED_TRACE(next);
    JobDir dir;
    fs::create_directory(dir / "keep");
    fs::create_symlink("keep/best.lm", dir / "first.lm");
    ASSERT_EQ(dir.Run("first", WithTaskLine("ljfit.inp", "#PAROPT=ABC MAXCYC=5 ABCO=(BEE=6,MAXLM=3) SEED=(1,2)")), 0)
        << dir.Read("console.txt");
    const std::vector<std::string> lm = Lines(dir.Read("first.lm"));
    ASSERT_EQ(lm.size(), 3u + 3 * 3);
    ASSERT_EQ(dir.Run(next, WithTaskLine("ljfit.inp",
                                         "#PAROPT=ABC MAXCYC=1 ABCO=(BEE=6,INIT=GAUSS,MAXLM=3) SEED=(3,4)\n"
                                         "#ABCINIT=(first.lm)")),
              0)
        << dir.Read("console.txt");
    const std::string report = dir.Read(next + std::string(".out"));
    EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;
    const size_t at = report.find(" Generation of starting population...\n");
    ASSERT_NE(at, std::string::npos);
    const std::vector<std::string> rows = Lines(report.substr(at));
    for (int e = 0; e < 3; ++e) {
      SCOPED_TRACE(e);
      const std::string& row = rows[1 + e];
      EXPECT_EQ(std::stoi(row.substr(0, 5)), e + 1);
      // The same objective but for the six decimals the file keeps of X.
      const double F = std::stod(lm[3 + 3 * e].substr(47));
      EXPECT_NEAR(std::stod(row.substr(5, 16)), F, 1e-5 * F);
      EXPECT_NEAR(std::stod(row.substr(21, 10)), std::stod(lm[4 + 3 * e].substr(0, 15)), 5e-5);
      EXPECT_NEAR(std::stod(row.substr(31, 10)), std::stod(lm[4 + 3 * e].substr(15, 15)), 5e-5);
    }
    EXPECT_TRUE(fs::is_symlink(dir / "first.lm"));
    const std::vector<std::string> again = Lines(dir.Read("keep/best.lm"));
    EXPECT_EQ(again.size(), lm.size());
    // The run identifier of the second run when it wrote its own bank.
    EXPECT_EQ(again[1] == lm[1], std::string(next) == "next");
    for (const fs::path& folder : {dir.path(), dir / "keep"})
      for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

// A fit whose structures run ABC geometry searches keeps its bank in JOB.lm
// and their lists of minima in JOB.lm- and the structure's label.
TEST(ParSearchJob, GeometrySearchesInsideAnAbcFitKeepTheirOwnLmFiles) {
  JobDir dir;
  ASSERT_EQ(dir.Run("fit",
                    "#GEOOPT=ABC ABCO=(MAXCYC=2,BEE=5)\n#PAROPT=ABC MAXCYC=1 SEED=(1,2)\n"
                    "*LJ 18 18\n 0.4 2.3\n 1 1\n 0.1 2.0\n 2.0 3.0\n\n"
                    "@AR3 FOPT EDISCREP=(E,-1.5)\nAr 0 0 0\nAr 2.8 0 0\nAr 1.4 2.4 0\n\n"),
            0)
      << dir.Read("console.txt");
  EXPECT_EQ(Lines(dir.Read("fit.lm"))[0], " Global parameter optimization using ABC algorithm");
  ASSERT_TRUE(fs::exists(dir / "fit.lm-AR3"));
  EXPECT_EQ(dir.Read("fit.lm-AR3").find("LMparameters"), std::string::npos);
}

// The trial vectors (two parameters) of the MC fit's moves in a report.
std::vector<std::array<double, 2>> McTrials(const std::string& report) {
  static const Pattern trial(R"( X: +(\S+) +(\S+) *)");
  std::vector<std::array<double, 2>> t;
  for (const std::string& l : trial.MatchingLines(report)) {
    const auto m = trial.Search(l);
    t.push_back({std::stod((*m)[1]), std::stod((*m)[2])});
  }
  return t;
}

// An MC fit over structures that a global search finds: each search seeds the
// generator afresh, and the fit draws on from its own place in the stream,
// so its moves go in many directions (the same draws every move would keep
// every trial on one line through the first) and the first trial is that of
// the fit without searches. Fits without searches draw as they always did.
TEST(ParSearchJob, AnMcFitOverSearchedStructuresDrawsAsIfTheSearchesHadNot) {
  const std::string fit =
      "#PAROPT=MC MAXCYC=6 SEED=(1,2)\n*LJ 18 18\n 0.4 2.3\n 1 1\n 0.1 0.5\n 2.0 4.5\n\n"
      "@AR3 FOPT EDISCREP=(E,-1.5)\nAr 0 0 0\nAr 2.8 0 0\nAr 1.4 2.4 0\n\n";
  JobDir dir;
  ASSERT_EQ(dir.Run("plain", fit), 0) << dir.Read("console.txt");
  const auto plain = McTrials(dir.Read("plain.out"));
  ASSERT_EQ(plain.size(), 6u);
  for (const char* search : {"#GEOOPT=ABC ABCO=(MAXCYC=2,BEE=5)\n", "#GEOOPT=MC\n"}) {
    SCOPED_TRACE(search);
    ASSERT_EQ(dir.Run("fit", search + fit), 0) << dir.Read("console.txt");
    const auto t = McTrials(dir.Read("fit.out"));
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0], plain[0]);
    // In units of the moves' start steps (0.025 and 0.25), the largest sine
    // of the angle at the first trial between the second and a later one.
    const auto d = [&](size_t k) {
      return std::array<double, 2>{(t[k][0] - t[0][0]) / 0.025, (t[k][1] - t[0][1]) / 0.25};
    };
    double sine = 0.0;
    for (size_t k = 2; k < t.size(); ++k) {
      const auto a = d(1), b = d(k);
      sine = std::max(sine, std::fabs(a[0] * b[1] - a[1] * b[0]) / (std::hypot(a[0], a[1]) * std::hypot(b[0], b[1])));
    }
    EXPECT_GT(sine, 0.1);
  }
  // Without searches: the results of the build before the fit's own stream.
  ASSERT_EQ(dir.Run("mc", WithTaskLine("ljfit.inp", "#PAROPT=MC MAXCYC=30 SEED=(1,2)")), 0);
  const std::string mc = dir.Read("mc.out");
  EXPECT_NE(mc.find("\n Minimum X:    0.458149        2.52826    \n"), std::string::npos) << mc;
  EXPECT_NE(mc.find(" Total discrepancy for     4 structures:       3.823577"), std::string::npos);
  ASSERT_EQ(dir.Run("abc", WithTaskLine("ljfit.inp", "#PAROPT=ABC MAXCYC=3 ABCO=(BEE=6) SEED=(1,2)")), 0);
  const std::vector<std::string> bank = Lines(dir.Read("abc.lm"));
  ASSERT_GT(bank.size(), 4u);
  EXPECT_EQ(bank[3], " LMparameters   1            OptFunction value:           14.084429");
  EXPECT_EQ(bank[4], "       0.615644       2.515031");
}

// De sigma of the H-O bond of ffield.reax.cho, flagged and started 10 % off,
// fitted back to the single-point energies the file itself gives three H/O
// molecules: MC lands on it and writes it into both best sets, which keep
// every other parameter; the ABC copy of the sectioned file differs from it
// in that row and its comment line only.
TEST(ParSearchJob, ReaxBondParameterFittedBackToItsOwnEnergies) {
  TORVAN_NEED_CHO();
  JobDir dir;
  fs::copy_file(testing_reax::kChoFile, dir / "ff.rpm");
  EXPECT_NE(dir.Run("convert", "#PAROPT\n*REAX ff.rpm\n\n"), 0);  // converts, then stops
  const std::vector<std::string> rps = Lines(dir.Read("ff.rpm.rps"));
  const std::string molecules[][2] = {
      {"H2O",
       "O -0.3088757355 0.0 -0.2390709305\nH -0.3088757355 0.0 0.7181290695\nH 0.6177514710 0.0 -0.4790581389\n"},
      {"H2OSTR", "O 0.0 0.0 0.0\nH 1.15 0.0 0.0\nH -0.24 0.93 0.0\n"},
      {"H2O2", "O 0.0 0.0 0.0\nO 1.45 0.0 0.0\nH -0.30 0.93 0.0\nH 1.75 0.0 0.93\n"},
  };
  std::string refJob = "#GEOOPT\n*REAX ff.rpm.rps\n\n";
  for (const auto& [name, atoms] : molecules) refJob += "@" + name + " SP\n" + atoms + "\n";
  ASSERT_EQ(dir.Run("ref", refJob), 0) << dir.Read("console.txt");
  const std::string refReport = dir.Read("ref.out");
  std::string structures;
  for (const auto& [name, atoms] : molecules) {
    // The summary row: number, name, atoms, cycles, energy.
    const auto m = Pattern("\n +\\d+ " + name + " +\\d+ +\\d+ +(-?\\d+\\.\\d+) ").Search(refReport);
    ASSERT_TRUE(m.has_value()) << name;
    structures += "@" + name + " SP EDISCREP=(E," + (*m)[1] + ")\n" + atoms + "\n";
  }

  // The first row of the H-O bond entry, Des 180.4373.
  const auto entry = std::find_if(rps.begin(), rps.end(),
                                  [](const std::string& l) { return l.rfind("*BOND    2    3  ( H  - O  )", 0) == 0; });
  ASSERT_LT(entry + 2, rps.end());
  const size_t desLine = entry + 2 - rps.begin();
  const std::string desRow = "    1   180.43730    =     0.00000     0.00000     216    0    1     ! Des";
  ASSERT_EQ(rps[desLine], desRow);
  std::vector<std::string> flagged = rps;
  flagged[desLine] = "    1   198.48103    $   150.00000   220.00000     216    0    1     ! Des";
  std::string text;
  for (const std::string& l : flagged) text += l + '\n';
  dir.Write("ff.rps", text);
  const double des = 180.4373;

  // The best sets are named by the run: ff.rps_best and six digits, ".RPM" for the standard layout.
  auto bestFiles = [&dir] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("ff.rps_best", 0) == 0) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };

  ASSERT_EQ(dir.Run("mc", "#PAROPT=MC MAXCYC=300 SEED=(1,2)\n*REAX ff.rps\n\n" + structures), 0)
      << dir.Read("console.txt");
  const std::string report = dir.Read("mc.out");
  const size_t at = report.find("\n Minimum X: ");
  ASSERT_NE(at, std::string::npos);
  const double x = std::stod(report.substr(at + 13, 15));
  EXPECT_NEAR(x, des, 0.01 * des);
  std::vector<std::string> best = bestFiles();
  ASSERT_EQ(best.size(), 2u);
  ASSERT_EQ(best[1], best[0] + ".RPM");
  // Lines of a best set besides its comment line (the second) and the Des row are the flagged file's.
  auto sameElsewhere = [&](const std::vector<std::string>& file) {
    ASSERT_EQ(file.size(), flagged.size());
    EXPECT_EQ(file[1].rfind("! RunID: ", 0), 0u);
    for (size_t k = 0; k < file.size(); ++k) {
      if (k == 1 || k == desLine) continue;
      EXPECT_EQ(file[k], flagged[k]) << "line " << k + 1;
    }
  };
  const std::vector<std::string> sectioned = Lines(dir.Read(best[0]));
  sameElsewhere(sectioned);
  EXPECT_NEAR(std::stod(sectioned[desLine].substr(5, 12)), x, 1e-3);
  EXPECT_EQ(sectioned[desLine].substr(0, 5) + sectioned[desLine].substr(17),
            "    1    $   150.00000   220.00000     216    1    1     ! Des");  // fitted parameter 1
  ReaxParamSet orig, back;
  ReadReaxRPM(testing_reax::kChoFile, orig);
  ReadReaxRPM((dir / best[1]).string(), back);
  ASSERT_EQ(back.Bond.size(), orig.Bond.size());
  ReaxBond& ho = back.Bond[5];
  ASSERT_EQ(std::make_pair(ho.it1, ho.it2), std::make_pair(2, 3));
  EXPECT_NEAR(ho.Des, x, 1e-3);
  ho.Des = orig.Bond[5].Des;
  EXPECT_TRUE(back == orig);

  for (const std::string& f : best) fs::remove(dir / f);
  ASSERT_EQ(dir.Run("abc", "#PAROPT=ABC MAXCYC=5 ABCO=(BEE=6) SEED=(1,2)\n*REAX ff.rps\n\n" + structures), 0)
      << dir.Read("console.txt");
  const double x1 = std::stod(Lines(dir.Read("abc.lm"))[4].substr(0, 15));
  EXPECT_NEAR(x1, des, 0.01 * des);
  best = bestFiles();
  ASSERT_EQ(best.size(), 1u);  // the copy only
  const std::vector<std::string> copy = Lines(dir.Read(best[0]));
  sameElsewhere(copy);
  EXPECT_EQ(copy[desLine], flagged[desLine].substr(0, 5) + FmtF(x1, 12, 5) + flagged[desLine].substr(17));
  EXPECT_EQ(dir.Read("ff.rps"), text);  // the fits' own file is left as it was

  // SQP with difference steps of 0.1 % of Des; without a cycle the best sets hold the start.
  for (const std::string& f : bestFiles()) fs::remove(dir / f);
  ASSERT_EQ(dir.Run("sqp", "#PAROPT MAXCYC=20\n*REAX ff.rps\n\n" + structures), 0) << dir.Read("console.txt");
  const std::vector<std::string> sqp = Lines(dir.Read("sqp.out"));
  EXPECT_NE(dir.Read("sqp.out").find(" *** SUCCESS! Optimization completed in"), std::string::npos);
  const auto last =
      std::find_if(sqp.rbegin(), sqp.rend(), [](const std::string& l) { return l.rfind(" X: ", 0) == 0; });
  ASSERT_NE(last, sqp.rend());
  EXPECT_NEAR(std::stod(last->substr(4, 12)), des, 1e-3 * des) << *last;
  for (const std::string& f : bestFiles()) fs::remove(dir / f);
  ASSERT_EQ(dir.Run("none", "#PAROPT MAXCYC=0\n*REAX ff.rps\n\n" + structures), 0) << dir.Read("console.txt");
  best = bestFiles();
  ASSERT_EQ(best.size(), 2u);
  EXPECT_EQ(Lines(dir.Read(best[0]))[desLine].substr(5, 12), flagged[desLine].substr(5, 12));
}

// ---------------------------------------------------------------------------
// The searches on objectives of known minimum

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    gCtl.run.iPrint = 1;
    gCtl.run.iSeed1 = 1;
    gCtl.run.iSeed2 = 2;
    gCtl.files.RunID = kRunID;
    gCtl.files.InName = (dir_ / "job.inp").string();
    OpenUnit(kJobReport, (dir_ / "job.out").string());
    Bounds(-5.0, 5.0);
  }
  void TearDown() override {
    CloseUnit(kJobReport);
    SetRandomSource({});
    SetReaxBestWriter({});
  }
  std::string Report() {
    Unit(kJobReport).flush();
    return dir_.Read("job.out");
  }
  // The objective f, with every point and value it was asked for.
  ParObjective Recorded(std::function<double(const std::vector<double>&)> f) {
    return [this, f](int m, const double* X, double& F) {
      xs_.emplace_back(X, X + m);
      F = f(xs_.back());
      fs_.push_back(F);
    };
  }
  static double Quadratic(const std::vector<double>& x) {
    double F = 0.0;
    for (size_t k = 0; k < x.size(); ++k) F += (x[k] - 0.5 * (k + 1)) * (x[k] - 0.5 * (k + 1));
    return F;
  }
  JobDir dir_;
  std::vector<std::vector<double>> xs_;
  std::vector<double> fs_;
};

using AbcSearchTest = SearchTest;

TEST_F(AbcSearchTest, FewerThanFiveBeesAreRefusedBeforeAnyEvaluation) {
  gCtl.abc.nBee = 4;
  std::vector<double> X = {1.0, 1.0};
  double F = 0.0;
  try {
    ParOptABC(2, X.data(), F, Recorded(Quadratic));
    ADD_FAILURE() << "the search ran";
  } catch (const RunStop& stop) {
    EXPECT_NE(std::string(stop.what()).find(" ERROR! ABC parameter search: BEE=4"), std::string::npos);
  }
  EXPECT_TRUE(xs_.empty());
}

TEST_F(AbcSearchTest, CyclesControlEvaluationsAndTheFinalPass) {
  struct Case {
    int cycles, MaxLM;
    size_t controls;
  };
  const Case cases[] = {{0, 10, 0}, {9, 10, 0}, {25, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycles);
    CloseUnit(kJobReport);
    SetUp();
    xs_.clear();
    fs_.clear();
    gCtl.run.MaxOptCyc = c.cycles;
    gCtl.abc.nBee = 6;
    gCtl.abc.MaxLM = c.MaxLM;
    std::vector<double> X = {4.0, -4.0};
    double F = 0.0;
    // Report mode and switch of every pass: 1 for the start, 4 for the
    // control evaluations and the final pass, 0 (both) for the search.
    std::vector<int> modes;
    ParOptABC(2, X.data(), F, Recorded([&modes](const std::vector<double>& x) {
                modes.push_back(10 * gCtl.run.iOutMode + gCtl.run.iPrint);
                return Quadratic(x);
              }));
    EXPECT_EQ(modes.front(), 11);
    EXPECT_EQ(modes.back(), 41);
    EXPECT_EQ(static_cast<size_t>(std::count(modes.begin(), modes.end(), 41)), c.controls + 1);
    EXPECT_EQ(static_cast<size_t>(std::count(modes.begin(), modes.end(), 0)), modes.size() - c.controls - 2);
    const std::string text = Report();
    EXPECT_EQ(CountOf(text, "\n\n Control optimization with best solution:\n"), c.controls);
    const std::vector<std::string> cycleLines = kCycleLine.MatchingLines(text);
    ASSERT_EQ(cycleLines.size(), static_cast<size_t>(c.cycles) + 1);
    EXPECT_EQ(cycleLines[0].substr(0, 34), "     0     0  0     0  0     0    ");
    EXPECT_EQ(cycleLines[0].size(), 34u + 11 * c.MaxLM + 10);
    // The final pass is at bank entry 1: with no cycle, the best start source.
    if (c.cycles == 0) {
      size_t best = 1;
      for (size_t i = 2; i <= 6; ++i)
        if (fs_[i] < fs_[best]) best = i;
      EXPECT_EQ(xs_.back(), xs_[best]);
      EXPECT_EQ(xs_.size(), 1u + 6 + 1);
    }
    EXPECT_EQ(F, fs_.back());
    EXPECT_EQ(gCtl.run.iOutMode, 4);
    EXPECT_EQ(gCtl.run.iPrint, 1);
    if (c.MaxLM == 1) {
      EXPECT_NE(text.find("\n        success  success   number     LM1(GM)    Time,s\n"), std::string::npos);
    }
  }
}

TEST_F(AbcSearchTest, StartsFromTheScoutMemory) {
  // INIT=GAUSS without ABCINIT files: source 1 is the start vector, the other
  // sources are variations of it by a thousandth of each bound range.
  gCtl.run.MaxOptCyc = 1;
  gCtl.abc.nBee = 8;
  gCtl.abc.iInitDistr = 1;
  gCtl.abc.iScoutMemo = 250;
  std::vector<double> X = {1.0, -2.0, 3.0};
  const std::vector<double> X0 = X;
  double F = 0.0;
  ParOptABC(3, X.data(), F, Recorded(Quadratic));
  EXPECT_EQ(xs_[0], X0);  // the start evaluation
  EXPECT_EQ(xs_[1], X0);  // source 1
  for (int i = 2; i <= 8; ++i) {
    EXPECT_NE(xs_[i], X0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(xs_[i][k], X0[k], 6 * 0.01) << i;
  }
  const std::string text = Report();
  EXPECT_NE(text.find("\n Fraction of scouts with memory:     0.250\n Cluster generation            : Random Gauss "
                      "deviation\n"),
            std::string::npos);
}

TEST_F(AbcSearchTest, MemoryScoutsLoadTheMemoryForRandomStarts) {
  // INIT=RAND with memory scouts: the memory is loaded all the same.
  gCtl.run.MaxOptCyc = 3;
  gCtl.abc.nBee = 5;
  gCtl.abc.ScoutLimit = 0;
  gCtl.abc.iScoutMemo = 1000;
  std::vector<double> X = {1.0, -2.0};
  double F = 0.0;
  ParOptABC(2, X.data(), F, Recorded(Quadratic));
  EXPECT_EQ(gFit.mem.NMem, 1);
  EXPECT_EQ(gFit.mem.Set(0)[0], 1.0);
  EXPECT_EQ(gFit.mem.Set(0)[1], -2.0);
  EXPECT_NE(
      Report().find("\n Fraction of scouts with memory:     1.000\n Cluster generation            : Uniform Random\n"),
      std::string::npos);
}

TEST_F(AbcSearchTest, FailedEvaluations) {
  // Half the box fails: the search runs on and banks only real values.
  gCtl.run.MaxOptCyc = 5;
  gCtl.abc.nBee = 10;
  std::vector<double> X = {-1.0, 1.0};
  double F = 0.0;
  ParOptABC(2, X.data(), F, Recorded([](const std::vector<double>& x) { return x[0] > 0.0 ? kNaN : Quadratic(x); }));
  EXPECT_LE(xs_.back()[0], 0.0);
  EXPECT_FALSE(std::isnan(F));
  // Every start failed and no cycle runs: the final pass repeats the start.
  CloseUnit(kJobReport);
  SetUp();
  xs_.clear();
  gCtl.run.MaxOptCyc = 0;
  gCtl.abc.nBee = 10;
  X = {-1.0, 1.0};
  ParOptABC(2, X.data(), F, Recorded([](const std::vector<double>&) { return kNaN; }));
  EXPECT_EQ(xs_.back(), (std::vector<double>{-1.0, 1.0}));
  EXPECT_EQ(xs_.size(), 1u + 10 + 1);
  // Every source failed: the onlookers' tournament stops the run.
  CloseUnit(kJobReport);
  SetUp();
  xs_.clear();
  try {
    ParOptABC(2, X.data(), F, Recorded([](const std::vector<double>&) { return kNaN; }));
    ADD_FAILURE() << "the search ran";
  } catch (const RunStop& stop) {
    EXPECT_NE(std::string(stop.what()).find("TournamentSelect5: no food source"), std::string::npos);
  }
}

// A flat objective: no candidate is better than its source, so every
// source, the best ones too, goes to a scout after SCOUTLIMIT cycles; the
// bank holds the one value.
TEST_F(AbcSearchTest, EqualCandidatesDoNotReplaceAndSourcesAgeToScouts) {
  gCtl.run.MaxOptCyc = 4;
  gCtl.abc.nBee = 5;
  gCtl.abc.ScoutLimit = 2;
  gCtl.abc.MaxLM = 2;
  std::vector<double> X = {1.0, -2.0};
  double F = 0.0;
  ParOptABC(2, X.data(), F, Recorded([](const std::vector<double>&) { return 1.0; }));
  const std::string text = Report();
  const char* rows[] = {"     0     0  0     0  0     0         1.0000***********",
                        "     1     0  0     0  0     0         1.0000***********",
                        "     2     0  0     0  0     0         1.0000***********",
                        "     3     0  0     0  0    50         1.0000***********",
                        "     4     0  0     0  0     0         1.0000***********"};
  for (const char* row : rows) EXPECT_NE(text.find(std::string("\n") + row), std::string::npos) << row;
  EXPECT_EQ(xs_.size(), 1u + 5 + 4 * 10 + 50 + 1);
}

TEST(AbcMoves, EmployedBeeShares) {
  // Partners at 0, 3 and 6: equal |F| (0 included) give the centroid; all the
  // weight on a: centroid - 2 Xa + Xb + Xd.
  struct Case {
    double Fa, Fb, Fd, X;
  };
  const Case cases[] = {{0, 0, 0, 3.0}, {2, -2, 2, 3.0}, {1, 0, 0, 12.0}};
  for (const Case& c : cases) {
    const double Xa = 0.0, Xb = 3.0, Xd = 6.0;
    double X = kNaN;
    EmployedBeeCandidate(1, &Xa, &Xb, &Xd, c.Fa, c.Fb, c.Fd, &X);
    EXPECT_DOUBLE_EQ(X, c.X) << c.Fa << " " << c.Fb << " " << c.Fd;
  }
}

// ---------------------------------------------------------------------------
// The bank and its file

using BankTest = SearchTest;

// Population of SN sources of m values: source i holds F[i] and, at k,
// 10 i + k + 0.125.
std::vector<double> Sets(int m, int SN) {
  std::vector<double> p(static_cast<size_t>(m) * SN);
  for (int i = 0; i < SN; ++i)
    for (int k = 0; k < m; ++k) p[static_cast<size_t>(i) * m + k] = 10.0 * i + k + 0.125;
  return p;
}

TEST_F(BankTest, MergeAndFileLayout) {
  LMList bank;
  InitParBank(12, 3, bank);
  const std::string name = dir_ / "job.lm";
  std::vector<double> pop = Sets(12, 4);
  pop[3] = 123456789.0;  // too wide for F15.6
  pop[4] = -0.0000004;
  const double F[4] = {5.0, 5.0000004, 7.0, BadF};
  SaveBestLMsInit(4, F, pop.data(), bank, name);
  // 5.0000004 is the value 5.0 again; the failed source never enters.
  EXPECT_EQ(bank.ELM, (std::vector<double>{5.0, 7.0, BadF}));
  EXPECT_EQ(bank.X(1)[0], pop[24]);
  const std::string text = ReadFile(name);
  const fs::path golden = fs::path(TORVAN_TEST_DATA) / "paropt" / "bank.golden";
  if (std::getenv("TORVAN_UPDATE_GOLDEN")) WriteFile(golden, text);
  EXPECT_EQ(text, ReadFile(golden));

  // Cycle 1 always writes; later a cycle without a new value does not, even
  // when a source within 1e-6 of a banked value holds another set.
  const double F2[4] = {7.0000009, 5.0, 8.0, 9.0};
  fs::remove(name);
  SaveBestLMs(1, 4, F2, Sets(12, 4).data(), bank, name);
  EXPECT_TRUE(fs::exists(name));
  EXPECT_EQ(bank.ELM, (std::vector<double>{5.0, 7.0, 8.0}));
  fs::remove(name);
  SaveBestLMs(2, 4, F2, pop.data(), bank, name);
  EXPECT_FALSE(fs::exists(name));
  EXPECT_EQ(bank.X(1)[0], pop[24]);
  const double F3[4] = {6.0, 5.0, 8.0, 9.0};
  SaveBestLMs(3, 4, F3, pop.data(), bank, name);
  EXPECT_EQ(bank.ELM, (std::vector<double>{5.0, 6.0, 7.0}));
  EXPECT_EQ(Lines(ReadFile(name))[2], " Cycle:         3   Best    3  minima found:");
}

// The bank file is replaced whole when its unit closes: until then the old
// file stays as it was, and a bank that is not written to its end leaves the
// old one (a run stopped midway leaves a bank that can be read back).
TEST_F(BankTest, BankFileIsReplacedWholeAtItsClose) {
  const std::string name = dir_ / "job.lm";
  WriteFile(name, "old bank\n");
  OpenReplacingFile(kLmFile, name, "file of best parameter sets");
  Unit(kLmFile) << "new bank\n";
  Unit(kLmFile).flush();
  EXPECT_EQ(ReadFile(name), "old bank\n");
  CloseUnit(kLmFile);
  EXPECT_EQ(ReadFile(name), "new bank\n");
  OpenReplacingFile(kLmFile, name, "file of best parameter sets");
  Unit(kLmFile) << "cut";
  Unit(kLmFile).setstate(std::ios::badbit);
  EXPECT_THROW(CloseUnit(kLmFile), RunStop);
  EXPECT_EQ(ReadFile(name), "new bank\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"job.lm", "job.out"}));
}

// Writes a bank file of m parameters with the given values (the sets of
// Sets(m, SN)); returns its name.
std::string WriteBank(const JobDir& dir, const std::string& file, int m, int MaxLM, std::vector<double> F,
                      std::vector<double> pop = {}) {
  LMList bank;
  InitParBank(m, MaxLM, bank);
  if (pop.empty()) pop = Sets(m, static_cast<int>(F.size()));
  MergeAbcPopulation(0, static_cast<int>(F.size()), 0, F.data(), pop.data(), bank);
  const std::string name = dir / file;
  WriteParBankFile(0, bank, name);
  return name;
}

TEST_F(BankTest, FilesReadBackAsScoutMemory) {
  // Three parameters, two of four entries filled; a wide value keeps nine
  // significant digits.
  std::vector<double> pop = Sets(3, 2);
  pop[1] = -123456789.0;
  pop[5] = 2.5e110;
  gCtl.abcInit.nAbcInit = 1;
  gCtl.abcInit.AbcInitFile[0] = WriteBank(dir_, "two.lm", 3, 4, {2.0, 1.0}, pop);
  const double X0[3] = {0.0, 0.0, 0.0};
  InitScoutMemory(X0, 3);
  ASSERT_EQ(gFit.mem.NMem, 2);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(gFit.mem.Set(0)[k], pop[3 + k], 5e-7 + 1e-9 * std::fabs(pop[3 + k])) << k;
    EXPECT_NEAR(gFit.mem.Set(1)[k], pop[k], 5e-7 + 1e-9 * std::fabs(pop[k])) << k;
  }

  // Three files of 40 entries: the memory takes the first 100 sets.
  for (int f = 0; f < 3; ++f) {
    std::vector<double> F(40);
    for (int e = 0; e < 40; ++e) F[e] = 100.0 * f + e;
    gCtl.abcInit.AbcInitFile[f] = WriteBank(dir_, "forty" + std::to_string(f) + ".lm", 1, 40, F);
  }
  gCtl.abcInit.nAbcInit = 3;
  InitScoutMemory(X0, 1);
  ASSERT_EQ(gFit.mem.NMem, 100);
  EXPECT_EQ(gFit.mem.Set(40)[0], Sets(1, 40)[0]);
  EXPECT_EQ(gFit.mem.Set(99)[0], Sets(1, 40)[19]);

  // Files that do not hold the sets stop the run naming the file.
  const std::string twoPars = WriteBank(dir_, "twopars.lm", 2, 2, {1.0, 2.0});
  const std::string threePars = WriteBank(dir_, "threepars.lm", 3, 2, {1.0, 2.0});
  const struct {
    std::string file;
    int m;
  } bad[] = {{twoPars, 3}, {threePars, 2}, {dir_ / "missing.lm", 2}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.file);
    gCtl.abcInit.nAbcInit = 1;
    gCtl.abcInit.AbcInitFile[0] = b.file;
    try {
      InitScoutMemory(X0, b.m);
      ADD_FAILURE() << "read";
    } catch (const RunStop& stop) {
      const std::string what = stop.what();
      EXPECT_EQ(what.rfind(" ERROR!", 0), 0u) << what;
      EXPECT_NE(what.find(b.file), std::string::npos) << what;
    }
  }
}

TEST_F(BankTest, NewSourcesFromTheMemory) {
  ScoutMemory& mem = gFit.mem;
  mem.m = 2;
  mem.NMem = 3;
  mem.MEM = {1.0, 3.0, 2.0, 1.0, 3.0, 3.0};
  mem.MEM.resize(2 * ScoutMemory::kMaxSets, 0.0);
  gCtl.par.XLB[1] = gCtl.par.XUB[1] = 1.0;  // sigma 0 for the second value
  double X[2];
  ScoutWithMemory(2, 2, X);
  EXPECT_EQ(X[0], 2.0);  // stored set 2 itself
  EXPECT_EQ(X[1], 1.0);
  struct Case {
    int source;
    double mean, second;  // the stored set's values
  };
  for (const Case& c : {Case{5, 2.0, 1.0}, Case{6, 3.0, 3.0}, Case{4, 1.0, 3.0}}) {
    ScoutWithMemory(c.source, 2, X);
    EXPECT_NE(X[0], c.mean) << c.source;
    EXPECT_NEAR(X[0], c.mean, 6 * 0.01) << c.source;
    EXPECT_EQ(X[1], c.second) << c.source;  // even outside [1, 1]
  }
  // Nothing stored (never loaded, or files without sets): a uniform start.
  for (int n : {-1, 0}) {
    mem.NMem = n;
    X[0] = X[1] = kNaN;
    ScoutWithMemory(7, 2, X);
    EXPECT_TRUE(X[0] >= -5.0 && X[0] <= 5.0) << n;
    EXPECT_EQ(X[1], 1.0);
  }
  // Source 0 reloads the memory from X.
  X[0] = 0.25;
  ScoutWithMemory(0, 2, X);
  EXPECT_EQ(mem.NMem, 1);
  EXPECT_EQ(mem.Set(0)[0], 0.25);
}

// A sectioned file with rows flagged "$", "=", 1 and 2, "$" in comments,
// and an earlier run identifier; the value columns are 6-17.
const char* kHandFile =
    "*VEXAFORMAT REAXX PARAMETERS   copied by hand\n"
    "! RunID: 251201-101010-000001 --  Best parameters achieved. Cycle: 4\n"
    "*GENPAR     3\n"
    "! Item     X        Opt?    Xmin        Xmax     $ marks a fitted row\n"
    "    1    -4.00000    $    -5.00000    -1.00000   ! fitted\n"
    "    2     0.50000    =     0.00000     1.00000\n"
    "    3     7.00000    2     1.00000     9.00000   ! flag 2, not fitted: $\n"
    "*BOND    1    2  ( H  - O  )    3\n"
    "    1   100.00000    1    50.00000   150.00000\n"
    "    2     1.50000    0     1.00000     2.00000   $\n"
    "    3    12.00000    1     0.00000 2000000.00000   ! RunID in a row's comment\n";

// Reads the potentials of a job input into the run (a fresh one after SetUp).
void ReadPotentials(const JobDir& dir, const std::string& input) {
  WriteFile(dir / "job.inp", input);
  gCtl.files.Folder = dir.path().string() + "/";  // the job's folder, where the best sets go
  ASSERT_TRUE(JobInput().Open(dir / "job.inp"));
  ReadJobInput(0);
  JobInput().Close();
  BuildParVector();
}

// An LJ potential with its epsilon fitted, then the REAX potential of the
// hand-made file.
void ReadHandJob(const JobDir& dir) {
  WriteFile(dir / "hand.rps", kHandFile);
  ReadPotentials(dir, "*LJ 18 18\n 0.4 2.3\n 1 0\n 0.1 2.0\n 2.0 3.0\n\n*REAX " + (dir / "hand.rps").string() + "\n");
  ASSERT_EQ(gCtl.par.NOptPar, 4);  // epsilon, general 1, bond 1 and 3
}

// The first six REAX values of a sectioned file loaded into a fresh run.
std::vector<double> LoadedValues(const JobDir& dir, const std::string& file) {
  ReadPotentials(dir, "*REAX " + file + "\n");
  EXPECT_GE(gEn.pot.PotDef_[0].NumPar, 6);
  return std::vector<double>(gEn.pot.Par[0].begin(), gEn.pot.Par[0].begin() + 6);
}

TEST_F(BankTest, BestParameterCopyFillsTheFittedReaxRows) {
  ReadHandJob(dir_);
  // Read before the first pass, as the fit does: the copies come from that text.
  KeepReaxCopySource(gReax.files.ReaxRpsName);
  const std::string copy = gReax.files.ReaxBestName;
  EXPECT_EQ(copy, dir_ / "hand.rps_best123456");

  LMList bank;
  InitParBank(4, 2, bank);
  const std::string lm = dir_ / "job.lm";
  std::vector<double> pop = {0.41, -3.5, 110.0, 1999.125, 0.42, -2.0, 120.0, 5.0};
  const double F0[2] = {3.0, 2.0};
  SaveBestLMsInit(2, F0, pop.data(), bank, lm);
  const std::vector<std::string> lines = Lines(ReadFile(copy));
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "*VEXAFORMAT REAXX PARAMETERS");
  EXPECT_EQ(lines[1].rfind(std::string("! RunID: ") + kRunID +
                               " --  Best parameters achieved. LM1 of ABC-GO. Cycle:     0 Discrep:   2.0000000    "
                               " Date: ",
                           0),
            0u)
      << lines[1];
  const std::vector<std::string> hand = Lines(kHandFile);
  EXPECT_EQ(lines[2], hand[2]);
  EXPECT_EQ(lines[3], hand[3]);
  EXPECT_EQ(lines[4], "    1    -2.00000    $    -5.00000    -1.00000   ! fitted");
  EXPECT_EQ(lines[5], hand[5]);
  EXPECT_EQ(lines[6], hand[6]);
  EXPECT_EQ(lines[7], hand[7]);
  EXPECT_EQ(lines[8], "    1   120.00000    1    50.00000   150.00000");
  EXPECT_EQ(lines[9], hand[9]);
  EXPECT_EQ(lines[10], "    3     5.00000    1     0.00000 2000000.00000   ! RunID in a row's comment");

  // Better lower entries alone leave the copy; a better entry 1 rewrites it,
  // a value too wide for F12.5 with fewer decimals, from the file as it was
  // read (an edit of it since does not enter).
  fs::remove(copy);
  WriteFile(dir_ / "hand.rps", "*VEXAFORMAT REAXX PARAMETERS\n! edited while the fit runs\n");
  const double F1[2] = {2.5, 2.0};
  SaveBestLMs(1, 2, F1, pop.data(), bank, lm);
  EXPECT_FALSE(fs::exists(copy));
  pop[2] = 1234567.5;
  const double F2[2] = {1.0, 2.0};
  SaveBestLMs(2, 2, F2, pop.data(), bank, lm);
  const std::vector<std::string> again = Lines(ReadFile(copy));
  ASSERT_EQ(again.size(), 11u);
  EXPECT_NE(again[1].find("Cycle:     2 Discrep:   1.0000000    "), std::string::npos);
  EXPECT_EQ(again[8], "    1 1234567.500    1    50.00000   150.00000");

  // The copy loads back with those values.
  CloseUnit(kJobReport);
  SetUp();
  EXPECT_EQ(LoadedValues(dir_, copy), (std::vector<double>{-3.5, 0.5, 7.0, 1234567.5, 1.5, 1999.125}));
  EXPECT_EQ(gEn.pot.PotDef_[0].NumPar, 6);
}

// The best sets of the SQP and MMC-SA fits: the table and the ReaxFF set
// brought to X, then both layouts written with the comment.
TEST_F(BankTest, BestReaxSetsInBothLayouts) {
  ReadHandJob(dir_);
  const double X[4] = {0.45, -2.5, 130.0, 7.25};
  const std::string comment = " Best parameters achieved. Cycle:    3 Discrep:  1.5000     Gnorm:  0.0000    ";
  WriteReaxBestSets(4, X, comment);
  EXPECT_EQ(gEn.pot.Par[0][0], 0.45);
  const std::string rpm = gReax.files.ReaxBestRpmName;
  EXPECT_EQ(rpm, dir_ / "hand.rps_best123456.RPM");
  EXPECT_NE(Lines(ReadFile(rpm))[0].find(" Comment: Best parameters achieved. Cycle:    3"), std::string::npos);
  const std::string best = gReax.files.ReaxBestName;
  EXPECT_NE(ReadFile(best).find(std::string("! RunID: ") + kRunID + " --  Best parameters achieved. Cycle:    3"),
            std::string::npos);
  CloseUnit(kJobReport);
  SetUp();
  EXPECT_EQ(LoadedValues(dir_, best), (std::vector<double>{-2.5, 0.5, 7.0, 130.0, 1.5, 7.25}));
}

// ---------------------------------------------------------------------------
// MMC-SA

TEST(MmcAcceptance, MetropolisRule) {
  struct Case {
    double Ft, F, T, u;
    bool accepted;
  };
  const Case cases[] = {
      {1.0, 2.0, 1.0, 0.99, true},      // lower
      {2.0, 2.0, 0.0, 0.99, true},      // the same value, even at T = 0
      {2.5, 2.0, 1.0, 0.60, true},      // exp(-0.5) = 0.607 > u
      {2.5, 2.0, 1.0, 0.61, false},     //
      {2.5, 2.0, 0.0, 0.00, false},     // T = 0: greedy
      {2.5, 2.0, 1e-320, 0.0, false},   // T underflowing
      {2.5, 2.0, -1.0, 0.0, false},     // a negative temperature accepts nothing uphill
      {kNaN, 2.0, 1.0, 0.0, false},     // a trial that is not a number
      {kNaN, kNaN, 1.0, 0.0, false},    //
      {1e300, kNaN, 0.0, 0.99, true},   // a start that is not a number gives way
      {-kNaN, 2.0, 1e308, 0.0, false},  //
      {std::numeric_limits<double>::infinity(), 2.0, 1.0, 0.0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MetropolisAccepts(c.Ft, c.F, c.T, c.u), c.accepted) << c.Ft << " " << c.F << " " << c.T << " " << c.u;
}

using MmcSearchTest = SearchTest;

TEST_F(MmcSearchTest, StartStepsAndMovesWithinTheBounds) {
  const std::vector<double> starts = {0.05, 0.5, 5.0, 50.0, 500.0};
  std::vector<double> S(5);
  StepScales(5, starts.data(), S.data());
  EXPECT_EQ(S, (std::vector<double>{0.05, 0.5, 5.0, 50.0, 50.0}));
  struct Case {
    double u;                   // every random number
    double lower;               // the first parameter's lower bound
    std::vector<double> moved;  // the first trial
  };
  const Case cases[] = {
      {0.75, -1e4, {0.05125, 0.5125, 5.125, 51.25, 501.25}},
      // A start on its lower bound moves only inwards.
      {0.25, 0.05, {0.05, 0.4875, 4.875, 48.75, 498.75}},
  };
  for (const Case& c : cases) {
    CloseUnit(kJobReport);
    SetUp();
    xs_.clear();
    Bounds(-1e4, 1e4);
    gCtl.par.XLB[0] = c.lower;
    gCtl.run.MaxOptCyc = 1;
    SetRandomSource([u = c.u] { return u; });
    std::vector<double> X = starts;
    double F = 0.0;
    ParOptMMC(5, X.data(), F, Recorded(Quadratic));
    ASSERT_EQ(xs_.size(), 3u);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(xs_[1][k], c.moved[k], 1e-12) << c.u << " " << k;
  }
}

TEST_F(MmcSearchTest, StepsShrinkAtThirtyPerCentAcceptance) {
  // Three lower trials, then failures: after ten moves 3 of 10 are accepted,
  // so the tenth move narrows the steps again.
  gCtl.run.MaxOptCyc = 11;
  Bounds(-100.0, 100.0);
  SetRandomSource([] { return 0.75; });
  std::vector<double> X = {2.0};
  double F = 0.0;
  int n = 0;
  ParOptMMC(1, X.data(), F, Recorded([&n](const std::vector<double>&) { return n < 4 ? 10.0 - n++ : kNaN; }));
  ASSERT_EQ(xs_.size(), 13u);
  const double s0 = 0.25, X3 = xs_[3][0];
  EXPECT_NEAR(xs_[10][0] - X3, 0.5 * s0 * std::pow(1.03, 9), 1e-12);
  EXPECT_NEAR(xs_[11][0] - X3, 0.5 * s0 * std::pow(1.03, 8), 1e-12);
  EXPECT_EQ(X[0], X3);
  EXPECT_EQ(xs_.back(), xs_[3]);  // the final pass at the best set
}

TEST_F(MmcSearchTest, BestReaxSetsAtStrictImprovementsOnly) {
  gEn.pot.iPotTypeCur = 4;
  gCtl.mmc.StartTemp = 0.0;  // greedy
  gCtl.run.MaxOptCyc = 5;
  testing_fits::ReaxBestCalls recorded;
  const auto& calls = recorded.calls;
  const std::vector<double> values = {10.0, 9.0, 9.0, 12.0, 8.0, kNaN};
  int n = 0;
  std::vector<double> X = {1.0, 2.0};
  double F = 0.0;
  ParOptMMC(2, X.data(), F, Recorded([&](const std::vector<double>&) { return n < 6 ? values[n++] : 0.0; }));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].comment, " Best parameters achieved. Cycle:    1 Discrep:  9.0000     Gnorm:  0.0000    ");
  EXPECT_EQ(calls[1].comment, " Best parameters achieved. Cycle:    4 Discrep:  8.0000     Gnorm:  0.0000    ");
  EXPECT_EQ(calls[0].X, xs_[1]);
  EXPECT_EQ(calls[1].X, xs_[4]);
  const std::string text = Report();
  EXPECT_NE(text.find(" Accepted.      NSucc:    2  AccRatio:  1.0000  Temp:    0.00\n"), std::string::npos);
  EXPECT_NE(text.find(" Not accepted.  NSucc:    3  AccRatio:  0.6000  Temp:    0.00\n"), std::string::npos);
  EXPECT_NE(text.find("\n Minimum F:       8.00  at cycle    4\n"), std::string::npos);
  EXPECT_EQ(xs_.back(), xs_[4]);
  EXPECT_EQ(gCtl.run.iOutMode, 2);
}

TEST_F(MmcSearchTest, AStartThatIsNotANumberGivesWayToTheFirstFiniteTrial) {
  gEn.pot.iPotTypeCur = 4;
  gCtl.mmc.StartTemp = 0.0;
  gCtl.run.MaxOptCyc = 3;
  testing_fits::ReaxBestCalls recorded;
  const std::vector<double> values = {kNaN, 5.0, 6.0, 4.0, 0.0};
  int n = 0;
  std::vector<double> X = {1.0, 2.0};
  double F = 0.0;
  ParOptMMC(2, X.data(), F, Recorded([&](const std::vector<double>&) { return values[n++]; }));
  ASSERT_EQ(recorded.calls.size(), 2u);
  EXPECT_EQ(recorded.calls[0].X, xs_[1]);
  EXPECT_EQ(recorded.calls[1].X, xs_[3]);
  EXPECT_EQ(X, xs_[3]);
  EXPECT_EQ(xs_.back(), xs_[3]);
}

TEST_F(MmcSearchTest, CoolingRateAndNoMoves) {
  struct Case {
    int cycles;
    double rate;
    const char* line;
  };
  const Case cases[] = {{200, 0.995, " Cooling Rate        :    0.99500\n"},
                        {0, 0.0, " Cooling Rate        :    0.00000\n"},
                        {-3, 0.0, " Cooling Rate        :    0.00000\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycles);
    CloseUnit(kJobReport);
    SetUp();
    xs_.clear();
    gCtl.run.MaxOptCyc = c.cycles;
    std::vector<double> X = {1.0, 2.0};
    double F = 0.0;
    ParOptMMC(2, X.data(), F, Recorded(Quadratic));
    EXPECT_DOUBLE_EQ(gCtl.mmc.CoolingRate, c.rate);
    EXPECT_NE(Report().find(c.line), std::string::npos);
    ASSERT_EQ(xs_.size(), static_cast<size_t>(std::max(c.cycles, 0)) + 2);
    if (c.cycles <= 0) {
      EXPECT_EQ(xs_.back(), (std::vector<double>{1.0, 2.0}));
    }
  }
}

}  // namespace
}  // namespace torvan
