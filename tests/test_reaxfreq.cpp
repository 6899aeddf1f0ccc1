// Frequencies of the built-in ReaxFF at the stationary points of
// tests/data/localopt/reaxff_minima.xyz: the minima (and two saddles) that
// FOPT reaches from the starts of tests/test_reaxopt.cpp, and eleven more
// molecules (rings, ethers, an ester, an anhydride, water clusters). Weak
// pairs in the angle and torsion onsets, overcoordination corrections that
// vary within 0.01 A and near-linear torsion legs lie within +-0.02 A of
// them: the difference Hessian of FREQ's step gives no imaginary mode at a
// minimum and, above 50 cm-1, the frequencies of steps three times smaller
// to 1 %; along the lowest mode of methyl formate the energy has no notch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/state.h"
#include "energy/elements.h"
#include "energy/energy.h"
#include "energy/geometry.h"
#include "energy/state.h"
#include "localopt/fineopt.h"
#include "localopt/localopt.h"
#include "reax_setup.h"
#include "test_files.h"

namespace torvan {
namespace {

using namespace testing_reax;

struct Point : Atoms {
  std::string name;
  int imaginary = 0;  // modes below -1 cm-1: 0 at a minimum
  std::string atoms;  // "El x y z" lines
};

void PrintTo(const Point& p, std::ostream* os) { *os << p.name; }

// The frames of the XYZ file: a count line, "NAME IMAGINARY comment", atoms.
std::vector<Point> ReadPoints() {
  std::ifstream in(std::string(TORVAN_TEST_DATA) + "/localopt/reaxff_minima.xyz");
  std::vector<Point> pts;
  std::string line;
  while (std::getline(in, line)) {
    const int nat = std::stoi(line);
    Point p;
    std::getline(in, line);
    std::istringstream(line) >> p.name >> p.imaginary;
    for (int a = 0; a < nat && std::getline(in, line); ++a) p.atoms += line + "\n";
    static_cast<Atoms&>(p) = ParseAtoms(p.atoms);
    pts.push_back(p);
  }
  return pts;
}

// Under AddressSanitizer four molecules of up to ten atoms whose frequencies
// the step of 0.01 A got wrong by 3 % or more.
std::vector<Point> Points() {
  std::vector<Point> pts = ReadPoints();
#ifdef TORVAN_TEST_ASAN
  const std::vector<std::string> keep = {"BUTADIENE", "CPROPANE", "H2ODIMER", "H2O2"};
  std::erase_if(pts, [&](const Point& p) { return std::find(keep.begin(), keep.end(), p.name) == keep.end(); });
#endif
  return pts;
}

void LoadPoint(const Point& p) {
  LoadCho();
  SetMolecule(p.Z, p.xyz);
  UseBuiltInReax(p.Z);
}

// Frequencies (cm-1, ascending) at X from the difference Hessian of step h,
// and the mass-weighted modes (column k that of F[k]).
struct Modes {
  std::vector<double> F, V;
};

Modes NormalModes(std::vector<double> X, double h) {
  const int n = static_cast<int>(X.size());
  const size_t nn = X.size();
  std::vector<double> H(nn * nn), D(nn);
  Modes m{std::vector<double>(nn), std::vector<double>(nn * nn)};
  std::vector<int> atom(nn);
  for (size_t j = 0; j < nn; ++j) atom[j] = static_cast<int>(j / 3);
  NumHessianWork work;
  NumHessian(n, X.data(), H.data(), work, h);
  HessianFrequencies(n, H.data(), atom.data(), D.data(), m.V.data(), m.F.data());
  return m;
}

std::vector<double> Frequencies(const std::vector<double>& X, double h) {
  std::vector<double> F = NormalModes(X, h).F;
  std::sort(F.begin(), F.end());
  return F;
}

int Imaginary(const std::vector<double>& f) {
  return static_cast<int>(std::count_if(f.begin(), f.end(), [](double v) { return v < -1.0; }));
}

class ReaxFrequencies : public ::testing::TestWithParam<Point> {};

TEST_P(ReaxFrequencies, NoFalseImaginaryModeAndStepsAgree) {
  TORVAN_NEED_CHO();
  const Point& p = GetParam();
  LoadPoint(p);
  const int n = static_cast<int>(p.xyz.size());
  std::vector<double> X = p.xyz, g(p.xyz.size());
  double E = 0.0, gg = 0.0;
  CalcEnergyGrad(n, X.data(), E, g.data());
  for (double v : g) gg += v * v;
  ASSERT_LT(std::sqrt(gg), 1e-4) << "not a stationary point";
  const double h = HessianStep();
  const std::vector<double> f = Frequencies(p.xyz, h), f3 = Frequencies(p.xyz, h / 3.0);
  ASSERT_EQ(f.size(), f3.size());
  EXPECT_EQ(Imaginary(f), p.imaginary);
  EXPECT_EQ(Imaginary(f3), p.imaginary) << "steps 3 times smaller";
  for (size_t k = 0; k < f.size(); ++k)
    if (std::fabs(f[k]) > 50.0) {
      EXPECT_NEAR(f3[k], f[k], 0.01 * std::fabs(f[k])) << "mode " << k + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Points, ReaxFrequencies, ::testing::ValuesIn(Points()),
                         [](const ::testing::TestParamInfo<Point>& i) { return i.param.name; });

// Along the lowest mode of methyl formate's minimum (192 cm-1), where
// narrow onsets of its carbonyl C...methyl C pair cut a notch (slopes of
// -4.2 and +9.1 kcal/mol/A within 1e-3 A of a point 0.012 kcal/mol below):
// the energy over +-0.03 A is nearly a parabola, its second differences of
// 5e-4 A from 3.49 to 3.82 kcal/mol/A^2 (a notch makes thousands), and the
// minimum is the lowest point.
TEST(ReaxFrequencies, MethylFormateLowestModeHasNoNotch) {
  TORVAN_NEED_CHO();
  const std::vector<Point> pts = ReadPoints();
  const auto it = std::find_if(pts.begin(), pts.end(), [](const Point& p) { return p.name == "MFORMATE"; });
  ASSERT_NE(it, pts.end());
  LoadPoint(*it);
  const int n = static_cast<int>(it->xyz.size());
  const size_t nn = it->xyz.size();
  const Modes m = NormalModes(it->xyz, HessianStep());
  const std::vector<double>& F = m.F;
  const size_t k = static_cast<size_t>(std::find_if(F.begin(), F.end(), [](double f) { return f > 1.0; }) - F.begin());
  ASSERT_LT(k, nn);
  EXPECT_NEAR(F[k], 192.0, 2.0);
  std::vector<double> d(nn);  // the mode as a unit Cartesian displacement
  for (size_t i = 0; i < nn; ++i) d[i] = m.V[i + k * nn] / std::sqrt(gCtl.cur.Mass[i / 3]);
  double dnorm = 0.0;
  NormalizeVector(n, d.data(), dnorm);
  const double ds = 5e-4;
  std::vector<double> e;
  for (int i = -60; i <= 60; ++i) {
    std::vector<double> Y = it->xyz;
    for (size_t j = 0; j < nn; ++j) Y[j] += i * ds * d[j];
    double E = 0.0;
    CalcEnergy(n, Y.data(), E);
    e.push_back(E);
  }
  std::vector<double> c;
  for (size_t i = 1; i + 1 < e.size(); ++i) c.push_back((e[i + 1] - 2.0 * e[i] + e[i - 1]) / (ds * ds));
  const auto [lo, hi] = std::minmax_element(c.begin(), c.end());
  EXPECT_GT(*lo, 0.0);
  EXPECT_LT(*hi - *lo, 0.2 * *lo) << "curvature " << *lo << " to " << *hi << " kcal/mol/A^2";
  EXPECT_EQ(std::min_element(e.begin(), e.end()) - e.begin(), 60);
}

// The whole job at acetic anhydride's minimum, where a 1-3 C...C pair at
// bond order 0.0035 falls to the list threshold 0.01 A away: FREQ reports
// no imaginary mode (steps of 0.01 A gave -185i) and a lowest mode of 50
// cm-1 beside the six zeros of translation and rotation.
TEST(ReaxFrequencyJob, AceticAnhydrideMinimumHasNoImaginaryMode) {
  TORVAN_NEED_CHO();
#ifdef TORVAN_TEST_ASAN
  GTEST_SKIP() << "a FOPT FREQ job of 13 atoms: the Release pass runs it, the Hessian's code runs above";
#endif
  const std::vector<Point> pts = ReadPoints();
  const auto it = std::find_if(pts.begin(), pts.end(), [](const Point& p) { return p.name == "ANHYD"; });
  ASSERT_NE(it, pts.end());
  const testing_files::JobDir dir;
  ASSERT_EQ(dir.Run("job", "#GEOOPT\n*REAX " + kChoFile + "\n\n@ANHYD FOPT FREQ\n" + it->atoms + "\n"), 0)
      << dir.Read("console.txt");
  const std::string opt = dir.Read("ANHYD.opt");
  EXPECT_EQ(opt.find("Number of imaginary frequencies"), std::string::npos) << opt;
  const size_t t = opt.rfind(" Atomic masses (amu) and vibrationals frequencies (cm-1):");
  ASSERT_NE(t, std::string::npos) << opt;
  std::istringstream rows(opt.substr(t));
  std::string line;
  std::getline(rows, line);
  std::vector<double> f;
  for (size_t a = 0; a < it->Z.size() && std::getline(rows, line); ++a) {
    std::istringstream row(line);
    int i = 0;
    std::string label;
    double mass = 0.0, v[3] = {0.0, 0.0, 0.0};
    row >> i >> label >> mass >> v[0] >> v[1] >> v[2];
    f.insert(f.end(), v, v + 3);
  }
  ASSERT_EQ(f.size(), 3 * it->Z.size());
  EXPECT_EQ(std::count(f.begin(), f.end(), 0.0), 6);
  EXPECT_NEAR(f[6], 50.0, 1.0);
}

}  // namespace
}  // namespace torvan
