// The built-in ReaxFF energy: a water molecule term by term against LAMMPS'
// REAXFF (numbers from LAMMPS, real units, QEq to 1e-10), charge models,
// invariances and the fixed behaviour of the Parts' faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "energy/elements.h"
#include "energy/energy.h"
#include "energy/geometry.h"
#include "reax_setup.h"
#include "test_files.h"
#include "water_box.h"

namespace torvan {
namespace {

using namespace testing_reax;

class ReaxWater : public ::testing::Test {
 protected:
  void SetUp() override {
    TORVAN_NEED_CHO();
    LoadCho();
    SetMolecule(kWaterZ, kWaterXyz);
  }
};

TEST_F(ReaxWater, TermsMatchLammps) {
  for (int model : {0, 1}) {
    SCOPED_TRACE(model == 0 ? "EEM" : "QEQ");
    SetChargeModel(model);
    const ReaxTerms& T = Energy();
    EXPECT_NEAR(T.Ebond, -305.9699930373, 1e-7);
    // LAMMPS -9.6859931782 adds 1e-8 to a denominator.
    EXPECT_NEAR(T.Eover + T.Eunder, -9.6859932474, 1e-8);
    // LAMMPS 0.5817203742: the angle is kept to 1e-8 rad here.
    EXPECT_NEAR(T.Eval, 0.5817203725, 2e-8);
    EXPECT_NEAR(T.Evdw, 97.3583403556, 1e-7);
    for (double e : {T.Elp, T.Epen, T.Ecoa, T.Etors, T.Econj, T.Ehbond, T.Ec2, T.Etrip}) EXPECT_NEAR(e, 0.0, 1e-8);
    const std::vector<double>& Q = gCtl.cur.Q;
    EXPECT_NEAR(Q[0], -0.5254160437, 1e-9);
    EXPECT_NEAR(Q[1], 0.2627080218, 1e-9);
    EXPECT_NEAR(Q[2], 0.2627080218, 1e-9);
    EXPECT_NEAR(T.Ecoul, -61.6929267422, 1e-7);
    // LAMMPS 42.3547946965 with 23.02 kcal/mol per eV instead of 23.060549.
    EXPECT_NEAR(T.Epol, 42.3547946965 * 23.060549 / 23.02, 1e-7);
    EXPECT_NEAR(T.Esystem, -236.9794509753, 2e-7);
  }
}

TEST_F(ReaxWater, WithoutChargesOnlyTheBondedAndVanDerWaalsTermsRemain) {
  SetChargeModel(5);
  const ReaxTerms& T = Energy();
  EXPECT_EQ(T.Ecoul, 0.0);
  EXPECT_EQ(T.Epol, 0.0);
  EXPECT_NEAR(T.Esystem, -217.7159255573, 2e-7);
}

// At zero charges: central differences (h = 1e-4) of the energy give
// LAMMPS' forces, and the program's own gradient (central differences with
// step 0.01, through CalcEnergyGrad) comes within 0.1 of them.
TEST_F(ReaxWater, ZeroChargeGradientMatchesLammpsForces) {
  SetChargeModel(5);
  const double lammps[9] = {-23.4987164, 0, -18.1880911, -2.7527004, 0, 27.8304683, 26.2514168, 0, -9.6423772};
  std::vector<double>& X = gCtl.cur.Xyz;
  for (int k = 0; k < 9; ++k) {
    const double x = X[k];
    X[k] = x + 1e-4;
    const double Ep = Energy().Esystem;
    X[k] = x - 1e-4;
    const double Em = Energy().Esystem;
    X[k] = x;
    EXPECT_NEAR(-(Ep - Em) / 2e-4, lammps[k], 1e-3) << "coordinate " << k + 1;
  }
  gEn.pot.NPot = 1;
  gEn.pot.PotDef_[0].iPotType = 4;
  std::vector<double> x0 = X, G(9);
  double F = 0.0;
  CalcEnergyGrad(9, x0.data(), F, G.data());
  EXPECT_NEAR(F, -217.7159255573, 2e-7);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(-G[k], lammps[k], 0.1) << "coordinate " << k + 1;
}

// Structures of the tests below: ethanol next to a water dimer (angles,
// torsions and two H-bonds), and ethane.
const std::vector<int> kClusterZ = {6, 6, 8, 1, 1, 1, 1, 1, 1, 8, 1, 1};
const std::vector<double> kClusterXyz = {-1.1879, -0.3829, 0.0,    0.0,     0.5526,  0.0,     1.1867,  -0.2472, 0.0,
                                         -2.1262, 0.1771,  0.0,    -1.1586, -1.0261, 0.8835,  -1.1586, -1.0261, -0.8835,
                                         0.0,     1.2108,  0.8826, 0.0,     1.2108,  -0.8826, 1.9549,  0.3303,  0.0,
                                         3.65,    1.10,    0.10,   3.90,    1.75,    0.75,    4.30,    1.20,    -0.60};
const std::vector<int> kEthaneZ = {6, 6, 1, 1, 1, 1, 1, 1};
const std::vector<double> kEthaneXyz = {0,    0,      0.765, 0,      0,      -0.765, 1.018, 0,
                                        1.16, -0.509, 0.882, 1.16,   -0.509, -0.882, 1.16,  -1.018,
                                        0,    -1.16,  0.509, -0.882, -1.16,  0.509,  0.882, -1.16};

double Esystem() { return Energy().Esystem; }

// xyz moved by d and wrapped into the periodic cube [0, L).
std::vector<double> Moved(const std::vector<double>& xyz, const double d[3], double L) {
  std::vector<double> m(xyz);
  for (size_t k = 0; k < m.size(); ++k) {
    m[k] += d[k % 3];
    if (L > 0.0) m[k] -= L * std::floor(m[k] / L);
  }
  return m;
}

void ExpectRelNear(double a, double b, double rel) { EXPECT_NEAR(a, b, rel * std::fabs(b)); }

class ReaxEnergy : public ::testing::Test {
 protected:
  void SetUp() override {
    TORVAN_NEED_CHO();
    LoadCho();
  }
};

// The neighbour list: pairs closer than the distance from which their
// uncorrected bond order stays below the cut-off (the bond order reaches
// zero there), the entry of the higher atom pointing to that of the lower
// one; in a periodic cell each bond across a face is listed once.
TEST_F(ReaxEnergy, NeighbourListEntries) {
  SetMolecule({1, 1}, {0, 0, 0, 9, 0, 0});
  Energy();
  const int nt = static_cast<int>(gReax.set.Atom.size()), tH = gReax.iReaxType[0];
  const double cut = gReax.energy.bondReach[tH * nt + tH];
  EXPECT_GT(cut, 2.0);  // beyond the old 2.5 element radii (1.85 A)
  EXPECT_LT(cut, 3.0);
  SetMolecule({1, 1}, {0, 0, 0, cut, 0, 0});
  Energy();
  EXPECT_EQ(gReax.energy.nbr2len, 0);
  SetMolecule({1, 1}, {0, 0, 0, cut - 1e-6, 0, 0});
  Energy();
  ASSERT_EQ(gReax.energy.nbr2len, 2);
  EXPECT_EQ(gReax.energy.Nbr2[0].iPerm, -1);
  EXPECT_EQ(gReax.energy.Nbr2[1].iPerm, 0);
  EXPECT_GE(gReax.energy.Nbr2[0].BO1, 0.0);
  EXPECT_LT(gReax.energy.Nbr2[0].BO1, 1e-6);

  // H2 across the x face of a cell of 9 A: one bond, found from both atoms.
  SetMolecule({1, 1}, {0.2, 4, 4, 8.55, 4, 4}, 9.0);
  Energy();
  const ReaxEnergyState& S = gReax.energy;
  ASSERT_EQ(S.NImg, 27);
  ASSERT_EQ(S.Nbr1[1], 1);
  ASSERT_EQ(S.Nbr1[2], 2);
  EXPECT_EQ(S.Nbr2[1].iPerm, 0);
  EXPECT_NEAR(S.Nbr2[0].r, 0.65, 1e-12);
  EXPECT_EQ(S.BondList.size(), 1u);
}

// Renumbering the atoms, rotating a cluster and moving a periodic cell
// across its boundary leave the energy as it is.
TEST_F(ReaxEnergy, InvariantUnderRenumberingRotationAndPeriodicMoves) {
  const testing_water::WaterBox w = testing_water::MakeWaterBox(5, 13.0);
  struct S {
    const char* name;
    std::vector<int> Z;
    std::vector<double> xyz;
    double L;
  };
  for (const S& s : {S{"ethanol and a water dimer", kClusterZ, kClusterXyz, 0.0}, S{"125 waters", w.Z, w.Xyz, w.L}}) {
    SCOPED_TRACE(s.name);
    SetMolecule(s.Z, s.xyz, s.L);
    const double E0 = Esystem();
    ASSERT_GT(gReax.energy.TorsList.size(), 0u);
    ASSERT_GT(gReax.energy.HBList.size(), 0u);

    const int n = static_cast<int>(s.Z.size());
    std::vector<int> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), std::mt19937(7));
    std::vector<int> Zp(n);
    std::vector<double> xp(3 * n);
    for (int i = 0; i < n; ++i) {
      Zp[i] = s.Z[perm[i]];
      for (int k = 0; k < 3; ++k) xp[3 * i + k] = s.xyz[3 * perm[i] + k];
    }
    SetMolecule(Zp, xp, s.L);
    ExpectRelNear(Esystem(), E0, 1e-9);

