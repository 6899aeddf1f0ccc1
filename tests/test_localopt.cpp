// Local optimisation driver and the superposition behind the geometric
// discrepancy.
#include <gtest/gtest.h>

#include "external_setup.h"
#include "test_files.h"

#include <unistd.h>
#include "lj_cluster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "control/runstate.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/energy.h"
#include "energy/server.h"
#include "energy/state.h"
#include "localopt/lbfgs.h"
#include "localopt/localopt.h"
#include "localopt/state.h"

namespace torvan {
namespace {

constexpr double kArMass = 39.948;
constexpr double kLJ13 = -44.326801;

void SetUpLJ(const std::vector<double>& xyz, StrTask task = StrTask::FOPT) {
  testing_lj::LoadLJCluster(static_cast<int>(xyz.size() / 3), xyz, 1.0, kArMass, task);
}

// Icosahedron of radius R about a central atom, each coordinate moved by a
// uniform deviate of amplitude amp.
std::vector<double> PerturbedIcosahedron(double R, double amp, unsigned seed) {
  const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<double> v = {0, 0, 0};
  for (int s1 : {-1, 1})
    for (int s2 : {-1, 1}) {
      double a = s1, b = s2 * phi;
      double p[3][3] = {{0, a, b}, {a, b, 0}, {b, 0, a}};
      for (auto& q : p)
        for (double c : q) v.push_back(c);
    }
  const double scale = R / std::sqrt(1.0 + phi * phi);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-amp, amp);
  for (size_t i = 3; i < v.size(); ++i) v[i] *= scale;
  for (double& c : v) c += u(gen);
  return v;
}

// Unit 6 into a file of the test's own.
class Unit6File {
 public:
  Unit6File() {
    dir_ = std::filesystem::temp_directory_path() /
           ("torvan_localopt_" + std::to_string(getpid()) + "_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "unit6.txt").string();
    OpenUnit(6, path_);
  }
  ~Unit6File() {
    CloseUnit(6);
    std::filesystem::remove_all(dir_);
  }
  std::string Text() {
    CloseUnit(6);
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

struct Result {
  std::vector<double> X, G;
  double F = 0, Gnorm = 0, GeoDiscr = 0;
  int iCall = -1;
};

Result RunLocalOpt(std::vector<double> x, double geoIn = 123.0) {
  Result r;
  r.X = std::move(x);
  r.G.assign(r.X.size(), 77.0);
  r.GeoDiscr = geoIn;
  LocalOpt(static_cast<int>(r.X.size()), r.X.data(), r.F, r.G.data(), r.Gnorm, r.GeoDiscr, r.iCall);
  return r;
}

double Energy(std::vector<double> x, std::vector<double>* g = nullptr) {
  std::vector<double> gg(x.size());
  double E = 0;
  CalcEnergyGrad(static_cast<int>(x.size()), x.data(), E, gg.data());
  if (g) *g = gg;
  return E;
}

double Norm(const std::vector<double>& v) {
  double s = 0;
  for (double c : v) s += c * c;
  return std::sqrt(s);
}

// ------------------------------------------------------------ minimisation

TEST(LocalOpt, LJ13FromAPerturbedIcosahedronReachesTheGlobalMinimum) {
  for (int method : {0, 1}) {
    for (unsigned seed : {1u, 2u, 3u}) {
      auto x0 = PerturbedIcosahedron(1.1, 0.08, seed);
      SetUpLJ(x0);
      gCtl.store.rec().OptMethod = static_cast<LocalMethod>(method);
      Unit6File unit6;  // the CG path writes its iteration lines
      Result r = RunLocalOpt(x0);
      // Steepest descent stops on a relative energy change of 1e-6.
      EXPECT_NEAR(r.F, kLJ13, method == 0 ? 1e-6 : 2e-4) << "method " << method << " seed " << seed;
      if (method == 0) {
        EXPECT_LT(r.Gnorm, 1e-4);
        EXPECT_GT(r.iCall, 1);
        EXPECT_EQ(gCtl.store.rec().OptCyc, r.iCall);
        EXPECT_DOUBLE_EQ(gCtl.store.rec().OptGnorm, r.Gnorm);
        EXPECT_GT(r.GeoDiscr, 0.0);  // the run moved the atoms
      } else {
        // The line minimisations made, and the final Gnorm, in the record too.
        EXPECT_GE(r.iCall, 1);
        EXPECT_EQ(gCtl.store.rec().OptCyc, r.iCall);
        EXPECT_DOUBLE_EQ(gCtl.store.rec().OptGnorm, r.Gnorm);
        EXPECT_EQ(r.GeoDiscr, 0.0);
      }
      // The geometry is that of the returned X, and F and G belong to it.
      for (size_t i = 0; i < r.X.size(); ++i) EXPECT_EQ(gCtl.cur.Xyz[i], r.X[i]);
      if (method == 0) {
        std::vector<double> g;
        EXPECT_DOUBLE_EQ(Energy(r.X, &g), r.F);
        EXPECT_DOUBLE_EQ(Norm(g), r.Gnorm);
      }
    }
  }
}

TEST(LocalOpt, CycleCounting) {
  auto x0 = PerturbedIcosahedron(1.1, 0.08, 5);
  // OptMaxCyc 0: no loop, one evaluation at the start point, one cycle.
  SetUpLJ(x0);
  gCtl.store.rec().OptMaxCyc = 0;
  Result r = RunLocalOpt(x0);
  EXPECT_EQ(r.iCall, 1);
  EXPECT_EQ(gCtl.store.rec().OptCyc, 1);
  EXPECT_EQ(r.X, x0);
  std::vector<double> g0;
  EXPECT_DOUBLE_EQ(r.F, Energy(x0, &g0));
  EXPECT_EQ(r.G, g0);
  EXPECT_EQ(r.GeoDiscr, 0.0);

  // OptMaxCyc 5 without convergence: 5 evaluations in the loop, the sixth at
  // the point proposed last; the result is the lowest of the six.
  SetUpLJ(x0);
  gCtl.store.rec().OptMaxCyc = 5;
  r = RunLocalOpt(x0);
  EXPECT_EQ(r.iCall, 6);
  EXPECT_EQ(gCtl.store.rec().OptCyc, 6);
  EXPECT_DOUBLE_EQ(r.F, Energy(r.X));

  // A converged run: iCall is the number of evaluations of the loop (one
  // "Iter:" block each in the report), the last one passing the convergence
  // test; the final evaluation is at the returned point.
  SetUpLJ(x0);
  gCtl.run.iOutMode = 4;
  Unit6File unit6;
  r = RunLocalOpt(x0);
  const std::string log = unit6.Text();
  const int iters = static_cast<int>(testing_files::CountOf(log, " Iter:"));
  EXPECT_EQ(r.iCall, iters);
  EXPECT_LT(r.iCall, 200);
  EXPECT_LE(r.Gnorm / std::max(1.0, Norm(r.X)), 1e-6);
  EXPECT_NEAR(r.F, kLJ13, 1e-6);
  EXPECT_DOUBLE_EQ(r.F, Energy(r.X));
}

// The end of a structure report: the " [optcartcoord] Optimized
// coordinates" table, the " Optimized Energy =" values before it (one per
// cycle) and the energy and gradient norm after it.
struct EndReport {
  std::vector<double> table;
  std::vector<double> loopEnergies;
  double F = 0.0, Gnorm = 0.0;
};

EndReport ReadEnd(const std::string& text) {
  EndReport e;
  e.table = testing_files::OptimizedCoordinates(text);
  const size_t t = text.find(" [optcartcoord] Optimized coordinates:");
  if (t == std::string::npos) return e;
  for (const std::string& l : testing_files::Lines(text.substr(0, t)))
    if (l.rfind(" Optimized Energy =", 0) == 0) e.loopEnergies.push_back(std::stod(l.substr(19)));
  e.F = testing_files::NumberAfter(text.substr(text.find(" Optimized Energy =", t)), " Optimized Energy =");
  e.Gnorm = testing_files::NumberAfter(text.substr(text.find(" Optimized Gnorm  =", t)), " Optimized Gnorm  =");
  return e;
}

TEST(LocalOpt, CycleLimitedEndReportsTheLowestPointItEvaluated) {
  // Runs that the cycle limit ends: argon LJ6, whose point proposed after the
  // last cycle is the lowest, and LJ13 in reduced units from a random start,
  // whose proposed point is far above the loop's last.
  struct Case {
    const char* what;
    double eps, sigma;
    int maxcyc;
    bool proposedIsLowest;
    std::vector<double> x0;
  };
  const Case cases[] = {
      {"argon LJ6",
       0.2381,
       3.405,
       4,
       true,
       {0.0, 0.0, 0.0, 3.6, 0.3, 0.0, 0.2, 3.5, 0.4, 0.1, 0.5, 3.9, 3.3, 3.2, 0.8, 4.4, 0.9, 3.8}},
      {"LJ13 from a random start",
       1.0,
       1.0,
       3,
       false,
       {1.21881171495420,  -0.70176972753657, 0.33955015246665,  -0.20657133562707, -0.04956129671540,
        -1.43145522734682, -0.66106951195575, 0.79251236232265,  -0.72504320318191, -0.90164830545399,
        -0.40471426744688, 0.40628782110006,  0.86507581595015,  -0.58936259247814, -1.02267815871558,
        0.31586429481688,  0.31170448881285,  -0.76546359942434, -1.08831540533857, 0.87717518791688,
        0.56842423554559,  0.33756474450939,  0.95770646386468,  0.34801533430121,  0.50865068512552,
        -0.05012389011876, 0.81781283746875,  0.76193487688083,  1.11491731801321,  -0.62040625448459,
        0.22280846228652,  -1.23445770016613, -0.25572599019287, 1.49735191347058,  0.42424247104689,
        0.02169948883438,  0.03874363224038,  -1.27745594042036, 0.84394250484863}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_lj::LoadLJCluster(static_cast<int>(c.x0.size() / 3), c.x0, c.sigma, kArMass);
    gEn.pot.Par[0][0] = c.eps;
    StrRec& rec = gCtl.store.rec();
    rec.OptMaxCyc = c.maxcyc;
    rec.FreqFlag = 1;
    gCtl.run.iOutMode = 1;
    Unit6File unit6;
    Result r = RunLocalOpt(c.x0);
    const std::vector<double> freq = gLoc.vib.Freq;
    const EndReport end = ReadEnd(unit6.Text());
    gCtl.run.iOutMode = 0;

    // The cycle count and the closing warning of a cycle-limited end.
    EXPECT_EQ(r.iCall, c.maxcyc + 1);
    EXPECT_EQ(rec.OptCyc, c.maxcyc + 1);
    EXPECT_EQ(gLoc.ShortEnd, "cycle limit");
    ASSERT_EQ(end.loopEnergies.size(), static_cast<size_t>(c.maxcyc));
    // One point: the table is the returned X and the current geometry, whose
    // energy, gradient norm and frequencies are those reported.
    ASSERT_EQ(end.table.size(), r.X.size());
    for (size_t i = 0; i < r.X.size(); ++i) {
      EXPECT_NEAR(end.table[i], r.X[i], 1e-13) << i;
      EXPECT_EQ(gCtl.cur.Xyz[i], r.X[i]) << i;
    }
    std::vector<double> g;
    const double Ft = Energy(end.table, &g);
    EXPECT_NEAR(Ft, r.F, 1e-10);
    EXPECT_NEAR(Norm(g), r.Gnorm, 1e-9);
    EXPECT_NEAR(end.F, r.F, 1e-7 * std::fabs(r.F));
    EXPECT_NEAR(end.Gnorm, r.Gnorm, 1e-7 * r.Gnorm);
    std::vector<double> xt = end.table;
    HessianFreq(static_cast<int>(xt.size()), xt.data());
    ASSERT_EQ(freq.size(), gLoc.vib.Freq.size());
    for (size_t k = 0; k < freq.size(); ++k) EXPECT_NEAR(freq[k], gLoc.vib.Freq[k], 1e-3) << k;
    // The lowest point evaluated: no higher than any cycle of the loop.
    const double loopMin = *std::min_element(end.loopEnergies.begin(), end.loopEnergies.end());
    EXPECT_LE(r.F, loopMin + 5e-8 * std::fabs(loopMin));
    if (c.proposedIsLowest)
      EXPECT_LT(r.F, loopMin - 1e-3);
    else
      EXPECT_NEAR(r.F, loopMin, 5e-8 * std::fabs(loopMin));
  }
}

TEST(LocalOpt, RepeatedRunsAreIdentical) {
  // Nothing of one run leaks into the next.
  auto x0 = PerturbedIcosahedron(1.1, 0.3, 23);
  SetUpLJ(x0);
  Result a = RunLocalOpt(x0);
  Result b = RunLocalOpt(x0);
  SetUpLJ(x0);
  Result c = RunLocalOpt(x0);
  EXPECT_EQ(a.iCall, b.iCall);
  EXPECT_EQ(a.X, b.X);
  EXPECT_EQ(a.F, b.F);
  EXPECT_EQ(a.GeoDiscr, b.GeoDiscr);
  EXPECT_EQ(a.X, c.X);
}

TEST(LocalOpt, SinglePointTasks) {
  auto x0 = PerturbedIcosahedron(1.1, 0.08, 7);
  SetUpLJ(x0, StrTask::SP);
  StrRec& rec = gCtl.store.rec();
  rec.OptCyc = 41;
  rec.OptGnorm = 4.5;
  rec.OptEnergy = 6.5;
  Result r = RunLocalOpt(x0);
  std::vector<double> g;
  double E = Energy(x0, &g);
  EXPECT_DOUBLE_EQ(r.F, E);
  EXPECT_EQ(r.G, std::vector<double>(x0.size(), 0.0));
  EXPECT_EQ(r.Gnorm, 0.0);
  EXPECT_EQ(r.GeoDiscr, 0.0);
  EXPECT_EQ(r.iCall, 0);
  EXPECT_EQ(r.X, x0);
  EXPECT_EQ(rec.OptCyc, 41);
  EXPECT_EQ(rec.OptGnorm, 4.5);
  EXPECT_EQ(rec.OptEnergy, 6.5);

  SetUpLJ(x0, StrTask::SPG);
  r = RunLocalOpt(x0);
  EXPECT_DOUBLE_EQ(r.F, E);
  EXPECT_EQ(r.G, g);
  EXPECT_DOUBLE_EQ(r.Gnorm, Norm(g));
  EXPECT_EQ(r.GeoDiscr, r.Gnorm);
  EXPECT_EQ(r.iCall, 0);
}

// Which path each combination of energy server, task, SCAN, coordinates and
// method takes. The whole-structure paths of LAMMPS and Gaussian 09 are
// replaced by recorders, so each is told from the other and from a stop.
struct ServerCall {
  Server id = Server::BuiltIn;
  int mode = -1, calls = 0;
};
ServerCall gServerCall;

template <Server Id>
void RecordingOptimise(int mode, int, int, double*, double& E, double& Gnorm, double& GeoDiscr, int& ncyc) {
  gServerCall.id = Id;
  gServerCall.mode = mode;
  ++gServerCall.calls;
  E = -1.5;
  Gnorm = 0.25;
  GeoDiscr = 0.125;
  ncyc = Id == Server::Lammps ? 7 : 0;
}

TEST(LocalOpt, PathTable) {
  enum Path { kLammps, kG09, kStop, kSinglePoint, kCG, kLBFGS };
  struct Case {
    int server, extKind, task, nscan, optCoord, nCellVar, method;
    Path path;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 0, kSinglePoint}, {0, 0, -1, 0, 0, 0, 1, kSinglePoint}, {0, 0, 1, 0, 0, 0, 0, kLBFGS},
      {0, 0, 2, 0, 0, 0, 0, kLBFGS},       {0, 0, 1, 0, 0, 0, 1, kCG},           {0, 4, 1, 0, 0, 0, 0, kLBFGS},
      {0, 4, 0, 0, 0, 0, 0, kSinglePoint}, {1, 4, 1, 0, 0, 0, 0, kLammps},       {1, 6, 0, 0, 0, 0, 0, kLammps},
      {1, 4, -1, 0, 0, 0, 1, kLammps},     {1, 0, 1, 0, 0, 0, 0, kLBFGS},        {1, 0, 0, 0, 0, 0, 0, kSinglePoint},
      {1, 4, 0, 1, 0, 0, 0, kLBFGS},       {1, 4, 0, 1, 0, 0, 1, kCG},           {1, 4, -1, 0, 1, 0, 0, kLBFGS},
      {1, 4, 1, 0, 0, 1, 0, kLBFGS},       {1, 6, 1, 0, 0, 1, 1, kCG},           {2, 0, 1, 0, 0, 0, 0, kG09},
      {2, 0, 0, 0, 0, 0, 0, kG09},         {2, 4, -1, 0, 0, 0, 1, kG09},         {2, 0, 0, 0, 1, 0, 0, kSinglePoint},
      {2, 0, 1, 2, 0, 0, 0, kLBFGS},       {2, 6, 0, 0, 1, 0, 0, kLBFGS},        {2, 4, 0, 0, 0, 3, 1, kCG},
  };
  EnergyServer lammps = ServerRow(Server::Lammps), g09 = ServerRow(Server::Gaussian09);
  lammps.optimise = RecordingOptimise<Server::Lammps>;
  g09.optimise = RecordingOptimise<Server::Gaussian09>;
  const ServerOverride fakeLammps(lammps), fakeG09(g09);
  auto x0 = PerturbedIcosahedron(1.1, 0.05, 11);
  for (const Case& c : cases) {
    SetUpLJ(x0, static_cast<StrTask>(c.task));
    StrRec& rec = gCtl.store.rec();
    rec.NScan = c.nscan;
    rec.OptCoord = static_cast<Coord>(c.optCoord);
    rec.OptMethod = static_cast<LocalMethod>(c.method);
    rec.OptMaxCyc = 30;
    gCtl.cur.nCellVar = c.nCellVar;
    gEn.es.iServer = static_cast<Server>(c.server);
    gEn.pot.iExtPotKind = c.extKind;  // the table itself holds LJ only
    gServerCall = ServerCall{};
    Unit6File unit6;
    Path taken;
    Result r;
    try {
      testing::internal::CaptureStdout();
      r = RunLocalOpt(x0);
      testing::internal::GetCapturedStdout();
      if (gServerCall.calls > 0)
        taken = gServerCall.id == Server::Lammps ? kLammps : kG09;
      else if (unit6.Text().find("  FCN =") != std::string::npos)
        taken = kCG;  // its iteration lines go to unit 6 in every report mode
      else if (r.iCall > 0)
        taken = kLBFGS;
      else if (r.X == x0)
        taken = kSinglePoint;
      else
        taken = kCG;
    } catch (const RunStop&) {
      testing::internal::GetCapturedStdout();
      taken = kStop;
    }
    SCOPED_TRACE(::testing::Message() << "server " << c.server << " kind " << c.extKind << " task " << c.task
                                      << " scan " << c.nscan << " coord " << c.optCoord << " cell " << c.nCellVar
                                      << " method " << c.method);
    EXPECT_EQ(taken, c.path);
    // Every path that returns leaves GeoDiscr defined.
    if (taken == kSinglePoint) {
      EXPECT_EQ(r.GeoDiscr, c.task == 0 ? 0.0 : r.Gnorm);
    }
    if (taken == kCG) {
      EXPECT_EQ(r.GeoDiscr, 0.0);
    }
    if (taken == kLammps || taken == kG09) {
      // One call, mode 0 for an optimisation and 1 for a single point; the
      // server's results go to the record; GeoDiscr by the task.
      EXPECT_EQ(gServerCall.calls, 1);
      EXPECT_EQ(gServerCall.mode, c.task > 0 ? 0 : 1);
      EXPECT_EQ(r.F, -1.5);
      EXPECT_EQ(r.Gnorm, 0.25);
      EXPECT_EQ(r.GeoDiscr, c.task == 0 ? 0.0 : c.task < 0 ? 0.25 : 0.125);
      EXPECT_EQ(r.iCall, taken == kLammps ? 7 : 0);
      EXPECT_EQ(rec.OptEnergy, -1.5);
      EXPECT_EQ(rec.OptGnorm, 0.25);
      EXPECT_EQ(rec.OptCyc, r.iCall);
    }
  }
}

TEST(LocalOpt, MissingProgramsStopTheFirstCallWithTheirMessage) {
  // Neither lmp_serial.exe nor g09 on PATH: the whole-structure paths end in
  // the stop of the program that is missing, which names the command and how
  // to install it, and does not blame the job template that never ran.
  testing_external::ScratchDir dir;
  const std::string path = std::getenv("PATH");
  setenv("PATH", dir.path().c_str(), 1);
  auto x0 = PerturbedIcosahedron(1.1, 0.05, 11);
  for (Server id : {Server::Lammps, Server::Gaussian09}) {
    SetUpLJ(x0);
    gCtl.store.cur().StrName = "LJ13";
    gEn.es.iServer = id;
    gEn.pot.iExtPotKind = 6;
    testing::internal::CaptureStdout();
    try {
      RunLocalOpt(x0);
      ADD_FAILURE() << "no stop";
    } catch (const RunStop& stop) {
      EXPECT_NE(std::string(stop.what())
                    .find(id == Server::Lammps ? " ERROR! LAMMPS failed for structure LJ13"
                                               : " ERROR! Gaussian 09 failed for structure LJ13"),
                std::string::npos)
          << stop.what();
      const std::string cause =
          id == Server::Lammps ? ": command not found: lmp_serial.exe (bash tools/setup.sh installs LAMMPS and this "
                                 "command). LAMMPS output: geo_opt_lammps.out"
                               : ": command not found: g09 (Gaussian 09 is licensed software that bash "
                                 "tools/setup.sh does not install: put its g09 on PATH). Gaussian output:";
      EXPECT_NE(std::string(stop.what()).find(cause), std::string::npos) << stop.what();
      EXPECT_EQ(std::string(stop.what()).find("check geo_opt"), std::string::npos) << stop.what();
    }
    testing::internal::GetCapturedStdout();
  }
  setenv("PATH", path.c_str(), 1);
}

// ------------------------------------------------------ non-finite values

TEST(LocalOpt, NonFiniteEnergiesAreClampedInsideTheLoop) {
  // Two atoms on top of each other: the LJ energy and their gradient are not
  // numbers. The loop goes on with 1e12 and ends; the final evaluation is
  // reported as computed.
  std::vector<double> x0 = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.2, 0.0, 0.0, 0.0, 1.1, 0.3};
  SetUpLJ(x0);
  gCtl.store.rec().OptMaxCyc = 40;
  Result r;
  {
    // The first cycle sees the six gradient components of the two atoms as
    // 1e12: its summary shows the norm sqrt(6)*1e12.
    gCtl.run.iOutMode = 4;
    Unit6File log;
    RunLocalOpt(x0);
    const std::string text = log.Text();
    const size_t p = text.find(" Optimized Gnorm  =");
    ASSERT_NE(p, std::string::npos);
    EXPECT_NEAR(std::stod(text.substr(p + 19, 20)) / 1e12, std::sqrt(6.0), 1e-7);
    gCtl.run.iOutMode = 0;
  }
  SetUpLJ(x0);
  gCtl.store.rec().OptMaxCyc = 40;
  Unit6File unit6;
  r = RunLocalOpt(x0);
  EXPECT_GE(r.iCall, 1);
  EXPECT_LE(r.iCall, 41);
  std::vector<double> g;
  double E = Energy(r.X, &g);
  if (std::isnan(E)) {
    EXPECT_TRUE(std::isnan(r.F));
  } else {
    EXPECT_EQ(r.F, E);
  }
  // Nothing printed with iOutMode 0: the coordinates are finite.
  EXPECT_EQ(unit6.Text(), "");
}

// ------------------------------------------------- failed line searches

bool GradientTestMet(const Result& r) { return r.Gnorm / std::max(1.0, Norm(r.X)) <= 1e-6; }

TEST(LocalOpt, FailedLineSearchesAreRestartedUntilTheGradientTestHolds) {
  // Starts on which the line search fails before the gradient test holds:
  // LJ147 from random starts, whose last line searches ask for decreases
  // below the rounding of the energy, and LJ3 with two atoms 0.05 apart,
  // whose clamped gradient (two components of 1e12) makes the shortest step
  // the search allows (1e-12 times the gradient) move each of them by 1: the
  // second lands next to the third.
  const std::vector<double> overlap = {0.0, 0.0, 0.0, 0.05, 0.0, 0.0, 1.05, 0.05, 0.0};
  struct Case {
    const char* what;
    std::vector<double> x0;
    double emax;
  };
  const Case cases[] = {
      {"LJ147 seed 6", testing_lj::RandomBallStart(147, 6), -800.0},
      {"LJ147 seed 27", testing_lj::RandomBallStart(147, 27), -800.0},
      {"LJ147 seed 36", testing_lj::RandomBallStart(147, 36), -800.0},
      {"LJ3 overlapping atoms", overlap, -2.9},
  };
  for (const Case& c : cases) {
    SetUpLJ(c.x0);
    Result r = RunLocalOpt(c.x0);
    EXPECT_TRUE(GradientTestMet(r)) << c.what << ": Gnorm " << r.Gnorm;
    EXPECT_LT(r.F, c.emax) << c.what;
    EXPECT_EQ(gCtl.store.rec().OptCyc, r.iCall) << c.what;
    EXPECT_EQ(gLoc.lsp.StepMin, 1e-12) << c.what;
  }
}

TEST(LocalOpt, RestartKeepsTheLogOfTheFailedLineSearch) {
  // The failure is reported as the method reports it; the run goes on to
  // its gradient test and the closing lines of a converged minimisation.
  const std::vector<double> x0 = {0.0, 0.0, 0.0, 0.05, 0.0, 0.0, 1.05, 0.05, 0.0};
  SetUpLJ(x0);
  gCtl.run.iOutMode = 1;
  Unit6File unit6;
  Result r = RunLocalOpt(x0);
  const std::string out = unit6.Text();
  const size_t fail = out.find(" ERROR RETURN OF LINE SEARCH: INFO=  4");
  ASSERT_NE(fail, std::string::npos) << out;
  const size_t done = out.find(" THE MINIMIZATION TERMINATED WITHOUT DETECTING ERRORS.", fail);
  EXPECT_NE(done, std::string::npos);
  EXPECT_NE(out.find(" Optimization finished in", done), std::string::npos);
  EXPECT_TRUE(GradientTestMet(r));
  EXPECT_NEAR(r.F, -3.0, 1e-9);  // the triangle
}

TEST(LocalOpt, BrokenGeometryIsReportedWhateverTheReportMode) {
  std::vector<double> x0 = {0.0, 0.0, 0.0, 1.1, 0.0, 0.0, 0.0, std::nan(""), 0.0};
  SetUpLJ(x0);
  gCtl.store.rec().OptMaxCyc = 3;
  Unit6File unit6;
  Result r = RunLocalOpt(x0);
  std::string out = unit6.Text();
  EXPECT_NE(out.find(" Wrong Geo! iCall =    1\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Coordinates:"), std::string::npos) << out;
  EXPECT_GE(r.iCall, 1);
}

// --------------------------------------------------------------- reports

TEST(LocalOpt, QuietWithoutReportModeAndTheLogWithIt) {
  auto x0 = PerturbedIcosahedron(1.1, 0.05, 13);
  SetUpLJ(x0);
  {
    Unit6File unit6;
    RunLocalOpt(x0);
    EXPECT_EQ(unit6.Text(), "");
    EXPECT_EQ(gLoc.lsp.iPrintUnit, -1);
    EXPECT_EQ(gLoc.lsp.iErrUnit, -1);
    EXPECT_EQ(gLoc.IPRINT[0], -1);
    EXPECT_EQ(gLoc.lsp.GTOL, 0.5);
    EXPECT_EQ(gLoc.lsp.StepMin, 1e-12);
    EXPECT_EQ(gLoc.lsp.StepMax, 1e12);
  }
  SetUpLJ(x0);
  gCtl.run.iOutMode = 4;
  gCtl.store.rec().FreqFlag = 1;
  Unit6File unit6;
  Result r = RunLocalOpt(x0);
  std::string out = unit6.Text();
  EXPECT_EQ(gLoc.lsp.iPrintUnit, 6);
  EXPECT_EQ(gLoc.IPRINT[0], 1);
  for (const char* line :
       {"\n\n Iter:     1\n", " [cartcoord] Cartesian coordinates: ", " Gradients are calculated analytically.",
        " [refintcoord] Reference internal coordinates:", " Discrepancy with first step =", " Optimization finished in",
        " [optcartcoord] Optimized coordinates: ", " *** Frequencies calculations *** ",
        " Atomic masses (amu) and vibrationals frequencies (cm-1):"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  char fin[64];
  std::snprintf(fin, sizeof fin, " Optimization finished in%6d cycles\n", r.iCall);
  EXPECT_NE(out.find(fin), std::string::npos);
  EXPECT_EQ(out.find(" Number of imaginary frequencies:"), std::string::npos);
  EXPECT_EQ(gCtl.store.rec().NimFreq, 0);
  EXPECT_EQ(gEn.es.iFreqCalc, 0);
}

TEST(LocalOpt, FrequenciesOfNonCartesianInputUseTheCartesianCoordinates) {
  auto x0 = PerturbedIcosahedron(1.1, 0.05, 17);
  SetUpLJ(x0);
  gCtl.cur.iCoordType = Coord::MZ;
  gCtl.store.rec().FreqFlag = 1;
  gLoc.vib.NimFreqLast = 9;
  Result r = RunLocalOpt(x0);
  EXPECT_EQ(gLoc.vib.nVar, 39);
  EXPECT_EQ(gCtl.cur.iOptCoord, Coord::Cartesian);
  EXPECT_EQ(gCtl.store.rec().NimFreq, 0);
  EXPECT_EQ(gLoc.vib.NimFreqLast, 0);
  EXPECT_EQ(gEn.es.iFreqCalc, 0);
}

// -------------------------------------------------------------- whole job

using testing_files::ReadFile;

TEST(LocalOptJob, GeometryJobWithBothMinimisersAndFrequencies) {
  const testing_files::JobDir job;
  const std::filesystem::path& dir = job.path();
  std::filesystem::copy_file(std::filesystem::path(TORVAN_TEST_DATA) / "localopt" / "ljjob.inp", dir / "ljjob.inp");
  ASSERT_EQ(job.Run("ljjob"), 0) << ReadFile(dir / "console.txt");
  // Summary rows: name, atoms, cycles, energy, Gnorm, ... NimFreq.
  std::istringstream out(ReadFile(dir / "ljjob.out"));
  std::map<std::string, std::vector<std::string>> rows;
  for (std::string line; std::getline(out, line);) {
    std::istringstream ls(line);
    std::vector<std::string> w;
    for (std::string t; ls >> t;) w.push_back(t);
    if (w.size() > 20 && (w[1] == "LJ13" || w[1] == "LJ13CG" || w[1] == "LJ3LIN")) rows[w[1]] = w;
  }
  ASSERT_EQ(rows.size(), 3u) << ReadFile(dir / "ljjob.out");
  EXPECT_EQ(rows["LJ13"][4], "-44.3268");
  EXPECT_EQ(rows["LJ13"][3], "39");
  EXPECT_NEAR(std::stod(rows["LJ13CG"][4]), kLJ13, 2e-4);
  // Conjugate gradients count their line minimisations; the Gnorm is the final one.
  EXPECT_GT(std::stoi(rows["LJ13CG"][3]), 1);
  EXPECT_GT(std::stod(rows["LJ13CG"][5]), 0.0);
  EXPECT_EQ(rows["LJ13"][16], "0");  // NimFreq
  EXPECT_EQ(rows["LJ3LIN"][16], "2");
  std::string lbfgs = ReadFile(dir / "LJ13.opt");
  EXPECT_NE(lbfgs.find(" Optimization finished in    39 cycles"), std::string::npos);
  EXPECT_NE(lbfgs.find(" Atomic masses (amu) and vibrationals frequencies (cm-1):"), std::string::npos);
  std::string cg = ReadFile(dir / "LJ13CG.opt");
  EXPECT_NE(cg.find(" Iter:     1  FCN ="), std::string::npos);
  EXPECT_NE(cg.find(" Stopping criteria on Delta-F satisfied in CG program"), std::string::npos);
  EXPECT_NE(cg.find(" [optcartcoord] Optimized coordinates and atomic charges:"), std::string::npos);
  std::string sp = ReadFile(dir / "LJ3LIN.opt");
  EXPECT_NE(sp.find(" Single point energy calculation:"), std::string::npos);
  EXPECT_NE(sp.find(" Number of imaginary frequencies:       2"), std::string::npos);
}

// Random LJ1000 starts with nearly coinciding atoms (CUTOFF=100, reduced
// units): the first steps meet energies of 1e13 and more, and the
// minimisation still ends at its gradient test with the energy of a compact
// cluster.
class LjNearOverlapStart : public ::testing::TestWithParam<const char*> {};

TEST_P(LjNearOverlapStart, ReachesTheGradientTest) {
  std::istringstream in(ReadFile(std::filesystem::path(TORVAN_TEST_DATA) / "localopt" / GetParam()));
  std::vector<double> x0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    std::string sym;
    double c[3];
    if (ls >> sym >> c[0] >> c[1] >> c[2] && sym == "Ar") x0.insert(x0.end(), c, c + 3);
  }
  ASSERT_EQ(x0.size(), 3000u);
  SetUpLJ(x0);
  gEn.pot.PotCut[0][0] = 100.0;
  EXPECT_GT(Energy(x0), 1e13);
  Result r = RunLocalOpt(x0);
  EXPECT_TRUE(std::isfinite(r.F));
  EXPECT_LT(r.F, -6000.0);
  EXPECT_TRUE(GradientTestMet(r)) << "Gnorm " << r.Gnorm;
  EXPECT_GT(r.iCall, 100);
}

INSTANTIATE_TEST_SUITE_P(Lj1000, LjNearOverlapStart, ::testing::Values("lj1000_start35.inp", "lj1000_start49.inp"));

// ---------------------------------------------------------- superposition

// Rotation about axis (unit vector) by angle a, applied to every atom, then a
// translation.
void Move(std::vector<double>& x, const double axis[3], double a, const double shift[3]) {
  const double c = std::cos(a), s = std::sin(a);
  const double u = axis[0], v = axis[1], w = axis[2];
  const double R[3][3] = {{c + u * u * (1 - c), u * v * (1 - c) - w * s, u * w * (1 - c) + v * s},
                          {v * u * (1 - c) + w * s, c + v * v * (1 - c), v * w * (1 - c) - u * s},
                          {w * u * (1 - c) - v * s, w * v * (1 - c) + u * s, c + w * w * (1 - c)}};
  for (size_t i = 0; i < x.size(); i += 3) {
    double p[3] = {x[i], x[i + 1], x[i + 2]};
    for (int k = 0; k < 3; ++k) x[i + k] = R[k][0] * p[0] + R[k][1] * p[1] + R[k][2] * p[2] + shift[k];
  }
}

void SetGeometry(const std::vector<double>& x, const std::vector<double>& mass) {
  auto& cs = gCtl.cur;
  cs.Resize(static_cast<int>(mass.size()));
  for (size_t i = 0; i < mass.size(); ++i) {
    cs.Mass[i] = mass[i];
    cs.iZ[i] = 6;
  }
  std::copy(x.begin(), x.end(), cs.Xyz.begin());
}

TEST(GeoDiscrepancy, ChainedRigidMotionsGiveZero) {
  ResetRunState();
  std::vector<double> x = {0.1, 0.2, -0.3, 1.4, 0.1, 0.2, -0.5, 1.2, 0.4, 0.3, -0.8, 1.1, 2.0, 1.5, -0.6};
  std::vector<double> m = {12.0, 1.008, 16.0, 14.0, 39.948};
  SetGeometry(x, m);
  double geo = -5.0;
  GeoDiscrepancy(1, geo);
  EXPECT_EQ(geo, -5.0);  // step 1 leaves it as it was
  const double ax1[3] = {0.0, 0.0, 1.0}, ax2[3] = {1.0, 0.0, 0.0};
  const double ax3[3] = {0.48, 0.6, 0.64};
  const double t1[3] = {0.5, -1.0, 2.0}, t2[3] = {-3.0, 0.25, 0.0}, t3[3] = {0.0, 0.0, -7.5};
  Move(x, ax1, 0.7, t1);
  SetGeometry(x, m);
  GeoDiscrepancy(2, geo);
  EXPECT_LT(geo, 1e-20);
  Move(x, ax2, -1.9, t2);
  SetGeometry(x, m);
  GeoDiscrepancy(3, geo);
  EXPECT_LT(geo, 1e-20);
  Move(x, ax3, 2.6, t3);
  SetGeometry(x, m);
  GeoDiscrepancy(4, geo);
  EXPECT_LT(geo, 1e-20);
  // The aligned frame is that of the reference.
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(gLoc.sup.XAlign[i], gLoc.sup.XFirst[i], 1e-12);
}

TEST(GeoDiscrepancy, StretchedDiatomic) {
  ResetRunState();
  // Masses 12 and 16, bond 1.2 stretched by 0.1 about the fixed centre of mass.
  std::vector<double> m = {12.0, 16.0};
  SetGeometry({0.0, 0.0, 0.0, 1.2, 0.0, 0.0}, m);
  double geo = 0.0;
  GeoDiscrepancy(1, geo);
  SetGeometry({-0.1 * 16.0 / 28.0, 0.0, 0.0, 1.2 + 0.1 * 12.0 / 28.0, 0.0, 0.0}, m);
  GeoDiscrepancy(2, geo);
  EXPECT_NEAR(geo, 0.03428571, 5e-9);
  EXPECT_NEAR(geo, (12.0 * std::pow(0.1 * 16 / 28, 2) + 16.0 * std::pow(0.1 * 12 / 28, 2)) / 2.0, 1e-14);
  // The same stretch again, rotated: the deviation from the first step is the
  // one of twice the stretch.
  const double ax[3] = {0.0, 1.0, 0.0}, t[3] = {1.0, 2.0, 3.0};
  std::vector<double> x = {-0.2 * 16.0 / 28.0, 0.0, 0.0, 1.2 + 0.2 * 12.0 / 28.0, 0.0, 0.0};
  Move(x, ax, 0.9, t);
  SetGeometry(x, m);
  GeoDiscrepancy(3, geo);
  EXPECT_NEAR(geo, 4.0 * 0.03428571428571, 1e-10);
}

TEST(GeoDiscrepancy, DeviationOfTheEndFromTheStartWhateverThePath) {
  ResetRunState();
  const std::vector<double> x0 = {0.1, 0.2, -0.3, 1.4, 0.1, 0.2, -0.5, 1.2, 0.4, 0.3, -0.8, 1.1, 2.0, 1.5, -0.6};
  const std::vector<double> m = {12.0, 1.008, 16.0, 14.0, 39.948};
  SetGeometry(x0, m);
  double geo = 0.0;
  GeoDiscrepancy(1, geo);
  // Far-off trials (a line search) and back to the start, rotated and moved.
  std::vector<double> x = x0;
  for (int step = 2; step <= 6; ++step) {
    for (size_t i = 0; i < x.size(); ++i) x[i] = x0[i] + 0.3 * std::sin(1.7 * i + step);
    SetGeometry(x, m);
    GeoDiscrepancy(step, geo);
    EXPECT_GT(geo, 1e-3);
  }
  x = x0;
  const double ax[3] = {0.48, 0.6, 0.64}, t[3] = {1.0, -2.0, 0.5};
  Move(x, ax, 2.1, t);
  SetGeometry(x, m);
  GeoDiscrepancy(7, geo);
  EXPECT_LT(geo, 1e-12);
  EXPECT_LT(GeoDiscrepancyNow(), 1e-12);
}

TEST(GeoDiscrepancy, PeriodicStructuresAtTheMinimumImage) {
  ResetRunState();
  auto& box = gCtl.box;
  box.lPbc = {true, true, true};
  box.Set({{{0.0, 4.0}, {0.0, 4.0}, {0.0, 4.0}}});
  const std::vector<double> m = {63.546, 63.546, 63.546, 63.546};
  const std::vector<double> x0 = {0.0, 0.0, 0.0, 2.0, 2.0, 0.0, 2.0, 0.0, 2.0, 0.0, 2.0, 2.0};
  SetGeometry(x0, m);
  double geo = 0.0;
  GeoDiscrepancy(1, geo);
  // The first atom wraps into the next cell (0.0 read back as 4.0), then the
  // whole crystal is shifted: no deviation.
  std::vector<double> x = x0;
  x[0] = 4.0;
  SetGeometry(x, m);
  GeoDiscrepancy(2, geo);
  EXPECT_LT(geo, 1e-12);
  for (size_t i = 0; i < x.size(); ++i) x[i] += 0.01 * (i % 3 + 1);
  SetGeometry(x, m);
  GeoDiscrepancy(3, geo);
  EXPECT_LT(geo, 1e-12);
  // One atom displaced by 0.1 along x: m (0.1)^2 (3/4) / 4 with the mean shift out.
  x = x0;
  x[3] += 0.1;
  SetGeometry(x, m);
  GeoDiscrepancy(4, geo);
  EXPECT_NEAR(geo, 63.546 * 0.01 * 0.75 / 4.0, 1e-12);

  // Fractional coordinates of a cell of 2 A repeated twice along x: a cell
  // atom that wraps moves each of its copies by one cell, not by the box.
  auto& cs = gCtl.cur;
  box.Set({{{0.0, 4.0}, {0.0, 2.0}, {0.0, 2.0}}});
  cs.iCoordType = Coord::Fractional;
  cs.NAtCell = 2;
  cs.CellLen = {2.0, 2.0, 2.0};
  SetGeometry({0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 2.0, 0.0, 0.0, 3.0, 1.0, 1.0}, m);
  GeoDiscrepancy(1, geo);
  SetGeometry({2.0, 0.0, 0.0, 1.0, 1.0, 1.0, 4.0, 0.0, 0.0, 3.0, 1.0, 1.0}, m);
  GeoDiscrepancy(2, geo);
  EXPECT_LT(geo, 1e-12);
  cs.iCoordType = Coord::Cartesian;
  cs.NAtCell = 0;
  box.lPbc = {false, false, false};
}

TEST(GeoDiscrepancy, SingleAtomAndNoReference) {
  ResetRunState();
  // Before any step 1 the accumulated rotation is zero: both deviations are 0.
  SetGeometry({1.0, 2.0, 3.0, 4.0, -1.0, 0.5}, {1.0, 2.0});
  double geo = 99.0;
  GeoDiscrepancy(5, geo);
  EXPECT_EQ(geo, 0.0);
  // A single atom gives zero at every step.
  SetGeometry({1.0, 2.0, 3.0}, {39.948});
  GeoDiscrepancy(1, geo);
  for (int step = 2; step <= 4; ++step) {
    SetGeometry({1.0 + step, 2.0 - step, 3.0}, {39.948});
    geo = 99.0;
    GeoDiscrepancyEntry(step, geo);
    EXPECT_EQ(geo, 0.0);
  }
}

TEST(GeoDiscrepancy, ReportLines) {
  ResetRunState();
  gCtl.run.iOutMode = 1;
  std::vector<double> m = {12.0, 16.0};
  Unit6File unit6;
  SetGeometry({0.0, 0.0, 0.0, 1.2, 0.0, 0.0}, m);
  double geo = 0.0;
  GeoDiscrepancy(1, geo);
  SetGeometry({-0.1 * 16.0 / 28.0, 0.0, 0.0, 1.2 + 0.1 * 12.0 / 28.0, 0.0, 0.0}, m);
  GeoDiscrepancy(2, geo);
  std::string out = unit6.Text();
  EXPECT_NE(out.find(" [refintcoord] Reference internal coordinates:"), std::string::npos);
  EXPECT_NE(out.find(" [intcoord] Internal coordinates:"), std::string::npos);
  EXPECT_NE(out.find("\n\n Discrepancy with prev. step =          0.03428571\n"
                     " Discrepancy with first step =          0.03428571\n"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace torvan
