// Gaussian 09: the exchange files and the scan of its output, then runs of
// the g09 stand-in (tests/standin/g09.cpp) from the energy entries, the
// local optimisation driver and whole jobs, each in a folder of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/state.h"
#include "control/units.h"
#include "energy/elements.h"
#include "energy/energy.h"
#include "energy/external.h"
#include "energy/g09_files.h"
#include "energy/state.h"
#include "external_setup.h"
#include "localopt/localopt.h"
#include "localopt/state.h"
#include "structure_setup.h"
#include "test_files.h"

namespace torvan {
namespace {

using testing_external::G09StandIn;
using testing_external::ScratchDir;
using testing_files::Lines;

// --------------------------------------------------------- job files

// The files Gaussian 09 writes itself: the output of each job file, the
// link 0 files (each file of a list of files and sizes; %OldChk is read), and
// fort.7 and Test.FChk only when a route line asks for them.
TEST(G09Files, FilesGaussianWritesItself) {
  std::vector<ProgramOutput> out;
  auto names = [&out] {
    std::vector<std::string> got;
    for (const ProgramOutput& o : out) got.push_back(o.name + ":" + std::to_string(o.templateLine) + ":" + o.what);
    return got;
  };
  G09OwnOutputs({"%NProcShared=4", "%Chk=run.chk", " %rwf = a.rwf,2GB,b.rwf,-1", "%Int=x.int", "%OldChk=old.chk",
                 "#P HF/3-21G Opt Punch=Archive", "# formcheck", "", "title", "", "0 1", "%GEO%"},
                {"H2O", "CU2"}, out);
  EXPECT_EQ(names(),
            (std::vector<std::string>{"geo_opt_g09_H2O.log:0:its output", "geo_opt_g09_CU2.log:0:its output",
                                      "run.chk:2:its checkpoint file", "a.rwf:3:its read-write file",
                                      "b.rwf:3:its read-write file", "x.int:4:its integral file",
                                      "fort.7:0:its punch file", "Test.FChk:0:its formatted checkpoint file"}));
  G09OwnOutputs(Lines(G09DefaultTemplate(0, nullptr)), {"H2O"}, out);
  EXPECT_EQ(names(),
            (std::vector<std::string>{"geo_opt_g09_H2O.log:0:its output", "geo_opt_g09.chk:3:its checkpoint file"}));
}

TEST(G09Files, TemplateMultiplicityFromTheElectronCount) {
  const int water[] = {8, 1, 1};
  EXPECT_EQ(G09DefaultTemplate(3, water),
            "%Nproc=4\n%Mem=6000MB\n%chk=geo_opt_g09.chk\n"
            "# b3lyp/6-31G(d,p) FOpt GFprint GFinput SCF=(xqc,MaxCycle=300)\n\n"
            "Automatically generated gjf-pattern file\n\n0 1\n%GEO%\n\n");
  const int hydroxyl[] = {8, 1};
  EXPECT_NE(G09DefaultTemplate(2, hydroxyl).find("\n0 2\n%GEO%\n"), std::string::npos);
}

TEST(G09Files, JobFileReplacesTheMarkerInAnyCase) {
  const int iZ[] = {8, 1};
  const double xyz[] = {0.0, 0.0, 0.1173, 0.0, 0.7572, -0.4692};
  std::string out;
  G09JobText({"# HF/sto-3g  ", "", "Water Title   ", "", "0 1", "  %geo%", "", "--Link1--"}, 2, iZ, xyz, out);
  EXPECT_EQ(out,
            "# HF/sto-3g\n\nWater Title\n\n0 1\n"
            "O1                    0.000000            0.000000            0.117300\n"
            "H2                    0.000000            0.757200           -0.469200\n"
            "\n\n--Link1--\n");
}

TEST(G09Files, NamesThatMayStandInTheCommand) {
  for (const char* ok : {"H2O", "AU20.B3", "c2h4_ts-1", "X+Y"}) EXPECT_TRUE(G09NameIsSafe(ok)) << ok;
  for (const char* bad : {"", "A;rm", "A B", "$(x)", "../x", "a|b", "w'x"}) EXPECT_FALSE(G09NameIsSafe(bad)) << bad;
  EXPECT_EQ(G09JobFileName("H2O"), "geo_opt_g09_H2O.gjf");
  EXPECT_EQ(G09OutputName("H2O"), "geo_opt_g09_H2O.log");
}

TEST(G09Files, FixedFieldsWithImpliedDecimals) {
  struct Case {
    const char* line;
    size_t skip, w;
    int d;
    double x;
  };
  const Case cases[] = {
      {"   -76.0107465", 0, 14, 8, -76.0107465},
      {"12345", 0, 5, 2, 123.45},
      {"  -0.76211981345D+02", 0, 20, 10, -76.211981345},
      {"      ", 0, 6, 3, 0.0},
      {"xx 1.5E-3", 2, 7, 6, 1.5e-3},
      {"   25", 0, 5, 4, 0.0025},
  };
  for (const Case& c : cases) {
    double x = -1.0;
    EXPECT_TRUE(ReadFixedReal(c.line, c.skip, c.w, c.d, x)) << c.line;
    EXPECT_DOUBLE_EQ(x, c.x) << c.line;
  }
  double x = 0.0;
  EXPECT_FALSE(ReadFixedReal(" 1.2.3", 0, 6, 2, x));
}

// ----------------------------------------------------------- output scan

std::string Orientation(const std::vector<std::vector<double>>& rows) {
  std::string s =
      "                         Standard orientation:                         \n"
      " ---------------------------------------------------------------------\n"
      " Center     Atomic      Atomic             Coordinates (Angstroms)\n"
      " Number     Number       Type             X           Y           Z\n"
      " ---------------------------------------------------------------------\n";
  char buf[128];
  int i = 0;
  for (const auto& r : rows) {
    std::snprintf(buf, sizeof buf, " %6d%11d%12d    %12.6f%12.6f%12.6f\n", ++i, static_cast<int>(r[0]), 0, r[1], r[2],
                  r[3]);
    s += buf;
  }
  return s + " ---------------------------------------------------------------------\n";
}

const char* const kRhf = " SCF Done:  E(RHF) =  -74.9659012173     A.U. after    7 cycles\n";
const char* const kB3lyp = " SCF Done:  E(RB3LYP) =  -76.4089548280     A.U. after    9 cycles\n";
const char* const kNormal = " Normal termination of Gaussian 09 at Tue Dec 15 12:00:00 2026.\n";

TEST(G09Scan, EdgeCasesTable) {
  const std::string g1 = Orientation({{8, 0, 0, 0.1}, {1, 0, 0.75, -0.45}});
  const std::string g2 = Orientation({{8, 0, 0, 0.12}, {-1, 0, 0.76, -0.47}});
  struct Case {
    const char* what;
    std::string out;
    double E, Fmax;
    int nGeom;
    std::vector<std::string> report;  // lines of the structure report, in order
    bool normal;
  };
  const Case cases[] = {
      {"RHF energy is printed",
       g1 + kRhf + kNormal,
       -74.9659012173,
       0.0,
       1,
       {"", " [optcartcoord]    Cycle:    1", "O1               0.000000       0.000000       0.100000",
        "H2               0.000000       0.750000      -0.450000", "", " Energy:      -74.965901"},
       true},
      {"B3LYP energy is read but not printed",
       g1 + kB3lyp + kNormal,
       -76.4089548280,
       0.0,
       1,
       {"", " [optcartcoord]    Cycle:    1", "O1               0.000000       0.000000       0.100000",
        "H2               0.000000       0.750000      -0.450000"},
       true},
      {"two blocks: two tables, the second geometry; -1 is a dummy atom",
       g1 + kB3lyp + " Maximum Force            0.012345     0.000450     NO \n" + g2 + kB3lyp +
           " Maximum Force            ********     0.000450     NO \n" + kNormal,
       -76.4089548280,
       0.0,
       2,
       {"", " [optcartcoord]    Cycle:    1", "O1               0.000000       0.000000       0.100000",
        "H2               0.000000       0.750000      -0.450000", "", " [optcartcoord]    Cycle:    2",
        "O1               0.000000       0.000000       0.120000",
        "Du2              0.000000       0.760000      -0.470000"},
       true},
      {"scan stops at the first Normal termination",
       g1 + kRhf + " Maximum Force            0.000024     0.000450     YES\n" + kNormal + g2 +
           " SCF Done:  E(RHF) =  -11.0000000000     A.U. after    7 cycles\n" + kNormal,
       -74.9659012173,
       0.000024,
       1,
       {" Energy:      -74.965901"},
       true},
      {"MP2 and UHF energies",
       std::string(" SCF Done:  E(UHF) = -75.123456789     A.U. after   12 cycles\n") +
           " E2 =    -0.2025310616D+00 EUMP2 =    -0.76230297355D+02\n" + kNormal,
       -76.230297355,
       0.0,
       0,
       {"", " Energy:      -75.123457", "", " Energy:      -76.230297"},
       true},
      {"no Normal termination", g1 + kRhf, -74.9659012173, 0.0, 1, {}, false},
  };
  for (const Case& c : cases) {
    G09Scan r;
    std::string report;
    ScanG09Output(c.out, r, &report);
    EXPECT_EQ(r.cause, "") << c.what;
    EXPECT_DOUBLE_EQ(r.energy, c.E) << c.what;
    EXPECT_DOUBLE_EQ(r.maxForce, c.Fmax) << c.what;
    EXPECT_EQ(r.nGeom, c.nGeom) << c.what;
    EXPECT_EQ(r.normal, c.normal) << c.what;
    EXPECT_TRUE(r.haveEnergy) << c.what;
    // The report lines appear in order.
    const auto lines = Lines(report);
    size_t at = 0;
    for (const std::string& want : c.report) {
      while (at < lines.size() && lines[at] != want) ++at;
      EXPECT_LT(at, lines.size()) << c.what << ": no line \"" << want << "\" in order in\n" << report;
      ++at;
    }
    if (c.nGeom == 2) {
      EXPECT_EQ(r.z, (std::vector<int>{8, 99}));
      EXPECT_EQ(r.xyz, (std::vector<double>{0, 0, 0.12, 0, 0.76, -0.47}));
    }
  }
}

// ------------------------------------------------------------- runs

const char* const kSinglePoint = "%chk=t.chk\n# hf/sto-3g\n\nstand-in single point\n\n0 1\n%GEO%\n\n";
const char* const kOptimise = "%chk=t.chk\n# hf/sto-3g Opt\n\nstand-in optimisation\n\n0 1\n%GEO%\n\n";

// Atoms as the current structure of a one-structure run with Gaussian 09 as
// the server and an empty potential table.
void LoadMolecule(const std::string& name, const std::vector<int>& iZ, const std::vector<double>& xyz, StrTask task) {
  testing_structure::LoadStructure(name, iZ, xyz, task);
  gCtl.store.rec().OptMaxCyc = 200;
  gEn.es.iServer = Server::Gaussian09;
  gCtl.run.iPrint = 0;
}

const std::vector<int> kWater = {8, 1, 1};
const std::vector<double> kWaterXyz = {0.3, 0.2, 0.1, 1.3, 0.3, 0.1, 0.0, 1.2, 0.1};

struct OptResult {
  std::vector<double> X;
  double F = 0, Gnorm = 0, GeoDiscr = -1;
  int iCall = -1;
};

OptResult RunLocalOpt() {
  OptResult r;
  const int n = 3 * gCtl.cur.NAt;
  r.X.assign(gCtl.cur.Xyz.begin(), gCtl.cur.Xyz.begin() + n);
  std::vector<double> G(n);
  LocalOpt(n, r.X.data(), r.F, G.data(), r.Gnorm, r.GeoDiscr, r.iCall);
  return r;
}

// Gaussian's geometry is taken by the local optimisation driver only: an
// optimisation moves the atoms, a single point moves them to the centroid
// (Gaussian's orientation) without changing the structure, and an energy
// evaluation leaves X and the geometry alone.
TEST(G09Runs, WhoTakesGaussiansGeometry) {
  ScratchDir dir(G09StandIn());
  OpenUnit(kJobReport, "unit7.txt");
  // FOPT with an optimising template.
  dir.Write("geo_opt_g09.gj0", kOptimise);
  LoadMolecule("H2O", kWater, kWaterXyz, StrTask::FOPT);
  const OptResult opt = RunLocalOpt();
  EXPECT_LT(opt.F, -0.29);  // three Morse pairs near their minima
  EXPECT_GT(opt.Gnorm, 0.0);
  EXPECT_LT(opt.Gnorm, 4.5e-4);  // Gaussian's last "Maximum Force"
  EXPECT_EQ(opt.iCall, 0);
  EXPECT_GT(opt.GeoDiscr, 0.01);
  EXPECT_EQ(gCtl.store.rec().OptEnergy, opt.F);
  EXPECT_EQ(opt.X, std::vector<double>(gCtl.cur.Xyz.begin(), gCtl.cur.Xyz.begin() + 9));
  double cx = 0.0;
  for (int i = 0; i < 3; ++i) cx += opt.X[3 * i] / 3.0;
  EXPECT_NEAR(cx, 0.0, 1e-6);  // centred

  // FOPT with a single-point template: the geometry comes back translated,
  // so the superposition on this call's start measures nothing.
  dir.Write("geo_opt_g09.gj0", kSinglePoint);
  LoadMolecule("H2O", kWater, kWaterXyz, StrTask::FOPT);
  const OptResult sp = RunLocalOpt();
  EXPECT_GT(sp.F, opt.F);
  EXPECT_EQ(sp.Gnorm, 0.0);  // no "Maximum Force" in a single point
  EXPECT_NE(sp.X, kWaterXyz);
  EXPECT_LT(sp.GeoDiscr, 1e-9);

  // An energy evaluation keeps X and the geometry, even with the optimising
  // template.
  dir.Write("geo_opt_g09.gj0", kOptimise);
  LoadMolecule("H2O", kWater, kWaterXyz, StrTask::FOPT);
  std::vector<double> X = kWaterXyz;
  double E = 0.0;
  CalcEnergy(9, X.data(), E);
  EXPECT_DOUBLE_EQ(E, opt.F);
  EXPECT_EQ(X, kWaterXyz);
  EXPECT_EQ(std::vector<double>(gCtl.cur.Xyz.begin(), gCtl.cur.Xyz.begin() + 9), kWaterXyz);
  CloseUnit(kJobReport);
  EXPECT_EQ(dir.Read("unit7.txt"), "");
  // The job file and the output of the structure stay.
  EXPECT_NE(dir.Read("geo_opt_g09_H2O.gjf").find("# hf/sto-3g Opt\n"), std::string::npos);
  EXPECT_NE(dir.Read("geo_opt_g09_H2O.log").find("Normal termination"), std::string::npos);
}

// POPT with a frozen atom is minimised by L-BFGS on Gaussian's energies.
TEST(G09Runs, FrozenAtomStaysWhereItWas) {
  ScratchDir dir(G09StandIn());
  dir.Write("geo_opt_g09.gj0", kSinglePoint);
  LoadMolecule("H2", {1, 1}, {0.0, 0.0, 0.0, 1.0, 0.2, 0.0}, StrTask::POPT);
  gCtl.cur.Fix[0] = gCtl.cur.Fix[1] = gCtl.cur.Fix[2] = 1;
  gCtl.store.rec().OptMaxCyc = 15;  // a difference gradient stops short of EPS
  OptResult r;
  r.X = {1.0, 0.2, 0.0};
  std::vector<double> G(3);
  LocalOpt(3, r.X.data(), r.F, G.data(), r.Gnorm, r.GeoDiscr, r.iCall);
  EXPECT_GT(r.iCall, 1);  // the L-BFGS loop, not one Gaussian run
  EXPECT_EQ(gCtl.cur.Xyz[0], 0.0);
  EXPECT_EQ(gCtl.cur.Xyz[1], 0.0);
  EXPECT_EQ(gCtl.cur.Xyz[2], 0.0);
  EXPECT_NEAR(std::hypot(r.X[0], r.X[1], r.X[2]), 0.64, 1e-2);  // the Morse minimum of H-H
  EXPECT_NEAR(r.F, -0.1, 1e-4);
}

// One table of failures: the cause in both reports, and the run stops when
// no Gaussian run of the job has succeeded yet; later the energy is NaN.
TEST(G09Runs, FailureTable) {
  struct Case {
    const char* what;
    std::string standin;  // g09.standin
    bool staleLog;        // a finished output of an earlier run is left
    bool afterSuccess;
    const char* cause;
  };
  const Case cases[] = {
      {"Error termination", "exit", false, false, "exit status 1, \"Error termination via Lnk1e in /g09/l9999.exe"},
      {"Error termination after a success", "exit 2", false, true, "exit status 1, \"Error termination via Lnk1e"},
      {"stale output, no new one", "nolog", true, false, "no output geo_opt_g09_H2O.log"},
      {"no Normal termination", "noterm 2", false, true, "no \"Normal termination\" in geo_opt_g09_H2O.log"},
      {"no energy", "noenergy", false, false, "no energy (\"SCF Done:\" or \"EUMP2 =\") in geo_opt_g09_H2O.log"},
      {"a geometry of more rows than atoms", "extrarow", false, false, "a geometry of 4 atoms for a structure of 3"},
  };
  for (const Case& c : cases) {
    ScratchDir dir(G09StandIn());
    dir.Write("geo_opt_g09.gj0", kOptimise);
    dir.Write("g09.standin", c.standin + "\n");
    if (c.staleLog)
      dir.Write("geo_opt_g09_H2O.log", Orientation({{8, 0, 0, 0}, {1, 0, 0, 1}, {1, 0, 1, 0}}) + kRhf + kNormal);
    OpenUnit(kStructureReport, "unit6.txt");
    OpenUnit(kJobReport, "unit7.txt");
    LoadMolecule("H2O", kWater, kWaterXyz, StrTask::FOPT);
    OptResult r;
    bool stopped = false;
    try {
      if (c.afterSuccess) {
        r = RunLocalOpt();
        EXPECT_TRUE(std::isfinite(r.F)) << c.what;
        LoadMolecule("H2O", kWater, kWaterXyz, StrTask::FOPT);
        gEn.ext.G09Succeeded = true;
      }
      r = RunLocalOpt();
    } catch (const RunStop&) {
      stopped = true;
    }
    CloseUnit(kStructureReport);
    CloseUnit(kJobReport);
    const std::string msg = std::string(" ERROR! Gaussian 09 failed for structure H2O: ") + c.cause;
    EXPECT_NE(dir.Read("unit6.txt").find(msg), std::string::npos) << c.what << "\n" << dir.Read("unit6.txt");
    EXPECT_NE(dir.Read("unit7.txt").find(msg), std::string::npos) << c.what << "\n" << dir.Read("unit7.txt");
    EXPECT_EQ(stopped, !c.afterSuccess) << c.what;
    if (c.afterSuccess) {
      EXPECT_TRUE(std::isnan(r.F)) << c.what;
      EXPECT_TRUE(std::isnan(r.Gnorm)) << c.what;
      EXPECT_EQ(r.X, kWaterXyz) << c.what;
    }
  }
}

TEST(G09Runs, UnsafeStructureNameStopsBeforeAnyCommand) {
  ScratchDir dir(G09StandIn());
  dir.Write("geo_opt_g09.gj0", kSinglePoint);
  LoadMolecule("H2O;TOUCH", kWater, kWaterXyz, StrTask::SP);
  testing::internal::CaptureStdout();
  EXPECT_THROW(RunLocalOpt(), RunStop);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(" ERROR! The structure name \"H2O;TOUCH\" can not name"),
            std::string::npos);
  EXPECT_FALSE(dir.Exists("g09.calls"));
}

// Whole jobs: a single point and an optimisation in hartree, with the
// stand-in's geometry cycles in the structure report.
TEST(G09Job, SinglePointAndOptimisation) {
  ScratchDir dir(G09StandIn());
  dir.Write("h2o.inp",
            "#GEOOPT SERVER=(PROG=G09)\n"
            "@H2OSP SP\nO 0.3 0.2 0.1\nH 1.3 0.3 0.1\nH 0.0 1.2 0.1\n\n"
            "@H2OOPT FOPT\nO 0.3 0.2 0.1\nH 1.3 0.3 0.1\nH 0.0 1.2 0.1\n\n");
  ASSERT_EQ(dir.RunJob("h2o"), 0) << dir.Read("console.txt");
  // The default template: B3LYP, an optimisation for either task.
  EXPECT_NE(dir.Read("geo_opt_g09.gj0").find("# b3lyp/6-31G(d,p) FOpt"), std::string::npos);
  EXPECT_NE(dir.Read("geo_opt_g09_H2OSP.gjf").find("O1                    0.300000            0.200000"),
            std::string::npos);
  const std::string opt = dir.Read("H2OOPT.opt");
  EXPECT_NE(opt.find(" [optcartcoord]    Cycle:    2"), std::string::npos) << opt;
  // Both tasks optimise with the default template: the three Morse pairs
  // of the stand-in at their minima, in hartree.
  const std::string out = dir.Read("h2o.out");
  EXPECT_NE(out.find("  1 H2OSP          3     0        -0.3000   0.0002"), std::string::npos) << out;
  EXPECT_NE(out.find("  2 H2OOPT         3     0        -0.3000   0.0002"), std::string::npos) << out;
  // Gaussian gives the energy of every pair: no warning about the empty table.
  EXPECT_EQ(out.find("No potential covers"), std::string::npos) << out;
}

}  // namespace
}  // namespace torvan