    if (s.L == 0.0) {
      const double axis[3] = {0.3, -0.5, 0.8};
      std::vector<double> xr(s.xyz.size());
      RotateAtoms(axis, 73.0, 0, n, s.xyz.data(), xr.data());
      SetMolecule(s.Z, xr, s.L);
      ExpectRelNear(Esystem(), E0, 1e-9);
    } else {
      for (const auto& d : {std::array<double, 3>{0.37 * s.L, 0.61 * s.L, 0.13 * s.L},
                            std::array<double, 3>{-0.5 * s.L, 0.05, 0.29 * s.L}}) {
        SetMolecule(s.Z, Moved(s.xyz, d.data(), s.L), s.L);
        ExpectRelNear(Esystem(), E0, 1e-9);
      }
    }
  }
}

// A molecule in a periodic box wider than itself plus two taper radii keeps
// the energy it has alone, wherever the box boundary cuts it.
TEST_F(ReaxEnergy, MoleculeInAWideBoxKeepsItsEnergy) {
  SetMolecule(kClusterZ, kClusterXyz);
  const ReaxTerms alone = Energy();
  const double L = 27.0;  // the cluster spans 6.1 A, 2 swb = 20 A
  for (const auto& d : {std::array<double, 3>{13.0, 13.0, 13.0}, std::array<double, 3>{0.2, 26.5, 0.1}}) {
    SetMolecule(kClusterZ, Moved(kClusterXyz, d.data(), L), L);
    const ReaxTerms& T = Energy();
    ExpectRelNear(T.Esystem, alone.Esystem, 1e-9);
    EXPECT_NEAR(T.Etors, alone.Etors, 1e-10);
    EXPECT_NEAR(T.Ehbond, alone.Ehbond, 1e-10);
  }
}

