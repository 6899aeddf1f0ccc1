// Geometry helpers and the optimisation vector of the current structure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "control/constants.h"
#include "control/optvec.h"
#include "control/random.h"
#include "control/runstate.h"
#include "control/state.h"
#include "control/units.h"
#include "control/zmatrix.h"
#include "energy/elements.h"
#include "energy/geometry.h"
#include "energy/state.h"

namespace fs = std::filesystem;
using namespace torvan;

namespace {

// The tests work on the global gCtl and gEn, so each one starts from a reset run state. TearDown
// removes the random source because GaussRandomCachesThePartner installs a lambda that refers to
// its own local variables, which no longer exist once that test returns.
class GeometryTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
  void TearDown() override { SetRandomSource({}); }
};

// Each row of lim is the {lower, upper} limit of one axis. The flags are separate from the limits,
// so a test can later switch periodicity alone and keep the box.
void SetPeriodicBox(std::array<bool, 3> pbc, std::array<std::array<double, 2>, 3> lim) {
  gCtl.box.Set(lim);
  gCtl.box.lPbc = pbc;
}

}  // namespace

TEST_F(GeometryTest, MinimumImageDistance) {
  SetPeriodicBox({true, false, false}, {{{0.0, 10.0}, {0.0, 10.0}, {0.0, 10.0}}});
  const double X[6] = {1.0, 1.0, 0.0, 9.0, 9.0, 0.0};
  // x is periodic (9 - 1 -> -2), y is not (8).
  EXPECT_NEAR(AtomDistanceMinImage(0, 1, X), std::sqrt(4.0 + 64.0), 1e-12);
  double d[3];
  MinImageDiff(0, 1, X, d);
  // The difference is atom 0 minus atom 1: x gives 1 - 9 = -8, which the period of 10 folds to +2,
  // while y keeps its raw -8.
  EXPECT_DOUBLE_EQ(d[0], 2.0);
  EXPECT_DOUBLE_EQ(d[1], -8.0);
  gCtl.box.lPbc = {false, false, false};
  EXPECT_NEAR(AtomDistanceMinImage(0, 1, X), std::sqrt(128.0), 1e-12);
  EXPECT_NEAR(AtomDistance(0, 1, X), std::sqrt(128.0), 1e-12);
  // Several box lengths apart along a periodic axis.
  gCtl.box.lPbc = {true, true, true};
  // The fold has to remove several periods at once: x differs by -31 and becomes -1 after +30, z
  // differs by 19 and becomes -1 after -20, hence sqrt(1 + 1). A single box shift per axis would
  // fail here.
  const double Y[6] = {0.5, 0.0, 0.0, 0.5 + 31.0, 0.0, -19.0};
  EXPECT_NEAR(AtomDistanceMinImage(0, 1, Y), std::sqrt(1.0 + 1.0), 1e-12);
  int icode = 0;
  EXPECT_NEAR(AtomDistanceMinImageCode(0, 1, Y, icode), std::sqrt(2.0), 1e-12);
  EXPECT_EQ(icode, -3);  // z shifted by -20 (the last shifted axis)
}

TEST_F(GeometryTest, ValenceAnglesEdgeCases) {
  const double line[9] = {-1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0};
  // The middle index is the apex. The fourth argument selects the unit, 0 for degrees and 1 for
  // radians. With -1 no angle is computed and the function returns 0.
  EXPECT_DOUBLE_EQ(ValenceAngle(0, 1, 2, 0, line), 180.0);
  EXPECT_NEAR(ValenceAngle(0, 1, 2, 1, line), kPi, 1e-13);
  EXPECT_DOUBLE_EQ(ValenceAngle(1, 0, 2, 0, line), 0.0);
  EXPECT_DOUBLE_EQ(ValenceAngle(0, 1, 2, -1, line), 0.0);
  // Atoms 0 and 1 coincide, so one arm has zero length and the cosine would be 0/0. The result has
  // to be 0 and not NaN.
  const double same[9] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 2.0, 0.0, 0.0};
  EXPECT_DOUBLE_EQ(ValenceAngle(0, 1, 2, 0, same), 0.0);
  const double right[9] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3.0, 0.0};
  EXPECT_NEAR(ValenceAngle(0, 1, 2, 0, right), 90.0, 1e-12);

  // The odd starting values 7 and 42 reveal which outputs a call leaves alone. Mode -1 writes the
  // cosine only, so the angle must still read 42 afterwards.
  double cosa = 7.0, angle = 42.0;
  const double p1[3] = {1.0, 0.0, 0.0}, p2[3] = {0.0, 0.0, 0.0}, p3[3] = {1.0, 1.0, 0.0};
  ValenceAnglePoints(p1, p2, p3, -1, cosa, angle);
  EXPECT_NEAR(cosa, std::sqrt(0.5), 1e-15);
  EXPECT_EQ(angle, 42.0);
  ValenceAnglePoints(p1, p2, p3, 0, cosa, angle);
  EXPECT_NEAR(angle, 45.0, 1e-12);
  cosa = 7.0;
  // p1 is both an end and the apex. The angle is set to 0 but the cosine keeps its old value, so a
  // caller cannot take cosa as an output in this degenerate case.
  ValenceAnglePoints(p1, p1, p3, 1, cosa, angle);
  EXPECT_EQ(cosa, 7.0);
  EXPECT_EQ(angle, 0.0);
}

