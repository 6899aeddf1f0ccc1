// Settings whose effect a run would not show get a WARNING in the job report
// and on the console, run as whole jobs: a GA or PAP5 SWITCH below the
// cut-off (no switching zone), atoms left in fragment 0 under CHARGE=(FRAG)
// with EEM (no total charge), ACKS2 charges under FOPT, FREQ or IRC (an
// energy that depends on the order of the points), and the closing warning
// of an optimisation that ends above its start energy.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "control/reports.h"
#include "control/state.h"
#include "control/units.h"
#include "test_files.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;
using testing_files::CountOf;
using testing_files::JobDir;
using testing_files::NumberAfter;
using testing_files::ReportFile;

const std::string kCho = "/usr/share/lammps/potentials/ffield.reax.cho";

// The summary-row energy of structure istr (1-based) in a job report.
double RowEnergy(const std::string& report, int istr, const std::string& name) {
  const std::string head = (istr < 10 ? "  " : " ") + std::to_string(istr) + " " + name + " ";
  const size_t at = report.find("\n" + head);
  if (at == std::string::npos) return 1e300;
  std::istringstream row(report.substr(at + 1));
  int i = 0, nat = 0, cyc = 0;
  std::string n;
  double E = 0.0;
  row >> i >> n >> nat >> cyc >> E;
  return E;
}

// An angle O-H...H at O whose long arm lies just inside or just outside
// SWITCH=(1.8): with the default cut-off 5.35 A there is no zone, so the
// energy drops from the whole term to 0 between them, which the WARNING
// names once per potential; a zone above the cut-off, and a pair type's
// SWITCH, which nothing reads, pass without it.
TEST(SilentSettings, SwitchBelowTheCutoffIsNamedOncePerPotential) {
  const std::string warn =
      "the SWITCH radius 1.8000 of potential  1 (GA) lies below its cut-off 5.3538, so it has "
      "no switching zone: an arm up to 1.8000 A counts whole and a longer one not at all, the "
      "pairs from 1.8000 to 5.3538 A are left out, and the energy jumps where an arm crosses "
      "1.8000 A.";
  auto job = [](const std::string& pot, const std::string& r) {
    return "#GEOOPT\n" + pot + "\n 1.0 2.0 -0.25\n\n@HOH SP\nO 0 0 0\nH 0.95 0 0\nH 0 " + r + " 0\n\n";
  };
  double E[2];
  const char* r[2] = {"1.7999", "1.8001"};
  for (int k = 0; k < 2; ++k) {
    JobDir d;
    ASSERT_EQ(d.Run("job", job("*GA ATOMS=(8,1) SWITCH=(1.8)", r[k])), 0);
    const std::string report = d.Read("job.out");
    EXPECT_EQ(CountOf(report, " WARNING! Line 2 of job.inp: " + warn), 1u) << report;
    EXPECT_EQ(CountOf(d.Read("console.txt"), warn), 1u);
    E[k] = RowEnergy(report, 1, "HOH");
  }
  EXPECT_NEAR(E[0], 0.8825, 1e-4);
  EXPECT_EQ(E[1], 0.0);

  struct Quiet {
    const char* pot;
    const char* warned;  // the text of the WARNING, or nullptr for none
  };
  const Quiet rows[] = {
      {"*PAP5 ATOMS=(8,1) CUTOFF=2.5 SWITCH=2.0",
       "the SWITCH radius 2.0000 of potential  1 (PAP5) lies below its "
       "cut-off 2.5000"},
      {"*GA ATOMS=(8,1) CUTOFF=1.0 SWITCH=1.8", nullptr},  // a zone from 1.0 to 1.8 A
      {"*GA ATOMS=(8,1) CUTOFF=1.8 SWITCH=1.8", nullptr},  // no zone, but no pair inside the cut-off left out
      {"*GA ATOMS=(8,1)", nullptr},
      {"*LJ 8 1 SWITCH=1.0", nullptr},
  };
  for (const Quiet& q : rows) {
    SCOPED_TRACE(q.pot);
    JobDir d;
    ASSERT_EQ(d.Run("job", job(q.pot, "1.7")), 0);
    const std::string report = d.Read("job.out");
    if (q.warned)
      EXPECT_EQ(CountOf(report, q.warned), 1u) << report;
    else
      EXPECT_EQ(report.find("SWITCH radius"), std::string::npos) << report;
  }
}

