// The built-in ReaxFF energy as a surface: continuous where its lists
// change, hydrogen bonds and gradients against LAMMPS' REAXFF, and the
// stops and warnings of small periodic cells and large neighbour lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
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
  const double x[6][3] = {{0, 0, 0},           {1.43, 0, 0},          {1.75, 0.90, 0},
                          {-0.36, 1.03, 0},    {-0.36, -0.51, 0.89},  {-0.36, -0.51, -0.89}};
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

// Formic acid (C, =O, O, H of C, H of O).
Molecule FormicAcid() {
  return {{6, 8, 8, 1, 1}, {0, 0, 0, 0, 1.21, 0, 1.17, -0.68, 0, -0.94, -0.55, 0, 1.96, -0.1, 0}};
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
      {"water dimer: H...O through 2.09 A (the weak donor of the bridging H)", WaterDimer(2.9), 3, 6, {1, 0, 0}, -0.6,
       0.4, hbonds},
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
    if (std::getenv("MEASURE"))
      printf("MEAS %s ehb %.6f lmp %.6f diff %.3g pe diff %.3g taper %.4g\n", c.name, T.Ehbond, l.term[7],
             T.Ehbond - l.term[7], AsLammpsPe(T) - l.pe, tapered.Ehbond - T.Ehbond);
    if (std::getenv("MEASURE")) printf("   eb %.3g ea %.3g elp %.3g ev %.3g pen %.3g coa %.3g et %.3g eco %.3g ew %.3g ep %.3g\n", T.Ebond+T.Etrip-l.term[0], T.Eover+T.Eunder-l.term[1], T.Elp+T.Ec2-l.term[2], T.Eval-l.term[4], T.Epen-l.term[5], T.Ecoa-l.term[6], T.Etors-l.term[8], T.Econj-l.term[9], T.Evdw-l.term[10], T.Ecoul-l.term[11]);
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
    Set(c.m);
    UseReaxPotential();
    const LammpsReax l = RunLammpsReax(c.m.Z, c.m.xyz, 0.0, true);
    std::vector<double> X = gCtl.cur.Xyz, G(X.size());
    const int n = static_cast<int>(X.size());
    double F = 0.0;
    CalcEnergyGrad(n, X.data(), F, G.data());
    EXPECT_EQ(gEn.es.iGradMode, 2);
    double worst = 0.0;
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(G[k], -l.f[k], 0.01) << "coordinate " << k + 1;
      worst = std::max(worst, std::fabs(G[k] + l.f[k]));
    }
    if (std::getenv("MEASURE")) printf("MEAS %s worst %.3g\n", c.name, worst);
  }
}

}  // namespace
}  // namespace torvan