// Tap = 0 from swb on, in the non-bonded sums and the charge matrix: two
// waters 15 A apart do not interact (by the polynomial beyond swb they
// would, by +109 kcal/mol), nor at any larger distance.
TEST_F(ReaxEnergy, NothingActsBeyondTheTaperRadius) {
  EXPECT_EQ(TaperPoly(10.0, 10.0), 0.0);
  EXPECT_EQ(TaperPoly(15.0, 10.0), 0.0);
  EXPECT_EQ(TaperPoly(0.0, 10.0), 1.0);
  // The second water 15 A away, then 2^40 A (far beyond any grid of the
  // neighbour search): the two have the energy and charges of one alone. The
  // coordinates lie on a grid of 2^-12 A, so that the far copy is exact.
  std::vector<double> x1 = kWaterXyz;
  for (double& x : x1) x = std::round(x * 4096.0) / 4096.0;
  SetMolecule(kWaterZ, x1);
  const double one = Esystem();
  const std::vector<double> q1(gCtl.cur.Q.begin(), gCtl.cur.Q.begin() + 3);
  for (const double d : {15.0, 1099511627776.0}) {
    SCOPED_TRACE(d);
    std::vector<int> Z2 = kWaterZ;
    Z2.insert(Z2.end(), kWaterZ.begin(), kWaterZ.end());
    std::vector<double> x2 = x1;
    for (int i = 0; i < 3; ++i) x2.insert(x2.end(), {x1[3 * i] + d, x1[3 * i + 1], x1[3 * i + 2]});
    SetMolecule(Z2, x2);
    EXPECT_NEAR(Esystem(), 2.0 * one, 1e-10);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(gCtl.cur.Q[i], q1[i % 3], 1e-12);
  }
}

