// Parameter fits: whole PAROPT jobs that fit Lennard-Jones and Gupta
// parameters back to energies made with known ones, by SQP and by truncated
// Newton; the difference gradient of the objective; the fits' reports and
// outcomes on objectives of known minimum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "control/process.h"
#include "control/runstate.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/state.h"
#include "fit_helpers.h"
#include "line_pattern.h"
#include "localopt/state.h"
#include "paropt/paropt.h"
#include "paropt/reaxbest.h"
#include "paropt/state.h"
#include "test_files.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;
using testing_files::JobDir;
using testing_files::Lines;
using testing_files::NumberAfter;
using testing_files::ParseD;
using testing_files::Pattern;
using testing_files::ReadFile;
using testing_files::ReportFile;

using testing_fits::Bounds;
using testing_fits::WithTaskLine;

// Values of "Total discrepancy for N structures:" lines, in order.
std::vector<double> Totals(const std::string& report) {
  std::vector<double> v;
  for (const std::string& l : Lines(report))
    if (l.rfind(" Total discrepancy for", 0) == 0) v.push_back(NumberAfter(l, ":"));
  return v;
}

// ---------------------------------------------------------------------------
// Whole jobs

struct FitCase {
  const char* fixture;
  const char* method;   // task line replacing "#PAROPT MAXCYC=100"
  double x1, x2;        // the parameters the references were made with
  double Fstart, Fmax;  // the objective at the start values, and at most at the end
};

TEST(FitJob, SqpAndTruncatedNewtonRecoverTheParameters) {
  const std::vector<FitCase> cases = {
      {"ljfit.inp", "#PAROPT MAXCYC=100", 0.5, 2.5, 81.004717, 1e-3},
      {"ljfit.inp", "#PAROPT=TN", 0.5, 2.5, 81.004717, 1e-3},
      {"gupta.inp", "#PAROPT MAXCYC=100", 0.1, 1.2, 9.284314, 1e-4},
      {"gupta.inp", "#PAROPT=TN", 0.1, 1.2, 9.284314, 1e-4},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.method);
    JobDir dir;
    dir.Write("fit.inp", WithTaskLine(c.fixture, c.method));
    ASSERT_EQ(dir.Run("fit"), 0) << dir.Read("console.txt");
    const std::string report = dir.Read("fit.out");
    const std::vector<std::string> lines = Lines(report);
    const std::vector<double> totals = Totals(report);
    ASSERT_FALSE(totals.empty());
    EXPECT_NEAR(totals.front(), c.Fstart, 1e-6);
    const bool tn = std::string(c.method).find("=TN") != std::string::npos;
    double x1 = 0.0, x2 = 0.0;
    if (!tn) {
      // SUCCESS, the final pass at the returned X, then the one-line table.
      EXPECT_NE(report.find("\n\n ******************************************************\n"
                            " *** SUCCESS! Optimization completed in"),
                std::string::npos);
      EXPECT_EQ(report.find("Too many optimization cycles"), std::string::npos);
      EXPECT_LT(totals.back(), c.Fmax);
      size_t k = lines.size();
      while (k > 0 && lines[k - 1].rfind(" X: ", 0) != 0) --k;
      ASSERT_GT(k, 0u);
      x1 = std::stod(lines[k - 1].substr(4, 12));
      x2 = std::stod(lines[k - 1].substr(16, 12));
      EXPECT_NEAR(NumberAfter(lines[k - 1], "F ="), totals.back(), 1e-5);
      // Report mode 1 at the start and 2 at the end: the .beg and .end reports.
      EXPECT_TRUE(fs::exists(dir / "DIMER26.beg") || fs::exists(dir / "DIMER25.beg"));
      EXPECT_TRUE(fs::exists(dir / "DIMER26.end") || fs::exists(dir / "DIMER25.end"));
    } else {
      // The report ends with the solution table; no calculation time follows.
      ASSERT_GE(lines.size(), 4u);
      const size_t n = lines.size();
      EXPECT_EQ(lines[n - 4], "          CURRENT SOLUTION IS ");
      EXPECT_EQ(lines[n - 3], "              I           X(I)");
      EXPECT_EQ(lines[n - 2].substr(0, 17), "              1  ");
      x1 = ParseD(lines[n - 2].substr(17));
      x2 = ParseD(lines[n - 1].substr(17));
      // An error code, when there is one, stands before the table with the
      // end in words; the fit is judged by F and GTG.
      const size_t err = report.find(" ERROR CODE =");
      if (err != std::string::npos) {
        EXPECT_TRUE(Pattern(R"(\n\n ERROR CODE = +\d+\n\n The fit stopped short of its convergence test \(.*\) at )"
                            R"(F = .*: judge it by F and GTG\.\n          CURRENT SOLUTION)")
                        .Finds(report))
            << report;
      } else {
        EXPECT_NE(report.find("\n The fit met its convergence test at F ="), std::string::npos) << report;
      }
      EXPECT_EQ(report.find("The parameters are the start values."), std::string::npos);
      // The last monitor line holds the final objective.
      static const Pattern monitor(R"(^ [ \d]{4} [ \d]{4} [ \d]{4} +(-?\d\.\d{15}D[-+]\d\d)  .*)");
      double flast = -1.0;
      for (const std::string& l : lines)
        if (const auto m = monitor.Match(l)) flast = ParseD((*m)[1]);
      EXPECT_GE(flast, 0.0);
      EXPECT_LT(flast, c.Fmax);
      EXPECT_FALSE(fs::exists(dir / "DIMER26.beg") || fs::exists(dir / "DIMER25.beg"));
    }
    EXPECT_NEAR(x1, c.x1, 1e-3);
    EXPECT_NEAR(x2, c.x2, 1e-3);
  }
}