TEST_F(GeometryTest, DihedralConventions) {
  // p1 lies on +x and the p2-p3 axis is +z, so a p4 at azimuth phi around z has exactly the
  // dihedral phi, sign included.
  const double p1[3] = {1.0, 0.0, 0.0}, p2[3] = {0.0, 0.0, 0.0}, p3[3] = {0.0, 0.0, 1.0};
  struct Case {
    double phi;  // degrees of p4 about the p2-p3 axis
  };
  for (double phi : {0.0, 60.0, -60.0, 120.0, -150.0, 180.0}) {
    const double p4[3] = {std::cos(phi * kPi / 180.0), std::sin(phi * kPi / 180.0), 1.0};
    double deg = 0.0, rad = 0.0;
    DihedralSel(p1, p2, p3, p4, 0, deg);
    DihedralSel(p1, p2, p3, p4, 1, rad);
    // +180 and -180 are the same torsion, and rounding in sin(pi) can decide which of them comes
    // back, so only the magnitude is compared there.
    if (std::fabs(std::fabs(phi) - 180.0) < 1e-12) {
      EXPECT_NEAR(std::fabs(deg), 180.0, 1e-9);
    } else {
      EXPECT_NEAR(deg, phi, 1e-9) << phi;
    }
    EXPECT_NEAR(std::fabs(rad), std::fabs(deg) * kPi / 180.0, 1e-12);
  }
  double cosa = 0.0, ang = 0.0;
  // p4 sits at azimuth -90. The signed dihedral would be -90, whereas PlaneAngle gives the angle
  // between the two planes as +90.
  const double p4[3] = {0.0, -1.0, 1.0};
  PlaneAngle(p1, p2, p3, p4, 0, cosa, ang);
  EXPECT_NEAR(ang, 90.0, 1e-9);  // unsigned
  // Three collinear points: an undefined torsion reads 0, not NaN.
  const double q3[3] = {2.0, 0.0, 0.0};
  // phi starts at 1 so that the expected 0 proves the routine wrote it. p1, p2 and q3 all lie on
  // the x axis, so their plane has no normal.
  double phi = 1.0;
  DihedralSel(p1, p2, q3, p4, 0, phi);
  EXPECT_EQ(phi, 0.0);
  PlaneAngle(p1, p2, q3, p4, 0, cosa, ang);
  EXPECT_EQ(ang, 0.0);
}

TEST_F(GeometryTest, AngleCosineDerivativesMatchFiniteDifferences) {
  CurStructure& c = gCtl.cur;
  c.Resize(3);
  c.Xyz = {0.3, -0.2, 0.1, 1.4, 0.25, -0.35, 0.5, 1.3, 0.7};  // atoms i, j (apex), k
  const int i = 0, j = 1, k = 2;
  auto dist = [&](int a, int b) { return AtomDistance(a, b, c.Xyz.data()); };
  double dCos[9], dU[9], dV[9];
  // The apex comes first in the argument list, and the nine results follow the same order: three
  // components for j, then i, then k. The atoms array below repeats that order so that block b
  // belongs to atoms[b].
  AngleCosDerivatives(j, i, k, dist(j, i), dist(j, k), dCos, dU, dV);
  const int atoms[3] = {j, i, k};
  // The truncation error of a central difference goes with h squared, about 1e-12, and rounding
  // adds roughly 1e-16 / 1e-6 = 1e-10. Both stay well under the 1e-8 tolerance.
  const double h = 1e-6;
  for (int b = 0; b < 3; ++b)
    for (int m = 0; m < 3; ++m) {
      // CosValenceAngle and dist read the current structure, so the coordinate is displaced in
      // place through this reference. It must be put back to x0 before the next component is
      // tried, or the displacements would add up.
      double& x = c.Xyz[3 * atoms[b] + m];
      const double x0 = x;
      x = x0 + h;
      const double cp = CosValenceAngle(i, j, k), up = dist(j, i), vp = dist(j, k);
      x = x0 - h;
      const double cm = CosValenceAngle(i, j, k), um = dist(j, i), vm = dist(j, k);
      x = x0;
      EXPECT_NEAR(dCos[3 * b + m], (cp - cm) / (2 * h), 1e-8) << b << m;
      // dU and dV are minus the gradients of the bond lengths rji and rjk.
      EXPECT_NEAR(dU[3 * b + m], -(up - um) / (2 * h), 1e-8) << b << m;
      EXPECT_NEAR(dV[3 * b + m], -(vp - vm) / (2 * h), 1e-8) << b << m;
    }
  EXPECT_NEAR(std::acos(CosValenceAngle(i, j, k)), ValenceAngleCur(i, j, k), 1e-12);
}