// Torsion records with type 0 at an outer place match any type there; a
// record naming all four types wins over such a wildcard wherever it
// stands in the file.
TEST_F(ReaxEnergy, TorsionWildcardsMatchAndExactRecordsWin) {
  SetMolecule(kEthaneZ, kEthaneXyz);
  std::vector<ReaxTors>& tors = gReax.set.Tors;
  const auto find = [&](int a, int b, int c, int d) {
    return std::find_if(tors.begin(), tors.end(),
                        [&](const ReaxTors& t) { return t.it1 == a && t.it2 == b && t.it3 == c && t.it4 == d; });
  };
  const double exact = Energy().Etors;  // H-C-C-H by its own record 2 1 1 2
  const size_t ntors = gReax.energy.TorsList.size();
  ASSERT_NE(exact, 0.0);
  // The wildcard first in the file: the record of all four types still wins.
  const ReaxTors wild = *find(0, 1, 1, 0);
  tors.erase(find(0, 1, 1, 0));
  tors.insert(tors.begin(), wild);
  EXPECT_EQ(Energy().Etors, exact);
  // Without the record of all four types the wildcard applies: the same
  // energy as the H-C-C-H record holding the wildcard's values.
  tors.erase(find(2, 1, 1, 2));
  const double byWildcard = Energy().Etors;
  EXPECT_NE(byWildcard, 0.0);
  EXPECT_EQ(gReax.energy.TorsList.size(), ntors);
  ReaxTors asExact = wild;
  asExact.it1 = asExact.it4 = 2;
  tors.push_back(asExact);
  EXPECT_DOUBLE_EQ(Energy().Etors, byWildcard);
}

// One torsion per chain o-a-b-l: a second angle record for the same types
// adds its angle term but no torsion; a chain across the cell boundary counts
// once, as inside.
TEST_F(ReaxEnergy, EachTorsionCountsOnce) {
  SetMolecule(kEthaneZ, kEthaneXyz);
  const ReaxTerms ref = Energy();
  const size_t ntors = gReax.energy.TorsList.size();  // H-C-C-H, and over the weak H-H bonds
  std::vector<ReaxAngle>& ang = gReax.set.Angle;
  const auto hcc =
      std::find_if(ang.begin(), ang.end(), [](const ReaxAngle& a) { return a.it1 == 1 && a.it2 == 1 && a.it3 == 2; });
  ASSERT_NE(hcc, ang.end());
  ang.push_back(*hcc);
  const ReaxTerms& twice = Energy();
  EXPECT_GT(std::fabs(twice.Eval - ref.Eval), 1e-3);
  EXPECT_EQ(twice.Etors, ref.Etors);
  EXPECT_EQ(twice.Econj, ref.Econj);
  EXPECT_EQ(gReax.energy.TorsList.size(), ntors);
  ang.pop_back();

  // The C-C bond across the corner of the cell, then each carbon at a face.
  const double L = 20.0;
  for (const auto& d : {std::array<double, 3>{0.3, 10.0, 0.2}, std::array<double, 3>{19.9, 0.4, 10.0},
                        std::array<double, 3>{10.0, 19.8, 19.5}}) {
    SetMolecule(kEthaneZ, Moved(kEthaneXyz, d.data(), L), L);
    const ReaxTerms& T = Energy();
    EXPECT_EQ(gReax.energy.TorsList.size(), ntors);
    EXPECT_NEAR(T.Etors, ref.Etors, 1e-10);
    EXPECT_NEAR(T.Econj, ref.Econj, 1e-10);
  }
}

