// Structure-set driver: whole GEOOPT jobs run from input files and checked
// against golden reports, the Z-matrix SCAN grid, the objective with its
// difference gradient, and the driver's own checks and texts.
#include <gtest/gtest.h>

#include "test_files.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "control/process.h"
#include "control/random.h"
#include "control/reports.h"
#include "control/runstate.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/energy.h"
#include "energy/state.h"
#include "line_pattern.h"
#include "localopt/localopt.h"
#include "localopt/state.h"
#include "reaxff/state.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;

using testing_files::CountOf;
using testing_files::Lines;
using testing_files::Pattern;
using testing_files::ReadFile;
using testing_files::WriteFile;

// A fresh directory per test.
using TempDir = testing_files::JobDir;

// Dates, times, run identifiers and elapsed times vary from run to run.
std::string MaskVolatile(const std::string& text) {
  static const Pattern runId(R"(\d{6}-\d{6}-\d{6})");
  std::string out;
  for (const std::string& l : Lines(text)) {
    std::string m = l;
    if (m.rfind(" Date:", 0) == 0)
      m = " Date: <masked>";
    else if (m.find(" Calculation time:") != std::string::npos)
      m = " Calculation time: <masked>";
    else
      m = runId.ReplaceAll(m, "<runid>");
    out += m + '\n';
  }
  return out;
}

// Blank-separated tokens of a line with the column where each ends.
std::vector<std::pair<std::string, size_t>> Tokens(const std::string& l) {
  std::vector<std::pair<std::string, size_t>> t;
  size_t i = 0;
  while (i < l.size()) {
    while (i < l.size() && l[i] == ' ') ++i;
    size_t j = i;
    while (j < l.size() && l[j] != ' ') ++j;
    if (j > i) t.emplace_back(l.substr(i, j - i), j);
    i = j;
  }
  return t;
}

bool AsNumber(const std::string& s, double& v) {
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end != s.c_str() && *end == '\0';
}

// Golden lines must agree in layout (the same tokens ending in the same
// columns) and in every text; numbers may differ by rounding (1e-7 relative).
// Two kinds of line depend on the last bit of the arithmetic: normal-mode
// components (degenerate modes of a symmetric cluster have no unique
// eigenvectors), checked for layout only, and histogram bins, whose counts
// change when an exactly symmetric value (60 or 180 degrees in LJ13) rounds
// to the other side of a bin edge; for those the bin edges are checked and
// the counts left to the histogram tests.
bool LinesMatch(const std::string& got, const std::string& want) {
  if (got == want) return true;
  static const Pattern modeRow(R"(^\s*\d+\s+(\S+\s+)?[XYZ](\s+-?\d*\.\d+)+\s*$)");
  static const Pattern histoRow(R"(^\s*\d+(\s+-?\d+\.\d+){3}\s+\d+\s+\d+\s+\**$)");
  if (histoRow.Matches(want) && histoRow.Matches(got)) return LinesMatch(got.substr(0, 35), want.substr(0, 35));
  const auto g = Tokens(got), w = Tokens(want);
  if (g.size() != w.size() || got.size() != want.size()) return false;
  const bool layoutOnly = modeRow.Matches(want) && modeRow.Matches(got);
  for (size_t k = 0; k < g.size(); ++k) {
    if (g[k].second != w[k].second) return false;
    if (layoutOnly || g[k].first == w[k].first) continue;
    double a = 0.0, b = 0.0;
    if (!AsNumber(g[k].first, a) || !AsNumber(w[k].first, b)) return false;
    if (std::fabs(a - b) > 1e-7 * std::max(1.0, std::fabs(b))) return false;
  }
  return true;
}

// Compares the masked file with its golden copy; TORVAN_UPDATE_GOLDEN=1
// rewrites the golden copy instead.
void ExpectGolden(const fs::path& produced, const std::string& goldenName) {
  ASSERT_TRUE(fs::exists(produced)) << produced;
  const fs::path golden = fs::path(TORVAN_TEST_DATA) / "geoopt" / goldenName;
  const std::string text = MaskVolatile(ReadFile(produced));
  const char* upd = std::getenv("TORVAN_UPDATE_GOLDEN");
  if (upd != nullptr && std::string(upd) == "1") {
    WriteFile(golden, text);
    return;
  }
  ASSERT_TRUE(fs::exists(golden)) << "missing golden file " << golden;
  const std::vector<std::string> want = Lines(ReadFile(golden)), got = Lines(text);
  for (size_t i = 0; i < std::min(want.size(), got.size()); ++i)
    ASSERT_TRUE(LinesMatch(got[i], want[i]))
        << goldenName << " line " << i + 1 << "\n got: " << got[i] << "\nwant: " << want[i];
  EXPECT_EQ(got.size(), want.size()) << goldenName;
}

// Summary rows of a job report (the searches write their own lines between
// the header and the rows).
std::vector<std::string> SummaryRows(const std::string& report) {
  static const Pattern row(R"(^[ 0-9]{2}[0-9] .{10}[ 0-9]{5}[0-9][ 0-9]{5}[0-9][ -.0-9]{15}[ .0-9]{9} .*)");
  std::vector<std::string> rows;
  bool seenHeader = false;
  for (const std::string& l : Lines(report)) {
    if (l.rfind(" Structure     Atoms OptCyc", 0) == 0)
      seenHeader = true;
    else if (seenHeader && l.size() > 150 && row.Matches(l))
      rows.push_back(l);
  }
  return rows;
}

// Columns of a summary row.
struct Row {
  int istr, nat, ncall;
  std::string shortName;
  double E, Gnorm, discrep;
};
Row ParseRow(const std::string& l) {
  Row r{};
  r.istr = std::stoi(l.substr(0, 3));
  r.shortName = l.substr(4, 10);
  r.nat = std::stoi(l.substr(14, 6));
  r.ncall = std::stoi(l.substr(20, 6));
  r.E = std::stod(l.substr(26, 15));
  r.Gnorm = std::stod(l.substr(41, 9));
  r.discrep = std::stod(l.substr(50 + 4 * 20, 14));
  return r;
}

double Lj(double r, double eps = 1.0, double sig = 1.0) {
  const double s = std::pow(sig / r, 6);
  return 4.0 * eps * (s * s - s);
}

// ---------------------------------------------------------------------------
// Whole jobs