// Cleri-Rosato copper in eV (A = 0.0855) and in kcal/mol (A = 1.97): single
// points, relaxed minima and their highest frequency made with the parameters
// of the fixture's comment. SQP recovers A, xi, p and q from starts 1 % and
// 20 % off within 0.5 % in both units: the difference steps follow the
// parameters, so the small eV amplitude gets as fine a step as the others.
TEST(FitJob, CopperInEvAndKcalRecoversTheParameters) {
  struct Case {
    const char* fixture;
    double A, xi;  // p = 10.96 and q = 2.278 in both
    double off;    // relative offset of the starts
  };
  const std::vector<Case> cases = {{"cu_ev.inp", 0.0855, 1.224, 0.01},
                                   {"cu_ev.inp", 0.0855, 1.224, 0.2},
                                   {"cu_kcal.inp", 1.971677, 28.226111, 0.01},
                                   {"cu_kcal.inp", 1.971677, 28.226111, 0.2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " off " + std::to_string(c.off));
    const double truth[4] = {c.A, c.xi, 10.96, 2.278};
    std::string job = testing_fits::Fixture(c.fixture);
    const size_t at = job.find("*GP 29 29\n") + 10;
    const double d = c.off;
    job.replace(at, job.find('\n', at) - at,
                " " + std::to_string(c.A * (1 + d)) + " " + std::to_string(c.xi * (1 - d)) + " 2.556 " +
                    std::to_string(10.96 * (1 + d)) + " " + std::to_string(2.278 * (1 - d)));
    JobDir dir;
    ASSERT_EQ(dir.Run("cu", job), 0) << dir.Read("console.txt");
    const std::string report = dir.Read("cu.out");
    EXPECT_NE(report.find(" *** SUCCESS! Optimization completed in"), std::string::npos);
    EXPECT_EQ(report.find(" INF =    6"), std::string::npos);
    const std::vector<std::string> lines = Lines(report);
    size_t k = lines.size();
    while (k > 0 && lines[k - 1].rfind(" X: ", 0) != 0) --k;
    ASSERT_GT(k, 0u);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(std::stod(lines[k - 1].substr(4 + 12 * i, 12)), truth[i], 0.005 * truth[i]) << i;
  }
}

// A fit whose structures run MMC-SA geometry searches keeps the parameters'
// own bounds; the search prints its start vector with its coordinate bounds.
TEST(FitJob, GeometrySearchInsideAFitKeepsTheParameterBounds) {
  JobDir dir;
  dir.Write("mcfit.inp",
            "#GEOOPT=MC SEED=(1,2)\n#PAROPT MAXCYC=2\n"
            "*LJ 18 18\n 0.3 3.3\n 1 1\n 0.1 3.0\n 1.0 3.6\n\n"
            "*LJ 18 18\n 0.2 3.2\n 1 1\n 0.15 3.1\n 1.5 3.7\n\n"
            "*LJ 18 18\n 0.1 3.1\n 1 1\n 0.05 2.9\n 0.5 3.8\n\n"
            "@AR3 FOPT EDISCREP=(E,-1.5)\nAr 0 0 0\nAr 3.8 0 0\nAr 1.9 3.3 0\n\n");
  ASSERT_EQ(dir.Run("mcfit"), 0) << dir.Read("console.txt");
  const std::vector<std::string> lines = Lines(dir.Read("mcfit.out"));
  std::vector<std::string> fitRows, searchRows;
  for (const std::string& l : lines) {
    if (l.rfind(" X(", 0) != 0) continue;
    (l.find("XLB: -20.000") != std::string::npos ? searchRows : fitRows).push_back(l);
  }
  ASSERT_EQ(fitRows.size(), 6u);
  const char* lb[6] = {"XLB: 0.10000", "XLB:  3.0000",     "XLB: 0.15000",
                       "XLB:  3.1000", "XLB: 0.50000E-01", "XLB:  2.9000"};
  const char* ub[6] = {"XUB:  1.0000", "XUB:  3.6000", "XUB:  1.5000", "XUB:  3.7000", "XUB: 0.50000", "XUB:  3.8000"};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NE(fitRows[k].find(lb[k]), std::string::npos) << fitRows[k];
    EXPECT_NE(fitRows[k].find(ub[k]), std::string::npos) << fitRows[k];
  }
  // Every search prints its nine coordinates with the bounds -20 and 20.
  ASSERT_FALSE(searchRows.empty());
  EXPECT_EQ(searchRows.size() % 9, 0u);
  for (const std::string& l : searchRows) EXPECT_NE(l.find("XUB:  20.000"), std::string::npos) << l;
}

// ---------------------------------------------------------------------------
// Fit input checked before the first pass

// Sutton-Chen Pt from 5 % off (parameters 3 and 5 at 0.0099165 and 0.682414
// made the references): a trial pass of TN overflows; it is one failed
// evaluation, the method backs off, and the fit recovers the parameters.
TEST(FitJob, TruncatedNewtonBacksOffFromAnOverflowingTrial) {
  JobDir dir;
  dir.Write("fit.inp", testing_fits::Fixture("sc_pt_tn.inp"));
  ASSERT_EQ(dir.Run("fit"), 0) << dir.Read("console.txt");
  const std::string report = dir.Read("fit.out");
  EXPECT_NE(report.find(" was a failed evaluation (9.99999E+104 or more: an energy or discrepancy not a number or "
                        "beyond it) in       1 pass(es) over the structures."),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("not evaluated"), std::string::npos);
  EXPECT_EQ(report.find("The parameters are the start values."), std::string::npos);
  const std::vector<std::string> lines = Lines(report);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[lines.size() - 5].find(" convergence test "), std::string::npos) << lines[lines.size() - 5];
  EXPECT_NEAR(ParseD(lines[lines.size() - 2].substr(17)), 0.0099165, 1e-6);
  EXPECT_NEAR(ParseD(lines.back().substr(17)), 0.682414, 1e-5);
}