// H-bonds: every donor and acceptor of the hydrogen is tried with its
// own record, so the energy does not depend on the numbering; across the cell
// boundary the bond counts as inside.
TEST_F(ReaxEnergy, HydrogenBondsDoNotDependOnNumberingOrTheBoundary) {
  // Water dimer, O-O 2.75 A; the bridging H is the second atom.
  const std::vector<int> Z = {8, 1, 1, 8, 1, 1};
  const std::vector<double> x = {0,    0, 0, 0.9572, 0,    0,    -0.24, 0.9266, 0,
                                 2.75, 0, 0, 3.05,   0.75, 0.45, 3.05,  -0.75,  0.45};
  SetMolecule(Z, x);
  const double ehb = Energy().Ehbond;
  // O1-H2...O4 and the weak O4...H2-O1 of the bridging H, and each other H
  // with the other molecule's O (within 7.5 A).
  EXPECT_EQ(gReax.energy.HBList.size(), 5u);
  EXPECT_LT(ehb, -1.0);
  // Acceptor molecule first.
  std::vector<double> xs(x.begin() + 9, x.end());
  xs.insert(xs.end(), x.begin(), x.begin() + 9);
  SetMolecule(Z, xs);
  EXPECT_NEAR(Energy().Ehbond, ehb, 1e-12);
  // Across the boundary of a periodic cell, between the two waters.
  const double L = 25.0, d[3] = {-1.5, 3.0, 4.0};
  SetMolecule(Z, Moved(x, d, L), L);
  EXPECT_NEAR(Energy().Ehbond, ehb, 1e-12);
}

// The C2 correction comes from each carbon of a C-C bond with its own Delta,
// so it does not depend on which carbon is first; the triple-bond correction
// counts once per C-O bond (LAMMPS' bond energy of CO).
TEST_F(ReaxEnergy, CarbonCorrectionsCountPerBond) {
  // Ethynyl radical, linear H-C-C.
  SetMolecule({1, 6, 6}, {0, 0, -1.06, 0, 0, 0, 0, 0, 1.22});
  const double ec2 = Energy().Ec2;
  ASSERT_GT(ec2, 0.0);
  SetMolecule({6, 6, 1}, {0, 0, 1.22, 0, 0, 0, 0, 0, -1.06});
  EXPECT_NEAR(Energy().Ec2, ec2, 1e-12);

  SetMolecule({6, 8}, {0, 0, 0, 0, 0, 1.128});
  const ReaxTerms& T = Energy();
  EXPECT_NEAR(T.Ebond + T.Etrip, -373.5573852116, 1e-7);  // LAMMPS eb
}

// With f1 > 1 the sigma bond order left after the pi orders would be
// negative, and its power NaN; it is 0, and the bond keeps its pi energy.
TEST_F(ReaxEnergy, CorrectedBondOrdersAreNeverNegative) {
  gReax.set.Gen.pboc1 = 0.01;
  ReaxBond& cc = gReax.set.Bond[0];
  ASSERT_EQ(cc.it1 + cc.it2, 2);
  cc.pbo1 = -2.0;
  SetChargeModel(5);
  SetMolecule({6, 6}, {0, 0, 0, 0, 0, 1.2});
  const ReaxTerms& T = Energy();
  const ReaxNbr& e = gReax.energy.Nbr2[0];
  EXPECT_GT(e.BOp + e.BOpp, e.BO);  // f1 > 1
  EXPECT_EQ(e.BOs, 0.0);
  EXPECT_TRUE(std::isfinite(T.Esystem));
  EXPECT_NEAR(T.Ebond, -cc.Dep * e.BOp - cc.Depp * e.BOpp, 1e-9);
}