TEST_F(GeometryTest, ImageAnglesUseCellShifts) {
  CurStructure& c = gCtl.cur;
  c.Resize(2);
  c.Xyz = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
  SetPeriodicBox({true, true, true}, {{{0.0, 4.0}, {0.0, 4.0}, {0.0, 4.0}}});
  // Three integers per image, counted in whole cells along x, y and z. With a box of 4, image 1
  // moves an atom by +4 in y and image 2 by -4 in x.
  const int shifts[9] = {0, 0, 0, 0, 1, 0, -1, 0, 0};  // images 0, 1 (+y), 2 (-x)
  // Angle at atom 0 between atom 1 (image 0, +x) and atom 1 in image 1 (at (1, 4, 0)).
  EXPECT_NEAR(ValenceAnglePbc(1, 0, 1, 1, 2 + 1, shifts), std::atan2(4.0, 1.0), 1e-12);
  // Same through extended indices: ext = img*NAt + atom.
  EXPECT_NEAR(ValenceAngleImages(1, 0, 3, shifts), std::atan2(4.0, 1.0), 1e-12);
  // Atom 1 of image 2 sits at (-3, 0, 0): straight line through atom 0.
  EXPECT_NEAR(ValenceAngleImages(1, 0, 5, shifts), kPi, 1e-12);
  double p[3];
  // Extended index 5 with two atoms is 2 * 2 + 1, atom 1 of image 2, so x is 1 - 4 = -3.
  ImageCoords(5, shifts, p);
  EXPECT_DOUBLE_EQ(p[0], -3.0);
}

TEST_F(GeometryTest, VectorsAndRotation) {
  // A vector this short is left unscaled, since dividing by a nearly zero norm would blow up noise
  // into a direction. The true norm is still returned.
  double v[3] = {1e-13, 0.0, 0.0}, vn = 0.0;
  NormalizeVector(3, v, vn);
  EXPECT_EQ(v[0], 1e-13);
  EXPECT_EQ(vn, 1e-13);
  double w[3] = {3.0, 0.0, 4.0};
  NormalizeVector(3, w, vn);
  EXPECT_DOUBLE_EQ(vn, 5.0);
  EXPECT_DOUBLE_EQ(w[2], 0.8);
  EXPECT_EQ(VectorNorm(0, w), 0.0);
  // A norm whose squares overflow stays finite (a fit gradient of 1e264 entries);
  // an entry that is not a number gives no number.
  const double huge[2] = {3e200, 4e200}, bad[2] = {1.0, std::nan("")};
  EXPECT_DOUBLE_EQ(VectorNorm(2, huge), 5e200);
  // NaN needs its own check because comparisons with it are false, so a search for the largest
  // entry could pass over it and return a finite norm.
  EXPECT_TRUE(std::isnan(VectorNorm(2, bad)));
  EXPECT_EQ(VectorDot(0, w, w), 0.0);
  const double a[3] = {1.0, 0.0, 0.0}, b[3] = {0.0, 2.0, 0.0};
  double r[3], rn;
  CrossProduct(a, b, r, rn);
  EXPECT_EQ(r[2], 2.0);
  EXPECT_EQ(rn, 2.0);

  // Right-handed: x about z by +90 degrees goes to y; in place, radians too.
  const double z[3] = {0.0, 0.0, 5.0};
  // The rotation axis has length 5, so it need not be a unit vector. X is both input and output,
  // so all three old components of an atom must be read before the first is overwritten. Atom 1
  // goes from (0, 1, 2) to (-1, 0, 2).
  double X[6] = {1.0, 0.0, 0.0, 0.0, 1.0, 2.0};
  RotateAtoms(z, 90.0, 0, 2, X, X);
  EXPECT_NEAR(X[0], 0.0, 1e-15);
  EXPECT_NEAR(X[1], 1.0, 1e-15);
  EXPECT_NEAR(X[3], -1.0, 1e-15);
  EXPECT_NEAR(X[5], 2.0, 1e-15);
  double out[3];
  // Turns the first atom back by -90 degrees, this time in radians (mode 1), which recovers (1, 0,
  // 0).
  RotateVector(z, -kPi / 2, 1, &X[0], out);
  EXPECT_NEAR(out[0], 1.0, 1e-15);
  EXPECT_NEAR(out[1], 0.0, 1e-15);
}

TEST_F(GeometryTest, CentreOfMass) {
  double X[6] = {0.0, 0.0, 0.0, 3.0, 0.0, 0.0};
  const double m[2] = {1.0, 2.0};
  double com[3], tm;
  // Mode 0 only reports: the centre is (1 * 0 + 2 * 3) / 3 = 2 and X stays as it was. Mode 1 below
  // also subtracts it, giving -2 and 1.
  CenterOfMassShift(0, 2, X, m, com, tm);
  EXPECT_DOUBLE_EQ(com[0], 2.0);
  EXPECT_DOUBLE_EQ(tm, 3.0);
  EXPECT_EQ(X[3], 3.0);
  CenterOfMassShift(1, 2, X, m, com, tm);
  EXPECT_DOUBLE_EQ(X[0], -2.0);
  EXPECT_DOUBLE_EQ(X[3], 1.0);
}

