// Geometry optimisations with the built-in ReaxFF, run as whole jobs: ten
// C/H/O molecules and hydrogen-bonded pairs reach the gradient test without
// a failed line search, and, with LAMMPS' REAXFF, end where LAMMPS'
// minimize ends: the program's energy at LAMMPS' final geometry equals the
// program's minimum but for the shift the onsets' widths cause. Thirteen more,
// each from three seeded distorted starts (methyl formate six), reach the
// gradient test and end at the minima the molecule has; allene, whose minimum
// is the tip of a cone, ends with the closing warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "energy/geometry.h"
#include "lammps_reaxff.h"
#include "reax_setup.h"
#include "test_files.h"

namespace torvan {
namespace {

using namespace testing_reax;

struct OptCase {
  const char* name;
  const char* atoms;  // one "El x y z" line per atom
  // Largest |E(LAMMPS' end) - E(minimum)| on this program's surface: the
  // shift of the minimum by the onsets' widths (measured; 1e-3 where none).
  double shift = 1e-3;
};

// Starting geometries: rough hand-built ones, or (acetic acid) a rounded
// copy of a minimum, which both programs then reach.
const OptCase kCases[] = {
    {"FORMALD", "C 0 0 0\nO 0 0 1.21\nH 0 0.94 -0.58\nH 0 -0.94 -0.58\n"},
    {"FORMIC", "C 0 0 0\nO 0 1.2 0.12\nO 0 -0.96 0.93\nH 0 -0.45 -1.0\nH 0 -0.55 1.76\n", 3e-3},
    {"ACETIC",
     "C 0 0 0\nC 1.55 0.13 -0.02\nO 2.17 1.22 0.27\nO 2.05 -1.19 -0.22\nH 3.01 -1.26 -0.05\nH -0.49 0.96 -0.2\n"
     "H -0.36 -0.34 0.97\nH -0.35 -0.72 -0.74\n",
     0.1},
    {"ACETALD",
     "C 0 0 0\nC 1.5 0 0\nO 2.15 1.05 0\nH 2.05 -0.96 0\nH -0.36 1.03 0\nH -0.36 -0.51 0.89\nH -0.36 -0.51 -0.89\n"},
    {"ACETONE",
     "C 0 0 0\nO 0 1.22 0\nC 1.3 -0.75 0\nC -1.3 -0.75 0\nH 1.85 -0.2 0\nH 1.3 -1.4 0.89\nH 1.3 -1.4 -0.89\n"
     "H -1.85 -0.2 0\nH -1.3 -1.4 0.89\nH -1.3 -1.4 -0.89\n",
     0.05},
    {"ETHYLENE", "C 0 0 -0.67\nC 0 0 0.67\nH 0 0.92 -1.24\nH 0 -0.92 -1.24\nH 0 0.92 1.24\nH 0 -0.92 1.24\n"},
    {"BENZENE",
     "C 1.4 0 0\nC 0.7 1.212436 0\nC -0.7 1.212436 0\nC -1.4 0 0\nC -0.7 -1.212436 0\nC 0.7 -1.212436 0\n"
     "H 2.48 0 0\nH 1.24 2.147743 0\nH -1.24 2.147743 0\nH -2.48 0 0\nH -1.24 -2.147743 0\nH 1.24 -2.147743 0\n"},
    {"METHANOL", "C 0 0 0\nO 1.42 0 0\nH 1.75 0.9 0\nH -0.36 -1.03 0\nH -0.36 0.51 0.89\nH -0.36 0.51 -0.89\n", 5e-3},
    {"H2ODIMER", "O 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\nO 2.91 0 0\nH 3.23 0.45 0.77\nH 3.23 0.45 -0.77\n", 3e-3},
    {"FORMDIMER",
     "C 0 0 0\nO 1.2 0 0\nO -0.7 1.1 0\nH -0.55 -0.95 0\nH -0.1 1.9 0\nC 1.1 4.4 0\nO -0.1 4.4 0\nO 1.8 3.3 0\n"
     "H 1.65 5.35 0\nH 1.2 2.5 0\n"},
};

// Rows of the optimised-coordinates table of a structure report (its last
// one): x y z per atom.
std::vector<double> OptimisedXyz(const std::string& opt, size_t nat) {
  std::vector<double> x;
  const std::vector<std::string> lines = testing_files::Lines(opt);
  size_t k = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("[optcartcoord]") != std::string::npos) k = i + 1;
  for (size_t i = k; k > 0 && i < lines.size() && i < k + nat; ++i) {
    std::istringstream in(lines[i]);
    std::string label;
    double v[3];
    if (in >> label >> v[0] >> v[1] >> v[2]) x.insert(x.end(), v, v + 3);
  }
  return x;
}

// The last " Optimized Gnorm  =" of the report.
double LastGnorm(const std::string& opt) {
  const auto at = opt.rfind(" Optimized Gnorm  =");
  return at == std::string::npos ? -1.0 : testing_files::ParseD(opt.substr(at + 19, 20));
}

double EnergyAt(const Atoms& m, const std::vector<double>& xyz) {
  LoadCho();
  SetMolecule(m.Z, xyz);
  return Energy().Esystem;
}

TEST(ReaxOptimisation, TenMoleculesConvergeAndEndAtLammpsMinimum) {
  TORVAN_NEED_CHO();
  const bool lammps = !testing_lammps::LammpsReaxff().empty();
  for (const OptCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Atoms m = ParseAtoms(c.atoms);
    const testing_files::JobDir dir;
    ASSERT_EQ(dir.Run("job", "#GEOOPT\n*REAX " + kChoFile + "\n\n@" + c.name + " FOPT\n" + c.atoms + "\n"), 0)
        << dir.Read("console.txt");
    const std::string opt = dir.Read(std::string(c.name) + ".opt");
    EXPECT_EQ(opt.find("LINE SEARCH FAILED"), std::string::npos) << opt.substr(opt.size() - 3000);
    EXPECT_NE(opt.find(" THE MINIMIZATION TERMINATED WITHOUT DETECTING ERRORS."), std::string::npos);
    const std::vector<double> x = OptimisedXyz(opt, m.Z.size());
    ASSERT_EQ(x.size(), m.xyz.size()) << opt;
    // The gradient test of the method: Gnorm / max(1, |X|) <= 1e-6.
    double xx = 0.0;
    for (double v : x) xx += v * v;
    const double gnorm = LastGnorm(opt);
    EXPECT_GE(gnorm, 0.0);
    EXPECT_LE(gnorm, 1e-6 * std::max(1.0, std::sqrt(xx)));
    if (!lammps) continue;

    // Both energies are the program's, so the differences by design drop
    // out but for the shift of the minimum they cause.
    const testing_lammps::LammpsMin l = testing_lammps::MinimizeLammpsReax(m.Z, m.xyz);
    ASSERT_EQ(l.xyz.size(), m.xyz.size());
    const double Emin = EnergyAt(m, x), EatLammps = EnergyAt(m, l.xyz);
    EXPECT_LT(std::fabs(EatLammps - Emin), c.shift) << "LAMMPS " << l.pe;
  }
  if (!lammps) GTEST_SKIP() << "LAMMPS with REAXFF not found: the comparison with its minimize was not made";
}

// A molecule from a rough start, distorted by up to 0.12 A along each axis
// (seeds 1 to 3, or from 1 on after the start itself), and the energies of
// the minima that such starts reach.
struct DistortedCase {
  const char* name;
  const char* atoms;
  std::vector<double> minima;  // kcal/mol
  bool asGiven;                // the start itself is the first
  size_t starts = 3;
};

const DistortedCase kDistorted[] = {
    // A start from which the optimisation ended with failed line searches,
    // the carbonyl C and the methyl C near the bond order 0.001 of the
    // conjugation threshold, and five seeds: earlier onsets left seeds 3 and
    // 4 in a notch of that onset, and wider fades some starts in a well of
    // the fade 0.078 kcal/mol above the minimum.
    {"MFORMATE",
     "C -0.003699264218 -0.012668806860 -0.036146058749\nO 0.036656184999 -0.049356494592 1.200278208005\n"
     "O 0.039829797003 1.048996259316 -0.772714913835\nH 0.011665004268 -0.946977672169 -0.643032119547\n"
     "C 0.020348039229 2.339429088796 -0.046545497245\nH -0.034284283840 3.082019315084 -0.885400270884\n"
     "H 0.887666377838 2.458894183227 0.569304697697\nH -0.859618525947 2.404877689071 0.584871373675\n",
     {-849.501749},
     true,
     6},
    // Its H6...C1 pair near the bond order 0.001 of the conjugation threshold.
    {"PROPENE",
     "C 0 0 0\nC 0 0 1.34\nC 0 -1.236189282933 2.189609355387\nH 0 -0.920851377502 -0.564298449893\n"
     "H 0 0.920851377502 -0.564298449893\nH 0 0.953335480782 1.868442486069\nH 0 -2.134486828531 1.572226557139\n"
     "H 0.885312280576 -1.270076822002 2.833114445156\nH -0.885312280576 -1.270076822002 2.833114445156\n",
     {-969.446987},
     false},
    {"ETHANE",
     "C 0 0 0.765\nC 0 0 -0.765\nH 1.018 0 1.16\nH -0.509 0.882 1.16\nH -0.509 -0.882 1.16\nH -1.018 0 -1.16\n"
     "H 0.509 -0.882 -1.16\nH 0.509 0.882 -1.16\n",
     {-794.503615},
     false},
    {"PROPANE",
     "C 0 0.58 0\nC 1.27 -0.26 0\nC -1.27 -0.26 0\nH 0 1.23 0.88\nH 0 1.23 -0.88\nH 2.16 0.38 0\nH 1.30 -0.90 0.89\n"
     "H 1.30 -0.90 -0.89\nH -2.16 0.38 0\nH -1.30 -0.90 0.89\nH -1.30 -0.90 -0.89\n",
     {-1123.802965},
     false},
    {"ETHANOL",
     "C -1.1879 -0.3829 0\nC 0 0.5526 0\nO 1.1867 -0.2472 0\nH -2.1262 0.1771 0\nH -1.1586 -1.0261 0.8835\n"
     "H -1.1586 -1.0261 -0.8835\nH 0 1.2108 0.8826\nH 0 1.2108 -0.8826\nH 1.9549 0.3303 0\n",
     {-898.204121},
     false},
    {"METHANE",
     "C 0 0 0\nH 0.63 0.63 0.63\nH -0.63 -0.63 0.63\nH -0.63 0.63 -0.63\nH 0.63 -0.63 -0.63\n",
     {-463.318474},
     false},
    {"WATER", "O 0 0 0\nH 0.9572 0 0\nH -0.24 0.9266 0\n", {-237.540908}, false},
    {"H2O2", "O 0 0.7 0\nO 0 -0.7 0\nH 0.9 0.85 0.3\nH -0.3 -0.85 0.9\n", {-291.783792}, false},
    {"BUTADIENE",
     "C 0.6 0.4 0\nC -0.6 -0.4 0\nC 1.85 -0.1 0\nC -1.85 0.1 0\nH 0.45 1.48 0\nH -0.45 -1.48 0\nH 2.72 0.55 0\n"
     "H 2.02 -1.17 0\nH -2.72 -0.55 0\nH -2.02 1.17 0\n",
     {-1150.524436},
     false},
    {"ACROLEIN",
     "C 0 0 0\nC 1.34 0 0\nC 2.1 1.25 0\nO 3.32 1.27 0\nH -0.55 0.93 0\nH -0.55 -0.93 0\nH 1.9 -0.93 0\nH 1.55 2.2 0\n",
     {-916.609131},
     false},
    {"OXIRANE",
     "C 0.73 0 0\nC -0.73 0 0\nO 0 1.23 0\nH 1.26 -0.3 0.9\nH 1.26 -0.3 -0.9\nH -1.26 -0.3 0.9\nH -1.26 -0.3 -0.9\n",
     {-717.264557},
     false},
    // A stiff ring: its bond, overcoordination and torsion slopes of up to
    // 205 kcal/mol/A cancel at the D3h minimum, where five-point differences
    // of 3e-4 A missed the gradient by 3e-5 (11 failed line searches).
    {"CPROPANE",
     "C 0.872 0 0\nC -0.436 0.755174 0\nC -0.436 -0.755174 0\nH 1.492 0 0.89\nH 1.492 0 -0.89\n"
     "H -0.746 1.29211 0.89\nH -0.746 1.29211 -0.89\nH -0.746 -1.29211 0.89\nH -0.746 -1.29211 -0.89\n",
     {-959.254710},
     false},
    {"GLYOXAL",
     "C 0 0.75 0\nC 0 -0.75 0\nO 1.05 1.35 0\nO -1.05 -1.35 0\nH -0.95 1.3 0\nH 0.95 -1.3 0\n",
     {-680.516323},
     false},
    // Linear: the torsions over its two linear angles carry the product of
    // their sines, smooth enough at the minimum for the gradient to vanish.
    {"ACETYLENE", "C 0 0 0.6\nC 0 0 -0.6\nH 0 0 1.66\nH 0 0 -1.66\n", {-475.050270}, false},
};

// Under AddressSanitizer (several times slower) each molecule runs its
// first three starts.
#ifdef TORVAN_TEST_ASAN
constexpr size_t kMostStarts = 3;
#else
constexpr size_t kMostStarts = 6;
#endif

// The atoms of a, each coordinate moved by up to amp (uniform, seeded).
std::string Distorted(const Atoms& a, uint32_t seed, double amp) {
  std::mt19937 gen(seed);
  std::ostringstream out;
  out.precision(10);
  for (size_t i = 0; i < a.Z.size(); ++i) {
    out << (a.Z[i] == 6 ? "C" : a.Z[i] == 8 ? "O" : "H");
    for (int k = 0; k < 3; ++k) {
      const double u = (static_cast<double>(gen()) + 0.5) / 4294967296.0;
      out << ' ' << a.xyz[3 * i + k] + amp * (2.0 * u - 1.0);
    }
    out << '\n';
  }
  return out.str();
}

void PrintTo(const DistortedCase& c, std::ostream* os) { *os << c.name; }

class ReaxDistortedStarts : public ::testing::TestWithParam<DistortedCase> {};

TEST_P(ReaxDistortedStarts, ReachTheGradientTestAtTheMoleculesMinima) {
  TORVAN_NEED_CHO();
  const DistortedCase& c = GetParam();
  const Atoms m = ParseAtoms(c.atoms);
  std::vector<std::string> starts;
  if (c.asGiven) starts.push_back(c.atoms);
  for (uint32_t seed = 1; starts.size() < std::min(c.starts, kMostStarts); ++seed)
    starts.push_back(Distorted(m, seed, 0.12));
  for (size_t k = 0; k < starts.size(); ++k) {
    SCOPED_TRACE(std::string(c.name) + " start " + std::to_string(k));
    const testing_files::JobDir dir;
    ASSERT_EQ(dir.Run("job", "#GEOOPT\n*REAX " + kChoFile + "\n\n@" + c.name + " FOPT\n" + starts[k] + "\n"), 0)
        << dir.Read("console.txt");
    const std::string opt = dir.Read(std::string(c.name) + ".opt");
    EXPECT_EQ(opt.find("LINE SEARCH FAILED"), std::string::npos);
    EXPECT_NE(opt.find(" THE MINIMIZATION TERMINATED WITHOUT DETECTING ERRORS."), std::string::npos);
    const std::vector<double> x = OptimisedXyz(opt, m.Z.size());
    ASSERT_EQ(x.size(), m.xyz.size()) << opt;
    double xx = 0.0;
    for (double v : x) xx += v * v;
    EXPECT_LE(LastGnorm(opt), 1e-6 * std::max(1.0, std::sqrt(xx)));
    const double E = EnergyAt(m, x);
    double nearest = 1e300;
    for (double e : c.minima)
      if (std::fabs(E - e) < std::fabs(E - nearest)) nearest = e;
    EXPECT_NEAR(E, nearest, 2e-5) << "not a minimum the molecule is known to have";
  }
}

INSTANTIATE_TEST_SUITE_P(Molecules, ReaxDistortedStarts, ::testing::ValuesIn(kDistorted),
                         [](const ::testing::TestParamInfo<DistortedCase>& p) { return std::string(p.param.name); });

// Allene's minimum has a linear C=C=C, where the torsions H-C=C=C carry the
// sine of that angle, the norm of a cross product: the energy rises from it
// as a cone and the gradient does not vanish there. From three seeded starts
// each optimisation ends at the tip (linear to 0.01 degree) with failed line
// searches, and the job report's closing WARNING names it.
TEST(ReaxOptimisation, AlleneEndsAtTheConeOfItsLinearAngleWithTheWarning) {
  TORVAN_NEED_CHO();
  const Atoms m =
      ParseAtoms("C 0 0 0\nC 0 0 1.31\nC 0 0 -1.31\nH 0.93 0 1.85\nH -0.93 0 1.85\nH 0 0.93 -1.85\nH 0 -0.93 -1.85\n");
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const testing_files::JobDir dir;
    ASSERT_EQ(dir.Run("job", "#GEOOPT\n*REAX " + kChoFile + "\n\n@ALLENE FOPT\n" + Distorted(m, seed, 0.12) + "\n"), 0)
        << dir.Read("console.txt");
    const std::string report = dir.Read("job.out");
    EXPECT_NE(
        report.find(" WARNING! The local optimization of    1 structure(s) ended short of its gradient test: ALLENE"),
        std::string::npos)
        << report;
    const std::vector<double> x = OptimisedXyz(dir.Read("ALLENE.opt"), m.Z.size());
    ASSERT_EQ(x.size(), m.xyz.size());
    EXPECT_GT(ValenceAngle(1, 0, 2, 0, x.data()), 179.99);  // degrees
  }
}

}  // namespace
}  // namespace torvan