// No list drops terms: a 2 x 2 x 1 supercell of 125 waters (1500 atoms, more
// than 2000 bonds, 10000 torsions and 500 H-bonds) has four times every
// bonded term of its cell.
TEST_F(ReaxEnergy, ListsGrowWithTheStructure) {
  const testing_water::WaterBox w = testing_water::MakeWaterBox(5, 13.0);
  SetMolecule(w.Z, w.Xyz, w.L);
  const ReaxTerms cell = Energy();
  const size_t nb = gReax.energy.BondList.size(), nt = gReax.energy.TorsList.size(), nh = gReax.energy.HBList.size();
  std::vector<int> Z;
  std::vector<double> x;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      Z.insert(Z.end(), w.Z.begin(), w.Z.end());
      for (size_t i = 0; i < w.Z.size(); ++i)
        x.insert(x.end(), {w.Xyz[3 * i] + a * w.L, w.Xyz[3 * i + 1] + b * w.L, w.Xyz[3 * i + 2]});
    }
  SetMolecule(Z, x);
  gCtl.box.Set({{{0.0, 2 * w.L}, {0.0, 2 * w.L}, {0.0, w.L}}});
  gCtl.box.lPbc = {true, true, true};
  SetChargeModel(5);
  const ReaxTerms& T = Energy();
  EXPECT_GT(gReax.energy.BondList.size(), 2000u);
  EXPECT_GT(gReax.energy.TorsList.size(), 10000u);
  EXPECT_GT(gReax.energy.HBList.size(), 500u);
  EXPECT_EQ(gReax.energy.BondList.size(), 4 * nb);
  EXPECT_EQ(gReax.energy.TorsList.size(), 4 * nt);
  EXPECT_EQ(gReax.energy.HBList.size(), 4 * nh);
  const double sc[] = {T.Ebond, T.Elp, T.Eover, T.Eunder, T.Eval, T.Epen, T.Ecoa, T.Etors, T.Econj, T.Ehbond};
  const double c1[] = {cell.Ebond, cell.Elp,  cell.Eover, cell.Eunder, cell.Eval,
                       cell.Epen,  cell.Ecoa, cell.Etors, cell.Econj,  cell.Ehbond};
  for (int k = 0; k < 10; ++k) EXPECT_NEAR(sc[k], 4.0 * c1[k], 1e-9 * std::fabs(c1[k]) + 1e-9) << "term " << k;
}

// The stops: an atom whose element has no ReaxFF type, more than 30000
// neighbour entries, and a fragment without atoms (a singular EEM system).
TEST_F(ReaxEnergy, StopsWithTheirMessages) {
  testing_files::ReportFile report;
  auto stopText = [](const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    EXPECT_THROW(f(), RunStop);
    return testing::internal::GetCapturedStdout();
  };
  SetMolecule({8, 7, 1}, {0, 0, 0, 1.2, 0, 0, -0.3, 0.9, 0});
  const std::string noType = "\n\n ERROR! No ReaxFF parameters for atom    2 (N )  in structure   1\n";
  const std::string out = stopText([] { Energy(); });
  EXPECT_EQ(out, noType + "Some atoms has no ReaxFF parameters!\n");
  EXPECT_EQ(report.Text(), noType + "Some atoms has no ReaxFF parameters!\n");

  std::vector<int> Z;
  std::vector<double> x;
  for (int a = 0; a < 12; ++a)
    for (int b = 0; b < 12; ++b)
      for (int c = 0; c < 10; ++c) {
        Z.push_back(6);
        x.insert(x.end(), {1.5 * a, 1.5 * b, 1.5 * c});
      }
  SetMolecule(Z, x);
  const std::string many = stopText([] { Energy(); });
  EXPECT_EQ(many.rfind("\n\n ERROR! Too many neighbors (30001 ) of atom ", 0), 0u) << many;
  EXPECT_NE(many.find(": the ReaxFF neighbour list holds at most 30000 entries\n"), std::string::npos) << many;
  EXPECT_NE(many.find("\nSome atoms have too many neighbors\n"), std::string::npos);

  SetMolecule(kWaterZ, kWaterXyz);
  StoredStructure& s = gCtl.store.s[0];
  s.rec.ChargeMode = 3;
  for (const std::vector<int>& frag : {std::vector<int>{1, 3, 3}, std::vector<int>{1, 1, 2000000000}}) {
    s.StrFrag = frag;
    EXPECT_EQ(stopText([] { Energy(); }), "\n\n ERROR! Singular matrix A in LU_Decomposition\n");
  }
}

// EEM with one constraint per fragment: the fragments keep the totals of
// their input charges; one fragment with the molecule's charge gives the
// charges of QEq.
TEST_F(ReaxEnergy, FragmentChargesKeepTheirTotals) {
  const std::vector<int> Z = {8, 1, 1, 8, 1, 1};
  const std::vector<double> x = {0,    0, 0, 0.9572, 0,    0,    -0.24, 0.9266, 0,
                                 2.75, 0, 0, 3.05,   0.75, 0.45, 3.05,  -0.75,  0.45};
  SetMolecule(Z, x);
  StoredStructure& s = gCtl.store.s[0];
  s.rec.ChargeMode = 3;
  s.StrFrag = {1, 1, 1, 2, 2, 2};
  s.StrQ = {1.0, 0.0, 0.0, -0.5, -0.5, 0.0};
  Energy();
  const std::vector<double>& Q = gCtl.cur.Q;
  EXPECT_NEAR(Q[0] + Q[1] + Q[2], 1.0, 1e-12);
  EXPECT_NEAR(Q[3] + Q[4] + Q[5], -1.0, 1e-12);

  s.rec.ChargeMode = 1;
  s.rec.MolCharge = -1.0;
  Energy();
  const std::vector<double> eem(Q.begin(), Q.begin() + 6);
  SetChargeModel(1, -1.0);
  Energy();
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(Q[i], eem[i], 1e-12);
  EXPECT_NEAR(std::accumulate(Q.begin(), Q.begin() + 6, 0.0), -1.0, 1e-12);
}