TEST_F(GeometryTest, GaussRandomCachesThePartner) {
  // Pairs (0,0) -> s = 2 and (0.5,0.5) -> s = 0 are rejected; (0.75, 0.375) is used.
  std::vector<double> seq = {0.0, 0.0, 0.5, 0.5, 0.75, 0.375, 0.9, 0.9};
  size_t next = 0;
  // The at() call throws if more numbers are drawn than listed, so an unexpected draw cannot go
  // unnoticed. The test relies on no partner being cached at this point, since otherwise the first
  // GaussRandom call would draw nothing.
  SetRandomSource([&] { return seq.at(next++); });
  // Each uniform u is mapped to 2u - 1, so 0.75 and 0.375 become 0.5 and -0.25 with s = 0.3125.
  // The pair is usable only for 0 < s < 1, where the logarithm is negative and the division is
  // defined.
  const double a = 0.5, b = -0.25, s = a * a + b * b, f = std::sqrt(-2.0 * std::log(s) / s);
  double x1 = 0.0, x2 = 0.0;
  GaussRandom(2.0, 1.0, x1);
  EXPECT_EQ(next, 6u);
  EXPECT_NEAR(x1, 1.0 + 2.0 * a * f, 1e-14);
  // The partner is cached before scaling, so the width 3 and mean -1 of this call apply to it, not
  // those of the call that produced it.
  GaussRandom(3.0, -1.0, x2);
  EXPECT_EQ(next, 6u);  // the cached deviate, no draw
  EXPECT_NEAR(x2, -1.0 + 3.0 * b * f, 1e-14);
}

// A run that seeds the generator draws the same deviates however many the run
// before it drew: seeding drops the cached partner.
TEST_F(GeometryTest, OneSeedDrawsTheSameDeviatesInOneProcess) {
  SetRandomSource({});
  auto run = [] {
    SeedRandom(7, 11);
    // Five deviates take three accepted pairs, and the sixth would be the first value of the next
    // run if seeding did not discard it.
    std::vector<double> d(5);  // an odd count leaves a partner cached
    for (double& x : d) GaussRandom(1.5, 0.2, x);
    return d;
  };
  const std::vector<double> first = run();
  EXPECT_EQ(run(), first);
}

TEST_F(GeometryTest, SmallHelpers) {
  EXPECT_EQ(Factorial(0), 1.0);
  EXPECT_EQ(Factorial(5), 120.0);
  EXPECT_EQ(CharClass('?'), 5);
  EXPECT_EQ(CharClass('/'), 4);
  EXPECT_EQ(CharClass('7'), 1);
  EXPECT_EQ(CharClass('Q'), 2);
  EXPECT_EQ(CharClass('q'), 3);
  EXPECT_EQ(CharClass('#'), 0);
  // NaN and non-positive input are replaced by two different large positive values, so the two
  // cases can be told apart in the result.
  EXPECT_EQ(GuardPositive(std::nan("")), 9.99999e104);
  EXPECT_EQ(GuardPositive(-1.0), 999999.0);
  // A NaN energy becomes 1e12. Gradient entries are limited to that same magnitude with their sign
  // kept, and ordinary entries pass through unchanged.
  double E = std::nan(""), G[2] = {-1e20, 3.0};
  GuardEnergyGrad(E, 2, G);
  EXPECT_EQ(E, 1e12);
  EXPECT_EQ(G[0], -1e12);
  EXPECT_EQ(G[1], 3.0);
}

TEST_F(GeometryTest, PrincipalAxesClassifyTheShape) {
  struct Case {
    std::vector<double> X;
    int code;
  };
  const double t = 1.0 / std::sqrt(3.0);
  // The code follows from which moments agree. The triangle has moments 1.5, 1.5, 3 (two smaller
  // equal, code 3), the square with axis atoms 2, 19, 19 (two larger equal, code 2). A linear
  // molecule also has two equal larger moments, but its smallest is zero and it gets code 5.
  const Case cases[] = {
      {{0.3, 0.3, 0.3, 1.3, 1.3, 1.3, 2.3, 2.3, 2.3}, 5},                             // linear
      {{t, t, t, -t, -t, t, -t, t, -t, t, -t, -t}, 1},                                // tetrahedron
      {{1.0, 0.0, 0.0, -0.5, std::sqrt(0.75), 0.0, -0.5, -std::sqrt(0.75), 0.0}, 3},  // triangle
      {{0.0, 0.0, 0.0, 0.96, 0.0, 0.0, -0.24, 0.93, 0.0}, 4},                         // asymmetric
      {{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0.5, 0.5, 3.0, 0.5, 0.5, -3.0}, 2},       // square + axis
      {{2.0, 3.0, 4.0}, 6},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.X.size() / 3);
    // The routine moves and rotates the coordinates in place, so it works on a copy of the case. A
    // single atom ends up at the origin.
    std::vector<double> X = c.X, w(n, 1.0);
    double I[3], V[9];
    int code = -1;
    PrincipalAxesSorted(n, X.data(), w.data(), 1, I, V, code);
    EXPECT_EQ(code, c.code) << n;
    if (n == 1) {
      EXPECT_EQ(X, (std::vector<double>{0.0, 0.0, 0.0}));
      continue;
    }
    EXPECT_LE(I[0], I[1]);
    EXPECT_LE(I[1], I[2]);
    // In the principal frame the inertia tensor is diagonal.
    double xy = 0, xz = 0, yz = 0;
    // All weights are 1, so these sums of products are the off-diagonal tensor elements apart from
    // their sign.
    for (int i = 0; i < n; ++i) {
      xy += X[3 * i] * X[3 * i + 1];
      xz += X[3 * i] * X[3 * i + 2];
      yz += X[3 * i + 1] * X[3 * i + 2];
    }
    EXPECT_NEAR(xy, 0.0, 1e-10);
    EXPECT_NEAR(xz, 0.0, 1e-10);
    EXPECT_NEAR(yz, 0.0, 1e-10);
  }
}