const char kWater[] = "O 0.0 0.0 0.1173{}\nH 0.0 0.7572 -0.4692{}\nH 0.0 -0.7572 -0.4692{}\n\n";

// Water with its fragment numbers f0, f1, f2 (empty: none on the line).
std::string Water(const std::string& name, const std::string& flags, const std::vector<std::string>& frag) {
  std::string atoms = kWater, out = "@" + name + " " + flags + "\n";
  for (const std::string& f : frag) atoms.replace(atoms.find("{}"), 2, f.empty() ? "" : " " + f);
  return out + atoms;
}

// CHARGE=(FRAG) under EEM: atoms without a fragment number form fragment 0,
// which no total charge holds, so their charges relax freely and the energy
// of water drops; each such structure is named, with how many atoms, and a
// structure whose atoms all carry a fragment is not. Through LAMMPS the
// built-in charges are not used, and nothing is named.
TEST(SilentSettings, FragmentZeroUnderEemIsNamedPerStructure) {
  if (!fs::exists(kCho)) GTEST_SKIP() << "lammps-data is not installed";
  JobDir d;
  fs::copy_file(kCho, d / "ffield.reax.cho");
  const std::string in = "#GEOOPT\n*REAX ffield.reax.cho\n\n" + Water("W0", "SP CHARGE=(FRAG)", {"", "", ""}) +
                         Water("W1", "SP CHARGE=(FRAG)", {"1", "1", "1"}) +
                         Water("W2", "SP CHARGE=(FRAG,EEM)", {"1", "1", "0"}) + Water("W3", "SP", {"", "", ""});
  ASSERT_EQ(d.Run("job", in), 0);
  const std::string report = d.Read("job.out"), console = d.Read("console.txt");
  const std::string tail =
      " without a fragment number (fragment 0), and EEM holds no total charge of fragment 0: the charges of those "
      "atoms may add up to any value. Number the fragment of every atom from 1 (after its coordinates), or give the "
      "total charge (CHARGE=q or CHARGE=(ATOM)).";
  for (const std::string& w : {" WARNING! Structure W0: CHARGE=(FRAG) leaves every atom" + tail,
                               " WARNING! Structure W2: CHARGE=(FRAG) leaves 1 of its 3 atoms" + tail}) {
    EXPECT_EQ(CountOf(report, w), 1u) << report;
    EXPECT_EQ(CountOf(console, w), 1u) << console;
  }
  EXPECT_EQ(CountOf(report, "CHARGE=(FRAG) leaves"), 2u) << report;
  // The neutral water (W1, and W3 with its one total charge) against free charges.
  EXPECT_NEAR(RowEnergy(report, 2, "W1"), RowEnergy(report, 4, "W3"), 1e-4);
  EXPECT_LT(RowEnergy(report, 1, "W0"), RowEnergy(report, 2, "W1") - 10.0);

  // LAMMPS' QEq takes the charges: the job is read, and stops at its first
  // LAMMPS call when there is no LAMMPS with REAXFF; nothing is named either way.
  d.Run("lmp", "#GEOOPT REAX=(PROG=LAMMPS)\n*REAX ffield.reax.cho\n\n" + Water("W0", "SP CHARGE=(FRAG)", {"", "", ""}));
  EXPECT_EQ(d.Read("lmp.out").find("CHARGE=(FRAG) leaves"), std::string::npos);
}