// ACKS2: the charges add up to the total; atoms beyond the bond-softness
// range keep their previous charges shifted equally; other previous charges
// give other charges.
TEST_F(ReaxEnergy, Acks2Charges) {
  SetMolecule(kWaterZ, kWaterXyz);
  SetChargeModel(2, -1.0);
  gCtl.cur.Q = {0.3, -0.1, 0.1};
  Energy();
  const std::vector<double> q1(gCtl.cur.Q.begin(), gCtl.cur.Q.begin() + 3);
  EXPECT_NEAR(q1[0] + q1[1] + q1[2], -1.0, 1e-12);
  gCtl.cur.Q = {0.0, 0.0, 0.0};
  Energy();
  EXPECT_GT(std::fabs(gCtl.cur.Q[0] - q1[0]), 1e-3);

  // O, H, H 3 A apart: beyond 1.25 bohr/A (R_O + R_H) = 2.53 A. Each charge
  // moves by (sum Q0 - QTot)/N.
  for (const double qtot : {0.0, -0.6}) {
    SetMolecule(kWaterZ, {0, 0, 0, 3.0, 0, 0, 0, 3.0, 0});
    SetChargeModel(2, qtot);
    gCtl.cur.Q = {0.3, -0.1, 0.1};
    Energy();
    const double shift = (0.3 - qtot) / 3.0;
    EXPECT_NEAR(gCtl.cur.Q[0], 0.3 - shift, 1e-12) << qtot;
    EXPECT_NEAR(gCtl.cur.Q[1], -0.1 - shift, 1e-12) << qtot;
    EXPECT_NEAR(gCtl.cur.Q[2], 0.1 - shift, 1e-12) << qtot;
  }
}

// While a difference gradient is taken, the charges stay and a geometry
// that moves one atom redoes only that atom's pairs: its energy equals a
// fresh evaluation to 1e-10 relative.
TEST_F(ReaxEnergy, DifferenceStepsReuseTheBaseExactly) {
  const testing_water::WaterBox w = testing_water::MakeWaterBox(5, 13.0);
  SetMolecule(w.Z, w.Xyz, w.L);
  Energy();
  const std::vector<double> q(gCtl.cur.Q.begin(), gCtl.cur.Q.begin() + w.Z.size());
  gEn.es.iNumGrad = 1;
  std::vector<double>& X = gCtl.cur.Xyz;
  for (int k : {0, 1, 2, 200, 373, 374 * 3 + 2})
    for (double h : {0.01, -0.01}) {
      X[k] += h;
      const double reused = Esystem();
      gReax.energy.nbBase.valid = false;
      gReax.energy.distXyz.clear();
      const double fresh = Esystem();
      ExpectRelNear(reused, fresh, 1e-10);
      gReax.energy.nbBase.valid = true;
      X[k] -= h;
    }
  gEn.es.iNumGrad = 0;
  EXPECT_TRUE(std::equal(q.begin(), q.end(), gCtl.cur.Q.begin()));
}

