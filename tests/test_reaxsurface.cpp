// The built-in ReaxFF energy as a surface: continuous where its lists
// change, hydrogen bonds and gradients against LAMMPS' REAXFF, and the
// stops and warnings of small periodic cells and large neighbour lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "control/state.h"
#include "control/units.h"
#include "energy/energy.h"
#include "energy/state.h"
#include "lammps_reaxff.h"
#include "reax_setup.h"
#include "test_files.h"
#include "water_box.h"

namespace torvan {
namespace {

using namespace testing_reax;
using testing_lammps::LammpsReax;
using testing_lammps::RunLammpsReax;

struct Molecule {
  std::vector<int> Z;
  std::vector<double> xyz;
};

// Water with its O at o, its first H along u (0.9572 A) and its second H
// at 104.52 degrees from it in the plane of u and v (v orthogonal to u).
void AddWater(Molecule& m, const double o[3], const double u[3], const double v[3]) {
  const double a = 104.52 * 3.141592653589793 / 180.0, d = 0.9572;
  m.Z.insert(m.Z.end(), {8, 1, 1});
  m.xyz.insert(m.xyz.end(), {o[0], o[1], o[2]});
  for (int k = 0; k < 3; ++k) m.xyz.push_back(o[k] + d * u[k]);
  for (int k = 0; k < 3; ++k) m.xyz.push_back(o[k] + d * (std::cos(a) * u[k] + std::sin(a) * v[k]));
}

// Water dimer with the O-O distance roo, the donor's H on the O-O axis.
Molecule WaterDimer(double roo) {
  Molecule m;
  const double o1[3] = {0, 0, 0}, ux[3] = {1, 0, 0}, uy[3] = {0, 1, 0};
  AddWater(m, o1, ux, uy);
  const double o2[3] = {roo, 0, 0};
  const double c = std::cos(0.96), s = std::sin(0.96);
  const double u2[3] = {c, 0, s}, v2[3] = {-s, 0, c};
  AddWater(m, o2, u2, v2);
  return m;
}

// Cyclic water hexamer: the O atoms on a ring (O-O 2.78 A), each water
// donating to the next along the ring, its free H above or below the ring.
Molecule WaterHexamer() {
  Molecule m;
  const double pi = 3.141592653589793, R = 2.78;
  for (int k = 0; k < 6; ++k) {
    const double a = k * pi / 3.0, b = (k + 1) * pi / 3.0;
    const double o[3] = {R * std::cos(a), R * std::sin(a), 0.2 * (k % 2 ? 1 : -1)};
    const double n[3] = {R * std::cos(b), R * std::sin(b), 0.2 * (k % 2 ? -1 : 1)};
    double u[3], len = 0.0;
    for (int i = 0; i < 3; ++i) len += (n[i] - o[i]) * (n[i] - o[i]);
    for (int i = 0; i < 3; ++i) u[i] = (n[i] - o[i]) / std::sqrt(len);
    const double z[3] = {0, 0, k % 2 ? 1.0 : -1.0};
    double dz = z[0] * u[0] + z[1] * u[1] + z[2] * u[2], v[3], lv = 0.0;
    for (int i = 0; i < 3; ++i) v[i] = z[i] - dz * u[i], lv += v[i] * v[i];
    for (int i = 0; i < 3; ++i) v[i] /= std::sqrt(lv);
    AddWater(m, o, u, v);
  }
  return m;
}

// Methanol (C, O, H of O, three H of C), moved by t.
void AddMethanol(Molecule& m, const double t[3], bool flip) {
  const double x[6][3] = {{0, 0, 0},        {1.43, 0, 0},         {1.75, 0.90, 0},
                          {-0.36, 1.03, 0}, {-0.36, -0.51, 0.89}, {-0.36, -0.51, -0.89}};
  m.Z.insert(m.Z.end(), {6, 8, 1, 1, 1, 1});
  for (const auto& p : x) {
    m.xyz.push_back(t[0] + (flip ? -p[0] : p[0]));
    m.xyz.push_back(t[1] + p[1]);
    m.xyz.push_back(t[2] + (flip ? -p[2] : p[2]));
  }
}

// Methanol dimer: the first molecule's OH donates to the second's O.
Molecule MethanolDimer() {
  Molecule m;
  const double t1[3] = {0, 0, 0};
  AddMethanol(m, t1, false);
  const double t2[3] = {1.75 + 0.55 + 1.43 + 0.3, 0.90 + 1.6, 0.4};
  AddMethanol(m, t2, true);
  return m;
}

Molecule Ethylene() {
  return {{6, 6, 1, 1, 1, 1},
          {0, 0, 0.667, 0, 0, -0.667, 0, 0.923, 1.238, 0, -0.923, 1.238, 0, 0.923, -1.238, 0, -0.923, -1.238}};
}

Molecule Benzene() {
  Molecule m;
  for (int k = 0; k < 6; ++k) {
    const double a = k * 3.141592653589793 / 3.0;
    m.Z.push_back(6);
    m.xyz.insert(m.xyz.end(), {1.39 * std::cos(a), 1.39 * std::sin(a), 0.0});
  }
  for (int k = 0; k < 6; ++k) {
    const double a = k * 3.141592653589793 / 3.0;
    m.Z.push_back(1);
    m.xyz.insert(m.xyz.end(), {2.47 * std::cos(a), 2.47 * std::sin(a), 0.0});
  }
  return m;
}

Molecule Formaldehyde() { return {{6, 8, 1, 1}, {0, 0, 0, 0, 0, 1.21, 0.94, 0, -0.55, -0.94, 0, -0.55}}; }

void Set(const Molecule& m, double box = 0.0) { SetMolecule(m.Z, m.xyz, box); }

// Coordinates with the atoms first..last-1 moved by s along the unit vector d.
std::vector<double> MovedAtoms(const Molecule& m, int first, int last, const double d[3], double s) {
  std::vector<double> x = m.xyz;
  for (int a = first; a < last; ++a)
    for (int k = 0; k < 3; ++k) x[3 * a + k] += s * d[k];
  return x;
}

class ReaxSurface : public ::testing::Test {
 protected:
  void SetUp() override {
    TORVAN_NEED_CHO();
    LoadCho();
  }
};

// Where a list changes, Esystem does not jump: each row moves one atom of a
// structure along a line, finds by bisection the point at which the count
// it names changes (a neighbour entry, a bond, an angle, a torsion or a
// hydrogen bond appearing) and compares the energies 1e-7 A apart there
// with the steps of 1e-7 A on either side.
TEST_F(ReaxSurface, EnergyIsContinuousWhereTheListsChange) {
  struct Scan {
    const char* name;
    Molecule m;
    int first, last;  // the atoms moved
    double dir[3];
    double lo, hi;  // range of the move, A
    std::function<size_t()> count;
  };
  auto entries = [] { return static_cast<size_t>(gReax.energy.nbr2len); };
  auto angles = [] { return gReax.energy.AngleList.size(); };
  auto torsions = [] { return gReax.energy.TorsList.size(); };
  auto hbonds = [] { return gReax.energy.HBList.size(); };
  Molecule h2o_co = Formaldehyde();  // a water above the carbonyl C, its H atoms away from it
  {
    const double o[3] = {0, 2.6, 0}, u[3] = {0, 1, 0}, v[3] = {0, 0, 1};
    AddWater(h2o_co, o, u, v);
  }
  const Scan scans[] = {
      // The geminal H atoms of ethylene through the old H-H cut-off of
      // 2.5 element radii (1.8535 A), then through the bond-order reach.
      {"ethylene, geminal H-H at 1.8535 A", Ethylene(), 2, 3, {0, 1, 0}, 0.0075, 0.0075, nullptr},
      {"ethylene, geminal H-H leaving the neighbour list", Ethylene(), 2, 3, {0, 1, 0}, 0.0, 1.0, entries},
      {"water at a carbonyl C: an O-C pair reaching the angle lists", h2o_co, 4, 5, {0, 1, 0}, -1.0, 1.5, angles},
      {"water at a carbonyl C: a bond reaching the torsion lists", h2o_co, 4, 5, {0, 1, 0}, -1.0, 1.5, torsions},
      {"water dimer: H...O through 2.09 A (the weak donor of the bridging H)",
       WaterDimer(2.9),
       3,
       6,
       {1, 0, 0},
       -0.6,
       0.4,
       hbonds},
      {"water dimer: an acceptor at 7.5 A", WaterDimer(3.0), 3, 6, {1, 0, 0}, 3.5, 5.5, hbonds},
  };
  for (const Scan& sc : scans) {
    SCOPED_TRACE(sc.name);
    auto at = [&](double s) {
      SetMolecule(sc.m.Z, MovedAtoms(sc.m, sc.first, sc.last, sc.dir, s));
      SetChargeModel(0);
      return Energy().Esystem;
    };
    double x = sc.lo;
    if (sc.count) {
      double a = sc.lo, b = sc.hi;
      at(a);
      const size_t ca = sc.count();
      at(b);
      ASSERT_NE(sc.count(), ca) << "no change of the list in the range";
      while (b - a > 1e-10) {
        const double mid = 0.5 * (a + b);
        at(mid);
        (sc.count() == ca ? a : b) = mid;
      }
      x = 0.5 * (a + b);
    }
    // The step across the point, less the slope that the steps beside it
    // show (the surface is steep where these scans go).
    const double h = 1e-7, em = at(x - 1.5 * h), e0 = at(x - 0.5 * h), e1 = at(x + 0.5 * h), ep = at(x + 1.5 * h);
    const double jump = (e1 - e0) - 0.5 * ((e0 - em) + (ep - e1));
    EXPECT_LT(std::fabs(jump), 1e-6) << "at " << x << ", steps " << e0 - em << " " << e1 - e0 << " " << ep - e1;
  }
}

// Our Esystem on LAMMPS' scale: its polarisation energy takes 23.02
// kcal/mol per eV (ours 23.060549).
double AsLammpsPe(const ReaxTerms& T) { return T.Esystem - T.Epol + T.Epol * 23.02 / 23.060549; }

// Hydrogen bonds against LAMMPS (QEq charges): with a plain cut-off at
// 7.5 A, as LAMMPS has it, Ehbond and Esystem agree to 1e-3 kcal/mol (the
// polarisation energy on LAMMPS' scale, the torsions apart); the
// taper from 7.0 A on moves Ehbond by the amount the case allows.
TEST_F(ReaxSurface, HydrogenBondsAgreeWithLammps) {
  TORVAN_NEED_LAMMPS_REAXFF();
  struct Case {
    const char* name;
    Molecule m;
    double box;
    double taper;  // largest change of Ehbond by the taper
  };
  const testing_water::WaterBox w = testing_water::MakeWaterBox(4, 20.4);
  const testing_water::WaterBox w125 = testing_water::MakeWaterBox(5, 21.0);
  const Case cases[] = {
      {"water dimer", WaterDimer(2.9), 0.0, 1e-6},
      {"cyclic water hexamer", WaterHexamer(), 0.0, 0.02},
      {"methanol dimer", MethanolDimer(), 0.0, 0.01},
      {"64 waters in a periodic cube of 20.4 A", {w.Z, w.Xyz}, w.L, 0.4},
      {"125 waters in a periodic cube of 21 A", {w125.Z, w125.Xyz}, w125.L, 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadCho();
    gReax.energy.onsetWidth = 0.0;  // the onsets as plain thresholds, as LAMMPS has them
    Set(c.m, c.box);
    const ReaxTerms tapered = Energy();
    gReax.energy.hbOn = kHBondCut;
    const ReaxTerms T = Energy();
    const LammpsReax l = RunLammpsReax(c.m.Z, c.m.xyz, c.box, true);
    EXPECT_LT(T.Ehbond, -0.5);
    EXPECT_NEAR(T.Ehbond, l.term[7], 1e-3);
    // Without the torsion energy, where LAMMPS' thresholds on small bond
    // orders differ by design (2e-3 kcal/mol in the hexamer).
    EXPECT_NEAR(AsLammpsPe(T) - T.Etors, l.pe - l.term[8], 1e-3);
    EXPECT_NEAR(T.Etors, l.term[8], 5e-3);
    EXPECT_NEAR(tapered.Ehbond, T.Ehbond, c.taper);
  }
}

// REAX alone in the potential table, the built-in server.
void UseReaxPotential() {
  gEn.pot.NPot = 1;
  gEn.pot.PotDef_[0].iPotType = 4;
  gEn.es.iServer = Server::BuiltIn;
}

// The difference gradient of an optimisation (charges frozen at the
// solution of the base point) against LAMMPS' forces at its QEq charges,
// which at converged charges are the forces at fixed charges.
TEST_F(ReaxSurface, DifferenceGradientEqualsLammpsForces) {
  TORVAN_NEED_LAMMPS_REAXFF();
  const struct {
    const char* name;
    Molecule m;
  } cases[] = {{"formaldehyde", Formaldehyde()},
               {"water dimer", WaterDimer(2.9)},
               {"methanol dimer", MethanolDimer()},
               {"ethylene", Ethylene()},
               {"benzene", Benzene()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadCho();
    gReax.energy.onsetWidth = 0.0;  // the onsets as plain thresholds, as LAMMPS has them
    Set(c.m);
    UseReaxPotential();
    const LammpsReax l = RunLammpsReax(c.m.Z, c.m.xyz, 0.0, true);
    std::vector<double> X = gCtl.cur.Xyz, G(X.size());
    const int n = static_cast<int>(X.size());
    double F = 0.0;
    CalcEnergyGrad(n, X.data(), F, G.data());
    EXPECT_EQ(gEn.es.iGradMode, 2);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(G[k], -l.f[k], 0.01) << "coordinate " << k + 1;
  }
}

// A job in the test's folder with ffield.reax.cho beside it.
struct ReaxJob {
  explicit ReaxJob(const testing_files::JobDir& d) : dir(d) {}
  const testing_files::JobDir& dir;
  int status = 0;
  std::string report, console;
  void Run(const std::string& name, const std::string& structures) {
    std::filesystem::copy_file(kChoFile, dir / "ffield.reax.cho", std::filesystem::copy_options::overwrite_existing);
    status = dir.Run(name, "#GEOOPT\n*REAX ffield.reax.cho\n\n" + structures + "\n");
    report = dir.Read(name + ".out");
    console = dir.Read("console.txt");
  }
  // Energy of the summary row of the first structure.
  std::string RowEnergy() const {
    for (const std::string& l : testing_files::Lines(report)) {
      std::istringstream in(l);
      std::string no, name, atoms, cycles, energy;
      if (in >> no >> name >> atoms >> cycles >> energy && no == "1" && l.rfind("  1 ", 0) == 0) return energy;
    }
    return {};
  }
  // The first line of the report that holds `what`, empty when none does.
  std::string Line(const std::string& what) const {
    for (const std::string& l : testing_files::Lines(report))
      if (l.find(what) != std::string::npos) return l;
    return {};
  }
};

// Every image of an atom gives one energy: an atom ten cell lengths away and
// one at 1e30 (a multiple of the cell length) count as in the cell.
TEST_F(ReaxSurface, AnyImageOfAnAtomGivesOneEnergy) {
  const std::vector<int> Z = {6, 8, 8};
  const std::vector<double> x = {0, 0, 0, 1.16, 0, 0, -1.16, 0, 0};
  SetMolecule(Z, x, 8.0);
  const double e = Energy().Esystem;
  std::vector<double> far = x;
  far[5] += 80.0;
  SetMolecule(Z, far, 8.0);
  EXPECT_NEAR(Energy().Esystem, e, 1e-9);
  EXPECT_EQ(gCtl.cur.Xyz, far);  // the structure keeps its coordinates

  const std::string cell = "@CO2 SP BOX=(-4.0,4.0,-4.0,4.0,-4.0,4.0) PBC=3\nC 0.0 0.0 0.0\n";
  testing_files::JobDir dir;
  ReaxJob at1e30{dir}, inside{dir};
  at1e30.Run("far", cell + "O 1.16 0.0 1e30\nO -1.16 0.0 0.0\n");
  inside.Run("inside", cell + "O 1.16 0.0 0.0\nO -1.16 0.0 0.0\n");
  EXPECT_EQ(at1e30.status, 0) << at1e30.console;
  ASSERT_NE(inside.RowEnergy(), "") << inside.report;
  EXPECT_EQ(at1e30.RowEnergy(), inside.RowEnergy()) << at1e30.report;
}

// A periodic cell shorter than twice the taper radius is warned about (axis,
// length, 2*swb) and runs; one shorter than the longest neighbour distance
// (7.5 A for hydrogen bonds) stops.
TEST_F(ReaxSurface, ShortPeriodicCellsWarnOrStop) {
  const std::string water = "O 1.0 1.0 1.0\nH 1.9572 1.0 1.0\nH 0.76 1.9266 1.0\n";
  testing_files::JobDir dir;
  ReaxJob warned{dir}, stopped{dir};
  warned.Run("warned", "@W SP BOX=(0.0,9.86,0.0,20.5,0.0,20.5) PBC=3\n" + water);
  EXPECT_EQ(warned.status, 0) << warned.console;
  EXPECT_EQ(warned.Line("WARNING! ReaxFF"),
            " WARNING! ReaxFF periodic cell length along x is    9.8600 A, below 2*swb = 20.0000 A: non-bonded pairs "
            "count once, at the minimum image; use a supercell")
      << warned.report;
  EXPECT_NE(warned.RowEnergy(), "");

  stopped.Run("stopped", "@W SP BOX=(0.0,0.5,0.0,20.5,0.0,20.5) PBC=3\n" + water);
  EXPECT_NE(stopped.status, 0);
  EXPECT_EQ(
      stopped.Line(" ERROR!"),
      " ERROR! ReaxFF periodic cell length along x is      0.5000 A, below the longest neighbour distance  7.5000 A")
      << stopped.report;
}

// More neighbour entries than the list holds: an ERROR naming the atom and
// the limit, in the job report, and a non-zero exit.
TEST_F(ReaxSurface, NeighbourLimitStopsTheJob) {
  std::string atoms;
  for (int a = 0; a < 12; ++a)
    for (int b = 0; b < 12; ++b)
      for (int c = 0; c < 10; ++c)
        atoms += "C " + std::to_string(1.5 * a) + " " + std::to_string(1.5 * b) + " " + std::to_string(1.5 * c) + "\n";
  testing_files::JobDir dir;
  ReaxJob job{dir};
  job.Run("dense", "@DENSE SP\n" + atoms);
  EXPECT_NE(job.status, 0);
  const std::string line = job.Line(" ERROR! Too many neighbors");
  EXPECT_EQ(line.rfind(" ERROR! Too many neighbors (30001 ) of atom ", 0), 0u) << job.report;
  EXPECT_NE(line.find(": the ReaxFF neighbour list holds at most 30000 entries"), std::string::npos) << line;
}

// Two atoms at one point: the ReaxFF energy stays finite, so the warning
// does not say that the energies are not numbers.
TEST_F(ReaxSurface, SamePointWarningForReaxFF) {
  testing_files::JobDir dir;
  ReaxJob job{dir};
  job.Run("same", "@SAME SP\nO 0.0 0.0 0.0\nH 0.9572 0.0 0.0\nH 0.9572 0.0 0.0\n");
  EXPECT_EQ(job.status, 0) << job.console;
  EXPECT_EQ(job.Line("same point"), " WARNING! Atoms 2 and 3 of structure SAME are at the same point.") << job.report;
  const std::string e = job.RowEnergy();
  ASSERT_NE(e, "") << job.report;
  EXPECT_TRUE(std::isfinite(std::stod(e))) << e;
}

}  // namespace
}  // namespace torvan
