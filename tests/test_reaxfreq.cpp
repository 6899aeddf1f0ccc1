// Frequencies of the built-in ReaxFF at minima whose weak pairs (bond
// orders near the list threshold 0.001) lie within the Hessian's stencil:
// the difference Hessian from gradients at +-h and +-2h (h = 0.01 A, that of
// FREQ) gives no imaginary mode and, above 50 cm-1, the frequencies of steps
// three times smaller to 1 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "control/state.h"
#include "energy/energy.h"
#include "energy/state.h"
#include "localopt/localopt.h"
#include "reax_setup.h"

namespace torvan {
namespace {

using namespace testing_reax;

struct Minimum {
  const char* name;
  std::vector<int> Z;
  std::vector<double> xyz;
};

// Frequencies (cm-1, ascending) of the current structure at X from the
// difference Hessian of step h.
std::vector<double> Frequencies(std::vector<double> X, double h) {
  const int n = static_cast<int>(X.size());
  const size_t nn = X.size();
  std::vector<double> H(nn * nn), g[4], D(nn), V(nn * nn), F(nn);
  std::vector<int> atom(nn);
  for (size_t j = 0; j < nn; ++j) atom[j] = static_cast<int>(j / 3);
  const double steps[4] = {-2.0 * h, -h, h, 2.0 * h};
  double E = 0.0;
  for (size_t j = 0; j < nn; ++j) {
    const double x0 = X[j];
    for (int m = 0; m < 4; ++m) {
      g[m].resize(nn);
      X[j] = x0 + steps[m];
      gCtl.cur.Xyz = X;
      CalcEnergyGrad(n, X.data(), E, g[m].data());
    }
    X[j] = x0;
    for (size_t i = 0; i < nn; ++i) H[j + i * nn] = (8.0 * (g[2][i] - g[1][i]) - g[3][i] + g[0][i]) / (12.0 * h);
  }
  HessianFrequencies(n, H.data(), atom.data(), D.data(), V.data(), F.data());
  std::sort(F.begin(), F.end());
  return F;
}

TEST(ReaxFrequencies, NoImaginaryModeAndStepsAgreeAtMinima) {
  TORVAN_NEED_CHO();
  const Minimum minima[] = {
      // Its carbonyl C...methyl C at a bond order about 0.001, where an
      // onset over 0.001-0.0011 gave -1660 cm-1 with the smaller steps.
      {"methyl formate",
       {6, 8, 8, 1, 6, 1, 1, 1},
       {0.00718999555718,  -0.05316317179446, -0.09291448797641, 0.06484967476275,  0.00787694519787,
        1.18928393297944,  -0.03897800144710, 1.09860083821005,  -0.91428428812104, -0.00901724609344,
        -1.00687715567047, -0.61345222011951, -0.01131834171205, 2.35461822853026,  -0.08946183162806,
        -0.04689500055981, 3.24421323084088,  -0.72205170616617, 0.89463773994639,  2.39535516075581,
        0.52099282126163,  -0.85884211503792, 2.38176240883757,  0.60049284273038}},
      {"dimethyl ether",
       {6, 8, 6, 1, 1, 1, 1, 1, 1},
       {-0.06051507738923, -0.01194824965591, -0.02129955100461, -0.05206959738221, -0.01395828470978,
        1.44113438840860,  1.30877682390014,  0.02711921148709,  1.97517376051378,  -1.08236978262253,
        -0.04279991040234, -0.41801721044747, 0.48977445305451,  -0.87101267204326, -0.42676676222826,
        0.43583441047530,  0.88060145466034,  -0.42404775718525, 1.31111705111506,  0.02548899680560,
        3.07176649629913,  1.84696333315880,  0.92086256985237,  1.63342532172048,  1.90090330117788,
        -0.83075155863091, 1.63070622710052}},
      // The cyclic minimum (-727.24047 kcal/mol), no pair in the angle and
      // torsion onsets or the sigma rise; a stationary point 0.0013 above it,
      // with one H...O inside the rise, gave 231 and 271 cm-1 for its 280
      // cm-1 mode.
      {"water trimer",
       {8, 1, 1, 8, 1, 1, 8, 1, 1},
       {1.85053741751835,  -0.02470112107650, 0.26477781767643,  1.13471379891633,  0.61928335624530,
        0.36246802172544,  2.70249137748313,  0.39546810289019,  0.45877712869312,  -0.94311270604035,
        1.57033071144169,  0.40593971871514,  -1.14362687997596, 0.65934520413775,  0.14794299353881,
        -1.76184357667947, 2.08680637990164,  0.46012556410639,  -0.90742442348902, -1.54562946072557,
        -0.40526520584835, 0.00891348023810,  -1.27862841547590, -0.24495885068267, -0.94064769165334,
        -2.48227474268588, -0.65344919333135}},
  };
  for (const Minimum& m : minima) {
    SCOPED_TRACE(m.name);
    LoadCho();
    SetMolecule(m.Z, m.xyz);
    gEn.pot.NPot = 1;
    gEn.pot.PotDef_[0].iPotType = 4;
    gEn.es.iServer = Server::BuiltIn;
    gCtl.cur.Mass.resize(m.Z.size());
    for (size_t i = 0; i < m.Z.size(); ++i) gCtl.cur.Mass[i] = m.Z[i] == 6 ? 12.0 : m.Z[i] == 8 ? 15.99491 : 1.00782;
    const std::vector<double> f = Frequencies(m.xyz, 0.01), f3 = Frequencies(m.xyz, 0.01 / 3.0);
    ASSERT_EQ(f.size(), f3.size());
    for (size_t k = 0; k < f.size(); ++k) {
      EXPECT_GE(f[k], 0.0) << "mode " << k + 1;
      EXPECT_GE(f3[k], 0.0) << "mode " << k + 1 << ", steps 3 times smaller";
      if (f[k] > 50.0) {
        EXPECT_NEAR(f3[k], f[k], 0.01 * f[k]) << "mode " << k + 1;
      }
    }
  }
}

}  // namespace
}  // namespace torvan