TEST(GeoOptJob, Lj3AndLj13ReportsMatchGoldens) {
  TempDir d;
  fs::copy_file(fs::path(TORVAN_TEST_DATA) / "geoopt" / "geoopt.inp", d.path() / "geoopt.inp");
  ASSERT_EQ(d.Run("geoopt"), 0) << ReadFile(d.path() / "console.txt");

  // Physics first: the known minima of LJ3 and LJ13.
  const std::string report = ReadFile(d.path() / "geoopt.out");
  const auto rows = SummaryRows(report);
  ASSERT_EQ(rows.size(), 2u) << report;
  const Row r1 = ParseRow(rows[0]), r2 = ParseRow(rows[1]);
  EXPECT_EQ(r1.shortName, "AR3       ");
  EXPECT_EQ(r1.nat, 3);
  EXPECT_NEAR(r1.E, -3.0, 1e-4);
  EXPECT_EQ(r2.nat, 13);
  EXPECT_NEAR(r2.E, -44.3268, 1e-4);
  EXPECT_GT(r1.ncall, 0);
  EXPECT_NE(report.find(" Total discrepancy for     2 structures:"), std::string::npos);

  // Each structure report holds every section, in order.
  for (const char* name : {"AR3.opt", "LJ13.opt"}) {
    const std::string opt = ReadFile(d.path() / name);
    size_t pos = 0;
    for (const char* part :
         {"T O R V A N", " Date:", " Structure    ", ".  Structure processing commands:", " FOPT FREQ",
          " Potential type:   LJ    Potential parameters:     2", " Parameters under optimization (   0 ):", " X: ",
          " Molecular charge is set to:", " [startcartcoord] Starting coordinates:", " Calculation time:"}) {
      const size_t p = opt.find(part, pos);
      ASSERT_NE(p, std::string::npos) << name << ": " << part;
      pos = p;
    }
  }

  ExpectGolden(d.path() / "geoopt.out", "geoopt.out.golden");
  ExpectGolden(d.path() / "AR3.opt", "AR3.opt.golden");
  ExpectGolden(d.path() / "LJ13.opt", "LJ13.opt.golden");
}

// Geometry of the water SCAN example: O at the origin, H1 on z at r1, H2 at
// r2 in the xz plane at angle a.
double WaterEnergy(double r1, double r2, double aDeg) {
  const double a = aDeg * M_PI / 180.0;
  const double hh = std::sqrt(r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * std::cos(a));
  return Lj(r1, 0.1, 0.8553) + Lj(r2, 0.1, 0.8553) + Lj(hh, 0.01, 1.3);
}

// Minimum over r1 by golden-section search.
double MinOverR1(double r2, double a) {
  double lo = 0.7, hi = 1.3;
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int it = 0; it < 200; ++it) {
    const double c = hi - g * (hi - lo), e = lo + g * (hi - lo);
    if (WaterEnergy(c, r2, a) < WaterEnergy(e, r2, a))
      hi = e;
    else
      lo = c;
  }
  return WaterEnergy(0.5 * (lo + hi), r2, a);
}

