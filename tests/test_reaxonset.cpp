// The onsets of the built-in ReaxFF energy against the difference gradient
// of an optimisation: along scans through each onset the five-point gradient
// (h = kNumGradStep, charges frozen at the base point) equals the local
// derivative, five-point differences at h = 1e-6 with the charges solved at
// every geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "control/state.h"
#include "energy/energy.h"
#include "energy/state.h"
#include "reax_setup.h"

namespace torvan {
namespace {

using namespace testing_reax;

struct Scan {
  const char* name;
  std::vector<int> Z;
  std::vector<double> xyz;
  int i, j;         // the pair: atoms first..last move along i->j (0-based)
  int first, last;  // atoms moved
  double lo, hi;    // range of the move, A
  double tol;       // largest difference allowed, kcal/mol/A
};

// Methyl formate where a failed optimisation ended (its carbonyl C and methyl
// C at the bond order 0.00108), water dimer, and ethylene glycol at its
// minimum (C1...O4 at 0.0027).
const std::vector<int> kFormateZ = {6, 8, 8, 1, 6, 1, 1, 1};
const std::vector<double> kFormate = {
    0.02103162009595, -0.07265518041424, -0.05958145988710, 0.02093785650790,  0.00900226128912,  1.22441944246571,
    0.02064968383945, 1.06431898669113,  -0.89968629722117, 0.02033169688302,  -1.04226518194378, -0.55361463173870,
    0.00632830295597, 2.34351022639131,  -0.09808114920463, -0.02107911961996, 3.22134414134569,  -0.74912300587862,
    0.89177444578708, 2.41967516969893,  0.54071874286366,  -0.86141052126882, 2.38235591610671,  0.56736548282774};
const std::vector<int> kDimerZ = {8, 1, 1, 8, 1, 1};
const std::vector<double> kDimer = {
    -0.09770643888026, -0.01935931865364, -0.00000000378990, 0.86881929856729, 0.00433001205191, -0.00000000463876,
    -0.46474916385035, 0.87837213508424,  0.00000000482880,  2.89001793743222, 0.36954597368750, 0.00000000416511,
    3.44680917941462,  0.29855553425482,  0.79241511073545,  3.44680918298524, 0.29855566784708, -0.79241511120165};
const std::vector<int> kGlycolZ = {6, 6, 8, 8, 1, 1, 1, 1, 1, 1};
const std::vector<double> kGlycol = {
    -0.16726233151156, 0.77780577684125,  0.20824337775493,  0.18254510989483,  -0.72299196025559, -0.10373340859089,
    1.05640556219764,  1.52736204785279,  0.39917384182480,  -1.04112277873703, -1.47254826439532, -0.29466377519714,
    -0.75661501724770, 1.19878217915874,  -0.61089143600358, -0.78548236522724, 0.82799315528829,  1.10859137298432,
    0.80076508458996,  -0.77317934230734, -1.00408144329168, 0.77189785570866,  -1.14396834406406, 0.71540136914392,
    1.45071555921161,  1.87495391556484,  -0.41534384155816, -1.43543267404284, -1.82014016355955, 0.51985394375067};

// Methyl acetate with its carbonyl O and ester O where the sigma bond order
// of the pair is 1e-4, 0.005 A inside their neighbour reach.
const std::vector<int> kAcetateZ = {6, 8, 8, 6, 6, 1, 1, 1, 1, 1, 1};
const std::vector<double> kAcetate = {0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      1.21,
                                      0,
                                      1.177267346629,
                                      -0.812684685732,
                                      0,
                                      -1.213525491562,
                                      -0.881677878439,
                                      0,
                                      2.366526179737,
                                      0.006392130600,
                                      0,
                                      -2.117176445647,
                                      -0.272157613656,
                                      -0.887039472671,
                                      -1.214104691703,
                                      -1.515129248673,
                                      0.887039472671,
                                      -1.214104691703,
                                      -1.515129248673,
                                      0,
                                      3.157184244141,
                                      -0.743914356906,
                                      0.884188282889,
                                      2.430809360390,
                                      0.640567779050,
                                      -0.884188282889,
                                      2.430809360390,
                                      0.640567779050};

// Energy of the current structure with its charges solved.
double SolvedEnergy(const std::vector<double>& x) {
  gCtl.cur.Xyz = x;
  gEn.es.iNumGrad = 0;
  return Energy().Esystem;
}

TEST(ReaxOnsets, FivePointGradientIsTheLocalDerivativeAlongScans) {
  TORVAN_NEED_CHO();
  const Scan scans[] = {
      // Bond order 0.00097 to 0.00114: the top of the conjugation fade
      // (below 0.001) and the valence-angle and torsion rounding (0.00095 to
      // 0.00105).
      {"methyl formate, carbonyl C...methyl C", kFormateZ, kFormate, 0, 4, 4, 4, -0.0026, 0.0012, 2e-5},
      // Through the whole fade and rounding, 0.00106 down to 0.00089, past
      // their lower ends, where the angle and torsion lists take the pair
      // (0.00095).
      {"methyl formate, carbonyl C...methyl C through the fade", kFormateZ, kFormate, 0, 4, 4, 4, -0.0045, -0.0005,
       2e-5},
      // On through the rounding, to the bond order 0.006.
      {"methyl formate, carbonyl C...methyl C to 0.006", kFormateZ, kFormate, 0, 4, 4, 4, 0.0, 0.06, 2e-5},
      // 0.00097 to 0.0011, an O-C...O angle: the coalition fade besides.
      {"ethylene glycol, C1...O4", kGlycolZ, kGlycol, 0, 3, 3, 3, 0.068, 0.080, 2e-5},
      {"ethylene glycol, C1...O4 to 0.006", kGlycolZ, kGlycol, 0, 3, 3, 3, -0.08, 0.08, 2e-5},
      // The acceptor water pushed in: its O, the weak neighbour of the
      // bridging H, becomes a donor above the bond order 0.01.
      {"water dimer, H-bond donor threshold", kDimerZ, kDimer, 1, 3, 3, 5, -0.30, -0.07, 2e-5},
      // Pulled out through the whole donor fade below 0.01 (0.0112 down to
      // 0.0087; the fade ends at 0.0095).
      {"water dimer, H-bond donor fade", kDimerZ, kDimer, 1, 3, 3, 5, -0.095, -0.065, 2e-5},
      // On out to the bond order 1.4e-4.
      {"water dimer, below the donor fade", kDimerZ, kDimer, 1, 3, 3, 5, -0.07, 0.19, 2e-5},
      // Pulled out through the sigma bond order's rise from zero (2.27 A).
      {"water dimer, O...H at the neighbour reach", kDimerZ, kDimer, 1, 3, 3, 5, 0.19, 0.23, 1e-4},
      // The ester O moved out through the whole rise of the O...O sigma bond
      // order (5e-4 to 0) and the neighbour reach.
      {"methyl acetate, O...O through the sigma rise", kAcetateZ, kAcetate, 1, 2, 2, 2, -0.024, 0.008, 1e-4},
      // H...O through the H-bond taper, 7.0 to 7.5 A.
      {"water dimer, H-bond taper", kDimerZ, kDimer, 1, 3, 3, 5, 4.9, 5.5, 2e-5},
  };
  const int points = 16;
  for (const Scan& sc : scans) {
    SCOPED_TRACE(sc.name);
    LoadCho();
    SetMolecule(sc.Z, sc.xyz);
    gEn.pot.NPot = 1;
    gEn.pot.PotDef_[0].iPotType = 4;
    gEn.es.iServer = Server::BuiltIn;
    double d[3], r = 0.0;
    for (int k = 0; k < 3; ++k) {
      d[k] = sc.xyz[3 * sc.j + k] - sc.xyz[3 * sc.i + k];
      r += d[k] * d[k];
    }
    for (double& v : d) v /= std::sqrt(r);
    const int n = static_cast<int>(sc.xyz.size());
    for (int p = 0; p <= points; ++p) {
      const double s = sc.lo + (sc.hi - sc.lo) * p / points;
      std::vector<double> x = sc.xyz;
      for (int a = sc.first; a <= sc.last; ++a)
        for (int k = 0; k < 3; ++k) x[3 * a + k] += s * d[k];
      std::vector<double> X = x, G(n);
      double F = 0.0;
      gCtl.cur.Xyz = x;
      CalcEnergyGrad(n, X.data(), F, G.data());
      for (int k = 0; k < n; ++k) {
        const double h = 1e-6, steps[4] = {h, -h, 2 * h, -2 * h};
        double E[4];
        for (int m = 0; m < 4; ++m) {
          std::vector<double> y = x;
          y[k] += steps[m];
          E[m] = SolvedEnergy(y);
        }
        const double local = (8.0 * (E[0] - E[1]) - (E[2] - E[3])) / (12.0 * h);
        EXPECT_NEAR(G[k], local, sc.tol) << "move " << s << " A, coordinate " << k + 1;
      }
    }
  }
}

}  // namespace
}  // namespace torvan
