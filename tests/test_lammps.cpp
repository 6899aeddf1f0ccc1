// EAM energies, forces and minimisations through LAMMPS (the Debian lmp with
// the potential files of lammps-data), and the failures of a LAMMPS run
// (real lmp, and the lmp_serial.exe stand-in where lmp cannot fail on
// demand). Every test works in a temporary folder of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "control/state.h"
#include "control/units.h"
#include "energy/elements.h"
#include "energy/energy.h"
#include "energy/external.h"
#include "energy/state.h"
#include "external_setup.h"
#include "localopt/state.h"
#include "structure_setup.h"
#include "test_files.h"

namespace torvan {
namespace {

using testing_external::LmpCentralDifferences;
using testing_external::LmpDirect;
using testing_external::LmpStandIn;
using testing_external::ScratchDir;
using testing_files::Lines;

constexpr double kEvToKcal = 23.060549;

std::string CuTemplate(const std::string& units, const std::string& pair = "pair_style eam\npair_coeff 1 1 Cu_u3.eam") {
  return "units " + units + "\nboundary f f f\natom_style charge\nread_data geo_opt_lammps.dat\n" + pair +
         "\ndump 2 all xyz 1 geo_opt_lammps.xyz\nmin_style cg\nminimize 1.0e-10 1.0e-10\n";
}

// Copper atoms at xyz as the current structure of a one-structure run, the
// EAM potential alone in the table, LAMMPS as the server, analytic gradients.
void LoadCu(const std::vector<double>& xyz, int pbc = 0, double box = 0.0) {
  testing_structure::LoadStructure("CU", std::vector<int>(xyz.size() / 3, 29), xyz, StrTask::SP);
  gCtl.store.rec().PBC = pbc;
  for (int k = 0; k < 3; ++k) gCtl.box.lPbc[k] = pbc > k;
  gCtl.box.Set({{{0.0, box}, {0.0, box}, {0.0, box}}});
  auto& pt = gEn.pot;
  pt.NPot = 1;
  pt.PotDef_[0].iPotType = 6;
  pt.PotDef_[0].iPotAtoms = {-1, -1, 0, 0};
  pt.iExtPotKind = 6;
  pt.iExtPot = 0;
  gEn.es.iServer = Server::Lammps;
  gCtl.run.iPrint = 0;
}

double Energy(std::vector<double> x) {
  double E = 0.0;
  CalcEnergy(static_cast<int>(x.size()), x.data(), E);
  return E;
}

// ------------------------------------------------------------- energies

// The Cu dimer at 2.5 A: the program's energy is lmp's, in kcal/mol under
// either units (LAMMPS converts the EAM tables under "units real").
TEST(LammpsEam, DimerEnergyEqualsLmpInMetalAndRealUnits) {
  const std::vector<double> dimer = {0, 0, 0, 2.5, 0, 0};
  for (const std::string units : {"metal", "real"}) {
    ScratchDir dir;
    dir.Write("geo_opt_lammps.in0", CuTemplate(units));
    LoadCu(dimer);
    const double E = Energy(dimer);
    EXPECT_NEAR(E, -47.145136, 5e-7) << units;
    const double direct = LmpDirect();
    if (units == "metal") {
      EXPECT_NEAR(direct, -2.0444064770, 1e-10);
      EXPECT_DOUBLE_EQ(E, direct * kEvToKcal);
    } else {
      EXPECT_DOUBLE_EQ(E, direct);
    }
    EXPECT_EQ(gEn.es.NLmpCalls, 1);
  }
}

// 256 atoms of the fcc lattice in their periodic box: the cohesive energy of
// Cu_u3 and no force. With a lattice constant of many digits the forces stay
// zero only when the data file keeps every digit.
TEST(LammpsEam, FccBulkInItsPeriodicBox) {
  for (const double a : {3.615, 3.61492507}) {
    ScratchDir dir;
    dir.Write("geo_opt_lammps.in0", CuTemplate("metal"));
    std::vector<double> x;
    const double basis[4][3] = {{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
          for (const auto& b : basis) x.insert(x.end(), {(i + b[0]) * a, (j + b[1]) * a, (k + b[2]) * a});
    ASSERT_EQ(x.size(), 3u * 256);
    LoadCu(x, 3, 4 * a);
    double E = 0.0, Gnorm = 1.0, GeoDiscr = 0.0;
    int ncyc = 0;
    std::vector<double> X = x;
    GeoOptLammps(1, 0, static_cast<int>(X.size()), X.data(), E, Gnorm, GeoDiscr, ncyc);
    if (a == 3.615) {
      EXPECT_NEAR(E / kEvToKcal, -906.2400006, 2e-7);
    }
    EXPECT_LT(Gnorm, 1e-8) << a;
    EXPECT_EQ(X, x);
  }
}

// Forces of a random Cu40 (dumped in LAMMPS's own order, read back in atom
// order) against central differences of its LAMMPS energies: for three
// atoms through the program, for every coordinate from one lmp run.
TEST(LammpsEam, Cu40ForcesEqualCentralDifferences) {
  ScratchDir dir;
  dir.Write("geo_opt_lammps.in0", CuTemplate("metal"));
  std::mt19937 gen(40);
  std::uniform_real_distribution<double> u(0.0, 8.0);
  std::vector<double> x;
  while (x.size() < 120) {
    const double p[3] = {u(gen), u(gen), u(gen)};
    bool ok = true;
    for (size_t j = 0; j < x.size(); j += 3) {
      const double dx = p[0] - x[j], dy = p[1] - x[j + 1], dz = p[2] - x[j + 2];
      ok = ok && dx * dx + dy * dy + dz * dz > 2.2 * 2.2;
    }
    if (ok) x.insert(x.end(), p, p + 3);
  }
  LoadCu(x);
  std::vector<double> G(120);
  double E = 0.0;
  CalcEnergyGrad(120, x.data(), E, G.data());
  EXPECT_EQ(gEn.es.iGradMode, 1);
  double gmax = 0.0;
  for (double g : G) gmax = std::max(gmax, std::fabs(g));
  ASSERT_GT(gmax, 1.0);
  const double h = 1e-4;
  const std::vector<double> fd = LmpCentralDifferences(x, h);
  for (int c = 0; c < 120; ++c)
    EXPECT_NEAR(G[c], kEvToKcal * fd[c], 1e-6 * gmax) << "atom " << c / 3 + 1 << " axis " << c % 3;
  for (int i : {0, 19, 39})
    for (int k = 0; k < 3; ++k) {
      std::vector<double> xp = x, xm = x;
      xp[3 * i + k] += h;
      xm[3 * i + k] -= h;
      const double fdi = (Energy(xp) - Energy(xm)) / (2 * h);
      EXPECT_NEAR(G[3 * i + k], fdi, 1e-6 * gmax) << "atom " << i + 1 << " axis " << k;
    }
}

// ------------------------------------------------------------ whole jobs

// A dimer job: single point, then a LAMMPS minimisation with frequencies,
// then POPT with a frozen atom, which the built-in L-BFGS minimises on
// LAMMPS energies and forces.
TEST(LammpsEamJob, DimerSinglePointOptimisationFrequenciesAndFrozenAtom) {
  ScratchDir dir;
  dir.Write("geo_opt_lammps.in0", CuTemplate("real"));
  dir.Write("cu2.inp",
            "#GEOOPT SERVER=(PROG=LAMMPS)\n*EAM\n\n"
            "@CU2SP SP\nCu 0.0 0.0 0.0\nCu 2.5 0.0 0.0\n\n"
            "@CU2OPT FOPT FREQ\nCu 0.0 0.0 0.0\nCu 2.5 0.0 0.0\n\n"
            "@CU2POPT POPT\nCu 0.0 0.0 0.0 0 0 0 0\nCu 2.5 0.3 0.0 0 1 1 1\n\n");
  ASSERT_EQ(dir.RunJob("cu2"), 0) << dir.Read("console.txt");
  const std::string out = dir.Read("cu2.out");
  EXPECT_NE(out.find(" EAM potential by LAMMPS external program"), std::string::npos);
  EXPECT_NE(out.find("  1 CU2SP          2     0       -47.1451  57.5387"), std::string::npos) << out;

  const std::string opt = dir.Read("CU2OPT.opt");
  EXPECT_NE(opt.find(" LAMMPS optimization finished in"), std::string::npos);
  EXPECT_NE(opt.find(" Optimized Energy =      -56.454687"), std::string::npos) << opt;
  // The last frame: the bond of the EAM dimer.
  const std::string head = " [optcartcoord] Optimized coordinates:\n";
  const auto at = opt.find(head);
  ASSERT_NE(at, std::string::npos);
  double x1, y1, z1, x2, y2, z2;
  ASSERT_EQ(
      std::sscanf(opt.c_str() + at + head.size(), "Cu1 %lf %lf %lf Cu2 %lf %lf %lf", &x1, &y1, &z1, &x2, &y2, &z2), 6);
  EXPECT_NEAR(std::hypot(x2 - x1, y2 - y1, z2 - z1), 2.14583, 5e-6);
  // The summary measures LAMMPS's geometry.
  EXPECT_NE(opt.find(" Structure diameter:     2.14583 A\n"), std::string::npos) << opt;
  // Frequencies: the stretch, and five below 1 cm-1.
  std::vector<double> freq = testing_external::ReportedFrequencies(opt);
  ASSERT_EQ(freq.size(), 6u);
  std::sort(freq.begin(), freq.end());
  EXPECT_NEAR(freq[5], 293.5, 0.5);
  for (int k = 0; k < 5; ++k) EXPECT_LT(std::fabs(freq[k]), 1.0);

  // POPT with a frozen atom: L-BFGS cycles, atom 1 where it was.
  const std::string popt = dir.Read("CU2POPT.opt");
  EXPECT_EQ(popt.find("LAMMPS optcycle"), std::string::npos);
  EXPECT_NE(popt.find(" Gradients are calculated analytically."), std::string::npos);
  const auto fin = popt.rfind(" [optcartcoord] Optimized coordinates:");
  ASSERT_NE(fin, std::string::npos);
  const auto rows = Lines(popt.substr(fin));
  ASSERT_GE(rows.size(), 3u);
  ASSERT_EQ(std::sscanf(rows[1].c_str(), "Cu1 %lf %lf %lf", &x1, &y1, &z1), 3);
  ASSERT_EQ(std::sscanf(rows[2].c_str(), "Cu2 %lf %lf %lf", &x2, &y2, &z2), 3);
  EXPECT_EQ(x1, 0.0);
  EXPECT_EQ(y1, 0.0);
  EXPECT_EQ(z1, 0.0);
  EXPECT_NEAR(std::hypot(x2, y2, z2), 2.14583, 1e-4);
  EXPECT_NE(out.find("-56.4547"), out.rfind("-56.4547")) << out;  // both minimisations reach the minimum
}

// EAM needs LAMMPS: without it the input is refused, naming the EAM line.
TEST(LammpsEamJob, EamWithTheBuiltInServerIsRefused) {
  ScratchDir dir;
  dir.Write("cu2.inp", "#GEOOPT\n*EAM\n\n@CU2 SP\nCu 0 0 0\nCu 2.5 0 0\n\n");
  EXPECT_NE(dir.RunJob("cu2"), 0);
  const std::string console = dir.Read("console.txt");
  EXPECT_NE(console.find(" ERROR! An EAM potential is computed only by LAMMPS: add SERVER=(PROG=LAMMPS) to a task "
                         "line.\n ERROR! Stopped at line 2 of cu2.inp: *EAM\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(console.find("Stopped at line 7"), std::string::npos) << console;
  EXPECT_NE(dir.Read("cu2.out").find(" ERROR! Stopped at line 2 of cu2.inp: *EAM\n"), std::string::npos);
  EXPECT_FALSE(dir.Exists("geo_opt_lammps.in0"));
}

// The default template names a potential file that is not there: the run
// stops at its first LAMMPS call, after writing the template and the notice.
TEST(LammpsEamJob, DefaultTemplateIsWrittenAndItsMissingFileStopsTheRun) {
  ScratchDir dir;
  dir.Write("cu2.inp", "#GEOOPT SERVER=(PROG=LAMMPS)\n*EAM\n\n@CU2 SP\nCu 0 0 0\nCu 2.5 0 0\n\n");
  EXPECT_NE(dir.RunJob("cu2"), 0);
  EXPECT_NE(dir.Read("geo_opt_lammps.in0").find("pair_coeff * * Pt.lammps.eam\n"), std::string::npos);
  const std::string out = dir.Read("cu2.out");
  EXPECT_NE(out.find(" LAMMPS job parameters file geo_opt_lammps.in0 was not found in the current directory and was "
                     "automatically generated by VEXA\n Check whether the autogenerated parameters are suitable for "
                     "your calculations!\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" ERROR! LAMMPS failed for structure CU2 (3 attempts): exit status 1, LAMMPS stopped: \"ERROR"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("LAMMPS output: geo_opt_lammps.out"), std::string::npos);
  EXPECT_NE(out.find(" No LAMMPS run of this job has succeeded: check geo_opt_lammps.in0 and the potential file it "
                     "names."),
            std::string::npos)
      << out;
  EXPECT_NE(dir.Read("geo_opt_lammps.in").find("pair_coeff * * Pt.lammps.eam Cu\n"), std::string::npos);
}

// A failure after a success: the job goes on to its other structures,
// writes their results, and ends with the count and exit status 1.
TEST(LammpsEamJob, FailureAfterASuccessEndsTheJobWithStatusOne) {
  ScratchDir dir;
  dir.Write("geo_opt_lammps.in0", CuTemplate("metal"));
  dir.Write("cu2.inp",
            "#GEOOPT SERVER=(PROG=LAMMPS)\n*EAM\n\n@CUA SP\nCu 0 0 0\nCu 2.5 0 0\n\n"
            "@CUB SP\nCu 0 0 0\nCu 0 0 0\n\n@CUC SP\nCu 0 0 0\nCu 2.5 0 0\n\n");
  EXPECT_EQ(dir.RunJob("cu2"), 1) << dir.Read("console.txt");
  const std::string out = dir.Read("cu2.out");
  EXPECT_NE(out.find(" ERROR! LAMMPS failed for structure CUB (3 attempts): non-finite"), std::string::npos) << out;
  EXPECT_NE(out.find("  3 CUC            2     0       -47.1451"), std::string::npos) << out;
  const std::string last =
      " ERROR! 1 call(s) of the external program failed in this job (the ERROR lines above); "
      "their energies are not numbers.\n";
  EXPECT_NE(out.find(last), std::string::npos) << out;
  EXPECT_NE(out.find(" Calculation time:", out.find(last)), std::string::npos) << out;
  EXPECT_NE(dir.Read("console.txt").find(last), std::string::npos);
}

// LAMMPS' ERROR line quotes the template line it stopped at: the failure's
// message shows its control characters as text in the job report, the
// structure report and on the console, whether the failure stops the run
// (no success before it) or comes after a success (a line that only a
// three-atom structure runs).
TEST(LammpsEamJob, FailureQuotingTheTemplateShowsItsControlCharacters) {
  const std::string bad = "\x1b[2J\x1b[31mbogus";
  const std::string shown = "ERROR: Unknown command: \\x1B[2J\\x1B[31mbogus";
  const struct {
    const char* what;
    std::string line;
    int status;
  } rows[] = {
      {"the first call fails", bad, 1},
      {"a call after a success fails", "variable n equal atoms\nif \"${n} > 2\" then \"" + bad + "\"", 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ScratchDir dir;
    dir.Write("geo_opt_lammps.in0", CuTemplate("metal", r.line + "\npair_style eam\npair_coeff 1 1 Cu_u3.eam"));
    dir.Write("cu.inp",
              "#GEOOPT SERVER=(PROG=LAMMPS)\n*EAM\n\n@CUA SP\nCu 0 0 0\nCu 2.5 0 0\n\n"
              "@CUB SP\nCu 0 0 0\nCu 2.5 0 0\nCu 1.2 2.0 0\n\n");
    EXPECT_EQ(dir.RunJob("cu"), r.status) << dir.Read("console.txt");
    std::string all;
    for (const char* f : {"console.txt", "cu.out", "CUA.opt", "CUB.opt"}) all += dir.Read(f);
    EXPECT_NE(dir.Read("cu.out").find(shown), std::string::npos) << dir.Read("cu.out");
    EXPECT_EQ(all.find('\x1b'), std::string::npos) << all;
  }
}

// ------------------------------------------------------------- failures

// One table of failed runs: the cause, how many runs were made, and what the
// failure does. A failure before any success of the run stops it; a later
// one leaves NaN energies and the message in both reports.
TEST(LammpsFailures, Table) {
  struct Case {
    const char* what;
    bool standIn;
    std::string standInMode;  // lmp.standin
    std::string templ;
    std::vector<double> xyz;
    bool afterSuccess;  // one good call first
    int runs;           // LAMMPS runs of the last call (counted by the stand-in)
    const char* cause;  // start of the message, empty: the call succeeds
  };
  const std::vector<double> dimer = {0, 0, 0, 2.5, 0, 0};
  const std::vector<double> coinciding = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  const std::string nodump =
      "units metal\natom_style charge\nread_data geo_opt_lammps.dat\npair_style eam\n"
      "pair_coeff 1 1 Cu_u3.eam\nminimize 1.0e-10 1.0e-10\n";
  const Case cases[] = {
      {"missing potential file", false, "", CuTemplate("metal", "pair_style eam\npair_coeff 1 1 Nope.eam"), dimer,
       false, 3, "exit status 1, LAMMPS stopped: \"ERROR on proc 0: cannot open eam potential file Nope.eam"},
      {"coinciding atoms, first call", false, "", CuTemplate("metal"), coinciding, false, 3,
       "non-finite or unreadable energy line \"inf"},
      {"coinciding atoms after a success", false, "", CuTemplate("metal"), coinciding, true, 3,
       "non-finite or unreadable energy line \"inf"},
      {"no force dump line in the template, stale dump left", false, "", nodump, dimer, true, 3,
       "no force dump geo_opt_lammps.grd"},
      {"#IND three times", true, "ind 3", CuTemplate("metal"), dimer, true, 3,
       "non-finite or unreadable energy line \"-1.5 -1.5 -1.#IND\""},
      {"#IND twice, then a good run", true, "ind 2", CuTemplate("metal"), dimer, true, 3, ""},
      {"exit status without energy", true, "exit 3", CuTemplate("metal"), dimer, true, 3,
       "exit status 1, LAMMPS stopped: \"ERROR: stand-in failure"},
      {"no energy line", true, "nolines 3", CuTemplate("metal"), dimer, true, 3, "no energy line"},
  };
  for (const Case& c : cases) {
    ScratchDir dir(c.standIn ? LmpStandIn() : "");
    dir.Write("geo_opt_lammps.in0", c.afterSuccess && !c.standIn ? CuTemplate("metal") : c.templ);
    OpenUnit(kStructureReport, "unit6.txt");
    OpenUnit(kJobReport, "unit7.txt");
    LoadCu(dimer);
    if (c.afterSuccess) {
      const double E0 = Energy(dimer);
      if (!c.standIn) {
        EXPECT_NEAR(E0, -47.145136, 5e-7) << c.what;
      }
      dir.Write("geo_opt_lammps.in0", c.templ);
    }
    if (c.standIn) {
      // The stand-in's failures count from now on.
      dir.Write("lmp.standin", c.standInMode + "\n");
      std::remove("lmp.calls");
    }
    bool stopped = false;
    double E = 0.0;
    try {
      E = Energy(c.xyz);
    } catch (const RunStop&) {
      stopped = true;
    }
    CloseUnit(kStructureReport);
    CloseUnit(kJobReport);
    const std::string u6 = dir.Read("unit6.txt"), u7 = dir.Read("unit7.txt");
    if (c.standIn) {
      EXPECT_EQ(Lines(dir.Read("lmp.calls")).size(), static_cast<size_t>(c.runs)) << c.what;
    }
    if (*c.cause == '\0') {
      EXPECT_FALSE(stopped) << c.what;
      EXPECT_EQ(E, -1.5 * kEvToKcal) << c.what;
      continue;
    }
    const std::string msg = std::string(" ERROR! LAMMPS failed for structure CU (3 attempts): ") + c.cause;
    EXPECT_NE(u7.find(msg), std::string::npos) << c.what << "\n" << u7;
    EXPECT_NE(u6.find(msg), std::string::npos) << c.what << "\n" << u6;
    EXPECT_NE(u7.find("LAMMPS output: geo_opt_lammps.out"), std::string::npos) << c.what;
    EXPECT_EQ(stopped, !c.afterSuccess) << c.what;
    if (c.afterSuccess) {
      EXPECT_TRUE(std::isnan(E)) << c.what;
      for (double g : gEn.es.GradC) EXPECT_TRUE(std::isnan(g)) << c.what;
    }
  }
}

}  // namespace
}  // namespace torvan