TEST(GeoOptJob, ZMatrixScanOverTwoVariables) {
  TempDir d;
  fs::copy_file(fs::path(TORVAN_SOURCE_DIR) / "examples" / "zscan" / "zscan.inp", d.path() / "zscan.inp");
  ASSERT_EQ(d.Run("zscan"), 0) << ReadFile(d.path() / "console.txt");
  const auto l = Lines(ReadFile(d.path() / "H2O.opt"));
  size_t h = 0;
  while (h < l.size() && l[h] != " SCAN Results (   6  points):") ++h;
  ASSERT_LT(h + 10, l.size()) << "no SCAN table";
  EXPECT_EQ(l[h - 1], "");
  EXPECT_EQ(l[h + 1], "");
  EXPECT_EQ(l[h + 2], " GZ variables(constants) have been scanned:    2    3");
  EXPECT_EQ(l[h + 3].substr(0, 40), "  No  i1  i2  i3      Var1        Var2  ");
  // Points in the order i1 (outermost), i2; each one optimised over r1.
  const int want[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
  for (int p = 0; p < 6; ++p) {
    const std::string& row = l[h + 4 + p];
    SCOPED_TRACE(row);
    ASSERT_GE(row.size(), 16u + 11 * 12);
    EXPECT_EQ(row.substr(0, 16), [&] {
      char b[17];
      std::snprintf(b, sizeof b, "%4d%4d%4d%4d", p + 1, want[p][0], want[p][1], 0);
      return std::string(b);
    }());
    const double v1 = std::stod(row.substr(16, 12)), v2 = std::stod(row.substr(28, 12));
    const double v3 = std::stod(row.substr(40, 12)), e = std::stod(row.substr(52, 12));
    EXPECT_NEAR(v1, 0.96 + 0.05 * want[p][0], 1e-9);
    EXPECT_NEAR(v2, 104.5 + 5.0 * want[p][1], 1e-9);
    EXPECT_EQ(v3, 0.0);
    EXPECT_NEAR(e, MinOverR1(v1, v2), 6e-6);  // printed with 5 decimals
    // The central-difference gradient lets each optimisation end near its
    // minimum: forward differences stopped at gradient norms of 0.037.
    EXPECT_LT(std::stod(row.substr(64, 12)), 2e-3);
    // Lennard-Jones: the repulsive and attractive parts add up to E.
    const double erep = std::stod(row.substr(76, 12)), eattr = std::stod(row.substr(88, 12));
    EXPECT_NEAR(erep + eattr, e, 2e-5);
  }
  EXPECT_EQ(l[h + 10], "");
  // The SCAN point lines of the points after the first.
  const std::string opt = ReadFile(d.path() / "H2O.opt");
  EXPECT_NE(opt.find(" SCAN point     2  --  isc,jsc,ksc:  0  1  0"), std::string::npos);
  EXPECT_NE(opt.find(" SCAN point     6  --  isc,jsc,ksc:  2  1  0"), std::string::npos);
  EXPECT_EQ(CountOf(opt, " SCAN point "), 5);
  // Every point after the first starts again from the input value of r1.
  const auto ol = Lines(opt);
  int restarts = 0;
  for (size_t i = 0; i < ol.size(); ++i) {
    if (ol[i].rfind(" SCAN point ", 0) != 0) continue;
    size_t j = i;
    while (j < ol.size() && ol[j] != " Variables:") ++j;
    ASSERT_LT(j + 1, ol.size());
    EXPECT_EQ(ol[j + 1].substr(0, 2), "r1");
    EXPECT_NEAR(std::stod(ol[j + 1].substr(2)), 0.96, 1e-12);
    ++restarts;
  }
  EXPECT_EQ(restarts, 5);
}

TEST(GeoOptJob, ExamplesRun) {
  struct Case {
    const char* dir;
    const char* job;
  };
  for (const Case c : {Case{"lj13", "lj13"}, Case{"cu_gupta", "cu_gupta"}}) {
    TempDir d;
    fs::copy_file(fs::path(TORVAN_SOURCE_DIR) / "examples" / c.dir / (std::string(c.job) + ".inp"),
                  d.path() / (std::string(c.job) + ".inp"));
    ASSERT_EQ(d.Run(c.job), 0) << ReadFile(d.path() / "console.txt");
    const auto rows = SummaryRows(ReadFile(d.path() / (std::string(c.job) + ".out")));
    if (std::string(c.job) == "lj13") {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_NEAR(ParseRow(rows[0]).E, -44.3268, 1e-4);
      EXPECT_TRUE(fs::exists(d.path() / "LJ13.opt"));
    } else {
      ASSERT_EQ(rows.size(), 2u);
      const Row sp = ParseRow(rows[0]), opt = ParseRow(rows[1]);
      EXPECT_EQ(sp.ncall, 0);
      EXPECT_LT(opt.E, sp.E);
      EXPECT_LT(opt.Gnorm, 1e-3);
    }
  }
}

// Every result file that cannot be opened (here a folder of its name stands
// in the way) stops the job with an error naming the file.
TEST(GeoOptJob, ResultFileThatCannotBeOpenedStopsTheJob) {
  const std::string lj = "*LJ 18 18\n 1.0 1.0\n\n@AR3 FOPT\nAr 0.0 0.0 0.0\nAr 1.2 0.0 0.0\nAr 0.5 1.0 0.0\n\n";
  struct Case {
    const char* task;
    const char* blocked;
    const char* what;
  };
  const Case cases[] = {
      {"#GEOOPT\n", "AR3.opt", "structure report file"},
      {"#GEOOPT\n", "job.pdb", "PDB file"},
      {"#GEOOPT=ABC SEED=(3,4) ABCO=(MAXCYC=2,BEE=6)\n", "AR3.gpt", "global result file"},
      {"#GEOOPT=ABC SEED=(3,4) ABCO=(MAXCYC=2,BEE=6)\n", "job.gro", "growth table file"},
      {"#GEOOPT=ABC SEED=(3,4) ABCO=(MAXCYC=2,BEE=6)\n", "job.lm", "LM file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked);
    TempDir d;
    WriteFile(d.path() / "job.inp", std::string(c.task) + lj);
    fs::create_directories(d.path() / c.blocked);
    EXPECT_EQ(d.Run("job"), 1);
    const std::string message = " ERROR! Cannot open the " + std::string(c.what) + " " + c.blocked;
    EXPECT_NE(ReadFile(d.path() / "console.txt").find(message), std::string::npos)
        << ReadFile(d.path() / "console.txt");
    EXPECT_NE(ReadFile(d.path() / "job.out").find(message), std::string::npos);
  }
}

// Files named after a structure keep its whole name: dotted names that share
// their first part leave reports of their own.
TEST(GeoOptJob, DottedStructureNamesKeepTheirOwnReports) {
  TempDir d;
  WriteFile(d.path() / "dots.inp",
            "#GEOOPT\n*LJ 18 18\n 1.0 1.0\n\n"
            "@AU20.B3 SP\nAr 0.0 0.0 0.0\nAr 1.25 0.0 0.0\n\n"
            "@AU20.B4 SP\nAr 0.0 0.0 0.0\nAr 1.75 0.0 0.0\n\n");
  ASSERT_EQ(d.Run("dots"), 0) << ReadFile(d.path() / "console.txt");
  EXPECT_FALSE(fs::exists(d.path() / "AU20.opt"));
  // Each report holds its own structure: its command line and the energy of
  // its own dimer.
  auto energyOf = [](const std::string& opt) {
    const size_t p = opt.find(" Energy =");
    return p == std::string::npos ? 0.0 : std::stod(opt.substr(p + 9, 20));
  };
  const std::string b3 = ReadFile(d.path() / "AU20.B3.opt"), b4 = ReadFile(d.path() / "AU20.B4.opt");
  EXPECT_NE(b3.find(" AU20.B3 SP"), std::string::npos);
  EXPECT_EQ(b3.find(" AU20.B4 SP"), std::string::npos);
  EXPECT_NEAR(energyOf(b3), Lj(1.25), 1e-7);
  EXPECT_NE(b4.find(" AU20.B4 SP"), std::string::npos);
  EXPECT_NEAR(energyOf(b4), Lj(1.75), 1e-7);
  // The job files keep their rule.
  EXPECT_TRUE(fs::exists(d.path() / "dots.out"));
  EXPECT_TRUE(fs::exists(d.path() / "dots.pdb"));
}

// Two atoms at one point: the energies are not numbers; the run goes on and
// says so once for the structure.
TEST(GeoOptJob, CoincidingAtomsAreReportedOnce) {
  TempDir d;
  WriteFile(d.path() / "same.inp",
            "#GEOOPT\n*LJ 18 18\n 1.0 1.0\n\n"
            "@SAME FOPT=(MAXCYC=20)\nAr 0.0 0.0 0.0\nAr 1.2 0.0 0.0\nAr 1.2 0.0 0.0\n\n"
            "@FINE SP\nAr 0.0 0.0 0.0\nAr 1.2 0.0 0.0\n\n");
  ASSERT_EQ(d.Run("same"), 0) << ReadFile(d.path() / "console.txt");
  const std::string warning =
      " WARNING! Atoms 2 and 3 of structure SAME are at the same point: its energies are not numbers.";
  const std::string report = ReadFile(d.path() / "same.out");
  EXPECT_EQ(CountOf(report, warning), 1) << report;
  EXPECT_EQ(CountOf(report, " WARNING! Atoms"), 1);
  EXPECT_EQ(CountOf(ReadFile(d.path() / "SAME.opt"), warning), 1);
  // Both structures have their summary rows, the first with its NaN.
  EXPECT_NE(report.find("\n  1 SAME           3 "), std::string::npos);
  EXPECT_NE(report.find("NaN"), std::string::npos);
  const auto rows = SummaryRows(report);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(ParseRow(rows[0]).E, Lj(1.2), 1e-4);
}

// A GEOOPT=ABC job with several structures keeps one LM file per structure,
// named as those of MMC-SA; with one structure the job's name alone.
TEST(GeoOptJob, AbcSearchOfSeveralStructuresKeepsEveryList) {
  TempDir d;
  const std::string head = "#GEOOPT=ABC SEED=(3,4) ABCO=(MAXCYC=3,BEE=6)\n*LJ 18 18\n 1.0 1.0\n\n";
  const std::string ar3 = "@AR3 FOPT\nAr 0.0 0.0 0.0\nAr 1.2 0.0 0.0\nAr 0.5 1.0 0.0\n\n";
  const std::string ar4 = "@AR4LONGNAME FOPT\nAr 0.0 0.0 0.0\nAr 1.2 0.0 0.0\nAr 0.5 1.0 0.0\nAr 0.5 0.5 1.0\n\n";
  WriteFile(d.path() / "two.inp", head + ar3 + ar4);
  ASSERT_EQ(d.Run("two"), 0) << ReadFile(d.path() / "console.txt");
  EXPECT_FALSE(fs::exists(d.path() / "two.lm"));
  const std::string lm3 = ReadFile(d.path() / "two.lm-AR3"), lm4 = ReadFile(d.path() / "two.lm-AR4LONGNAM");
  // Each list holds the minima of its own structure: the triangle (-3) and
  // the tetrahedron (-6) of LJ.
  EXPECT_NE(lm3.find("-3.0000"), std::string::npos) << lm3;
  EXPECT_EQ(lm3.find("-6.0000"), std::string::npos);
  EXPECT_NE(lm4.find("-6.0000"), std::string::npos) << lm4;
  WriteFile(d.path() / "one.inp", head + ar3);
  ASSERT_EQ(d.Run("one"), 0) << ReadFile(d.path() / "console.txt");
  EXPECT_TRUE(fs::exists(d.path() / "one.lm"));
  EXPECT_FALSE(fs::exists(d.path() / "one.lm-AR3"));
}

TEST(GeoOptJob, FrozenStructureRunsAsSinglePoint) {
  TempDir d;
  WriteFile(d.path() / "frozen.inp",
            "#GEOOPT\n*LJ 18 18\n 1.0 1.0\n\n@FROZEN POPT\n"
            "Ar 0.0 0.0 0.0 1 0 0 0\nAr 1.3 0.0 0.0 1 0 0 0\n\n");
  ASSERT_EQ(d.Run("frozen"), 0) << ReadFile(d.path() / "console.txt");
  const std::string opt = ReadFile(d.path() / "FROZEN.opt");
  EXPECT_NE(opt.find("\n WARNING! Structure has no optimization variables. Single Point calculations will be "
                     "performed.\n"),
            std::string::npos);
  const auto rows = SummaryRows(ReadFile(d.path() / "frozen.out"));
  ASSERT_EQ(rows.size(), 1u);
  const Row r = ParseRow(rows[0]);
  EXPECT_EQ(r.ncall, 0);
  EXPECT_NEAR(r.E, Lj(1.3), 1e-4);
}

// A job with SEED gives the same distorted start (and so the same report)
// every time it runs.
TEST(GeoOptJob, DistortionIsReproducibleFromSeed) {
  TempDir d;
  WriteFile(d.path() / "dist.inp",
            "#GEOOPT SEED=(7,11)\n*LJ 18 18\n 1.0 1.0\n\n@AR3 SP DISTORT=(0.05)\n"
            "Ar 0.0 0.0 0.0\nAr 1.1 0.0 0.0\nAr 0.5 0.9 0.0\n\n");
  std::string first;
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(d.Run("dist"), 0) << ReadFile(d.path() / "console.txt");
    const std::string opt = MaskVolatile(ReadFile(d.path() / "AR3.opt"));
    ASSERT_NE(opt.find("Ar2           1.1"), std::string::npos) << "no distorted start table";
    if (run == 0)
      first = opt;
    else
      EXPECT_EQ(opt, first);
  }
}

// Frequencies of a fractional-coordinate cell are taken over every Cartesian
// coordinate, also when the cell has frozen atoms.
TEST(GeoOptJob, FrequenciesOfAFrozenCellCoverEveryAtom) {
  TempDir d;
  WriteFile(d.path() / "fr.inp",
            "#GEOOPT\n*LJ 18 18 CUTOFF=(4.0)\n 1.0 1.0\n\n"
            "@CELL2 COORD=FR CELL=(3.0,3.0,3.0) PBC=3 POPT FREQ\n"
            "Ar 0.0 0.0 0.0 0 0 0 0\nAr 0.4 0.5 0.5 0 1 1 1\n\n");
  ASSERT_EQ(d.Run("fr"), 0) << ReadFile(d.path() / "console.txt");
  const std::string opt = ReadFile(d.path() / "CELL2.opt");
  EXPECT_NE(opt.find("\n   6          Z "), std::string::npos) << "mode table without all 3N rows";
  EXPECT_NE(opt.find("\n    2  Ar2              39.94800 "), std::string::npos);
}

// A cell shorter than twice the cut-off counts each pair once, at its
// minimum image: the energy of the isolated cluster, with one warning that
// names the structure and the potential; a supercell of twice the cut-off
// gets none.
TEST(GeoOptJob, ShortPeriodicCellIsWarnedOnce) {
  TempDir d;
  const std::string fcc = "Cu 0.0 0.0 0.0\nCu 0.5 0.5 0.0\nCu 0.5 0.0 0.5\nCu 0.0 0.5 0.5\n\n";
  WriteFile(d.path() / "cell.inp",
            "#GEOOPT\n*GP 29 29 CUTOFF=6.0\n 0.0855 1.224 2.556 10.960 2.278\n\n"
            "@SHORT COORD=FR PBC=3 CELL=(3.5,3.5,3.5) FOPT=(FR,MAXCYC=3)\n" +
                fcc + "@LONG COORD=FR PBC=3 CELL=(3.5,3.5,3.5) SUPERCELL=(4,4,4) SP\n" + fcc +
                "@CU4 SP\nCu 0.0 0.0 0.0\nCu 1.75 1.75 0.0\nCu 1.75 0.0 1.75\nCu 0.0 1.75 1.75\n\n");
  ASSERT_EQ(d.Run("cell"), 0) << ReadFile(d.path() / "console.txt");
  const std::string report = ReadFile(d.path() / "cell.out");
  const std::string warning =
      " WARNING! The periodic cell of structure SHORT is 3.5000 A long along x, shorter than twice the cut-off "
      "(6.0000 A) of the GP potential 1 (line 2 of cell.inp): each pair counts once, at its minimum image; use a "
      "supercell of at least 12.0000 A.";
  EXPECT_EQ(CountOf(report, warning), 1) << report;
  EXPECT_EQ(CountOf(report, " WARNING! The periodic cell"), 1);
  EXPECT_EQ(CountOf(ReadFile(d.path() / "SHORT.opt"), warning), 1);
  const auto rows = SummaryRows(report);
  ASSERT_EQ(rows.size(), 3u);
  const double cu4 = ParseRow(rows[2]).E;
  EXPECT_NEAR(cu4, -7.6631, 1e-4);
  EXPECT_NEAR(ParseRow(rows[1]).E / 64.0, -13.9551, 1e-4);  // the lattice sum per cell
  // The short cell at its start: the isolated cluster's energy.
  double start = NAN;
  for (const std::string& l : Lines(ReadFile(d.path() / "SHORT.opt")))
    if (l.rfind(" Optimized Energy =", 0) == 0 && std::isnan(start)) start = std::stod(l.substr(19));
  EXPECT_NEAR(start, cu4, 1e-4);
}

std::string ManyStructures(int n) {
  std::string s = "#GEOOPT\n*LJ 18 18\n 1.0 1.0\n\n";
  for (int i = 1; i <= n; ++i)
    s += "@S" + std::to_string(i) + " SP\nAr 0.0 0.0 0.0\nAr " + std::to_string(1.0 + 0.001 * i) + " 0.0 0.0\n\n";
  return s;
}

TEST(GeoOptJob, HundredStructuresRunAndTheNextIsRefused) {
  TempDir d;
  WriteFile(d.path() / "s100.inp", ManyStructures(100));
  ASSERT_EQ(d.Run("s100"), 0) << ReadFile(d.path() / "console.txt");
  const auto rows = SummaryRows(ReadFile(d.path() / "s100.out"));
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_NEAR(ParseRow(rows[99]).E, Lj(1.1), 1e-4);
  EXPECT_NE(ReadFile(d.path() / "s100.out").find(" Total discrepancy for   100 structures:"), std::string::npos);

  WriteFile(d.path() / "s101.inp", ManyStructures(101));
  EXPECT_EQ(d.Run("s101"), 1);
  const std::string said = ReadFile(d.path() / "console.txt") + ReadFile(d.path() / "s101.out");
  EXPECT_NE(said.find("ERROR"), std::string::npos) << said;
  EXPECT_TRUE(SummaryRows(ReadFile(d.path() / "s101.out")).empty());
}

// ---------------------------------------------------------------------------
// In-process: the driver on structures set up directly

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    report_ = dir_.path() / "job.out";
    OpenUnit(7, report_.string());
    gCtl.run.iTask = RunTask::GeoOpt;
    gCtl.run.iGeoOptMethod = GeoOptMethod::Local;
    gCtl.run.iOutMode = 0;
    gCtl.run.iPrint = 1;
    OpenUnit(6, (dir_.path() / "unit6.txt").string());
  }
  void TearDown() override {
    SetRandomSource({});
    CloseUnit(6);
    CloseUnit(7);
  }

  // Adds an LJ potential between atoms of z with flags for its two parameters.
  static void AddLj(double eps, double sig, int opt1, int opt2, int z = 18) {
    PotTable& pt = gEn.pot;
    const int i = pt.NPot++;
    pt.PotDef_[i].iPotType = 3;
    pt.PotDef_[i].iPotAtoms = {z, z, 0, 0};
    pt.PotDef_[i].NumPar = 2;
    pt.Par[i] = {eps, sig};
    pt.ParOpt[i] = {opt1, opt2};
    pt.ParLb[i] = {0.0, 0.0};
    pt.ParUb[i] = {10.0, 10.0};
    pt.iPotTypeCur = 3;
  }

  static StoredStructure& AddStructure(const std::string& name, const std::vector<double>& xyz,
                                       StrTask task = StrTask::FOPT) {
    StoredStructure s;
    s.StrName = name;
    s.StrNAt = static_cast<int>(xyz.size() / 3);
    s.StrZ.assign(s.StrNAt, 18);
    s.StrXyz = xyz;
    s.StrQ.assign(s.StrNAt, 0.0);
    s.StrFrag.assign(s.StrNAt, 0);
    s.StrFix.assign(3 * s.StrNAt, 0);
    s.rec.StrCmd[0] = " " + name;
    s.rec.Task = task;
    s.rec.OptCoord = Coord::Cartesian;
    gCtl.store.s.push_back(s);
    gCtl.store.nstr = static_cast<int>(gCtl.store.s.size());
    return gCtl.store.s.back();
  }

  std::string Report() {
    Unit(7).flush();
    return ReadFile(report_);
  }
  // The structures added, searched by ABC (job job.inp): seed, colony and cycles.
  static void RunAbc(int seed, int bees, int cycles) {
    gCtl.files.InName = "job.inp";
    gCtl.run.iGeoOptMethod = GeoOptMethod::ABC;
    gCtl.run.iSeed1 = seed;
    gCtl.abc.nBee = bees;
    gCtl.abc.MaxAbcCyc = cycles;
    double F = 0.0;
    ProcessStructures(0, nullptr, F);
  }
  std::string Unit6() {
    Unit(6).flush();
    return ReadFile(dir_.path() / "unit6.txt");
  }

  TempDir dir_;
  fs::path report_;
};