// A fit from the parameters that made its references stays there: exact LJ
// minima (dimer, triangle, tetrahedron at r = 2^(1/6)) optimised by FOPT and
// an fcc cell whose fractional coordinates wrap at 0 score no geometric
// discrepancy, whatever the optimiser's path, even with Wg = 1e4.
TEST(FitJob, FromTheTrueParametersTheGeometriesScoreNothing) {
  const std::string r = "1.122462048309373", h = "0.972080648619833", z = "0.916486424665468", c = "0.561231024154687",
                    y = "0.324026882873278";
  const std::string structures =
      "@DIMER FOPT WEIGHT=(1,1e4) EDISCREP=(E,-1.0)\nAr 0 0 0\nAr " + r + " 0 0\n\n" +
      "@TRIANGLE FOPT WEIGHT=(1,1e4) EDISCREP=(E,-3.0)\nAr 0 0 0\nAr " + r + " 0 0\nAr " + c + " " + h + " 0\n\n" +
      "@TETRA FOPT WEIGHT=(1,1e4) EDISCREP=(E,-6.0)\nAr 0 0 0\nAr " + r + " 0 0\nAr " + c + " " + h + " 0\nAr " + c +
      " " + y + " " + z + "\n\n" +
      "@FCC COORD=FR CELL=(1.5874,1.5874,1.5874,90,90,90) PBC=3 FOPT WEIGHT=(1,1e4)\nAr 0.0 0.0 0.0\nAr 0.5 0.5 0.0\n"
      "Ar 0.5 0.0 0.5\nAr 0.0 0.5 0.5\n\n";
  JobDir dir;
  ASSERT_EQ(
      dir.Run("fit", "#PAROPT MAXCYC=20\n*LJ 18 18 CUTOFF=2.5\n 1.0 1.0\n 1 1\n 0.5 0.5\n 2.0 2.0\n\n" + structures), 0)
      << dir.Read("console.txt");
  const std::string report = dir.Read("fit.out");
  const std::vector<double> totals = Totals(report);
  ASSERT_GE(totals.size(), 2u);
  EXPECT_LT(totals.front(), 1e-9) << report;
  EXPECT_LT(totals.back(), 1e-9) << report;
  const std::vector<std::string> lines = Lines(report);
  size_t k = lines.size();
  while (k > 0 && lines[k - 1].rfind(" X: ", 0) != 0) --k;
  ASSERT_GT(k, 0u);
  EXPECT_NEAR(std::stod(lines[k - 1].substr(4, 12)), 1.0, 1e-5);
  EXPECT_NEAR(std::stod(lines[k - 1].substr(16, 12)), 1.0, 1e-5);
}

// An ABC search whose sets are all worse than the start (the start is the
// exact fit) ends at the start values and says so.
TEST(FitJob, AbcSearchWorseThanTheStartKeepsTheStart) {
  JobDir dir;
  ASSERT_EQ(dir.Run("fit",
                    "#PAROPT=ABC MAXCYC=1 ABCO=(BEE=5) SEED=(1,2)\n*LJ 18 18\n 1.0 3.4\n 1 1\n 0.5 2.0\n"
                    " 2.0 5.0\n\n@DIMER38 SP EDISCREP=(E,-0.999999)\nAr 0 0 0\nAr 3.816370964 0 0\n\n"),
            0)
      << dir.Read("console.txt");
  const std::string report = dir.Read("fit.out");
  EXPECT_NE(report.find(" WARNING! The ABC search found no parameter set better than the start values (F = "),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("): the final pass uses the start values; fit.lm holds the sets of the search only."),
            std::string::npos);
  const std::vector<double> totals = Totals(report);
  ASSERT_GE(totals.size(), 2u);
  EXPECT_EQ(totals.back(), totals.front());
}

// An LJ fit of argon dimers: the task line, the start, lower and upper lines,
// and the structures.
std::string ArgonFit(const std::string& task, const std::string& start, const std::string& lo, const std::string& hi,
                     const std::string& structures) {
  return task + "\n*LJ 18 18\n " + start + "\n 1 1\n " + lo + "\n " + hi + "\n\n" + structures;
}

const std::string kDimers =
    "@DIMER26 SP EDISCREP=(E,-0.3314349523)\nAr 0.0 0.0 0.0\nAr 0.0 0.0 2.6\n\n"
    "@DIMER30 SP EDISCREP=(E,-0.4454826438)\nAr 0.0 0.0 0.0\nAr 0.0 0.0 3.0\n\n";