// ACKS2 starts from the charges held before: an FOPT, FREQ or IRC with it is
// named at input, a single point is not; the FOPT of water climbs, and the
// closing warning gives its end and its start energy, the energy of the
// first cycle of its structure report.
TEST(SilentSettings, Acks2OptimisationIsNamedAndItsClimbClosesTheReport) {
  if (!fs::exists(kCho)) GTEST_SKIP() << "lammps-data is not installed";
  JobDir d;
  fs::copy_file(kCho, d / "ffield.reax.cho");
  const std::string in = "#GEOOPT\n*REAX ffield.reax.cho\n\n" + Water("W", "FOPT CHARGE=(ACKS)", {"", "", ""}) +
                         Water("WSP", "SP CHARGE=(ACKS)", {"", "", ""}) + Water("WEEM", "FOPT FREQ", {"", "", ""});
  ASSERT_EQ(d.Run("job", in), 0);
  const std::string report = d.Read("job.out");
  const std::string named =
      " WARNING! Structure W computes FOPT with ACKS2 charges, which start from the charges held before (those of "
      "the geometry computed last): the energy of a geometry depends on the order of the points, so an optimisation "
      "can end above its start and frequencies and IRC paths follow no one energy surface.";
  EXPECT_EQ(CountOf(report, named), 1u) << report;
  EXPECT_EQ(CountOf(d.Read("console.txt"), named), 1u);
  EXPECT_EQ(CountOf(report, "with ACKS2 charges"), 1u) << report;

  const std::string head =
      " WARNING! The local optimization of    1 structure(s) ended short of its gradient test: W (";
  const size_t at = report.find(head);
  ASSERT_NE(at, std::string::npos) << report;
  const std::string line = report.substr(at, report.find('\n', at) - at);
  const double end = NumberAfter(line, ", ended at "), start = NumberAfter(line, "above its start energy ");
  EXPECT_GT(end, start + 100.0) << line;
  EXPECT_NEAR(end, RowEnergy(report, 1, "W"), 1e-4);
  EXPECT_NEAR(start, NumberAfter(d.Read("W.opt"), " Optimized Energy ="), 1e-4) << line;
  EXPECT_EQ(report.find("above its start energy", at + line.size()), std::string::npos);

  // FREQ and IRC (and POPT) are named with it.
  const std::string more = "#GEOOPT\n*REAX ffield.reax.cho\n\n" +
                           Water("WF", "SP FREQ IRC CHARGE=(ACKS)", {"", "", ""}) +
                           Water("WP", "POPT CHARGE=(ACKS)", {"0 0 0 0", "", ""});
  d.Run("more", more);
  const std::string out = d.Read("more.out");
  EXPECT_NE(out.find(" WARNING! Structure WF computes FREQ and IRC with ACKS2 charges, which start"), std::string::npos)
      << out;
  EXPECT_NE(out.find(" WARNING! Structure WP computes POPT with ACKS2 charges, which start"), std::string::npos) << out;
}

// The closing warning of optimisations that ended above their start energy:
// within the entry of one that also ended short of its gradient test, and in
// a line of its own for one that met it (in a fit, of its final pass).
TEST(SilentSettings, ClosingWarningOfAClimb) {
  ResetControlState();
  gCtl.run.iTask = RunTask::GeoOpt;
  StructureStore& store = gCtl.store;
  store.s.resize(3);
  store.nstr = 3;
  const char* names[3] = {"A", "B", "C"};
  for (int i = 0; i < 3; ++i) store.s[i].StrName = names[i];
  StrRec& a = store.s[0].rec;
  a.nShortOpt = 1;
  a.ShortGnorm = 12.5;
  a.ShortCause = "line search failed";
  a.nRiseOpt = 1;
  a.RiseStart = -231.86188;
  a.RiseEnd = 509.51384;
  StrRec& b = store.s[1].rec;
  b.nRiseOpt = 2;
  b.RiseStart = -1.5;
  b.RiseEnd = -1.25;
  {
    ReportFile rep;
    WriteShortOptWarning();
    EXPECT_EQ(
        rep.Text(),
        "\n WARNING! The local optimization of    1 structure(s) ended short of its gradient test: A (Gnorm 12.500, "
        "line search failed, ended at 509.51384, above its start energy -231.86188). Their energies and "
        "geometries are not minima to the accuracy of the test.\n\n"
        "\n WARNING! The local optimization of    1 structure(s) ended above its start energy: B (2 ended above "
        "their start energies, the last at -1.2500000 from -1.5000000). An optimisation that climbs follows no "
        "one energy surface: its energy depends on the order of its points (as with ACKS2 charges).\n\n");
  }
  gCtl.run.iTask = RunTask::ParOpt;
  a.nRiseOpt = 0;
  {
    ReportFile rep;
    WriteShortOptWarning();
    EXPECT_NE(rep.Text().find(" WARNING! In the final pass of the fit the local optimization of    1 structure(s) "
                              "ended above its start energy: B ("),
              std::string::npos)
        << rep.Text();
    EXPECT_NE(rep.Text().find(": A (Gnorm 12.500, line search failed). Their"), std::string::npos) << rep.Text();
  }
  store.StartPass();
  EXPECT_EQ(store.s[1].rec.nRiseOpt, 0);
  ResetControlState();
}

}  // namespace
}  // namespace torvan