const std::vector<double> kAr3 = {0.0, 0.0, 0.0, 1.2, 0.0, 0.0, 0.5, 1.0, 0.0};

TEST_F(Driver, ObjectiveAndGradientRestoresXAndLeavesLastTrialInTable) {
  AddLj(1.0, 1.0, 1, 1);
  AddStructure("AR3", kAr3);
  double X[2] = {0.9, 1.1};
  const double X0[2] = {0.9, 1.1};
  double F = -1.0, G[2] = {0.0, 0.0};
  ObjectiveAndGradient(2, X, F, G);
  EXPECT_EQ(std::memcmp(X, X0, sizeof X), 0);
  // Central differences: 2m+1 passes; the table holds X with its last entry lowered by its step.
  EXPECT_EQ(gEn.pot.Par[0][0], X0[0]);
  EXPECT_EQ(gEn.pot.Par[0][1], X0[1] - DifferenceStep(X0[1]));
  const std::string rep = Report();
  EXPECT_EQ(CountOf(rep, " Structure     Atoms OptCyc"), 5);
  EXPECT_EQ(CountOf(rep, " Total discrepancy for     1 structures:"), 5);
  EXPECT_TRUE(std::isfinite(F) && std::isfinite(G[0]) && std::isfinite(G[1]));
  // The length scale moves the minimum, the well depth does not.
  EXPECT_GT(std::abs(G[1]), 1e-3);
  // Nothing of a call survives into the next: the same X gives the same F.
  double F2 = 0.0;
  ProcessStructures(2, X, F2);
  EXPECT_EQ(F2, F);
  // With no discrepancy keywords F is the geometric discrepancy.
  EXPECT_EQ(F2, gCtl.store.s[0].rec.GeoDiscr);
  EXPECT_EQ(gCtl.store.s[0].rec.Discrep, F2);
}

