// IRC following from Lennard-Jones saddle points: whole jobs down to the
// minima the saddles connect, the options and input errors, what the
// following leaves behind; the older path routines, the line searches along
// a direction, and the descent along the mode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/energy.h"
#include "lj_cluster.h"
#include "localopt/irc.h"
#include "localopt/localopt.h"
#include "localopt/state.h"
#include "test_files.h"

namespace torvan {
namespace {

using testing_files::JobDir;
using testing_files::Lines;
using testing_files::NumberAfter;
using testing_files::ReadFile;

const std::string kLJHead = "#GEOOPT\n*LJ 18 18\n 1.0 1.0\n\n";
const std::string kRhombus =
    "Ar    0.5624000315    0.0             0.0\n"
    "Ar   -0.5624000315    0.0             0.0\n"
    "Ar    0.0             0.9688258831    0.0\n"
    "Ar    0.0            -0.9688258831    0.0\n\n";
const std::vector<double> kRhombusXyz = {0.5624000315, 0.0,          0.0, -0.5624000315, 0.0,           0.0,
                                         0.0,          0.9688258831, 0.0, 0.0,           -0.9688258831, 0.0};

// The lines of text that begin with the given words.
std::vector<std::string> Starting(const std::string& text, const std::string& head) {
  std::vector<std::string> out;
  for (const std::string& l : Lines(text))
    if (l.rfind(head, 0) == 0) out.push_back(l);
  return out;
}

// One direction's path in a structure report: its point lines and its
// summary line.
struct PathReport {
  std::vector<double> E, Gnorm;
  std::string summary;
};

PathReport PathOf(const std::string& report, const std::string& dir) {
  PathReport p;
  const std::string head =
      dir == "FORWARD" ? " *** IRC following. -- Forward direction." : " *** IRC following. -- Reverse direction.";
  bool in = false;
  for (const std::string& l : Lines(report)) {
    if (l == head) in = true;
    if (in && l.rfind(" Final coordinates after IRC in", 0) == 0) in = false;
    if (in && l.rfind(" Point:", 0) == 0) {
      p.E.push_back(NumberAfter(l, "Energy:"));
      p.Gnorm.push_back(NumberAfter(l, "Gnorm:"));
    }
    if (l.rfind(" " + dir + " direction: Final energy=", 0) == 0) p.summary = l;
  }
  return p;
}

TEST(IrcJob, SaddlesOfLJClustersEndInTheMinimaTheyConnect) {
  JobDir job;
  ASSERT_EQ(job.Run("saddles", ReadFile(std::string(TORVAN_SOURCE_DIR) + "/examples/irc/saddles.inp")), 0)
      << job.Read("console.txt");
  struct Expect {
    const char* name;
    double saddle;    // imaginary frequency of the followed mode, cm-1
    int nim;          // imaginary modes at the saddle
    const char* end;  // energy of both end points, as the summary prints it
    double Eend;
  };
  const Expect cases[] = {
      {"LJ4", -11.7, 1, "-6.0000", -6.0},
      {"LJ5", -39.3, 1, "-9.1039", -9.103852},
      {"LJ3", 0.0, 2, "-3.0000", -3.0},
  };
  const std::string out = job.Read("saddles.out");
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rep = job.Read(std::string(c.name) + ".opt");
    const auto masses = Starting(rep, "    1  Ar1 ");
    ASSERT_GE(masses.size(), 3u);  // the saddle's table, then one per end point
    if (c.saddle != 0.0) {
      EXPECT_NEAR(std::stod(masses[0].substr(37, 15)), c.saddle, 0.05);
    }
    EXPECT_EQ(Starting(rep, " Number of imaginary frequencies:").front(),
              " Number of imaginary frequencies:       " + std::to_string(c.nim));
    for (const char* dir : {"FORWARD", "REVERSE"}) {
      SCOPED_TRACE(dir);
      const PathReport p = PathOf(rep, dir);
      ASSERT_GE(p.E.size(), 2u);
      EXPECT_LT(p.Gnorm.back(), 0.01);  // ends where the gradient vanishes
      EXPECT_NEAR(p.E.back(), c.Eend, 1e-6);
      for (size_t k = 1; k < p.E.size(); ++k) EXPECT_LE(p.E[k], p.E[k - 1]) << k;
      EXPECT_EQ(p.summary.substr(0, 48), " " + std::string(dir) + " direction: Final energy=" +
                                             std::string(15 - std::string(c.end).size(), ' ') + c.end);
      EXPECT_EQ(p.summary.substr(p.summary.size() - 15), "NumOfImFreq=  0");
    }
    EXPECT_NE(rep.find(" *** IRC/HESSIAN calculations have been performed following VibMode   1"), std::string::npos);
    EXPECT_NE(rep.find(" Results for INITIAL structure (before IRC):"), std::string::npos);
    // Summary row: the saddle's own imaginary count, then 0 at both ends.
    const auto row = Starting(out, "  " + std::to_string(&c - cases + 1) + " " + c.name);
    ASSERT_EQ(row.size(), 1u) << out;
    EXPECT_NE(row[0].find("  " + std::to_string(c.nim) + " 0 0 *"), std::string::npos) << row[0];
  }
  EXPECT_EQ(out.find("WARNING!"), std::string::npos) << out;  // every end a minimum, every mode imaginary
  // The rhombus's first step along the mode overshoots (above the saddle):
  // the path goes on from there along the gradient.
  const PathReport r = PathOf(job.Read("LJ4.opt"), "FORWARD");
  EXPECT_NEAR(r.E[0], -5.0490929, 1e-7);
  EXPECT_NEAR(r.Gnorm[0], 2.5596555, 1e-7);
  EXPECT_GT(r.E[0], -5.073421);
  // The pyramid's path passes the point where its line would give a zero
  // step while the energy still falls (point 9, E = -9.0798054).
  EXPECT_GT(PathOf(job.Read("LJ5.opt"), "REVERSE").E.size(), 9u);
}

TEST(IrcJob, DirectionsTrajectoryFilesAndAOnePointPath) {
  JobDir job;
  ASSERT_EQ(job.Run("opts", kLJHead + "@FWD FREQ IRC=(FORWARD)\n" + kRhombus + "@BOTH FREQ IRC=(PRINT,STEP=0.1)\n" +
                                kRhombus + "@REV FREQ IRC=(REVERSE,MAXCYC=1)\n" + kRhombus),
            0)
      << job.Read("console.txt");
  const std::string fwd = job.Read("FWD.opt"), both = job.Read("BOTH.opt"), rev = job.Read("REV.opt");
  EXPECT_NE(fwd.find(" *** IRC following. -- Forward direction."), std::string::npos);
  EXPECT_EQ(fwd.find(" *** IRC following. -- Reverse direction."), std::string::npos);
  EXPECT_EQ(Starting(fwd, " REVERSE direction:").size(), 0u);
  EXPECT_EQ(Starting(fwd, " StrFwd").size(), 0u);  // no trajectory without PRINT
  EXPECT_EQ(rev.find(" *** IRC following. -- Forward direction."), std::string::npos);
  EXPECT_EQ(Starting(rev, " FORWARD direction:").size(), 0u);

  // PRINT: every point of each path in its trajectory file, with F16.8
  // energies and the coordinate table titled by the file's name, also in
  // the report.
  for (const char* dir : {"FORWARD", "REVERSE"}) {
    SCOPED_TRACE(dir);
    const std::string file = dir[0] == 'F' ? "StrFwd" : "StrRev";
    const PathReport p = PathOf(both, dir);
    const std::string traj = job.Read(file);
    const auto tp = Starting(traj, " Point:");
    ASSERT_EQ(tp.size(), p.E.size());
    EXPECT_NEAR(NumberAfter(tp.back(), "Energy:"), -6.0, 1e-6);
    EXPECT_EQ(tp.back().substr(24, 16), FmtF(NumberAfter(tp.back(), "Energy:"), 16, 8));  // F16.8
    EXPECT_EQ(Starting(traj, " " + file).size(), p.E.size());
    EXPECT_EQ(Starting(both, " " + file).size(), p.E.size());
    EXPECT_EQ(Starting(both, " Final coordinates after IRC in " + std::string(dir) + " direction.  " + file).size(),
              1u);
  }

  // MAXCYC=1: the first step off the saddle is the path's one point and its end.
  EXPECT_EQ(Starting(rev, " Point:").size(), 1u);
  EXPECT_EQ(Starting(rev, " REVERSE direction:").front(),
            " REVERSE direction: Final energy=        -5.0491     Final gnorm=         2.5597     NumOfImFreq=  0");
}

// The closing warning lines of a job report that begin with the given words.
std::string WarningLine(const std::string& out, const std::string& head) {
  const auto l = Starting(out, " WARNING! " + head);
  return l.size() == 1 ? l[0] : "(" + std::to_string(l.size()) + " such lines)";
}

const char* const kImEndsTail =
    ". A path stops at its first point with Gnorm below 0.01 (the first lies STEP to 2 STEP from the saddle); a "
    "larger IRC STEP or an optimisation of the end goes on down.";

TEST(IrcJob, EndsWithImaginaryFrequenciesAreNamedInTheClosingWarning) {
  // Steps of 0.002 from the rhombus stop at the first point, where the
  // gradient is still below 0.01; the default step reaches the tetrahedron.
  JobDir job;
  ASSERT_EQ(job.Run("short", kLJHead + "@BOTH FREQ IRC=(STEP=0.002)\n" + kRhombus +
                                 "@FWD FREQ IRC=(FORWARD,STEP=0.002)\n" + kRhombus + "@DOWN FREQ IRC\n" + kRhombus),
            0)
      << job.Read("console.txt");
  const PathReport p = PathOf(job.Read("BOTH.opt"), "REVERSE");
  ASSERT_EQ(p.E.size(), 1u);
  EXPECT_NEAR(p.Gnorm[0], 0.22110096e-2, 1e-9);
  EXPECT_EQ(p.summary.substr(p.summary.size() - 15), "NumOfImFreq=  1");
  const std::string out = job.Read("short.out");
  EXPECT_EQ(
      WarningLine(out, "The IRC paths"),
      std::string(" WARNING! The IRC paths of    2 structure(s) ended at points with imaginary frequencies, not at "
                  "minima: BOTH (FORWARD: NumOfImFreq 1, Gnorm 0.22110E-02; REVERSE: NumOfImFreq 1, Gnorm "
                  "0.22110E-02), FWD (FORWARD: NumOfImFreq 1, Gnorm 0.22110E-02)") +
          kImEndsTail);
  EXPECT_EQ(Starting(out, " WARNING! IRC did not").size(), 0u);
}

TEST(IrcJob, ASoftSaddleStopsAtItsFirstPointsWithTheSmallerStep) {
  const std::string input = ReadFile(std::string(TORVAN_SOURCE_DIR) + "/tests/data/localopt/irc_soft_saddle.inp");
  const std::string kw = "IRC=(PRINT,STEP=0.05)";
  ASSERT_NE(input.find(kw), std::string::npos);
  JobDir job;
  ASSERT_EQ(job.Run("soft", input), 0) << job.Read("console.txt");
  EXPECT_EQ(
      WarningLine(job.Read("soft.out"), "The IRC paths"),
      std::string(" WARNING! The IRC paths of    1 structure(s) ended at points with imaginary frequencies, not at "
                  "minima: LJ13S2 (FORWARD: NumOfImFreq 1, Gnorm 0.61862E-02; REVERSE: NumOfImFreq 1, Gnorm "
                  "0.65713E-02)") +
          kImEndsTail);
  // With the default step both paths go on down to minima 0.92 and 0.24
  // kcal/mol lower: no warning.
  std::string down = input;
  down.replace(down.find(kw), kw.size(), "IRC");
  ASSERT_EQ(job.Run("down", down), 0) << job.Read("console.txt");
  const std::string rep = job.Read("LJ13S2.opt");
  EXPECT_NEAR(PathOf(rep, "FORWARD").E.back(), -10.5542, 1e-4);
  EXPECT_NEAR(PathOf(rep, "REVERSE").E.back(), -9.8744, 1e-4);
  EXPECT_EQ(job.Read("down.out").find("WARNING!"), std::string::npos);
}

TEST(IrcJob, PathsEndedByALimitAreNamedWithTheAdviceOfTheirCause) {
  const std::string lj7Saddle =
      "#GEOOPT\n*LJ 18 18\n 1.0 3.4\n\n@S1M2 FREQ IRC=(MAXCYC=2)\n"
      "Ar 1.091296544 3.477969449 -0.006047693\nAr -0.866295295 1.487040318 -2.660536428\n"
      "Ar -2.041048419 1.619625322 0.931597561\nAr 0.135234124 -0.925902418 2.635003567\n"
      "Ar 1.410523661 -3.768616285 0.443657381\nAr -1.584528694 -1.740852064 -0.721280120\n"
      "Ar 1.854818078 -0.149264322 -0.622394268\n\n";
  const std::string pointLimit = " A path at its point limit goes on down with a larger IRC MAXCYC (default 1000).";
  const std::string zeroStep =
      " A zero step (a line step below 1e-6, which a STEP of a few 1e-6 or energies that are not numbers give) "
      "leaves the path where it stopped: give a larger IRC STEP.";
  struct Case {
    std::string input;
    int n;  // structures named
    std::string entries, advice;
  };
  const Case cases[] = {
      // The one point of the path lies in the basin of the tetrahedron.
      {kLJHead + "@REV FREQ IRC=(REVERSE,MAXCYC=1)\n" + kRhombus, 1,
       "REV (REVERSE: point limit MAXCYC=1, Gnorm 2.5597, NumOfImFreq 0)", pointLimit},
      // Two points from the saddle are still on it: more points, not a larger step.
      {lj7Saddle, 1,
       "S1M2 (FORWARD: point limit MAXCYC=2, Gnorm 0.77911, NumOfImFreq 1; REVERSE: point limit MAXCYC=2, Gnorm "
       "0.49127, NumOfImFreq 1)",
       pointLimit},
      // A stiff rhombus: steps of 1e-6 leave the saddle's gradient above 0.01.
      {"#GEOOPT\n*LJ 18 18\n 100000.0 1.0\n\n@ZERO FREQ IRC=(STEP=1e-6)\n" + kRhombus +
           "@REV FREQ IRC=(REVERSE,MAXCYC=1)\n" + kRhombus,
       2,
       "ZERO (FORWARD: zero step, Gnorm 2.0192, NumOfImFreq 1; REVERSE: zero step, Gnorm 2.0192, NumOfImFreq 1), REV "
       "(REVERSE: point limit MAXCYC=1, Gnorm 0.25597E+06, NumOfImFreq 0)",
       pointLimit + zeroStep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    JobDir job;
    ASSERT_EQ(job.Run("cut", c.input), 0) << job.Read("console.txt");
    const std::string out = job.Read("cut.out");
    EXPECT_EQ(WarningLine(out, "The IRC paths"),
              " WARNING! The IRC paths of    " + std::to_string(c.n) +
                  " structure(s) were ended by a limit, not by their stop rule (a point with Gnorm below 0.01): " +
                  c.entries + ". Their ends are not minima to the accuracy of the rule." + c.advice);
  }
}

TEST(IrcJob, AnIrcNotRunOrAlongAModeThatIsNotImaginaryIsNamedWithTheReason) {
  const std::string tetrahedron =
      "Ar 0 0 0\nAr 1.1224620483 0 0\nAr 0.5612310242 0.9720806486 0\nAr 0.5612310242 0.3240268829 "
      "0.9164864251\n\n";
  const std::string linear = "Ar -1.1210299 0 0\nAr 0 0 0\nAr 1.1210299 0 0\n\n";
  struct Case {
    std::string input;
    std::string entry;  // the structure's entry in the warning; empty: no warning
  };
  const Case cases[] = {
      {kLJHead + "@MIN FOPT FREQ IRC\n" + tetrahedron, "MIN (not run: no imaginary frequency, not a saddle point)"},
      {kLJHead + "@NOFREQ IRC\n" + kRhombus, "NOFREQ (not run: no frequencies, FREQ not given)"},
      {kLJHead + "@M2 FREQ IRC=(MODE=2)\n" + kRhombus,
       "M2 (followed MODE=2 at 0.00 cm-1, not an imaginary mode; the imaginary mode is MODE=1)"},
      {kLJHead + "@L3 FREQ IRC=(MODE=3)\n" + linear,
       "L3 (followed MODE=3 at 0.00 cm-1, not an imaginary mode; the imaginary modes are MODE=1 to 2)"},
      {kLJHead + "@L2 FREQ IRC=(MODE=2)\n" + linear, ""},
      {"#GEOOPT=ABC ABCO=(BEE=5,MAXCYC=1) SEED=(1,2)\n*LJ 18 18\n 1.0 1.0\n\n@ABC FREQ IRC\n" + kRhombus,
       "ABC (not run: IRC follows local tasks, not global searches)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    JobDir job;
    ASSERT_EQ(job.Run("job", c.input), 0) << job.Read("console.txt");
    const std::string out = job.Read("job.out");
    if (c.entry.empty()) {
      EXPECT_EQ(Starting(out, " WARNING! IRC did not").size(), 0u) << out;
      continue;
    }
    EXPECT_EQ(WarningLine(out, "IRC did not"),
              " WARNING! IRC did not follow an imaginary mode of    1 structure(s): " + c.entry +
                  ". IRC follows the path down from a saddle point along one of its "
                  "imaginary modes.");
  }
}

TEST(IrcJob, InputErrors) {
  struct Case {
    const char* what;
    std::string input;
    const char* message;
  };
  const std::string zmat = "@ZM FREQ COORD=GZ IRC\nAr\nAr 1 r1\n\nr1 1.12\n\n";
  const Case cases[] = {
      {"mode beyond N", kLJHead + "@M13 FREQ IRC=(MODE=13)\n" + kRhombus,
       " ERROR! IRC MODE=13 of structure M13 is not one of its 12 normal modes (MODE=1..12)."},
      {"mode 0", kLJHead + "@M0 FREQ IRC=(MODE=0)\n" + kRhombus,
       " ERROR! IRC MODE=0: the normal modes are numbered from 1. Structure:    1"},
      {"zero step", kLJHead + "@S0 FREQ IRC=(STEP=0.0)\n" + kRhombus,
       " ERROR! IRC STEP must be a positive length. Structure:    1"},
      {"Z-matrix", kLJHead + zmat,
       " ERROR! IRC follows Cartesian normal modes and can not be used with Z-matrix or fractional optimisation "
       "variables. Structure:    1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobDir job;
    EXPECT_NE(job.Run("bad", c.input), 0);
    const std::string console = job.Read("console.txt");
    EXPECT_NE(console.find(c.message), std::string::npos) << console;
  }
}

TEST(IrcJob, ATrajectoryFileThatCannotBeWrittenStopsTheRun) {
  JobDir job;
  std::filesystem::create_directories(job.path() / "StrFwd");
  EXPECT_NE(job.Run("blocked", kLJHead + "@B FREQ IRC=(PRINT)\n" + kRhombus), 0);
  const std::string console = job.Read("console.txt");
  EXPECT_NE(console.find(" ERROR! Cannot open the IRC path file StrFwd"), std::string::npos) << console;
}

// ------------------------------------------------------------ unit level

// The rhombus saddle as the current structure with its frequencies, and the
// IRC settings of the record.
void LoadRhombus(double step = 0.2, int maxcyc = 1000) {
  testing_lj::LoadLJCluster(4, kRhombusXyz);
  StrRec& r = gCtl.store.rec();
  r.IrcDir = 2;
  r.IrcMaxCyc = maxcyc;
  r.IrcMode = 1;
  r.IrcStep = step;
  r.IrcPrint = 0;
  std::vector<double> x = kRhombusXyz;
  HessianFreq(12, x.data());
  ASSERT_EQ(gLoc.vib.NimFreqLast, 1);
}

std::vector<double> Mode1() { return {gLoc.vib.VibMode.begin(), gLoc.vib.VibMode.begin() + 12}; }

double EnergyAt(std::vector<double> x) {
  double E = 0.0;
  CalcEnergy(static_cast<int>(x.size()), x.data(), E);
  return E;
}

TEST(IrcFollow, LeavesTheGeometryAndTheFrequenciesOfTheSaddle) {
  LoadRhombus();
  const VibData before = gLoc.vib;
  std::vector<double> x = kRhombusXyz;
  IrcFollow(12, x.data());
  EXPECT_EQ(x, kRhombusXyz);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(gCtl.cur.Xyz[i], kRhombusXyz[i]);
  EXPECT_EQ(gLoc.vib.Freq, before.Freq);
  EXPECT_EQ(gLoc.vib.VibMode, before.VibMode);
  EXPECT_EQ(gLoc.vib.NimFreqLast, 1);
  EXPECT_EQ(gCtl.store.rec().IrcNimFreqFwd, 0);
  EXPECT_EQ(gCtl.store.rec().IrcNimFreqRev, 0);
}

TEST(IrcPathGrad, RhombusDownToTheTetrahedron) {
  LoadRhombus(0.05);
  double E = 0.0, Gnorm = 0.0;
  const std::vector<double> m = Mode1();
  IrcPathGrad(1, 12, kRhombusXyz.data(), m.data(), E, Gnorm);
  EXPECT_NEAR(E, -6.0, 1e-4);
  // The steps of h/100 end it short of a vanishing gradient: the rigid
  // rotations keep a few cm-1 of curvature, every vibration is real.
  EXPECT_LT(Gnorm, 0.1);
  EXPECT_GT(gLoc.vib.Freq[6], 100.0);
}

TEST(IrcPathDbrent, EveryPointLowersTheEnergy) {
  // From a point a little down the mode (at the saddle itself the slope
  // along the mode vanishes).
  LoadRhombus(0.1);
  const std::vector<double> m = Mode1();
  std::vector<double> x = kRhombusXyz;
  for (int i = 0; i < 12; ++i) x[i] += 0.05 * m[i];
  const double E0 = EnergyAt(x);
  gCtl.run.iOutMode = 1;
  const auto u6 = std::filesystem::temp_directory_path() / ("torvan_irc_dbrent_" + std::to_string(getpid()));
  OpenUnit(kStructureReport, u6.string());
  double E = 0.0, Gnorm = 0.0;
  IrcPathDbrent(1, 12, x.data(), m.data(), E, Gnorm);
  CloseUnit(kStructureReport);
  const auto points = Starting(ReadFile(u6), " Point:");
  std::filesystem::remove(u6);
  ASSERT_GE(points.size(), 2u);
  double prev = E0;
  for (const std::string& l : points) {
    EXPECT_EQ(l.substr(0, 10), " Point:" + l.substr(7, 3));  // I3 point numbers
    EXPECT_EQ(l.substr(10, 5), "     ");
    const double e = NumberAfter(l, "Energy:");
    EXPECT_LT(e, prev) << l;
    prev = e;
  }
  EXPECT_LT(E, -5.9);
  EXPECT_TRUE(gLoc.lms.LineOrigin.empty());
}

TEST(LineSearches, PairMinimumAlongTheStretch) {
  // Atom 2 of a dimer at r = 1 moved along +x: the LJ minimum lies at
  // s = 2^(1/6) - 1 on [0, 0.3] (and at 0.5 + that on [0.5, 0.8], the point X
  // belonging to the abscissa 0.5).
  const double s0 = std::pow(2.0, 1.0 / 6.0) - 1.0;
  const std::vector<double> x = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0}, d = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
  testing_lj::LoadLJCluster(2, x);
  const double E0 = EnergyAt(x);
  for (double a : {0.0, 0.5}) {
    double t = -1.0, E = 0.0;
    LineMinGolden(6, a, a + 0.3, x.data(), d.data(), t);
    EXPECT_NEAR(t - a, s0, 1e-5);
    LineMinParabola(6, a, a + 0.3, E0, x.data(), d.data(), t, E);
    EXPECT_NEAR(t - a, s0, 1e-5);
    EXPECT_NEAR(E, -1.0, 1e-9);
  }
  // Energy rising from X with a non-positive curvature: no step.
  const std::vector<double> close = {0.0, 0.0, 0.0, 1.5, 0.0, 0.0};
  double t = -1.0, E = 0.0;
  LineMinParabola(6, 0.0, 1.0, EnergyAt(close), close.data(), d.data(), t, E);
  EXPECT_EQ(t, 0.0);
  EXPECT_EQ(E, EnergyAt(close));
}

TEST(QuatToRotMat, OrthonormalAndAKnownRotation) {
  // A quarter turn about z: x -> y, y -> -x.
  const double c = std::sqrt(0.5);
  const double qz[4] = {c, 0.0, 0.0, c};
  double R[9];
  QuatToRotMat(qz, R);
  const double want[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};  // by columns
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(R[i], want[i], 1e-15) << i;
  // Any unit quaternion: R^T R = I, det R = +1.
  double q[4] = {0.3, -0.5, 0.7, 0.2};
  const double qn = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& v : q) v /= qn;
  QuatToRotMat(q, R);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += R[k + 3 * i] * R[k + 3 * j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14) << i << j;
    }
  const double det =
      R[0] * (R[4] * R[8] - R[7] * R[5]) - R[3] * (R[1] * R[8] - R[7] * R[2]) + R[6] * (R[1] * R[5] - R[4] * R[2]);
  EXPECT_NEAR(det, 1.0, 1e-14);
}

TEST(LocalOptAlongMode, RhombusDescendsToTheTetrahedronBothWays) {
  for (int isign : {1, -1}) {
    SCOPED_TRACE(isign);
    LoadRhombus();
    double F = 0.0, Gnorm = 0.0;
    std::vector<double> x = kRhombusXyz;
    LocalOptAlongMode(isign, 12, x.data(), F, Gnorm);
    EXPECT_EQ(x, kRhombusXyz);
    EXPECT_NEAR(F, -6.0, 1e-6);
    EXPECT_LT(Gnorm, 1e-4);
    EXPECT_EQ(gLoc.vib.NimFreqLast, 0);  // frequencies of the end point
    EXPECT_NEAR(EnergyAt({gCtl.cur.Xyz.begin(), gCtl.cur.Xyz.begin() + 12}), -6.0, 1e-6);
  }
}

}  // namespace
}  // namespace torvan