// An SQP fit that its cycle limit ends, in VF13AD's call limit or in the
// loop's, says so in a closing warning with the F of the final pass; one that
// converges, or runs no cycle, does not.
TEST(FitJob, SqpAtItsCycleLimitEndsWithAClosingWarning) {
  const std::string structures =
      "@DIMER35 SP EDISCREP=(E,-0.1228917683) WEIGHT=(100)\nAr 0.0 0.0 0.0\nAr 0.0 0.0 3.5\n\n"
      "@DIMER38 SP EDISCREP=(E,-0.2378047108) WEIGHT=(100)\nAr 0.0 0.0 0.0\nAr 0.0 0.0 3.8\n\n"
      "@DIMER45 SP EDISCREP=(E,-0.1452017749) WEIGHT=(100)\nAr 0.0 0.0 0.0\nAr 0.0 0.0 4.5\n\n";
  struct Case {
    int maxcyc;
    const char* end;  // the method's line at the end
    bool warned;
  };
  const Case cases[] = {
      {1, " *** Maximum number of function calls (    1) exceeded. Increase MAXFUN ***", true},
      {2, " Too many optimization cycles     3", true},
      {100, " *** SUCCESS! Optimization completed in   10 cycles ***", false},
      {0, " Too many optimization cycles     1", false},
  };
  const Pattern warning(
      R"( WARNING! The SQP fit stopped at its cycle limit MAXCYC=(\d+), short of its convergence test: the final )"
      R"(parameters \(F = (\S+)\) are not a minimum of F to the accuracy of the test\. Raise MAXCYC \(also the )"
      R"(method's MAXFUN\) to go on\.)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxcyc);
    JobDir dir;
    ASSERT_EQ(dir.Run("fit", ArgonFit("#PAROPT MAXCYC=" + std::to_string(c.maxcyc), "0.20 3.20", "0.05 3.00",
                                      "0.50 4.00", structures)),
              0)
        << dir.Read("console.txt");
    const std::string report = dir.Read("fit.out");
    EXPECT_NE(report.find(c.end), std::string::npos) << report;
    const auto m = warning.Search(report);
    ASSERT_EQ(m.has_value(), c.warned) << report;
    if (!c.warned) continue;
    EXPECT_EQ((*m)[1], std::to_string(c.maxcyc));
    EXPECT_NEAR(ParseD((*m)[2]), Totals(report).back(), 1e-5);
  }
}

TEST(FitInput, BadInputStopsOrWarnsForEveryMethod) {
  struct Case {
    const char* what;
    std::string start, lo, hi, structures;
    bool tnToo;           // the truncated-Newton fit, which ignores the bounds lines, is concerned too
    int status;           // exit status
    const char* message;  // on the console and in the job report
  };
  const std::string noTarget = "@DIMER26 SP\nAr 0.0 0.0 0.0\nAr 0.0 0.0 2.6\n\n";
  const std::string unknownSymbol = "@DIMER26 SP EDISCREP=(E,abc)\nAr 0.0 0.0 0.0\nAr 0.0 0.0 2.6\n\n";
  const std::string overflow = "@DIMER26 SP EDISCREP=(E*1e200,0)\nAr 0.0 0.0 0.0\nAr 0.0 0.0 2.6\n\n";
  const std::string neon = "*LJ 10 10\n 0.1 2.8\n 1 0\n 0.01 2.0\n 1.0 3.0\n\n";
  const std::vector<Case> cases = {
      {"reversed bounds", "0.40 2.30", "0.10 3.00", "2.00 2.00", kDimers, false, 1,
       " ERROR! The lower bound 3.0000 of potential 1 (LJ 18 18), parameter 2 lies above its upper bound 2.0000"},
      {"start below", "0.05 2.30", "0.10 2.00", "2.00 3.00", kDimers, false, 0,
       " WARNING! The start value 0.50000E-01 of potential 1 (LJ 18 18), parameter 1 lies below the lower bound and "
       "is moved to 0.10000."},
      {"start above the box", "7.5 2.30", "0.10 2.00", "6.50 3.00", kDimers, true, 0,
       " WARNING! The start value 7.5000 of potential 1 (LJ 18 18), parameter 1 lies above the upper bound"},
      {"no structure", "0.40 2.30", "0.10 2.00", "2.00 3.00", "", true, 1,
       " ERROR! The fit has no reference structure"},
      {"no target", "0.40 2.30", "0.10 2.00", "2.00 3.00", noTarget, true, 1,
       " ERROR! No structure of the fit has a target"},
      {"undefined symbol", "0.40 2.30", "0.10 2.00", "2.00 3.00", unknownSymbol, true, 1,
       " ERROR! Structure DIMER26: the expression ABC names the symbol ABC, which no structure saves and the fit "
       "does not define (E, N, PI, I and the SAVE names).\n Structure line:  DIMER26 SP EDISCREP=(E,ABC)"},
      {"unused potential", "0.40 2.30", "0.10 2.00", "2.00 3.00", neon + kDimers, true, 0,
       " WARNING! No structure holds the atoms of potential 2: its flagged parameters (potential 2 (LJ 10 10), "
       "parameter 1 first) do not change F."},
      {"objective not finite at the start", "0.40 2.30", "0.10 2.00", "2.00 3.00", overflow, true, 1,
       " ERROR! The objective F is not finite at the start values: the discrepancy of DIMER26 is not a number."},
  };
  for (const char* method : {"#PAROPT MAXCYC=3", "#PAROPT=TN", "#PAROPT=MC MAXCYC=3", "#PAROPT=ABC MAXCYC=1"}) {
    const bool tn = std::string(method) == "#PAROPT=TN";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(method) + ": " + c.what);
      JobDir dir;
      const int rc = dir.Run("fit", ArgonFit(method, c.start, c.lo, c.hi, c.structures));
      const std::string console = dir.Read("console.txt"), report = dir.Read("fit.out");
      if (tn && std::string(c.what) == "start above the box") {
        // The box [0, 6] of the truncated Newton fit is fixed: it cannot start from 7.5.
        EXPECT_EQ(rc, 1) << console;
        EXPECT_NE(report.find(" ERROR! Potential 1 (LJ 18 18), parameter 1 (its block at line 2 of fit.inp), start "
                              "value 7.5000, lies outside the fixed interval [0, 6] of the truncated-Newton fit."),
                  std::string::npos)
            << report;
        EXPECT_EQ(report.find(" Total discrepancy for"), std::string::npos);
        continue;
      }
      if (tn && !c.tnToo) {
        // Reversed or crossed bounds mean nothing to the box [0, 6].
        EXPECT_EQ(rc, 0) << console;
        EXPECT_EQ(report.find(" ERROR! The lower bound"), std::string::npos);
        EXPECT_EQ(report.find(" WARNING! The start value"), std::string::npos);
        continue;
      }
      EXPECT_EQ(rc, c.status) << console;
      EXPECT_NE(console.find(c.message), std::string::npos) << console;
      EXPECT_NE(report.find(c.message), std::string::npos);
      // An error stops before the first pass of the structures.
      if (c.status != 0 && std::string(c.what) != "objective not finite at the start") {
        EXPECT_EQ(report.find(" Total discrepancy for"), std::string::npos);
      }
      if (std::string(c.what) == "start above the box") {
        // Moved to the upper bound of the input.
        EXPECT_NE(report.find("the upper bound and is moved to 6.5000."), std::string::npos) << report;
      }
    }
  }
}