TEST_F(Driver, ParametersGoBackInPotentialThenParameterOrder) {
  AddLj(1.0, 2.0, 0, 1);
  AddLj(3.0, 4.0, 1, 1);
  gEn.pot.ParOpt[0][0] = 2;  // only a flag of exactly 1 is under optimisation
  double F = 0.0;
  ProcessStructures(0, nullptr, F);
  EXPECT_EQ(gEn.pot.Par[0], (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(gEn.pot.Par[1], (std::vector<double>{3.0, 4.0}));
  const double X[3] = {7.0, 8.0, 9.0};
  ProcessStructures(3, X, F);
  EXPECT_EQ(gEn.pot.Par[0], (std::vector<double>{1.0, 7.0}));
  EXPECT_EQ(gEn.pot.Par[1], (std::vector<double>{8.0, 9.0}));
  EXPECT_EQ(F, 0.0);
}

TEST_F(Driver, HundredStructuresSumTheirDiscrepancies) {
  AddLj(1.0, 1.0, 0, 0);
  for (int i = 0; i < MaxStr; ++i) {
    std::vector<double> xyz = kAr3;
    xyz[3] += 0.002 * i;
    AddStructure("S" + std::to_string(i + 1), xyz);
  }
  double F = 0.0;
  ProcessStructures(0, nullptr, F);
  double sum = 0.0;
  for (const auto& s : gCtl.store.s) sum += s.rec.Discrep;
  EXPECT_EQ(F, sum);
  EXPECT_GT(F, 0.0);
  const auto rows = SummaryRows(Report());
  ASSERT_EQ(rows.size(), 100u);
  for (const auto& r : rows) EXPECT_NEAR(ParseRow(r).E, -3.0, 1e-4);
}

TEST_F(Driver, PeriodicFlagsAndBoxComeFromEachStructure) {
  AddLj(1.0, 1.0, 0, 0);
  StoredStructure& a = AddStructure("BOXED", {0.0, 0.0, 0.0, 9.2, 0.0, 0.0}, StrTask::SP);
  a.rec.PBC = 3;
  a.StrCell = {-5.0, 5.0, -5.0, 5.0, -5.0, 5.0};
  AddStructure("FREE", {0.0, 0.0, 0.0, 9.2, 0.0, 0.0}, StrTask::SP);
  double F = 0.0;
  ProcessStructures(0, nullptr, F);
  const auto rows = SummaryRows(Report());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NEAR(ParseRow(rows[0]).E, Lj(0.8), 1e-3);  // minimum image across the box
  EXPECT_NEAR(ParseRow(rows[1]).E, 0.0, 1e-4);
  EXPECT_FALSE(gCtl.box.lPbc[0] || gCtl.box.lPbc[1] || gCtl.box.lPbc[2]);
}

TEST_F(Driver, DistortionUsesEachStructuresAmplitudeAndIsDrawnOncePerRun) {
  AddLj(1.0, 1.0, 0, 0);
  AddStructure("D1", kAr3, StrTask::SP);
  AddStructure("D2", kAr3, StrTask::SP);
  gCtl.store.s[0].rec.DistortAmp = 500;  // DISTORT=0.05
  gCtl.store.s[1].rec.DistortAmp = 100;  // DISTORT=0.01
  SetRandomSource([] { return 0.75; });
  double F = 0.0;
  ProcessStructures(0, nullptr, F);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(gCtl.cur.Xyz[i], kAr3[i] + 0.005, 1e-12) << i;
  // A second pass reuses the offsets: the objective depends on the parameters alone.
  SetRandomSource([] { return 0.0; });
  double F2 = 0.0;
  ProcessStructures(0, nullptr, F2);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(gCtl.cur.Xyz[i], kAr3[i] + 0.005, 1e-12) << i;
  EXPECT_EQ(F2, F);
}

TEST_F(Driver, ImaginaryModesOfAnEarlierStructureStartNoIrc) {
  AddLj(1.0, 1.0, 0, 0);
  StoredStructure& s = AddStructure("IRC", kAr3, StrTask::SP);
  s.rec.IrcDir = 2;
  s.rec.IrcNimFreqFwd = s.rec.IrcNimFreqRev = -7;
  gLoc.vib.NimFreqLast = 2;  // left by an earlier structure
  double F = 0.0;
  EXPECT_NO_THROW(ProcessStructures(0, nullptr, F));
  EXPECT_EQ(gCtl.store.s[0].rec.IrcNimFreqFwd, -7);  // IrcFollow never ran
  EXPECT_EQ(gCtl.store.s[0].rec.IrcNimFreqRev, -7);
}

TEST_F(Driver, SupercellBeyondMaxAtStops) {
  AddLj(1.0, 1.0, 0, 0);
  StoredStructure& s = AddStructure("BIG", {0.1, 0.1, 0.1});
  s.rec.CoordType = Coord::Fractional;
  s.rec.OptCoord = Coord::Fractional;
  s.StrCell = {3.0, 3.0, 3.0, 0, 0, 0};
  s.StrSuperCell = {20, 20, 20};
  double F = 0.0;
  EXPECT_THROW(ProcessStructures(0, nullptr, F), RunStop);
  const std::string msg =
      "\n\n ERROR! Number of atoms in a box (   8000 ) is greater than MaxAt (   1500 )!\n"
      " Set SuperCell option to lesser values or recompile program with larger MaxAt\n";
  EXPECT_NE(Report().find(msg), std::string::npos);
  EXPECT_NE(Unit6().find(msg), std::string::npos);
}

// The searches write their result files into the working directory.
class WorkDir {
 public:
  explicit WorkDir(const fs::path& p) : old_(fs::current_path()) { fs::current_path(p); }
  ~WorkDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST_F(Driver, AbcSearchWritesGlobalResultAndGrowthFiles) {
  WorkDir wd(dir_.path());
  AddLj(1.0, 1.0, 0, 0);
  AddStructure("ARG", kAr3);
  gCtl.files.RunID = "261215-120850-123456";
  RunAbc(11, 6, 3);

  const auto l = Lines(ReadFile(dir_.path() / "ARG.gpt"));
  size_t h = 0;
  while (h < l.size() && l[h] != " Final Local optimization after Global search by ABC method") ++h;
  ASSERT_LT(h + 5, l.size());
  EXPECT_TRUE(l[h - 1].empty() && l[h - 2].empty());
  EXPECT_EQ(l[h + 1], " GO RunID         : 261215-120850-123456");
  EXPECT_EQ(l[h + 2].substr(0, 19), " GO cycles        :");
  EXPECT_EQ(l[h + 3], " Potential type(s):");
  EXPECT_EQ(l[h + 4], " 1  LJ   18 18        1.00000     1.00000");
  EXPECT_EQ(l[h + 5], "");
  const size_t n = l.size();
  ASSERT_GE(n, 3u);
  EXPECT_EQ(l[n - 3], " Structure energy        E           :      -3.000000");
  EXPECT_EQ(l[n - 2], " Atomization energy     -E/N         :       1.000000");
  EXPECT_EQ(l[n - 1].substr(0, 38), " Optimized Gnorm                     :");
  EXPECT_EQ(gCtl.store.s[0].rec.Ea, -gCtl.store.s[0].rec.OptEnergy / 3);

  const auto g = Lines(ReadFile(dir_.path() / "job.gro"));
  ASSERT_GE(g.size(), 2u);
  EXPECT_EQ(g[0], " Results of optimization of growing clusters. RunID: 261215-120850-123456");
  EXPECT_EQ(g[1],
            "    i  Atoms  N**(-1/3)           E        Gnorm LOcyc GOcyc   NimFreq        Ea=-E/N           dE"
            "             dEa");
  const auto rows = SummaryRows(Report());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(ParseRow(rows[0]).E, -3.0, 1e-4);
}

// A final optimisation that its cycle limit ends: the global result file
// reports one point, whose coordinates give the energy and the gradient
// norm it prints; the frequencies are of that point too.
TEST_F(Driver, AbcResultOfACycleLimitedFinalOptimisationIsOnePoint) {
  WorkDir wd(dir_.path());
  AddLj(1.0, 1.0, 0, 0);
  StoredStructure& st = AddStructure("AR7", std::vector<double>(21, 0.0));
  st.rec.OptMaxCyc = 4;
  st.rec.FreqFlag = 1;
  RunAbc(7, 6, 2);
  const std::vector<double> freq = gLoc.vib.Freq;
  const StrRec& rec = gCtl.store.s[0].rec;
  EXPECT_EQ(rec.ShortCause, "cycle limit");
  EXPECT_EQ(rec.OptCyc, 5);

  const std::string gpt = ReadFile(dir_.path() / "AR7.gpt");
  std::vector<double> x = testing_files::OptimizedCoordinates(gpt);
  ASSERT_EQ(x.size(), 21u) << gpt;
  std::vector<double> g(21);
  double Et = 0.0;
  CalcEnergyGrad(21, x.data(), Et, g.data());
  double gg = 0.0;
  for (double c : g) gg += c * c;
  const auto l = Lines(gpt);
  ASSERT_GE(l.size(), 3u);
  const size_t n = l.size();
  EXPECT_NEAR(testing_files::NumberAfter(l[n - 3], " Structure energy        E           :"), Et, 1e-6);
  EXPECT_NEAR(testing_files::NumberAfter(l[n - 1], " Optimized Gnorm                     :"), std::sqrt(gg), 1e-6);
  EXPECT_NEAR(rec.OptEnergy, Et, 1e-9);
  EXPECT_NEAR(rec.OptGnorm, std::sqrt(gg), 1e-9);
  const auto rows = SummaryRows(Report());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(ParseRow(rows[0]).E, Et, 1e-4);

  EXPECT_EQ(CountOf(gpt, " *** Frequencies calculations *** "), 1u);
  gCtl.run.iOutMode = 0;
  HessianFreq(21, x.data());
  ASSERT_EQ(freq.size(), gLoc.vib.Freq.size());
  for (size_t k = 0; k < freq.size(); ++k) EXPECT_NEAR(freq[k], gLoc.vib.Freq[k], 1e-3) << k;
}

// FREQ on the structure of a global search: the frequencies of its result
// alone, not of every candidate minimum. ABC and each size of a growth series
// compute them in the final optimisation; MC at its start (the structure
// report shows them) and, when a later state is the best, at that state, whose
// frequencies are the current ones at the end.
TEST_F(Driver, SearchesComputeTheFrequenciesOfTheirResultsOnly) {
  // Seven corners of a cube (the start of MC; ABC makes its own clusters).
  const std::vector<double> ar7 = {0.0, 0.0, 0.0, 1.1, 0.0, 0.0, 0.0, 1.1, 0.0, 0.0, 0.0,
                                   1.1, 1.1, 1.1, 0.0, 1.1, 0.0, 1.1, 0.0, 1.1, 1.1};
  struct Case {
    const char* what;
    GeoOptMethod method;
    bool growth;
  };
  for (const Case c : {Case{"ABC", GeoOptMethod::ABC, false}, Case{"GROWTH", GeoOptMethod::ABC, true},
                       Case{"MC", GeoOptMethod::MMC, false}}) {
    SCOPED_TRACE(c.what);
    SetUp();  // a fresh run for each case
    WorkDir wd(dir_.path());
    AddLj(1.0, 1.0, 0, 0);
    AddStructure("AR7", ar7).rec.FreqFlag = 1;
    if (c.growth) AddStructure("AR7", ar7).rec.FreqFlag = 1;
    gCtl.files.InName = "job.inp";
    gCtl.run.iTask = c.growth ? RunTask::Growth : RunTask::GeoOpt;
    gCtl.run.iGeoOptMethod = c.method;
    gCtl.run.iSeed1 = 7;
    gCtl.run.MaxOptCyc = 20;
    gCtl.abc.nBee = 6;
    gCtl.abc.MaxAbcCyc = 2;
    // (MC: the structure report written, as in a GEOOPT job)
    if (c.method == GeoOptMethod::MMC) gCtl.run.iOutMode = 4;
    double F = 0.0;
    ProcessStructures(0, nullptr, F);
    if (c.method == GeoOptMethod::ABC) {
      EXPECT_EQ(gLoc.vib.nAnalyses, c.growth ? 2 : 1);
      continue;
    }
    const std::string rep = Report();
    const size_t m = rep.find(" Minimum F:");
    ASSERT_NE(m, std::string::npos) << rep;
    const int cycMin = static_cast<int>(testing_files::NumberAfter(rep.substr(m), "at cycle"));
    EXPECT_EQ(gLoc.vib.nAnalyses, cycMin > 0 ? 2 : 1) << "best state of cycle " << cycMin;
    const std::vector<double> freq = gLoc.vib.Freq;
    const int nim = gCtl.store.s[0].rec.NimFreq;
    std::vector<double> x(gCtl.cur.Xyz.begin(), gCtl.cur.Xyz.begin() + 21);
    gCtl.run.iOutMode = 0;
    HessianFreq(21, x.data());
    ASSERT_EQ(freq.size(), gLoc.vib.Freq.size());
    for (size_t k = 0; k < freq.size(); ++k) EXPECT_NEAR(freq[k], gLoc.vib.Freq[k], 1e-3) << k;
    EXPECT_EQ(nim, gLoc.vib.NimFreqLast);
    // The structure report prints the frequencies of the result last.
    if (cycMin > 0) {
      CloseUnit(kStructureReport);
      const std::string opt = ReadFile(dir_.path() / "AR7.opt");
      const size_t best = opt.find(" Frequencies of the best state, found at move");
      EXPECT_NE(best, std::string::npos) << opt;
      EXPECT_EQ(opt.find(" *** Frequencies calculations", best), opt.rfind(" *** Frequencies calculations")) << opt;
    }
  }
}

TEST_F(Driver, GlobalResultHeadNamesTheWorkingReaxFile) {
  // A REAX potential is shown by the working parameter file of the ReaxFF
  // code (A255 after three blanks), the others by their parameters.
  AddLj(1.0, 1.0, 0, 0);
  PotTable& pt = gEn.pot;
  pt.PotDef_[pt.NPot++].iPotType = 4;
  AddStructure("ARG", kAr3);
  gReax.files.ReaxRpsName = "ffield_work.rps";
  const fs::path gpt = dir_.path() / "head.gpt";
  OpenUnit(6, gpt.string());
  WriteGlobalResultHead(0);
  CloseUnit(6);
  const std::string text = ReadFile(gpt);
  EXPECT_NE(text.find("\n 1  LJ   18 18        1.00000     1.00000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n 2  RX     " + FixedText("ffield_work.rps", 255) + "\n"), std::string::npos) << text;
  ResetRunState();
}

// Each fit reaches its method through the dispatch, with the structure-set
// driver as its objective, and runs to its end (SQP and truncated Newton at
// once, the objective being flat: its one target is always met).
TEST(ParOptJob, EveryMethodIsReached) {
  struct Method {
    const char* task;
    const char* name;
    int status;
    const char* text;
  };
  const Method methods[] = {
      {"#PAROPT\n", "SQP", 0, " *** SUCCESS! Optimization completed in    1 cycles ***"},
      {"#PAROPT=TN\n", "TN", 0, "          CURRENT SOLUTION IS \n"},
      {"#PAROPT=MC MAXCYC=5\n", "MC", 0, " *** Metropolis Monte Carlo Simulated Annealing search is finished ***\n"},
      {"#PAROPT=ABC MAXCYC=2 ABCO=(BEE=5)\n", "ABC", 0, "\n\n Geometry optimization with best solution:\n"}};
  for (const Method& m : methods) {
    SCOPED_TRACE(m.name);
    TempDir d;
    WriteFile(d.path() / "fit.inp",
              std::string(m.task) +
                  "*LJ 18 18\n 1.0 1.0\n 1 0\n 0.5 0.5\n 2.0 2.0\n\n@AR2 SP EDISCREP=(E,E)\nAr 0 0 0\nAr 1.1 0 0\n\n");
    EXPECT_EQ(d.Run("fit"), m.status);
    EXPECT_NE(ReadFile(d.path() / "fit.out").find(m.text), std::string::npos) << ReadFile(d.path() / "fit.out");
  }
}

TEST_F(Driver, GrowthMembersGetHeadersAndNoSummaryRows) {
  WorkDir wd(dir_.path());
  AddLj(1.0, 1.0, 0, 0);
  AddStructure("ARG", kAr3);
  AddStructure("ARG", {0.0, 0.0, 0.0, 1.1, 0.0, 0.0, 0.0, 1.1, 0.0, 0.0, 0.0, 1.1});
  gCtl.files.InName = "grow.inp";
  gCtl.run.iTask = RunTask::Growth;
  gCtl.run.iGeoOptMethod = GeoOptMethod::ABC;
  gCtl.run.iSeed1 = 5;
  gCtl.abc.nBee = 6;
  gCtl.abc.MaxAbcCyc = 2;
  gCtl.growth.iMaxCycIncr = 1500;  // +1.5 * (istr-1)^1
  double F = -1.0;
  ProcessStructures(0, nullptr, F);
  EXPECT_EQ(F, 0.0);
  const std::string rep = Report();
  EXPECT_TRUE(SummaryRows(rep).empty());
  EXPECT_NE(rep.find("\n\n **************************************\n Optimization of growing cluster:     2\n"
                     " Number of atoms                :     4\n Max number of opt cycles       :     4\n"
                     " Structure name                 : Ar4       \n **************************************\n\n\n"),
            std::string::npos)
      << rep;
  EXPECT_TRUE(fs::exists(dir_.path() / "Ar3.gpt"));
  EXPECT_TRUE(fs::exists(dir_.path() / "Ar4.gpt"));
  EXPECT_EQ(gCtl.FileLabel.substr(0, 3), "Ar4");
  EXPECT_EQ(Lines(ReadFile(dir_.path() / "grow.gro")).size(), 4u);
}

TEST_F(Driver, MmcSearchRunsAndKeepsItsReportMode) {
  WorkDir wd(dir_.path());
  AddLj(1.0, 1.0, 0, 0);
  AddStructure("ARM", kAr3);
  gCtl.run.iGeoOptMethod = GeoOptMethod::MMC;
  gCtl.run.MaxOptCyc = 200;
  gCtl.run.iSeed1 = 3;
  double F = 0.0;
  ProcessStructures(0, nullptr, F);
  EXPECT_EQ(gCtl.run.iOutMode, 2);
  const auto rows = SummaryRows(Report());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(ParseRow(rows[0]).ncall, 0);
  EXPECT_LT(ParseRow(rows[0]).E, -2.0);
}

// The report file follows the report mode; with iPrintLevel above 0 no file
// is opened and the report stays on the stream that was there.
TEST_F(Driver, StructureReportFileByModeAndPrintLevel) {
  AddLj(1.0, 1.0, 0, 0);
  AddStructure("AR3", kAr3, StrTask::SP);
  WorkDir wd(dir_.path());
  struct Case {
    int mode, printLevel;
    const char* file;  // nullptr: no file
  };
  for (const Case& c : {Case{1, 0, "AR3.beg"}, Case{2, 0, "AR3.end"}, Case{4, 0, "AR3.opt"}, Case{3, 0, "AR3.opt"},
                        Case{4, 1, nullptr}, Case{0, 0, nullptr}, Case{-1, 0, nullptr}}) {
    for (const char* f : {"AR3.beg", "AR3.end", "AR3.opt", "AR3.tmp"}) fs::remove(dir_.path() / f);
    OpenUnit(6, (dir_.path() / "unit6.txt").string());
    gCtl.run.iOutMode = c.mode;
    gCtl.run.iPrintLevel = c.printLevel;
    double F = 0.0;
    ProcessStructures(0, nullptr, F);
    const std::string u6 = Unit6();
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " level " + std::to_string(c.printLevel));
    EXPECT_FALSE(fs::exists(dir_.path() / "AR3.tmp"));
    for (const char* f : {"AR3.beg", "AR3.end", "AR3.opt"})
      EXPECT_EQ(fs::exists(dir_.path() / f), c.file != nullptr && std::string(c.file) == f) << f;
    if (c.file != nullptr) {
      const std::string rep = ReadFile(dir_.path() / c.file);
      EXPECT_NE(rep.find(" Structure    1.  Structure processing commands:"), std::string::npos);
      EXPECT_NE(rep.find(" Calculation time:"), std::string::npos);
      // The file was closed at the end of the structure: unit 6 is no
      // longer the file.
      Unit(6) << "after\n";
      Unit(6).flush();
      EXPECT_EQ(ReadFile(dir_.path() / c.file).find("after"), std::string::npos);
    } else if (c.mode > 0) {
      EXPECT_NE(u6.find(" Structure    1.  Structure processing commands:"), std::string::npos);
    } else {
      EXPECT_EQ(u6.find(" Structure"), std::string::npos);
    }
  }
  gCtl.run.iPrintLevel = 0;
}

TEST_F(Driver, SummaryRowShowsShortAndFullNameAndImaginaryMark) {
  AddLj(1.0, 1.0, 0, 0);
  StoredStructure& s = AddStructure("VERYLONGNAME12", {0.0, 0.0, 0.0, 1.0, 0.0, 0.0}, StrTask::SP);
  s.rec.NimFreq = 1;
  double F = 0.0;
  ProcessStructures(0, nullptr, F);
  const auto rows = SummaryRows(Report());
  ASSERT_EQ(rows.size(), 1u);
  const std::string& r = rows[0];
  EXPECT_EQ(r.substr(0, 50), "  1 VERYLONGNA     2     0         0.0000   0.0000");
  EXPECT_EQ(r.substr(50),
            "         0.000  1.00         0.000  1.00         0.000  1.00         0.000  1.00"
            "         0.000  1.00   1 0 0 *    1  VERYLONGNAME12");
  EXPECT_NE(Report().find("\n Total discrepancy for     1 structures:       0.000000\n\n\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Report texts

TEST_F(Driver, ParameterVectorLines) {
  AddStructure("P", kAr3);
  gCtl.store.istr = 0;
  std::vector<double> X(25);
  for (int k = 0; k < 25; ++k) X[k] = k + 0.5;
  WriteStructureHead(0, 25, X.data());
  WriteStructureHead(0, 0, nullptr);
  const auto l = Lines(Unit6());
  std::vector<std::string> xs;
  for (const auto& s : l)
    if (s.rfind(" X: ", 0) == 0) xs.push_back(s);
  ASSERT_EQ(xs.size(), 4u);
  EXPECT_EQ(xs[0].size(), 4u + 120u);
  EXPECT_EQ(xs[1].substr(0, 16), " X:     10.50000");
  EXPECT_EQ(xs[2], " X:     20.50000    21.50000    22.50000    23.50000    24.50000");
  EXPECT_EQ(xs[3], " X: ");
  const std::string text = Unit6();
  EXPECT_NE(text.find("\n\n Structure    1.  Structure processing commands:\n P\n\n\n"), std::string::npos);
  EXPECT_NE(text.find(" Parameters under optimization (  25 ):\n"), std::string::npos);
  EXPECT_NE(text.find(" Parameters under optimization (   0 ):\n X: \n\n\n\n"), std::string::npos);
}

TEST_F(Driver, MolecularChargeWarning) {
  StoredStructure& s = AddStructure("Q", kAr3);
  s.StrQ = {0.5, 0.25, 0.25};
  gCtl.cur.Resize(3);
  struct Case {
    double q;
    bool warn;
  };
  for (const Case c : {Case{1.0, false}, Case{1.0000005, false}, Case{0.0, true}}) {
    CloseUnit(6);
    OpenUnit(6, (dir_.path() / "unit6.txt").string());
    gCtl.store.s[0].rec.MolCharge = c.q;
    WriteChargeLine(0);
    const std::string t = Unit6();
    if (c.warn)
      EXPECT_EQ(t,
                " Molecular charge is set to:  0.000000       WARNING! Molecular charge is not equal to the sum of "
                "atom charges:  1.000000\n");
    else
      EXPECT_EQ(t.find("WARNING"), std::string::npos) << t;
  }
}

}  // namespace
}  // namespace torvan
