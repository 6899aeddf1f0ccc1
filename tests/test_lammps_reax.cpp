// ReaxFF through LAMMPS: energies and forces of the REAXFF build of lmp
// (tools/build-lammps-reaxff.sh) run as the program runs it, against lmp run
// directly and the built-in ReaxFF energy; the job files of ReaxFF atom
// types; the lmp_serial.exe stand-in for failures and the order of the force
// rows; whole jobs. Every test works in a temporary folder of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "control/state.h"
#include "control/units.h"
#include "energy/energy.h"
#include "energy/external.h"
#include "energy/lammps.h"
#include "energy/lammps_files.h"
#include "energy/state.h"
#include "external_setup.h"
#include "lammps_reaxff.h"
#include "reax_setup.h"
#include "test_files.h"
#include "water_box.h"

namespace torvan {
namespace {

using testing_external::LmpCentralDifferences;
using testing_external::LmpDirect;
using testing_external::LmpStandIn;
using testing_external::ScratchDir;
using testing_files::Lines;
using testing_lammps::LammpsReaxff;
using testing_reax::kRdxFile;

const std::vector<int> kDimerZ = {8, 1, 1, 8, 1, 1};
const std::vector<double> kDimerXyz = {0,    0, 0, 0.9572, 0,    0,    -0.24, 0.9266, 0,
                                       2.75, 0, 0, 3.05,   0.75, 0.45, 3.05,  -0.75,  0.45};

// The default REAX template with QEq converged to 1e-10 (the default asks
// 1e-6), for forces compared with differences.
std::string TightTemplate() {
  std::string t = LammpsDefaultTemplate(4);
  t.replace(t.find("1.0e-6"), 6, "1.0e-10");
  return t;
}

// The molecule as the current structure with the ReaxFF set of ffield.reax.cho
// (or of file), the REAX potential alone in the table, computed by LAMMPS
// from the standard file itself; box > 0: a periodic cube.
void LoadReax(const std::vector<int>& Z, const std::vector<double>& xyz, double box = 0.0,
              const std::string& file = testing_reax::kChoFile) {
  testing_reax::LoadCho();
  if (file != testing_reax::kChoFile) ReadReaxRPM(file, gReax.set);
  testing_reax::SetMolecule(Z, xyz, box);
  gCtl.store.s[0].StrName = "MOL";
  gCtl.store.rec().PBC = box > 0.0 ? 3 : 0;
  auto& pt = gEn.pot;
  pt.NPot = 1;
  pt.PotDef_[0].iPotType = 4;
  pt.iExtPotKind = 4;
  pt.iExtPot = 0;
  gReax.files.ReaxParFormat = 2;
  gReax.files.ReaxParName = file;
  gEn.es.iServer = Server::Lammps;
  gCtl.run.iPrint = 0;
}

double Energy(std::vector<double> x) {
  double E = 0.0;
  CalcEnergy(static_cast<int>(x.size()), x.data(), E);
  return E;
}

#define TORVAN_NEED_REAXFF_LMP(dir) \
  do {                              \
    TORVAN_NEED_LAMMPS_REAXFF();    \
    (dir).UseLmp(LammpsReaxff());   \
  } while (0)

// ------------------------------------------------------------- energies

// Water and a water dimer through LAMMPS (the default template): the energy
// is lmp's for the job file written, agrees with lmp run on a data file of
// its own, and with the built-in energy apart from the differences by design
// that docs/reaxff.md lists (Epol's kcal/mol per eV; in the dimer the H-bond
// range and the torsion thresholds, whose LAMMPS terms replace ours).
TEST(LammpsReax, WaterAndDimerEqualLmpAndTheBuiltInEnergy) {
  struct Design {
    int term;  // in the order of compute pair reaxff: 7 ehb, 8 et
    double gap;
    const char* why;
  };
  struct Case {
    const char* name;
    std::vector<int> Z;
    std::vector<double> xyz;
    std::vector<Design> design;
  };
  const Case cases[] = {
      {"water", testing_reax::kWaterZ, testing_reax::kWaterXyz, {}},
      {"water dimer, O-O 2.75 A",
       kDimerZ,
       kDimerXyz,
       {{7, 0.3, "H-bonds only between list neighbours of BO >= 0.01; LAMMPS takes acceptors to 7.5 A"},
        {8, 1e-3, "no LAMMPS torsion thresholds"}}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    TORVAN_NEED_REAXFF_LMP(dir);
    LoadReax(c.Z, c.xyz);
    const double E = Energy(c.xyz);
    EXPECT_EQ(gEn.es.NLmpCalls, 1) << c.name;
    EXPECT_DOUBLE_EQ(E, LmpDirect()) << c.name;
    const testing_lammps::LammpsReax l = testing_lammps::RunLammpsReax(c.Z, c.xyz, 0.0, true);
    EXPECT_NEAR(E, l.pe, 1e-6) << c.name;

    gEn.es.iServer = Server::BuiltIn;
    const ReaxTerms& T = testing_reax::Energy();
    double expected = T.Esystem - T.Epol * (1.0 - 23.02 / 23.060549);
    for (const Design& d : c.design) {
      const double ours = d.term == 7 ? T.Ehbond : T.Etors;
      EXPECT_NEAR(ours, l.term[d.term], d.gap) << c.name << ": " << d.why;
      expected += l.term[d.term] - ours;
    }
    EXPECT_NEAR(E, expected, 1e-5) << c.name;
  }
}

// Forces through LAMMPS, Cartesian variables: a water molecule's against
// central differences of LAMMPS's energies, at zero charges (with QEq
// charges LAMMPS's forces differ from the differences of its own energies
// by up to 0.3 kcal/mol/A in water, whatever the QEq tolerance); those of 64 waters
// with QEq in a periodic cube (which LAMMPS keeps in its spatial order)
// against the forces lmp dumps by atom id.
TEST(LammpsReax, ForcesEqualDifferencesAndLmpsOwnInAtomOrder) {
  {
    ScratchDir dir;
    TORVAN_NEED_REAXFF_LMP(dir);
    std::string t = LammpsDefaultTemplate(4);
    t.replace(t.find("fix 1 all qeq/reax"), t.find("\n", t.find("fix 1")) - t.find("fix 1"), "");
    t.replace(t.find("reax/c NULL"), 11, "reax/c NULL checkqeq no");
    dir.Write("geo_opt_lammps.in0", t);
    LoadReax(testing_reax::kWaterZ, testing_reax::kWaterXyz);
    std::vector<double> x = testing_reax::kWaterXyz, G(x.size());
    double E = 0.0;
    CalcEnergyGrad(static_cast<int>(x.size()), x.data(), E, G.data());
    EXPECT_EQ(gEn.es.iGradMode, 1);
    EXPECT_EQ(dir.Read("geo_opt_lammps.in").find("qeq/reax"), std::string::npos);
    double gmax = 0.0;
    for (double g : G) gmax = std::max(gmax, std::fabs(g));
    ASSERT_GT(gmax, 1.0);
    const std::vector<double> fd = LmpCentralDifferences(x, 1e-4);
    for (size_t c = 0; c < x.size(); ++c)
      EXPECT_NEAR(G[c], fd[c], 1e-6 * gmax) << "water: atom " << c / 3 + 1 << " axis " << c % 3;
  }
  ScratchDir dir;
  dir.UseLmp(LammpsReaxff());
  dir.Write("geo_opt_lammps.in0", TightTemplate());
  const testing_water::WaterBox w = testing_water::MakeWaterBox(4, 20.4);
  LoadReax(w.Z, w.Xyz, w.L);
  std::vector<double> x = w.Xyz, G(x.size());
  double E = 0.0;
  CalcEnergyGrad(static_cast<int>(x.size()), x.data(), E, G.data());
  EXPECT_NE(dir.Read("geo_opt_lammps.in").find("boundary p p p\n"), std::string::npos);
  const testing_lammps::LammpsReax l = testing_lammps::RunLammpsReax(w.Z, w.Xyz, w.L, true);
  EXPECT_NEAR(E, l.pe, 1e-6);
  for (size_t c = 0; c < x.size(); ++c)
    EXPECT_NEAR(G[c], -l.f[c], 1e-6) << "64 waters: atom " << c / 3 + 1 << " axis " << c % 3;
}

// ------------------------------------------------------------ job files

// The atoms O, H, H, N with ffield.reax.rdx (types C, H, O, N): LAMMPS types
// in order of first appearance (O 1, H 2, N 3, not the set's order), their
// masses and symbols, the pair_coeff line of either file form. The
// converted file carries the same parameters: LAMMPS's energy is the same.
TEST(LammpsReax, TypesOHHNAndBothParameterFiles) {
  if (!std::filesystem::exists(kRdxFile)) GTEST_SKIP() << kRdxFile << " not found (install lammps-data)";
  const std::vector<int> Z = {8, 1, 1, 7};
  const std::vector<double> xyz = {0, 0, 0, 0.96, 0, 0, -0.24, 0.93, 0, 0, 0, 3.2};
  struct Case {
    int format;
    const char* comment;
    std::string pairCoeff;
  };
  const Case cases[] = {
      {2, "# Parameter file is ", "pair_coeff * * " + kRdxFile + " O H N"},
      {1, "# Parameter file is converted from ", "pair_coeff * * geo_opt_lammps.rpm O H N"},
  };
  double E[2] = {0.0, 0.0};
  for (int k = 0; k < 2; ++k) {
    const Case& c = cases[k];
    ScratchDir dir;
    LoadReax(Z, xyz, 0.0, kRdxFile);
    gReax.files.ReaxParFormat = c.format;
    LmpRun run;
    WriteLammpsInputs(1, 0, run);
    const std::string data = dir.Read("geo_opt_lammps.dat"), job = dir.Read("geo_opt_lammps.in");
    for (const char* l : {"    3 atom types\n", "  1  15.99491  #  O\n  2   1.00782  #  H\n  3  14.00307  #  N\n",
                          "1 1 0 0 0 0  # O1\n2 2 0 0.96 0 0  # H2\n3 2 0 -0.24 0.93 0  # H3\n4 3 0 0 0 3.2  # N4\n"})
      EXPECT_NE(data.find(l), std::string::npos) << "format " << c.format << ": no \"" << l << "\" in\n" << data;
    EXPECT_NE(job.find(c.comment + kRdxFile + "\n" + c.pairCoeff + "\n"), std::string::npos) << job;
    EXPECT_NE(job.find("pair_style reax/c NULL\n"), std::string::npos);
    EXPECT_EQ(dir.Exists("geo_opt_lammps.rpm"), c.format == 1);
    if (!LammpsReaxff().empty()) {
      dir.UseLmp(LammpsReaxff());
      E[k] = Energy(xyz);
      EXPECT_DOUBLE_EQ(E[k], LmpDirect()) << "format " << c.format;
    }
  }
  if (LammpsReaxff().empty()) GTEST_SKIP() << "LAMMPS with REAXFF not found: the job files alone were checked";
  EXPECT_TRUE(std::isfinite(E[0]));
  EXPECT_NEAR(E[1], E[0], 1e-9);
}

// ------------------------------------------------------------- failures

// Failed and good runs of a REAX job with the stand-in (units real: values
// as read), and what real LAMMPS makes of a parameter file it cannot open.
TEST(LammpsReax, FailuresTable) {
  TORVAN_NEED_CHO();
  struct Case {
    const char* what;
    std::string standInMode;  // lmp.standin; empty: the REAXFF lmp
    std::vector<int> Z;
    bool afterSuccess;  // one good call first
    int runs;           // LAMMPS runs of the last call (counted by the stand-in)
    const char* cause;  // start of the message; empty: the call succeeds
  };
  const std::vector<int> water = testing_reax::kWaterZ;
  const Case cases[] = {
      {"#IND twice, then a good run", "ind 2", water, true, 3, ""},
      {"exit status before any success", "exit 3", water, false, 3,
       " ERROR! LAMMPS failed for structure MOL (3 attempts): exit status 1, LAMMPS stopped: \"ERROR: stand-in "
       "failure"},
      {"inf after a success", "inf 3", water, true, 3,
       " ERROR! LAMMPS failed for structure MOL (3 attempts): non-finite or unreadable energy line \"inf"},
      {"an element without ReaxFF parameters", "none", {8, 1, 29}, false, 0, "Some atoms has no ReaxFF parameters!"},
      {"parameter file LAMMPS cannot open", "", water, false, 0,
       " ERROR! LAMMPS failed for structure MOL (3 attempts): exit status 1, LAMMPS stopped: \"ERROR"},
  };
  const std::vector<double> xyz = testing_reax::kWaterXyz;
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool real = c.standInMode.empty();
    if (real && LammpsReaxff().empty()) {
      skipped = c.what;
      continue;
    }
    ScratchDir dir(real ? "" : LmpStandIn());
    if (real) dir.UseLmp(LammpsReaxff());
    LoadReax(c.Z, xyz);
    if (real) gReax.files.ReaxParName = "missing.reax";
    OpenUnit(kStructureReport, "unit6.txt");
    OpenUnit(kJobReport, "unit7.txt");
    if (c.afterSuccess) {
      EXPECT_EQ(Energy(xyz), -1.5);
    }
    if (!real) {
      dir.Write("lmp.standin", c.standInMode + "\n");
      std::remove("lmp.calls");
    }
    bool stopped = false;
    std::vector<double> x = xyz, G(9);
    double E = 0.0;
    try {
      CalcEnergyGrad(9, x.data(), E, G.data());
    } catch (const RunStop&) {
      stopped = true;
    }
    CloseUnit(kStructureReport);
    CloseUnit(kJobReport);
    if (!real) {
      EXPECT_EQ(dir.Exists("lmp.calls") ? Lines(dir.Read("lmp.calls")).size() : 0u, static_cast<size_t>(c.runs));
    }
    if (*c.cause == '\0') {
      // Units real: no conversion; force rows in atom order.
      EXPECT_FALSE(stopped);
      EXPECT_EQ(E, -1.5);
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::vector<double>(G.begin() + 3 * i, G.begin() + 3 * i + 3),
                  (std::vector<double>{-(i + 1.0), 0.0, 0.0}))
            << "atom " << i + 1;
      continue;
    }
    const std::string u7 = dir.Read("unit7.txt");
    EXPECT_NE(u7.find(c.cause), std::string::npos) << u7;
    EXPECT_EQ(stopped, !c.afterSuccess);
    if (c.afterSuccess) {
      EXPECT_TRUE(std::isnan(E));
      for (double g : G) EXPECT_TRUE(std::isnan(g));
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << "LAMMPS with REAXFF not found: case \"" << skipped << "\" not run";
}

// ------------------------------------------------------------ the command

// tools/lmp_serial.exe hands an input file with a reaxff pair style to the
// REAXFF build and every other call to the lmp on PATH; stand-ins named lmp
// record which one ran, with its arguments.
TEST(LammpsCommand, ReaxffInputsGoToTheReaxffBuildTheRestToPath) {
  ScratchDir dir;
  const std::string record = "#!/bin/sh\necho \"$(basename \"$(dirname \"$0\")\") $*\" > \"$PWD/ran\"\n";
  for (const char* bin : {"path", "prefix/bin", "reaxff"}) {
    std::filesystem::create_directories(dir.path() / bin);
    dir.Write(std::string(bin) + "/lmp", record);
    std::filesystem::permissions(dir.path() / bin / "lmp", std::filesystem::perms::owner_all);
  }
  struct Case {
    const char* input;
    const char* env;  // TORVAN_LMP_REAXFF and TORVAN_LAMMPS_PREFIX
    const char* ran;
  };
  const std::string reaxff = "TORVAN_LMP_REAXFF=" + (dir.path() / "reaxff/lmp").string();
  const std::string prefix = "TORVAN_LAMMPS_PREFIX=" + (dir.path() / "prefix").string();
  const std::string missing = "TORVAN_LMP_REAXFF=" + (dir.path() / "none/lmp").string();
  const Case cases[] = {
      {"units real\npair_style reax/c NULL\npair_coeff * * ffield O H\n", reaxff.c_str(), "reaxff"},
      {"  pair_style\treaxff NULL checkqeq no\n", reaxff.c_str(), "reaxff"},
      {"pair_style hybrid/overlay reaxff/omp NULL lj/cut 3.0\n", reaxff.c_str(), "reaxff"},
      {"pair_style reaxff NULL\n", prefix.c_str(), "bin"},
      {"pair_style eam/fs\npair_coeff * * Cu.eam.fs Cu\n", reaxff.c_str(), "path"},
      {"#pair_style reax/c NULL\npair_style eam # not reaxff\n", reaxff.c_str(), "path"},
      {"pair_style reax/c NULL\n", missing.c_str(), "path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    dir.Write("job.in", c.input);
    std::remove("ran");
    const std::string cmd = "env -u TORVAN_LMP_REAXFF -u TORVAN_LAMMPS_PREFIX " + std::string(c.env) + " PATH='" +
                            (dir.path() / "path").string() + ":/usr/bin:/bin' sh '" + TORVAN_SOURCE_DIR +
                            "/tools/lmp_serial.exe' -in job.in -log none";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(dir.Read("ran"), std::string(c.ran) + " -in job.in -log none\n");
  }
}

// ------------------------------------------------------------ whole jobs

double Distance(const std::vector<double>& x, int i, int j) {
  return std::hypot(x[3 * i] - x[3 * j], x[3 * i + 1] - x[3 * j + 1], x[3 * i + 2] - x[3 * j + 2]);
}

// The optimised coordinates of a structure report.
std::vector<double> OptimisedXyz(const std::string& opt, int nat) {
  std::vector<double> x;
  const std::string head = " [optcartcoord] Optimized coordinates:\n";
  const auto at = opt.rfind(head);
  if (at == std::string::npos) return x;
  const std::vector<std::string> rows = Lines(opt.substr(at + head.size()));
  for (int i = 0; i < nat && i < static_cast<int>(rows.size()); ++i) {
    char lbl[16];
    double v[3];
    if (std::sscanf(rows[i].c_str(), "%15s %lf %lf %lf", lbl, &v[0], &v[1], &v[2]) == 4) x.insert(x.end(), v, v + 3);
  }
  return x;
}

// Water jobs from the standard file, then from the sectioned file the first
// job converted it into, with the O-H bond energy Des raised by 10 there:
// the sectioned file's values reach LAMMPS (written back in the standard
// layout), and change LAMMPS's energy as they change the built-in one.
// LAMMPS's minimum keeps the atom order, and its summary measures the
// optimised structure.
TEST(LammpsReaxJob, WaterFromEitherFileAndOptimised) {
  ScratchDir dir;
  TORVAN_NEED_REAXFF_LMP(dir);
  dir.Write("ffield.reax.cho", testing_files::ReadFile(testing_reax::kChoFile));
  const std::string water =
      "O   -0.3088757355   0.0   -0.2390709305\nH   -0.3088757355   0.0    0.7181290695\n"
      "H    0.6177514710   0.0   -0.4790581389\n\n";
  struct Job {
    const char* name;
    bool lammps;
    const char* file;
  };
  const Job jobs[] = {{"b1", false, "ffield.reax.cho"},
                      {"l1", true, "ffield.reax.cho"},
                      {"l2", true, "ffield.reax.cho.rps"},
                      {"b2", false, "ffield.reax.cho.rps"}};
  std::map<std::string, double> E;
  std::string opt;
  for (const Job& j : jobs) {
    SCOPED_TRACE(j.name);
    if (std::string(j.name) == "l2") {
      std::string rps = dir.Read("ffield.reax.cho.rps");
      const auto bond = rps.find("*BOND    2    3  ( H  - O  )");
      const auto des = rps.find("    1   180.43730    =", bond);
      ASSERT_NE(des, std::string::npos) << rps;
      rps.replace(des + 8, 9, "190.43730");
      dir.Write("ffield.reax.cho.rps", rps);
    }
    // LAMMPS chosen either way.
    const char* server = !j.lammps ? "" : std::string(j.name) == "l1" ? " SERVER=(PROG=LAMMPS)" : " REAX=(PROG=LAMMPS)";
    dir.Write(std::string(j.name) + ".inp", std::string("#GEOOPT") + server + "\n*REAX " + j.file + "\n\n@H2O SP\n" +
                                                water + (j.lammps ? "@H2OOPT FOPT\n" + water : ""));
    ASSERT_EQ(dir.RunJob(j.name), 0) << dir.Read("console.txt");
    const std::string out = dir.Read(std::string(j.name) + ".out");
    EXPECT_NE(out.find(j.lammps ? " REAX force field by LAMMPS external program" : " REAX force field by TORVAN"),
              std::string::npos)
        << out;
    const auto at = out.find("  1 H2O ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "  1 H2O %*d %*d %lf", &E[j.name]), 1);
    if (std::string(j.name) == "l1") opt = dir.Read("H2OOPT.opt");
  }
  EXPECT_NEAR(E["l1"], -237.0541, 1e-4);
  EXPECT_NE(dir.Read("geo_opt_lammps.in").find("pair_coeff * * geo_opt_lammps.rpm O H\n"), std::string::npos);
  EXPECT_NE(dir.Read("geo_opt_lammps.rpm").find("190.4373"), std::string::npos);
  EXPECT_LT(E["l2"] - E["l1"], -1.0);
  EXPECT_NEAR(E["l2"] - E["l1"], E["b2"] - E["b1"], 2e-4);

  const std::vector<double> x = OptimisedXyz(opt, 3);
  ASSERT_EQ(x.size(), 9u) << opt;
  EXPECT_NE(opt.find(" LAMMPS optimization finished in"), std::string::npos);
  // O first: two equal O-H bonds, H-H the longest distance.
  EXPECT_NEAR(Distance(x, 0, 1), Distance(x, 0, 2), 1e-4);
  EXPECT_LT(Distance(x, 0, 1), 1.1);
  double diam = 0.0;
  const auto d = opt.rfind(" Structure diameter:");
  ASSERT_NE(d, std::string::npos);
  ASSERT_EQ(std::sscanf(opt.c_str() + d, " Structure diameter: %lf", &diam), 1);
  EXPECT_NEAR(diam, Distance(x, 1, 2), 2e-5);
}

// The first ReaxFF job of docs/reaxff.md through LAMMPS as a user runs it
// after tools/setup.sh and tools/build-lammps-reaxff.sh: PATH as it is, the
// lmp_serial.exe they installed hands the job to the REAXFF build (the lmp
// on PATH, Debian's, has no REAXFF and stops).
TEST(LammpsReaxJob, InstalledCommandRunsTheFirstReaxffJob) {
  ScratchDir dir;
  TORVAN_NEED_LAMMPS_REAXFF();
  dir.Write("ffield.reax.cho", testing_files::ReadFile(testing_reax::kChoFile));
  dir.Write("water.inp",
            "#GEOOPT SERVER=(PROG=LAMMPS)\n*REAX ffield.reax.cho\n\n@H2O SP\n"
            "O   -0.3088757355   0.0   -0.2390709305\nH   -0.3088757355   0.0    0.7181290695\n"
            "H    0.6177514710   0.0   -0.4790581389\n\n");
  ASSERT_EQ(dir.RunJob("water"), 0) << dir.Read("console.txt")
                                    << (dir.Exists("geo_opt_lammps.out") ? dir.Read("geo_opt_lammps.out") : "");
  EXPECT_NE(dir.Read("water.out").find(" REAX force field by LAMMPS external program"), std::string::npos);
  EXPECT_NE(dir.Read("H2O.opt").find(" Optimized Energy =      -237.05406"), std::string::npos) << dir.Read("H2O.opt");
}

}  // namespace
}  // namespace torvan
