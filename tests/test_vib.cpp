// Vibrational analysis: numerical Hessian, mass weighting, frequencies.
#include <gtest/gtest.h>

#include <unistd.h>
#include "lj_cluster.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "control/state.h"
#include "control/units.h"
#include "energy/energy.h"
#include "energy/state.h"
#include "localopt/jacobi.h"
#include "localopt/localopt.h"
#include "localopt/state.h"

namespace torvan {
namespace {

constexpr double kArMass = 39.948;
const double kR0 = std::pow(2.0, 1.0 / 6.0);
// Second derivative of the LJ pair energy at its minimum (epsilon = sigma = 1).
const double kPairK = 72.0 * std::pow(2.0, -1.0 / 3.0);

void SetUpLJ(const std::vector<double>& xyz, double mass = kArMass) {
  testing_lj::LoadLJCluster(static_cast<int>(xyz.size() / 3), xyz, 1.0, mass);
}

std::vector<double> Freqs(std::vector<double> x) {
  HessianFreq(static_cast<int>(x.size()), x.data());
  return gLoc.vib.Freq;
}

TEST(HessianFreq, LJDimerStretch) {
  std::vector<double> x = {0.0, 0.0, 0.0, kR0, 0.0, 0.0};
  SetUpLJ(x);
  std::vector<double> x0 = x;
  HessianFreq(6, x.data());
  EXPECT_EQ(x, x0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(gCtl.cur.Xyz[i], x0[i]);
  const auto& f = gLoc.vib.Freq;
  ASSERT_EQ(f.size(), 6u);
  const double mu = kArMass / 2.0;
  const double stretch = 108.516 * std::sqrt(kPairK / mu);
  EXPECT_NEAR(stretch, 183.55, 0.005);
  EXPECT_NEAR(f[5], stretch, 5e-3);  // five-point differences with h = 0.01
  EXPECT_NEAR(f[5], 183.55, 5e-3);
  for (int k = 0; k < 5; ++k) EXPECT_LT(std::fabs(f[k]), 1.0) << k;
  EXPECT_TRUE(std::is_sorted(f.begin(), f.end()));
  EXPECT_EQ(gLoc.vib.NimFreqLast, 0);
  // The stretch mode moves the two atoms against each other along x.
  const auto& V = gLoc.vib.VibMode;
  ASSERT_EQ(V.size(), 36u);
  EXPECT_NEAR(std::fabs(V[0 + 5 * 6]), std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(V[0 + 5 * 6], -V[3 + 5 * 6], 1e-6);
}

TEST(HessianFreq, EqualMassesScaleAsOneOverSqrtMass) {
  std::vector<double> x = {0.0, 0.0, 0.0, kR0, 0.0, 0.0};
  SetUpLJ(x, 4.0 * kArMass);
  auto heavy = Freqs(x);
  SetUpLJ(x);
  auto light = Freqs(x);
  EXPECT_NEAR(heavy[5], light[5] / 2.0, 1e-9);
}

TEST(HessianFreq, EquilateralAndLinearLJ3) {
  // Equilateral triangle at the pair minimum: E mode sqrt(3k/2m) twice and the
  // breathing mode sqrt(3k/m).
  const double h = kR0 * std::sqrt(3.0) / 2.0;
  SetUpLJ({0.0, 0.0, 0.0, kR0, 0.0, 0.0, kR0 / 2.0, h, 0.0});
  auto f = Freqs({0.0, 0.0, 0.0, kR0, 0.0, 0.0, kR0 / 2.0, h, 0.0});
  const double e = 108.516 * std::sqrt(1.5 * kPairK / kArMass), a = 108.516 * std::sqrt(3.0 * kPairK / kArMass);
  EXPECT_NEAR(e, 158.96, 0.005);
  EXPECT_NEAR(a, 224.80, 0.005);
  EXPECT_NEAR(f[6], e, 2e-3);
  EXPECT_NEAR(f[7], e, 2e-3);
  EXPECT_NEAR(f[8], a, 2e-3);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(f[k], 0.0) << k;
  EXPECT_EQ(gLoc.vib.NimFreqLast, 0);

  // The linear chain at its stationary spacing is a saddle: the bend is
  // imaginary twice.
  const double r = 1.1210299;
  std::vector<double> lin = {-r, 0.0, 0.0, 0.0, 0.0, 0.0, r, 0.0, 0.0};
  SetUpLJ(lin);
  std::vector<double> g(9);
  double E = 0;
  CalcEnergyGrad(9, lin.data(), E, g.data());
  for (double c : g) EXPECT_LT(std::fabs(c), 1e-5);
  f = Freqs(lin);
  EXPECT_EQ(gLoc.vib.NimFreqLast, 2);
  EXPECT_LT(f[0], -1.0);
  EXPECT_NEAR(f[0], f[1], 1e-6);
  // A linear structure turns about two axes only: five zero modes, then the
  // two stretches.
  for (int k = 2; k < 7; ++k) EXPECT_EQ(f[k], 0.0) << k;
  EXPECT_GT(f[7], 10.0);
}

TEST(HessianFreq, LJ13MinimumAndAFirstOrderSaddle) {
  // LJ13 at its icosahedral minimum: six zero modes, none imaginary.
  const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<double> x = {0, 0, 0};
  for (int s1 : {-1, 1})
    for (int s2 : {-1, 1}) {
      double p[3][3] = {{0, double(s1), s2 * phi}, {double(s1), s2 * phi, 0}, {s2 * phi, 0, double(s1)}};
      for (auto& q : p)
        for (double c : q) x.push_back(c * 1.1 / std::sqrt(1 + phi * phi));
    }
  SetUpLJ(x);
  std::vector<double> g(39);
  double F = 0, Gnorm = 0, Geo = 0;
  int iCall = 0;
  LocalOpt(39, x.data(), F, g.data(), Gnorm, Geo, iCall);
  ASSERT_NEAR(F, -44.326801, 1e-6);
  auto f = Freqs(x);
  EXPECT_EQ(gLoc.vib.NimFreqLast, 0);
  int nzero = 0;
  for (double v : f) nzero += std::fabs(v) < 1.0;
  EXPECT_EQ(nzero, 6);
  EXPECT_GT(f[6], 10.0);

  // Planar rhombus of four atoms (two triangles sharing an edge), relaxed in
  // its plane: folding it towards the tetrahedron lowers the energy, the one
  // imaginary mode.
  std::vector<double> rh = {0.0, 0.0, 0.0, 1.1, 0.0, 0.0, 0.55, 0.95, 0.0, 0.55, -0.95, 0.0};
  SetUpLJ(rh);
  g.assign(12, 0.0);
  LocalOpt(12, rh.data(), F, g.data(), Gnorm, Geo, iCall);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(rh[3 * i + 2], 0.0);
  f = Freqs(rh);
  EXPECT_EQ(gLoc.vib.NimFreqLast, 1);
  EXPECT_LT(f[0], -1.0);
  EXPECT_GT(f[1], -1.0);
  // Its mode is out of the plane, and the energy drops along it.
  const auto& V = gLoc.vib.VibMode;
  std::vector<double> d(12);
  for (int j = 0; j < 12; ++j) {
    d[j] = V[j] / std::sqrt(kArMass);
    if (j % 3 != 2) {
      EXPECT_NEAR(V[j], 0.0, 1e-6);
    }
  }
  std::vector<double> y = rh;
  for (int j = 0; j < 12; ++j) y[j] += 0.5 * d[j];
  double Ey = 0;
  std::vector<double> gy(12);
  CalcEnergyGrad(12, y.data(), Ey, gy.data());
  EXPECT_LT(Ey, F);
}

// At the minima of LJ13 and LJ38 the six rigid motions come out exactly zero,
// and every other frequency is that of the same Hessian with its rigid
// motions left in (the structure on a periodic axis far longer than itself).
TEST(HessianFreq, RigidMotionsAloneBecomeZero) {
  for (const auto& start : {testing_lj::Icosahedron13(1.1), testing_lj::TruncatedOctahedron38(1.1)}) {
    std::vector<double> x = start;
    const int n = static_cast<int>(x.size());
    SCOPED_TRACE(n / 3);
    SetUpLJ(x);
    std::vector<double> g(n);
    double F = 0, Gnorm = 0, Geo = 0;
    int iCall = 0;
    LocalOpt(n, x.data(), F, g.data(), Gnorm, Geo, iCall);
    ASSERT_NEAR(F, n == 39 ? -44.326801 : -173.928427, 1e-6);
    const std::vector<double> free = Freqs(x);
    EXPECT_EQ(gLoc.vib.NimFreqLast, 0);
    gCtl.box.Set({{{-500.0, 500.0}, {0.0, 0.0}, {0.0, 0.0}}});
    gCtl.box.lPbc[0] = true;
    const std::vector<double> held = Freqs(x);
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(free[k], 0.0) << k;
      EXPECT_LT(std::fabs(held[k]), 1.0) << k;
    }
    EXPECT_GT(free[6], 10.0);
    for (int k = 6; k < n; ++k) EXPECT_NEAR(free[k], held[k], 1e-3) << k;
  }
}

// Unit 6 into a private file for the duration of one call.
std::vector<std::string> Unit6Lines(const std::function<void()>& body) {
  auto dir = std::filesystem::temp_directory_path() / ("torvan_vib_" + std::to_string(getpid()) + "_" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir);
  OpenUnit(6, (dir / "u6.txt").string());
  body();
  CloseUnit(6);
  std::ifstream in(dir / "u6.txt");
  std::vector<std::string> L;
  for (std::string s; std::getline(in, s);) L.push_back(s);
  std::filesystem::remove_all(dir);
  return L;
}

TEST(HessianFreq, FivePointRowsMassWeightingAndFactorExactly) {
  // A bent LJ trimer of unequal masses away from any stationary point, on a
  // periodic axis far longer than the trimer (so nothing is projected out).
  // The rows of the Hessian are the five-point differences of the gradients
  // at x0 -0.02, -0.01, +0.01, +0.02 over 0.12; their symmetric part is
  // weighted by 1/sqrt(m_j m_k).
  const std::vector<double> x0 = {0.0, 0.0, 0.0, 1.15, 0.05, 0.0, 0.4, 1.0, 0.2};
  SetUpLJ(x0);
  gCtl.box.Set({{{-500.0, 500.0}, {0.0, 0.0}, {0.0, 0.0}}});
  gCtl.box.lPbc[0] = true;
  const double mass[3] = {1.008, 15.999, 39.948};
  for (int a = 0; a < 3; ++a) gCtl.cur.Mass[a] = mass[a];
  const int n = 9;
  std::vector<double> H(n * n), x = x0;
  std::vector<double> gm2(n), gm1(n), gp1(n), gp2(n);
  double E = 0;
  for (int j = 0; j < n; ++j) {
    x[j] = x0[j] - 0.02;
    CalcEnergyGrad(n, x.data(), E, gm2.data());
    x[j] = x0[j] - 0.01;
    CalcEnergyGrad(n, x.data(), E, gm1.data());
    x[j] = x0[j] + 0.01;
    CalcEnergyGrad(n, x.data(), E, gp1.data());
    x[j] = x0[j] + 0.02;
    CalcEnergyGrad(n, x.data(), E, gp2.data());
    x[j] = x0[j];
    for (int k = 0; k < n; ++k) H[j + k * n] = (8.0 * (gp1[k] - gm1[k]) - gp2[k] + gm2[k]) / 0.12;
  }
  // The difference Hessian is not symmetric.
  EXPECT_NE(H[1 + 0 * n], H[0 + 1 * n]);
  std::vector<double> Hs(n * n);
  for (int k = 0; k < n; ++k)
    for (int j = 0; j <= k; ++j)
      Hs[j + k * n] = Hs[k + j * n] =
          0.5 * (H[j + k * n] + H[k + j * n]) * (1.0 / std::sqrt(mass[j / 3])) * (1.0 / std::sqrt(mass[k / 3]));
  H = Hs;
  std::vector<double> D(n), V(n * n), Hj = H;
  int nrot = 0;
  jacobi(Hj.data(), n, n, D.data(), V.data(), nrot, 1);

  x = x0;
  HessianFreq(n, x.data());
  EXPECT_EQ(x, x0);
  const auto& vib = gLoc.vib;
  ASSERT_EQ(vib.nVar, n);
  EXPECT_EQ(vib.HessW, H);
  EXPECT_EQ(vib.VibMode, V);
  int nim = 0;
  for (int k = 0; k < n; ++k) {
    const double f = 108.516 * (D[k] < 0.0 ? -1.0 : 1.0) * std::sqrt(std::fabs(D[k]));
    EXPECT_EQ(vib.Freq[k], f) << k;
    nim += f < -1.0;
  }
  EXPECT_GT(nim, 0);  // not a minimum: some curvature is negative
  EXPECT_EQ(vib.NimFreqLast, nim);
  for (int i = 0; i < n; ++i) EXPECT_EQ(gCtl.cur.Xyz[i], x0[i]);
}

TEST(HessianFreq, ReportModeGatesEveryLine) {
  // Linear LJ3 saddle: two imaginary frequencies; LAMMPS runs counted before.
  const double r = 1.1210299;
  const std::vector<double> lin = {-r, 0.0, 0.0, 0.0, 0.0, 0.0, r, 0.0, 0.0};
  SetUpLJ(lin);
  gEn.es.NLmpCalls = 3;
  auto x = lin;
  auto quiet = Unit6Lines([&] { HessianFreq(9, x.data()); });
  EXPECT_TRUE(quiet.empty());
  EXPECT_EQ(gLoc.vib.NimFreqLast, 2);
  ASSERT_EQ(gLoc.vib.Freq.size(), 9u);

  gCtl.run.iOutMode = 2;
  auto L = Unit6Lines([&] { HessianFreq(9, x.data()); });
  // Title, one block of 9 columns (numbers, frequencies, empty, 9 rows), the
  // closing empty line, the mass table, then the two counts.
  ASSERT_EQ(L.size(), 2u + 13u + 1u + 2u + 3u + 1u + 4u);
  EXPECT_EQ(L[14].substr(0, 16), "   9          Z ");
  EXPECT_EQ(L[15], "");
  EXPECT_EQ(L[16], "");
  EXPECT_EQ(L[17], " Atomic masses (amu) and vibrationals frequencies (cm-1):");
  char row[128];
  std::snprintf(row, sizeof row, "%5d  %-10s%15.5f     %15.5f%15.5f%15.5f", 1, "Ar1", kArMass, gLoc.vib.Freq[0],
                gLoc.vib.Freq[1], gLoc.vib.Freq[2]);
  EXPECT_EQ(L[18], row);
  EXPECT_LT(gLoc.vib.Freq[0], -1.0);
  EXPECT_EQ(L[21], "");
  EXPECT_EQ(L[22], " Number of imaginary frequencies:       2");
  EXPECT_EQ(L[23], "");
  EXPECT_EQ(L[24], " LAMMPS calls in hessian calc =      3");
  EXPECT_EQ(L[25], "");
}

TEST(HessianFreq, ImaginaryCountIsStrictlyBelowMinusOne) {
  // Frequencies between -1 and 0 (rigid motions) are not counted.
  std::vector<double> x = {0.0, 0.0, 0.0, kR0, 0.0, 0.0};
  SetUpLJ(x);
  Freqs(x);
  for (int k = 0; k < 5; ++k) EXPECT_GT(gLoc.vib.Freq[k], -1.0);
  EXPECT_EQ(gLoc.vib.NimFreqLast, 0);
  // No variables: no frequencies.
  gLoc.vib.NimFreqLast = 4;
  HessianFreq(0, x.data());
  EXPECT_EQ(gLoc.vib.NimFreqLast, 0);
  EXPECT_TRUE(gLoc.vib.Freq.empty());
}

TEST(HessianFreq, ZeroMassStopsNamingTheAtom) {
  std::vector<double> x = {0.0, 0.0, 0.0, kR0, 0.0, 0.0};
  SetUpLJ(x);
  gCtl.cur.Mass[1] = 0.0;
  testing::internal::CaptureStdout();
  try {
    HessianFreq(6, x.data());
    ADD_FAILURE() << "no stop";
  } catch (const RunStop& e) {
    EXPECT_EQ(e.status, 1);
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" ERROR! Atom 2 (Ar2) has mass 0.00000 amu"), std::string::npos) << out;
}

TEST(HessianFreq, NonCartesianVariablesStop) {
  // Fractional coordinates with as many variables as Cartesian ones, and
  // Z-matrix variables: no frequencies over them.
  const std::vector<double> x0 = {0.0, 0.0, 0.0, kR0, 0.0, 0.0};
  for (Coord coord : {Coord::Fractional, Coord::ZMatrix}) {
    SetUpLJ(x0);
    gCtl.cur.iOptCoord = coord;
    auto x = x0;
    testing::internal::CaptureStdout();
    EXPECT_THROW(HessianFreq(coord == Coord::Fractional ? 6 : 1, x.data()), RunStop);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind(" ERROR! Vibrational frequencies need the Cartesian coordinates of the atoms", 0), 0u) << out;
  }
}

TEST(HessianFreq, FrozenAtomsUseTheirFreeComponents) {
  // Trimer with its first atom frozen: 6 variables, the weights and labels of
  // atoms 2 and 3. A pinned atom turns the dimer-like motion of the other two
  // into vibrations against a wall: no NaN and ascending frequencies.
  const double h = kR0 * std::sqrt(3.0) / 2.0;
  std::vector<double> xyz = {0.0, 0.0, 0.0, kR0, 0.0, 0.0, kR0 / 2.0, h, 0.0};
  SetUpLJ(xyz);
  gCtl.cur.Fix[0] = gCtl.cur.Fix[1] = gCtl.cur.Fix[2] = 1;
  gCtl.cur.Mass[2] = 2.0 * kArMass;
  gCtl.run.iOutMode = 1;
  auto dir = std::filesystem::temp_directory_path() / ("torvan_vib_frozen_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  OpenUnit(6, (dir / "u6.txt").string());
  std::vector<double> x(xyz.begin() + 3, xyz.end());
  HessianFreq(6, x.data());
  CloseUnit(6);
  std::ifstream in(dir / "u6.txt");
  std::stringstream ss;
  ss << in.rdbuf();
  std::filesystem::remove_all(dir);
  const auto& f = gLoc.vib.Freq;
  ASSERT_EQ(f.size(), 6u);
  for (double v : f) EXPECT_TRUE(std::isfinite(v));
  EXPECT_TRUE(std::is_sorted(f.begin(), f.end()));
  std::string out = ss.str();
  EXPECT_NE(out.find("  Ar2     X"), std::string::npos) << out;
  EXPECT_NE(out.find("  Ar3     X"), std::string::npos) << out;
  EXPECT_EQ(out.find("  Ar1     X"), std::string::npos) << out;
}

TEST(HessianFreq, Report) {
  std::vector<double> x = {0.0, 0.0, 0.0, kR0, 0.0, 0.0};
  SetUpLJ(x);
  gCtl.run.iOutMode = 1;
  auto dir = std::filesystem::temp_directory_path() / ("torvan_vib_report_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  OpenUnit(6, (dir / "u6.txt").string());
  Freqs(x);
  CloseUnit(6);
  std::ifstream in(dir / "u6.txt");
  std::vector<std::string> L;
  for (std::string s; std::getline(in, s);) L.push_back(s);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(L.size(), 18u);
  EXPECT_EQ(L[0], "");
  EXPECT_EQ(L[1],
            " Vibrational frequencies (cm-1) and mass-weighted cartesian modes of normal vibrations (3N vectors):");
  // Column numbers, the frequency header row, an empty line, six mode rows.
  EXPECT_EQ(L[3], std::string(16, ' ') + "       1         2         3         4         5         6  ");
  EXPECT_EQ(L[4].substr(0, 16), std::string(16, ' '));
  char stretch[16];
  std::snprintf(stretch, sizeof stretch, "%10.3f", gLoc.vib.Freq[5]);
  EXPECT_EQ(L[4].substr(16 + 50, 10), stretch);
  EXPECT_EQ(L[5], "");
  EXPECT_EQ(L[6].substr(0, 16), "   1  Ar1     X ");
  EXPECT_EQ(L[7].substr(0, 16), "   2          Y ");
  EXPECT_EQ(L[8].substr(0, 16), "   3          Z ");
  EXPECT_EQ(L[9].substr(0, 16), "   4  Ar2     X ");
  EXPECT_EQ(L[12], "");
  EXPECT_EQ(L[13], "");
  EXPECT_EQ(L[14], " Atomic masses (amu) and vibrationals frequencies (cm-1):");
  char row[128];
  std::snprintf(row, sizeof row, "%5d  %-10s%15.5f     %15.5f%15.5f%15.5f", 2, "Ar2", kArMass, gLoc.vib.Freq[3],
                gLoc.vib.Freq[4], gLoc.vib.Freq[5]);
  EXPECT_EQ(L[16], row);
  EXPECT_EQ(L[17], "");
}

}  // namespace
}  // namespace torvan