// MAXCYC=0 is a fit with no cycle: the start point is evaluated and reported,
// the result files written, and the run ends normally.
TEST(FitInput, NoCycleForEveryMethod) {
  struct Case {
    const char* task;
    const char* ending;  // what the report says at the end
    std::vector<const char*> files;
  };
  const std::vector<Case> cases = {
      {"#PAROPT MAXCYC=0", " Too many optimization cycles     1", {"DIMER26.beg", "DIMER26.end"}},
      {"#PAROPT=TN MAXCYC=0", "          CURRENT SOLUTION IS ", {}},
      {"#PAROPT=MC MAXCYC=0", " Minimum F:       0.04  at cycle    0", {"DIMER26.beg", "DIMER26.end"}},
      {"#PAROPT=ABC MAXCYC=0 ABCO=(BEE=5)", " Geometry optimization with best solution:", {"fit.lm", "DIMER26.opt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task);
    JobDir dir;
    ASSERT_EQ(dir.Run("fit", ArgonFit(c.task, "0.40 2.30", "0.10 2.00", "2.00 3.00", kDimers)), 0)
        << dir.Read("console.txt");
    const std::string report = dir.Read("fit.out");
    EXPECT_NE(report.find(c.ending), std::string::npos) << report;
    EXPECT_EQ(report.find(" *** Parameter Optimzation cycle"), std::string::npos);
    EXPECT_EQ(report.find("\n Cycle     1"), std::string::npos);
    for (const char* f : c.files) EXPECT_TRUE(fs::exists(dir / f)) << f;
    // The start values are the result.
    if (std::string(c.task).find("=TN") != std::string::npos) {
      EXPECT_NE(report.find("              1   4.000000000000000D-01\n              2   2.300000000000000D+00"),
                std::string::npos);
    }
  }
}

// The start tables of SQP and ABC show the F of the pass at the start values
// (the first total of the report), not a value before it.
TEST(FitInput, StartTableShowsTheStartF) {
  for (const char* task : {"#PAROPT MAXCYC=0", "#PAROPT=ABC MAXCYC=0 ABCO=(BEE=5) SEED=(1,2)"}) {
    SCOPED_TRACE(task);
    JobDir dir;
    ASSERT_EQ(dir.Run("fit", ArgonFit(task, "0.40 2.30", "0.10 2.00", "2.00 3.00", kDimers)), 0);
    const std::string report = dir.Read("fit.out");
    const std::string total = " Total discrepancy for     2 structures:";
    const size_t t = report.find(total), x = report.find("\n X:  0.40000      2.3000       F =");
    ASSERT_NE(t, std::string::npos) << report;
    ASSERT_NE(x, std::string::npos) << report;
    EXPECT_LT(t, x);
    const double F = std::stod(report.substr(t + total.size()));
    EXPECT_GT(F, 1e-3);
    EXPECT_NEAR(std::stod(report.substr(report.find("F =", x) + 3)), F, 1e-5);
  }
}

// A TN fit whose trial points give energies that are not numbers (a dimer at
// 0.5 A): such a pass is a failed evaluation (9.99999e104, no gradient) that
// the method backs off from, never a match; no parameter set that is not a
// number is evaluated, and the fit ends at finite parameters (epsilon on the
// bound 0 of the box: no finite epsilon fits the dimer at 0.5 A) and says how.
TEST(FitInput, NotANumberAtTrialPointsIsAFailedEvaluation) {
  JobDir dir;
  ASSERT_EQ(dir.Run("job", ArgonFit("#PAROPT=TN MAXCYC=10", "0.40 2.30", "0.10 2.00", "2.00 3.00",
                                    "@DIMER26 SP EDISCREP=(E,-0.3314349523)\nAr 0.0 0.0 0.0\nAr 0.0 0.0 2.6\n\n"
                                    "@DIMER05 SP EDISCREP=(E,-0.4454826438)\nAr 0.0 0.0 0.0\nAr 0.0 0.0 0.5\n\n")),
            0)
      << dir.Read("console.txt");
  const std::string report = dir.Read("job.out");
  EXPECT_EQ(report.find("NaN"), std::string::npos);
  const std::string failed = " WARNING! The fit objective F (the sum of the discrepancies) was a failed evaluation";
  const size_t w = report.find(failed);
  ASSERT_NE(w, std::string::npos) << report;
  EXPECT_NE(report.find(" in       1 pass(es) over the structures.", w), std::string::npos) << report;
  EXPECT_EQ(report.find("parameter set(s) with values that are not numbers"), std::string::npos);
  EXPECT_NE(report.find(" ERROR CODE =  3\n\n The fit stopped short of its convergence test (the line search found "
                        "no lower point) at F = 3.08"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(" On the bounds 0 or 6 of the method: X(1).\n"), std::string::npos);
  // Once, before the solution table (the end of the run wrote it again).
  EXPECT_EQ(w, report.rfind(failed));
  EXPECT_LT(w, report.find("CURRENT SOLUTION IS"));
  const std::vector<std::string> lines = Lines(report);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(ParseD(lines[lines.size() - 2].substr(17)), 0.0);
  EXPECT_TRUE(std::isfinite(ParseD(lines.back().substr(17))));
}

// ---------------------------------------------------------------------------
// The difference gradient

// F(eps, sigma) = (E(r) - ref)^2 for an LJ dimer at a fixed distance, with
// its exact derivatives.
struct DimerObjective {
  double r = 3.5, ref = -0.4;
  int calls = 0;
  double E(double eps, double sig) const {
    const double s6 = std::pow(sig / r, 6);
    return 4.0 * eps * (s6 * s6 - s6);
  }
  void operator()(int, const double* X, double& F) {
    ++calls;
    const double d = E(X[0], X[1]) - ref;
    F = d * d;
  }
  std::array<double, 2> Gradient(double eps, double sig) const {
    const double s6 = std::pow(sig / r, 6), d = E(eps, sig) - ref;
    return {2.0 * d * 4.0 * (s6 * s6 - s6), 2.0 * d * 4.0 * eps * (12.0 * s6 * s6 - 6.0 * s6) / sig};
  }
};

TEST(FitGradient, CentralDifferencesAndOneSidedAtTheBounds) {
  DimerObjective obj;
  const ParObjective f = [&obj](int m, const double* X, double& F) { obj(m, X, F); };
  const double X0[2] = {0.7, 2.8};
  const auto exact = obj.Gradient(X0[0], X0[1]);
  // The steps follow the parameters: 0.1 % of 0.7 and of 2.8.
  EXPECT_DOUBLE_EQ(DifferenceStep(X0[0]), 7e-4);
  EXPECT_DOUBLE_EQ(DifferenceStep(-X0[1]), 2.8e-3);
  EXPECT_DOUBLE_EQ(DifferenceStep(0.0), 1e-5);
  struct Case {
    std::vector<double> lo, hi;
    int calls;
    double tol;  // central differences are exact to O(h^2), one-sided ones to O(h)
  };
  const std::vector<Case> cases = {
      {{}, {}, 5, 1e-4},                              // no bounds
      {{0.0, 0.0}, {10.0, 10.0}, 5, 1e-4},            // inside
      {{0.6995, 0.0}, {10.0, 10.0}, 4, 2e-2},         // eps - h below its bound: forward
      {{0.0, 0.0}, {10.0, 2.8015}, 4, 2e-2},          // sigma + h above its bound: backward
      {{0.6995, 2.7985}, {0.7005, 2.8015}, 5, 1e-4},  // both would leave: central
  };
  for (const Case& c : cases) {
    double X[2] = {X0[0], X0[1]}, F = 0.0, G[2] = {0.0, 0.0};
    obj.calls = 0;
    ObjectiveAndGradient(f, 2, X, F, G, c.lo.empty() ? nullptr : c.lo.data(), c.hi.empty() ? nullptr : c.hi.data());
    EXPECT_EQ(obj.calls, c.calls);
    EXPECT_EQ(X[0], X0[0]);
    EXPECT_EQ(X[1], X0[1]);
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(G[k], exact[k], c.tol * std::fabs(exact[k])) << k;
  }
}

// The same objective with the energy in a unit 1000 times smaller (a small
// epsilon) or 23 times larger: the gradient keeps its relative accuracy.
TEST(FitGradient, AccuracyDoesNotDependOnTheEnergyUnit) {
  for (const double unit : {1e-3, 1.0, 23.06}) {
    SCOPED_TRACE(unit);
    DimerObjective obj;
    obj.ref *= unit;
    const ParObjective f = [&obj](int m, const double* X, double& F) { obj(m, X, F); };
    double X[2] = {0.7 * unit, 2.8}, F = 0.0, G[2] = {0.0, 0.0};
    const auto exact = obj.Gradient(X[0], X[1]);
    ObjectiveAndGradient(f, 2, X, F, G, nullptr, nullptr);
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(G[k], exact[k], 1e-4 * std::fabs(exact[k])) << k;
  }
}

// ---------------------------------------------------------------------------
// SQP fit on objectives of known minimum

class SqpFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    gCtl.run.iPrint = 1;
    double t = 0.0;
    Timer(kRunTimer, TimerAction::Restart, kJobReport, t);
  }
  void TearDown() override { SetReaxBestWriter({}); }
  // F = sum of (x_k - c_k)^2 w_k, counting its calls.
  ParObjective Quadratic(std::vector<double> c, std::vector<double> w = {}) {
    if (w.empty()) w.assign(c.size(), 1.0);
    return [this, c, w](int m, const double* X, double& F) {
      ++calls_;
      F = 0.0;
      for (int k = 0; k < m; ++k) F += w[k] * (X[k] - c[k]) * (X[k] - c[k]);
    };
  }
  int calls_ = 0;
};

TEST_F(SqpFitTest, NoCycleLeavesTheStartAndReportsTheLimit) {
  Bounds(-10.0, 10.0);
  gCtl.run.MaxOptCyc = 0;
  std::vector<double> X = {1.5, -2.0}, G(2, 0.0);
  double F = 0.0;
  ReportFile rep;
  ParOptSQP(2, X.data(), F, G.data(), Quadratic({0.0, 0.0}));
  EXPECT_EQ(X, (std::vector<double>{1.5, -2.0}));
  EXPECT_EQ(F, 6.25);
  EXPECT_EQ(calls_, 2);  // the start and the final pass
  const std::string table =
      std::string("\n\n X: ") + "  1.5000    " + " -2.0000    " + "   F =" + "             6.25000\n";
  EXPECT_EQ(rep.Text(), table + "\n\n Too many optimization cycles     1\n" + table);
  EXPECT_EQ(gCtl.run.iOutMode, 2);
}

TEST_F(SqpFitTest, EachCycleCostsTwoNPlusOnePasses) {
  Bounds(-100.0, 100.0);
  gCtl.run.MaxOptCyc = 3;
  std::vector<double> X = {0.5, 0.5}, G(2, 0.0);
  double F = 0.0;
  ReportFile rep;
  ParOptSQP(2, X.data(), F, G.data(), Quadratic({60.0, -70.0}));
  // The start, three cycles of 2N+1 passes, the final pass.
  EXPECT_EQ(calls_, 1 + 3 * 5 + 1);
  // VF13AD's call limit is the cycle limit: it ends in the last cycle.
  EXPECT_NE(rep.Text().find(" *** Maximum number of function calls (    3) exceeded."), std::string::npos);
  EXPECT_EQ(rep.Text().find("SUCCESS"), std::string::npos);
}

TEST_F(SqpFitTest, ConvergesWithinTheBoundsAndReportsEachCycle) {
  // The minimum of the second parameter lies beyond its upper bound.
  gCtl.par.XLB.assign(MaxPar, -5.0);
  gCtl.par.XUB.assign(MaxPar, 5.0);
  gCtl.par.XUB[1] = 1.0;
  gCtl.run.MaxOptCyc = 50;
  std::vector<double> X = {0.3, 0.2}, G(2, 0.0);
  double F = 0.0;
  ReportFile rep;
  ParOptSQP(2, X.data(), F, G.data(), Quadratic({2.0, 3.0}));
  EXPECT_NEAR(X[0], 2.0, 1e-3);
  EXPECT_NEAR(X[1], 1.0, 1e-6);
  const std::string text = rep.Text();
  const auto m = Pattern(R"( \*\*\* SUCCESS! Optimization completed in +(\d+) cycles \*\*\*)").Search(text);
  ASSERT_TRUE(m.has_value());
  const std::string& n = (*m)[1];
  const int cycles = std::stoi(n);
  EXPECT_GT(cycles, 1);
  EXPECT_NE(text.find("\n\n *** Parameter Optimzation cycle" + std::string(5 - n.length(), ' ') + n + " ***\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n\n INF =    1\n"), std::string::npos);
  EXPECT_EQ(text.find("Too many optimization cycles"), std::string::npos);
  EXPECT_NE(text.find("\n\n Calculation time: "), std::string::npos);
  // A constrained minimum: the success names the parameter on its bound, and
  // the final table marks it.
  EXPECT_NE(text.find("*\n The minimum lies on the bounds: X(2) = XUB (a constrained minimum).\n"), std::string::npos)
      << text;
  EXPECT_EQ(Lines(text).back(), " On a bound: X(2) = XUB");
}

TEST_F(SqpFitTest, StartTableShowsTheStepBoundsAndLongVectorsWrap) {
  Bounds(-1000.0, 1000.0);
  gCtl.run.MaxOptCyc = 1;
  std::vector<double> X(25, 0.5), G(25, 0.0);
  const double starts[6] = {0.05, 0.1, 0.99, 1.0, 10.0, 250.0};
  const char* scales[6] = {"     0.050", "     0.500", "     0.500", "     5.000", "    50.000", "    50.000"};
  for (int k = 0; k < 6; ++k) X[k] = starts[k];
  double F = 0.0;
  ReportFile rep;
  ParOptSQP(25, X.data(), F, G.data(), Quadratic(std::vector<double>(25, 0.0)));
  const auto lines = rep.Lines();
  for (int k = 0; k < 6; ++k) {
    ASSERT_GT(lines.size(), static_cast<size_t>(3 + k));
    EXPECT_EQ(lines[3 + k].substr(lines[3 + k].size() - 18), "X scale:" + std::string(scales[k])) << lines[3 + k];
  }
  // X and G of the cycle: ten, ten and five values, each line with its label.
  for (const char* label : {" X: ", " G: "}) {
    std::vector<size_t> widths;
    for (const auto& l : lines)
      if (l.rfind(label, 0) == 0 && l.size() > 4 + 15 * 2) widths.push_back(l.size());
    ASSERT_GE(widths.size(), 3u) << label;
    EXPECT_EQ(widths[0], 4u + 150);
    EXPECT_EQ(widths[1], 4u + 150);
    EXPECT_EQ(widths[2], 4u + 75);
  }
}

TEST_F(SqpFitTest, OutcomeTexts) {
  struct Case {
    const char* name;
    int maxcyc;
    bool inverted, worseLater;
    const char* driverText;  // after the cycles; empty: none of the driver's own
    const char* vf13Text;
  };
  const std::vector<Case> cases = {
      {"calls", 1, false, false, "\n\n *** Maximum number of function calls (    1) exceeded. Increase MAXFUN ***\n",
       "     ERROR RETURN FROM VF13AD DUE TO    1 CALLS OF VF13AD"},
      {"uphill", 500, false, true, "\n\n *** ERROR! Uphill direction is found. ***\n",
       "     ERROR RETURN FROM VF13AD DUE TO AN UPHILL SEARCH DIRECTION"},
      {"inconsistent", 50, true, false, "",
       "     ERROR RETURN FROM VF13AD BECAUSE THE CONSTRAINTS SEEM TO BE INCONSISTENT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gCtl.run.MaxOptCyc = c.maxcyc;
    Bounds(c.inverted ? 5.0 : -5.0, c.inverted ? -5.0 : 5.0);
    std::vector<double> X = {1.0, 1.0}, G(2, 0.0);
    const std::vector<double> start = X;
    const ParObjective quad = Quadratic({0.0, 0.5});
    // After the first cycle every point is worse than the start: the line search
    // shrinks its step down to the start point itself, which then is worse too.
    int n = 0;
    const ParObjective f = [&](int m, const double* x, double& F) {
      quad(m, x, F);
      if (c.worseLater && ++n > 6) F += 100.0;
    };
    double F = 0.0;
    ReportFile rep;
    ParOptSQP(2, X.data(), F, G.data(), f);
    const std::string text = rep.Text();
    EXPECT_NE(text.find(c.vf13Text), std::string::npos) << text;
    if (*c.driverText) {
      EXPECT_NE(text.find(c.driverText), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("SUCCESS"), std::string::npos);
    // The final pass and table always follow.
    EXPECT_EQ(Lines(text).back().rfind(" X: ", 0), 0u);
  }
}

TEST_F(SqpFitTest, BestReaxSetsAtTheFirstCycleAndOnStrictImprovement) {
  gEn.pot.iPotTypeCur = 4;
  Bounds(-5.0, 5.0);
  gCtl.run.MaxOptCyc = 50;
  testing_fits::ReaxBestCalls recorded;
  const auto& calls = recorded.calls;
  std::vector<double> X = {3.0, -2.0}, G(2, 0.0);
  double F = 0.0;
  ReportFile rep;
  ParOptSQP(2, X.data(), F, G.data(), Quadratic({1.0, 1.0}, {1.0, 4.0}));
  // The cycles' F and X as reported.
  std::vector<double> cycF;
  std::vector<std::array<double, 2>> cycX;
  for (const auto& l : rep.Lines()) {
    if (l.rfind(" F: ", 0) == 0) cycF.push_back(std::stod(l.substr(4, 15)));
    if (l.rfind(" X: ", 0) == 0 && l.size() == 4 + 30)
      cycX.push_back({std::stod(l.substr(4, 15)), std::stod(l.substr(19, 15))});
  }
  ASSERT_EQ(cycF.size(), cycX.size());
  ASSERT_GE(cycF.size(), 2u);
  std::vector<int> expectCycles;
  double best = 0.0;
  for (size_t j = 0; j < cycF.size(); ++j)
    if (j == 0 || cycF[j] < best) {
      best = cycF[j];
      expectCycles.push_back(static_cast<int>(j) + 1);
    }
  ASSERT_EQ(calls.size(), expectCycles.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    const int j = expectCycles[i];
    char head[64];
    std::snprintf(head, sizeof head, " Best parameters achieved. Cycle:%5d Discrep:", j);
    EXPECT_EQ(calls[i].comment.rfind(head, 0), 0u) << calls[i].comment;
    EXPECT_NE(calls[i].comment.find(" Gnorm:"), std::string::npos);
    EXPECT_EQ(calls[i].comment.size(), 33u + 5 + 9 + 12 + 7 + 12);
    for (int k = 0; k < 2; ++k)
      EXPECT_NEAR(calls[i].X[k], cycX[j - 1][k], 1e-5 * std::max(1.0, std::fabs(cycX[j - 1][k])));
  }
}

// ---------------------------------------------------------------------------
// Truncated-Newton fit: the box [0, 6], the solution table and the end of the run

class TnFitTest : public SqpFitTest {
 protected:
  // Runs the fit, which ends the run; returns the exit status it asked for.
  int Run(const ParObjective& f, std::vector<double>& X) {
    std::vector<double> G(X.size(), 0.0);
    double F = 0.0;
    try {
      TruncNewtonParamOpt(static_cast<int>(X.size()), X.data(), F, G.data(), f);
    } catch (const RunStop& stop) {
      return stop.status;
    }
    ADD_FAILURE() << "the fit returned";
    return -1;
  }
};

TEST_F(TnFitTest, BoxOfZeroToSixWhateverTheParameterBounds) {
  // XLB and XUB would exclude the solution; they have no effect here.
  Bounds(2.0, 2.5);
  std::vector<double> X = {7.5, -1.0, 1.0};
  ReportFile rep;
  EXPECT_EQ(Run(Quadratic({7.5, -1.0, 3.0}), X), 0);
  EXPECT_EQ(X[0], 6.0);
  EXPECT_EQ(X[1], 0.0);
  EXPECT_NEAR(X[2], 3.0, 1e-6);
  const auto lines = rep.Lines();
  ASSERT_GE(lines.size(), 5u);
  const size_t n = lines.size();
  EXPECT_EQ(lines[n - 5], "          CURRENT SOLUTION IS ");
  EXPECT_EQ(lines[n - 4], "              I           X(I)");
  EXPECT_EQ(lines[n - 3], "              1   6.000000000000000D+00");
  EXPECT_EQ(lines[n - 2], "              2   0.000000000000000D+00");
  EXPECT_EQ(rep.Text().find("ERROR CODE"), std::string::npos);
  EXPECT_NE(rep.Text().find("\n The fit met its convergence test at F ="), std::string::npos) << rep.Text();
  EXPECT_NE(rep.Text().find("\n On the bounds 0 or 6 of the method: X(1), X(2).\n"), std::string::npos);
  // The minimiser's header and monitor lines come first.
  EXPECT_NE(rep.Text().find("  NIT   NF   CG         F                     GTG"), std::string::npos);
}

TEST_F(TnFitTest, OneAndSixtyParameters) {
  for (int n : {1, 60}) {
    SCOPED_TRACE(n);
    std::vector<double> c(n), X(n, 3.0);
    for (int k = 0; k < n; ++k) c[k] = 0.1 * (k + 1);
    calls_ = 0;
    ReportFile rep;
    EXPECT_EQ(Run(Quadratic(c), X), 0);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(X[k], c[k], 1e-5) << k;
    const auto lines = rep.Lines();
    EXPECT_EQ(lines.back().substr(0, 15), std::string(10, ' ') + (n == 1 ? "    1" : "   60"));
  }
}

}  // namespace
}  // namespace torvan