TEST_F(GeometryTest, OldPairTermsAndPairMap) {
  const double P[18] = {1.3, 2.5, 6.0, 0.4, 2.0, 0.3, -0.2, 2.6, 0.25, 0.1, 3.1, 0.4, 0.05, 3.5, 0.2, -0.3, 2.8, 0.15};
  for (double r : {2.2, 2.7, 3.3}) {
    double E, dE, Ep, Em, d;
    const double h = 1e-6;
    PowerGaussPairTerm(P, r, E, dE);
    PowerGaussPairTerm(P, r + h, Ep, d);
    PowerGaussPairTerm(P, r - h, Em, d);
    // The tolerance is relative once |dE| exceeds 1 and absolute below that, so steep and flat
    // parts of the curve are judged fairly.
    EXPECT_NEAR(dE, (Ep - Em) / (2 * h), 1e-6 * std::max(1.0, std::fabs(dE)));
    PowerPairTerm(P, r, E, dE);
    // This term uses only the first three parameters, as prefactor, length and exponent, and
    // carries a factor of 2: at r = 2.5 it would give 2.6.
    EXPECT_NEAR(E, 2.0 * 1.3 * std::pow(2.5 / r, 6.0), 1e-12);
    PowerPairTerm(P, r + h, Ep, d);
    PowerPairTerm(P, r - h, Em, d);
    EXPECT_NEAR(dE, (Ep - Em) / (2 * h), 1e-6 * std::max(1.0, std::fabs(dE)));
  }
  double F, dF;
  // F = -sqrt(x) with slope -1 / (2 sqrt(x)), so 4 gives -2 and -0.25.
  SqrtEmbeddingTerm(4.0, F, dF);
  EXPECT_EQ(F, -2.0);
  EXPECT_EQ(dF, -0.25);

  ResetRunState();
  gEn.pot.NPot = 3;
  gEn.pot.PotDef_[0].iPotAtoms = {8, 1, 0, 0};
  gEn.pot.PotDef_[1].iPotAtoms = {8, 8, 0, 0};
  gEn.pot.PotDef_[2].iPotAtoms = {1, 8, 0, 0};
  gCtl.cur.Resize(3);
  gCtl.cur.iZ = {8, 1, 6};
  std::vector<int> map;
  PairPotentialMap(map);
  // A 3 x 3 table over the atoms O, H, C holding zero-based potential indices, -1 where none fits.
  // The element order in a definition does not matter, and the later one wins: O-H matches
  // definitions 0 and 2 and gets 2.
  EXPECT_EQ(map, (std::vector<int>{1, 2, -1, 2, -1, -1, -1, -1, -1}));
}