// The acceptor copies found out to the cut-off plus the skin serve every
// later evaluation until an atom has moved by half the skin: each energy
// equals that of a fresh search to the bit, also for an acceptor that
// crosses the cut-off meanwhile.
TEST_F(ReaxEnergy, KeptAcceptorCopiesGiveTheFreshEnergy) {
  auto fresh = []() {
    gReax.energy.hbReach.valid = false;
    return Energy();
  };
  auto expectSame = [&](const char* what) {
    const ReaxTerms kept = Energy();
    const ReaxEnergyState::HBondReach reach = gReax.energy.hbReach;
    const ReaxTerms f = fresh();
    gReax.energy.hbReach = reach;
    EXPECT_EQ(kept.Ehbond, f.Ehbond) << what;
    EXPECT_EQ(kept.Esystem, f.Esystem) << what;
    return reach.Xyz;
  };
  // Two waters, the second's O 7.45 A from an H of the first, then moved
  // out to 7.55 A (kept list) and back.
  std::vector<double> x = kWaterXyz;
  const double ox = kWaterXyz[6] + 7.45, oz = kWaterXyz[8];
  x.insert(x.end(), {ox, 0.0, oz, ox + 0.9572, 0.0, oz, ox - 0.24, 0.9266, oz});
  SetMolecule({8, 1, 1, 8, 1, 1}, x);
  const double inside = fresh().Ehbond;
  EXPECT_LT(inside, 0.0);
  std::vector<double>& X = gCtl.cur.Xyz;
  const std::vector<double> start = gReax.energy.hbReach.Xyz;
  X[9] += 0.1;
  EXPECT_EQ(expectSame("crossed out"), start);
  EXPECT_EQ(Energy().Ehbond, 0.0);
  X[9] -= 0.1;
  expectSame("back");

  // 125 waters in a periodic 13 A cube, one atom moved step by step: the
  // list is searched again once it has moved by 0.2 A.
  const testing_water::WaterBox w = testing_water::MakeWaterBox(5, 13.0);
  SetMolecule(w.Z, w.Xyz, w.L);
  fresh();
  const std::vector<double> base = gReax.energy.hbReach.Xyz;
  gEn.es.iNumGrad = 1;
  for (const double h : {2e-4, -2e-4, 0.1, 0.19}) {
    X[4] = w.Xyz[4] + h;
    EXPECT_EQ(expectSame("step"), base) << h;
  }
  X[4] = w.Xyz[4] + 0.21;
  EXPECT_NE(expectSame("beyond half the skin"), base);
  gEn.es.iNumGrad = 0;
}

// The debug tables at print level 2 end with the totals and the heat of
// formation.
TEST_F(ReaxEnergy, DebugTablesAtPrintLevelTwo) {
  SetMolecule(kWaterZ, kWaterXyz);
  gCtl.run.iPrintLevel = 2;
  testing::internal::CaptureStdout();
  const double E = Esystem();
  const std::string out = testing::internal::GetCapturedStdout();
  for (const std::string& line :
       {std::string("\nBonds:    3\n"), std::string("\nLone pairs:\n"), std::string("\nValence angles:    3\n"),
        std::string("\n Atomic Charges\n"), std::string("\nVdw and Coulomb energies\n"),
        FFormat("(A,F20.5)", {" Ebond   =", -305.9699930373}), FFormat("(/,A,F20.5)", {" Esystem =", E}),
        FFormat("(A,F20.5)", {" Thermal energy 4RT    =", 2.36980788647741})})
    EXPECT_NE(out.find(line), std::string::npos) << line;
}

// A GEOOPT job with "*REAX ffield.reax.cho" reports the water molecule's
// single-point energy.
TEST_F(ReaxEnergy, GeoOptJobReportsTheSinglePoint) {
  namespace fs = std::filesystem;
  const testing_files::JobDir jobDir;
  const fs::path& dir = jobDir.path();
  fs::copy_file(kChoFile, dir / "ffield.reax.cho");
  std::string job = "#GEOOPT\n*REAX ffield.reax.cho\n\n@H2O SP\n";
  const char* sym[] = {"O", "H", "H"};
  for (int i = 0; i < 3; ++i)
    job += FFormat("(A2,3F16.10)", {sym[i], kWaterXyz[3 * i], kWaterXyz[3 * i + 1], kWaterXyz[3 * i + 2]});
  testing_files::WriteFile(dir / "h2o.inp", job + "\n");
  EXPECT_EQ(jobDir.Run("h2o"), 0);
  EXPECT_NE(testing_files::ReadFile(dir / "H2O.opt").find(" Energy =      -236.97945"), std::string::npos);
  EXPECT_NE(testing_files::ReadFile(dir / "h2o.out").find(" H2O            3     0      -236.9795"), std::string::npos);
}

}  // namespace
}  // namespace torvan