TEST_F(GeometryTest, OlderTripletTorsionListsAndColumnBlockCopy) {
  ResetRunState();
  gEn.pot.NPot = 2;
  gEn.pot.PotDef_[0].iPotAtoms = {6, 6, 0, 0};
  gEn.pot.PotCut[0][0] = 1.8;  // admits the three C-C bonds only
  gEn.pot.PotDef_[1].iPotAtoms = {1, 8, 0, 0};
  gEn.pot.PotCut[1][0] = 0.0;  // no distance limit
  // Zig-zag chain C0-C1-C2-C3 (bonds 1.54), an argon far away.
  gCtl.cur.Resize(5);
  gCtl.cur.iZ = {6, 6, 6, 6, 18};
  gCtl.cur.Xyz = {0.0, 0.0, 0.0, 1.54, 0.0, 0.0, 2.05, 1.45, 0.0, 3.59, 1.45, 0.0, 0.0, 0.0, 9.0};
  std::vector<int> trip, quad;
  ASSERT_EQ(AngleTripletList(0, trip), 2);
  EXPECT_EQ(trip, (std::vector<int>{2, 1, 0, 3, 2, 1}));  // (arm, apex, arm), later arm first
  // The triplets 2-1-0 and 3-2-1 share the bond 1-2 and join into one torsion. Requiring the inner
  // atoms in ascending order keeps the reversed 3-2-1-0 out of the list.
  ASSERT_EQ(TorsionQuadruples(2, trip.data(), quad), 1);
  EXPECT_EQ(quad, (std::vector<int>{0, 1, 2, 3}));  // formed once, q < r
  // A periodic box brings C3 within the cut-off of C0 through its image: a ring of four.
  gCtl.box.Set({{{-2.0, 2.0}, {-50.0, 50.0}, {-50.0, 50.0}}});
  gCtl.box.lPbc = {true, false, false};
  gCtl.cur.Xyz = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 2.0, 0.0, 0.0, 3.0, 0.0, 0.0, 0.0, 0.0, 9.0};
  // In the ring C0 and C3 are 4 - 3 = 1 apart, while second neighbours at 2 exceed the cut-off of
  // 1.8. Each carbon is the apex of one triplet and each of the four bonds is the centre of one
  // torsion.
  EXPECT_EQ(AngleTripletList(0, trip), 4);
  EXPECT_EQ(TorsionQuadruples(4, trip.data(), quad), 4);
  gCtl.box.lPbc = {false, false, false};

  // A mixed pair: the apex of one element takes two arms of the other.
  gCtl.cur.Resize(3);
  gCtl.cur.iZ = {8, 1, 1};
  gCtl.cur.Xyz = {0.0, 0.0, 0.0, 0.96, 0.0, 0.0, -0.24, 0.93, 0.0};
  // Only the oxygen has two partners of the other element, so it is the apex. A single triplet has
  // no other to share a bond with, hence no torsion.
  ASSERT_EQ(AngleTripletList(1, trip), 1);
  EXPECT_EQ(trip, (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(TorsionQuadruples(1, trip.data(), quad), 0);
  EXPECT_EQ(AngleTripletList(5, trip), 0);  // no such potential

  // Column blocks 0..1 and 3 of a 2 x 5 matrix; a range past the last column is clipped.
  const double A[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  double B[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Pairs of first and last column, zero-based and inclusive. The matrix is stored by columns, so
  // column 3 is elements 6 and 7. Columns are copied to the same position, and those outside the
  // ranges keep what B held, as column 2 does.
  const int ranges[6] = {0, 1, 3, 3, 4, 9};
  CopyColumnBlocks(2, 5, 2, ranges, A, B);
  EXPECT_EQ(std::vector<double>(B, B + 10), (std::vector<double>{1, 2, 3, 4, 0, 0, 7, 8, 0, 0}));
  CopyColumnBlocks(2, 5, 3, ranges, A, B);
  EXPECT_EQ(std::vector<double>(B, B + 10), (std::vector<double>{1, 2, 3, 4, 0, 0, 7, 8, 9, 10}));
}

TEST_F(GeometryTest, ElementTables) {
  struct Sym {
    int z;
    const char* s;
  };
  // Symbols are two characters wide and padded with a blank, so "H " is expected and not "H".
  // Numbers without an entry give two blanks.
  for (const Sym& e : {Sym{1, "H "}, Sym{2, "He"}, Sym{17, "Cl"}, Sym{57, "La"}, Sym{58, "XY"}, Sym{71, "XY"},
                       Sym{72, "Hf"}, Sym{79, "Au"}, Sym{86, "Rn"}, Sym{87, "  "}, Sym{97, "  "}, Sym{98, "Xx"},
                       Sym{99, "Du"}, Sym{100, "  "}, Sym{120, "  "}})
    EXPECT_STREQ(AtomSym(e.z), e.s) << e.z;
  struct Mass {
    int z;
    double m;
  };
  // The table mixes isotope masses (12.0 for carbon) with element averages (39.948 for argon), so
  // values are compared exactly. From 105 on the mass is 0, which matters to code that divides by
  // it.
  for (const Mass& e :
       {Mass{1, 1.007825},  Mass{2, 4.0026},    Mass{3, 7.016},      Mass{6, 12.0},      Mass{7, 14.00307},
        Mass{8, 15.99491},  Mass{11, 22.9898},  Mass{14, 27.97693},  Mass{17, 34.96885}, Mass{18, 39.948},
        Mass{22, 47.9},     Mass{26, 55.9349},  Mass{28, 57.9353},   Mass{29, 62.9298},  Mass{43, 97.0},
        Mass{47, 106.9041}, Mass{78, 194.9648}, Mass{79, 196.9665},  Mass{82, 207.9766}, Mass{92, 238.0508},
        Mass{98, 251.0796}, Mass{99, 252.0829}, Mass{104, 261.1087}, Mass{105, 0.0},     Mass{120, 0.0}})
    EXPECT_EQ(AtomMass(e.z), e.m) << e.z;
  for (int z = 1; z <= 104; ++z) EXPECT_GT(AtomMass(z), z * 0.99) << z;  // heavier than z protons
  // The radii are single-precision constants widened to double. Writing 0.3707 as a double would
  // change the value slightly, which the next line rules out.
  EXPECT_EQ(AtomRad(1), static_cast<double>(0.3707f));
  EXPECT_NE(AtomRad(1), 0.3707);
  EXPECT_EQ(AtomRad(8), static_cast<double>(0.7000654f));
  EXPECT_EQ(AtomRad(98), static_cast<double>(0.1f));
  EXPECT_EQ(AtomRad(21), 1.0);
  EXPECT_EQ(AtomRad(120), 1.0);
  EXPECT_EQ(AtomRad(0), 0.0);
}

// ---- Optimisation vector ----

TEST_F(GeometryTest, CartesianPackUnpackWithFrozenCoordinates) {
  CurStructure& c = gCtl.cur;
  c.Resize(3);
  c.iOptCoord = Coord::Cartesian;
  c.Xyz = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0};
  // One flag per coordinate, and 1 freezes it. Here x of atom 0 and x and y of atom 2 are left out
  // of the vector, leaving six variables.
  c.Fix = {1, 0, 0, 0, 0, 0, 1, 1, 0};
  std::vector<double> X(12, -1.0);
  int n = -5;
  GeometryToVars(n, X.data());
  ASSERT_EQ(n, 6);
  EXPECT_EQ(std::vector<double>(X.begin(), X.begin() + 6), (std::vector<double>{1, 2, 3, 4, 5, 8}));
  for (int i = 0; i < n; ++i) X[i] += 10.0;
  // Unpacking walks the flags in the same order as packing, so X[5] lands in the last coordinate
  // (8 + 10 = 18) and frozen entries keep their old values.
  VarsToGeometry(n, X.data());
  EXPECT_EQ(c.Xyz, (std::vector<double>{0, 11, 12, 13, 14, 15, 6, 7, 18}));
  int cnt = -1;
  CountOptVariables(cnt);
  EXPECT_EQ(cnt, 6);

  std::fill(c.Fix.begin(), c.Fix.end(), 1);
  GeometryToVars(n, X.data());
  EXPECT_EQ(n, 0);
  c.iOptCoord = Coord::MZ;
  // For this coordinate kind neither routine acts: n keeps the 17 and the geometry stays
  // unchanged.
  n = 17;
  GeometryToVars(n, X.data());
  EXPECT_EQ(n, 17);
  VarsToGeometry(n, X.data());
  EXPECT_EQ(c.Xyz[1], 11.0);
}

TEST_F(GeometryTest, UnpackWrapsPeriodicCoordinatesOnce) {
  CurStructure& c = gCtl.cur;
  c.Resize(4);
  c.iOptCoord = Coord::Cartesian;
  c.iCoordType = Coord::Cartesian;
  SetPeriodicBox({true, false, false}, {{{-5.0, 5.0}, {-5.0, 5.0}, {-5.0, 5.0}}});
  std::vector<double> X = {-5.1,  -9.0, 0.0,   // below BoxMin -> BoxMax - 0.1; y not periodic
                           -15.5, 0.0,  0.0,   // more than a box length outside: shifted once
                           5.0,   0.0,  0.0,   // on the limit: stays
                           7.5,   0.0,  0.0};  // above BoxMax
  VarsToGeometry(12, X.data());
  EXPECT_NEAR(c.Xyz[0], 4.9, 1e-12);
  EXPECT_EQ(c.Xyz[1], -9.0);
  // Only one box length is added: -15.5 + 10 = -5.5 is still below the limit of -5. Code that runs
  // afterwards cannot assume every atom lies inside the box.
  EXPECT_NEAR(c.Xyz[3], -5.5, 1e-12);
  EXPECT_EQ(c.Xyz[6], 5.0);
  EXPECT_NEAR(c.Xyz[9], -2.5, 1e-12);
  int flag = 0;
  CheckGeometryNaN(flag);
  EXPECT_EQ(flag, 0);
  // The very last coordinate is spoiled, so the scan has to reach the end of the array to raise
  // the flag.
  c.Xyz[11] = std::nan("");
  CheckGeometryNaN(flag);
  EXPECT_EQ(flag, 1);
}

namespace {

// An FR structure with two unit-cell atoms (CsCl arrangement) in the store
// and in the current structure.
void SetUpFractional(std::array<int, 3> super, std::array<double, 3> cell, std::array<int, 3> cellVar) {
  StructureStore& st = gCtl.store;
  st.s.resize(1);
  st.nstr = 1;
  st.istr = 0;
  st.s[0].StrZ = {55, 17};
  st.s[0].StrSuperCell = super;
  CurStructure& c = gCtl.cur;
  c.iCoordType = Coord::Fractional;
  c.iOptCoord = Coord::Fractional;
  c.NAtCell = 2;
  c.Resize(2);
  c.iZ = {55, 17};
  c.FrXyz = {0.0, 0.0, 0.0, 0.5, 0.5, 0.5};
  c.CellLen = cell;
  c.CellVarFlag = cellVar;
  c.nCellVar = cellVar[0] + cellVar[1] + cellVar[2];
  gCtl.box.lPbc = {true, true, true};
}

}  // namespace

TEST_F(GeometryTest, FractionalSupercellRoundTrip) {
  const fs::path dir = fs::temp_directory_path() / ("torvan_geom_" + std::to_string(getpid()));
  fs::create_directories(dir);
  gCtl.files.OutName = (dir / "job.out").string();
  SetUpFractional({2, 2, 2}, {4.0, 4.0, 4.0}, {1, 0, 0});
  CurStructure& c = gCtl.cur;
  c.Fix = {0, 0, 0, 0, 0, 1};  // z of the second cell atom frozen
  std::vector<double> X(3 * 16 + 3);
  int n = 0;
  GeometryToVars(n, X.data());
  // Only the two unit-cell atoms supply variables, not the 16 atoms of the supercell: six
  // fractional coordinates less one frozen, plus the one variable cell length.
  ASSERT_EQ(n, 6);
  EXPECT_EQ(X[5], 4.0);  // the optimisable a closes the vector
  X[3] = 1.25;           // wraps to 0.25
  VarsToGeometry(n, X.data());
  EXPECT_EQ(c.NAt, 16);
  EXPECT_NEAR(c.FrXyz[3], 0.25, 1e-15);
  // The box spans the whole supercell, 2 * 4 = 8, and is centred on the origin, so it starts at -4
  // and its inverse length is 1/8.
  EXPECT_DOUBLE_EQ(gCtl.box.BoxLen[0], 8.0);
  EXPECT_DOUBLE_EQ(gCtl.box.BoxMin[0], -4.0);
  EXPECT_DOUBLE_EQ(gCtl.box.BoxInv[2], 0.125);
  // Restore the CsCl geometry and check the nearest neighbours by minimum image.
  X[3] = 0.5;
  X[5] = 4.2;
  VarsToGeometry(n, X.data());
  ASSERT_EQ(c.NAt, 16);
  EXPECT_EQ(c.iZ[0], 55);
  EXPECT_EQ(c.iZ[1], 17);
  EXPECT_EQ(c.iZ[15], 17);
  // With a = 4.2 a chlorine sits half a cell away on each axis, at (2.1, 2, 2). Atoms at the edge
  // of the supercell reach this distance only through the minimum image.
  const double nn = std::sqrt(2.1 * 2.1 + 2.0 * 2.0 + 2.0 * 2.0);
  for (int i = 0; i < c.NAt; ++i) {
    double dmin = 1e30;
    for (int j = 0; j < c.NAt; ++j)
      if (j != i) dmin = std::min(dmin, AtomDistanceMinImage(i, j, c.Xyz.data()));
    EXPECT_NEAR(dmin, nn, 1e-12) << i;
  }
  int m = 0;
  GeometryToVars(m, X.data());
  EXPECT_EQ(m, 6);
  EXPECT_EQ(X[5], 4.2);
  // The unpacking rewrote the job's PDB file with the 16 atoms.
  std::ifstream pdb(dir / "job.pdb");
  std::string first;
  std::getline(pdb, first);
  // The cell record holds the supercell lengths, so a appears as 2 * 4.2 = 8.4.
  EXPECT_EQ(first.substr(0, 33), "CRYST1   8.4000   8.0000   8.0000");
}

TEST_F(GeometryTest, SupercellAlongOneAxis) {
  SetUpFractional({2, 1, 1}, {3.0, 5.0, 7.0}, {0, 0, 0});
  CurStructure& c = gCtl.cur;
  // BuildSupercell takes the elements from the store and not from c.iZ, which still holds the two
  // from the set-up.
  gCtl.store.s[0].StrZ = {6, 8, 1};
  c.NAtCell = 3;
  c.FrXyz = {0.1, 0.2, 0.3, 0.5, 0.5, 0.5, 0.9, 0.0, 1.0};
  BuildSupercell();
  ASSERT_EQ(c.NAt, 6);
  // The copy follows the original cell as a block, so atom m + 3 is atom m moved by one cell in x.
  // For m = 0 that is 3 * 0.1 = 0.3 and 3 * 1.1 = 3.3, with z unchanged.
  for (int m = 0; m < 3; ++m) {
    EXPECT_NEAR(c.Xyz[3 * m], 3.0 * c.FrXyz[3 * m], 1e-14);
    EXPECT_NEAR(c.Xyz[3 * (m + 3)], 3.0 * (c.FrXyz[3 * m] + 1.0), 1e-14);
    EXPECT_NEAR(c.Xyz[3 * (m + 3) + 2], 7.0 * c.FrXyz[3 * m + 2], 1e-14);
    EXPECT_EQ(c.iZ[m + 3], gCtl.store.s[0].StrZ[m]);
  }
  // A zero repeat along one axis makes the product 2 * 0 * 1 = 0, and the structure ends up with
  // no atoms.
  gCtl.store.s[0].StrSuperCell = {2, 0, 1};
  BuildSupercell();
  EXPECT_EQ(c.NAt, 0);
}
