// The built-in ReaxFF energy against LAMMPS' REAXFF, run live on molecules,
// a carbon ring, compressed clusters and periodic cells, term by term (compute pair reaxff) with
// the charges. Where the two differ by design the case names the
// difference and bounds it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "energy/energy.h"
#include "energy/state.h"
#include "lammps_reaxff.h"
#include "reax_setup.h"
#include "water_box.h"

namespace torvan {
namespace {

using namespace testing_reax;
using namespace testing_lammps;

// A difference by design: the term, the largest gap accepted, the cause.
struct Design {
  Term term;
  double gap;
  const char* why;
};

const char* const kTriple = "the triple-bond term for any C-O bond order; LAMMPS from bond order 1 on";
const char* const kThresholds = "no LAMMPS angle and torsion thresholds (small bond orders count here)";
const char* const kHBonds = "H-bond energy tapered off from 7.0 A to the cut-off of 7.5 A; LAMMPS cuts at 7.5 A";
const char* const kImages =
    "non-bonded pairs once at the minimum-image distance; LAMMPS sums every image within the taper radius";
const char* const kDonorRamp = "an H-bond donor comes in over the bond orders 0.01-0.02; LAMMPS takes it whole at 0.01";
const char* const kCoalition = "the placement of bocutoff in the coalition term's bond-order factors";
const char* const kSigmaRise =
    "the sigma bond order rises over its first 1e-4: C-C pairs within 0.007 A of their neighbour reach (2.68 A)";

// A supercell of n^3 diamond cells of lattice constant a, each
// atom moved by up to dmax along each axis (a fixed seed), inside [0, L).
struct Crystal {
  std::vector<int> Z;
  std::vector<double> Xyz;
  double L;
};
Crystal DisplacedDiamond(int n, double a, double dmax) {
  const double base[8][3] = {{0, 0, 0},          {0, 0.5, 0.5},      {0.5, 0, 0.5},      {0.5, 0.5, 0},
                             {0.25, 0.25, 0.25}, {0.25, 0.75, 0.75}, {0.75, 0.25, 0.75}, {0.75, 0.75, 0.25}};
  std::mt19937 gen(3);
  Crystal c{{}, {}, n * a};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        for (const auto& b : base) {
          c.Z.push_back(6);
          const int cell[3] = {i, j, k};
          for (int m = 0; m < 3; ++m) {
            const double u = (static_cast<double>(gen()) + 0.5) / 4294967296.0;
            double x = (b[m] + cell[m]) * a + dmax * (2.0 * u - 1.0);
            c.Xyz.push_back(x - c.L * std::floor(x / c.L));
          }
        }
  return c;
}

struct Case {
  const char* name;
  std::vector<int> Z;
  std::vector<double> xyz;
  double box;  // > 0: periodic cube
  std::vector<Design> design;
  bool charges = true;  // QEq charges, else all zero
};

// Our value v of term t against LAMMPS' l: within the sum of the case's
// gaps for its differences by design in that term, otherwise to 1e-6 and
// 1e-10 relative (the over/undercoordination sum to 1e-8 relative: LAMMPS
// adds 1e-8 to one denominator).
void ExpectTerms(const Case& c, const std::array<double, NTerms>& v, const LammpsReax& l) {
  for (int t = 0; t < NTerms; ++t) {
    double tol = 0.0;
    std::string why;
    for (const Design& d : c.design)
      if (d.term == t) {
        tol += d.gap;
        why += std::string(" ") + d.why + ";";
      }
    if (why.empty()) tol = 1e-6 + (t == Ea ? 1e-8 : 1e-10) * std::fabs(l.term[t]);
    EXPECT_NEAR(v[t], l.term[t], tol) << c.name << ": " << kTermName[t] << why;
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cs = {
      {"water dimer, O-O 2.75 A",
       {8, 1, 1, 8, 1, 1},
       {0, 0, 0, 0.9572, 0, 0, -0.24, 0.9266, 0, 2.75, 0, 0, 3.05, 0.75, 0.45, 3.05, -0.75, 0.45},
       0.0,
       {{Et, 1e-3, kThresholds}}},
      {"ethane",
       {6, 6, 1, 1, 1, 1, 1, 1},
       {0,      0,      0.765, 0,      0, -0.765, 1.018, 0,      1.16,  -0.509, 0.882, 1.16,
        -0.509, -0.882, 1.16,  -1.018, 0, -1.16,  0.509, -0.882, -1.16, 0.509,  0.882, -1.16},
       0.0,
       {}},
      {"ethane across the corner of a periodic cell of 20 A",
       {6, 6, 1, 1, 1, 1, 1, 1},
       {0.3,    10,    0.965, 0.3,    10, 19.435, 1.318, 10,    1.36,  19.791, 10.882, 1.36,
        19.791, 9.118, 1.36,  19.282, 10, 19.04,  0.809, 9.118, 19.04, 0.809,  10.882, 19.04},
       20.0,
       {}},
      {"ethanol",
       {6, 6, 8, 1, 1, 1, 1, 1, 1},
       {-1.1879, -0.3829, 0,      0,       0.5526,  0,       1.1867,  -0.2472, 0,
        -2.1262, 0.1771,  0,      -1.1586, -1.0261, 0.8835,  -1.1586, -1.0261, -0.8835,
        0,       1.2108,  0.8826, 0,       1.2108,  -0.8826, 1.9549,  0.3303,  0},
       0.0,
       {{Eb, 1e-4, kTriple}, {Ev, 2e-4, kThresholds}, {Et, 5e-4, kThresholds}, {Eco, 1e-3, kThresholds}}},
      {"formaldehyde",
       {6, 8, 1, 1},
       {0, 0, 0, 0, 0, 1.21, 0.9, 0, -0.55, -0.9, 0, -0.55},
       0.0,
       {{Et, 2e-4, kThresholds}}},
      {"carbon monoxide", {6, 8}, {0, 0, 0, 0, 0, 1.128}, 0.0, {}},
      {"carbon dioxide", {6, 8, 8}, {0, 0, 0, 0, 0, 1.25, 0, 0, -1.25}, 0.0, {}},
      {"acetylene", {6, 6, 1, 1}, {0, 0, 0.6, 0, 0, -0.6, 0, 0, 1.66, 0, 0, -1.66}, 0.0, {}},
      // Exactly linear C=C=C: the torsions over it carry sines of zero.
      {"allene, linear",
       {6, 6, 6, 1, 1, 1, 1},
       {0,    0, 0,    -0.009999417317, 0, 1.30992366857, 0.01, 0, -1.31, 0.93, 0, 1.85, -0.93, 0,
        1.85, 0, 0.93, -1.85,           0, -0.93,         -1.85},
       0.0,
       {{Eco, 1e-3, kThresholds}}},
      {"hydrogen peroxide", {8, 8, 1, 1}, {0, 0.7, 0, 0, -0.7, 0, 0.9, 0.85, 0.3, -0.3, -0.85, 0.9}, 0.0, {}},
      {"puckered C6 ring",
       {6, 6, 6, 6, 6, 6},
       {1.4, 0, 0, 0.7, 1.21, 0.05, -0.7, 1.21, -0.05, -1.4, 0, 0, -0.7, -1.21, 0.05, 0.7, -1.21, -0.05},
       0.0,
       {}},
  };
  // Carboxylic acids: the carbonyl O a weak donor of the hydroxyl H; the
  // methyl C and the carbonyl O at the bond order 0.0012.
  cs.push_back({"formic acid",
                {6, 8, 8, 1, 1},
                {0, 0, 0, 0, 1.2, 0.12, 0, -0.96, 0.93, 0, -0.45, -1.0, 0, -0.55, 1.76},
                0.0,
                {{Ecoa, 1e-5, kCoalition}, {Ehb, 0.015, kDonorRamp}, {Et, 2e-4, kThresholds}}});
  cs.push_back({"acetic acid",
                {6, 6, 8, 8, 1, 1, 1, 1},
                {0,    0,     0,     1.55,  0.13, -0.02, 2.17,  1.22,  0.27, 2.05,  -1.19, -0.22,
                 3.01, -1.26, -0.05, -0.49, 0.96, -0.2,  -0.36, -0.34, 0.97, -0.35, -0.72, -0.74},
                0.0,
                {{Eb, 5e-4, kTriple}, {Ecoa, 0.02, kCoalition}, {Et, 2e-4, kThresholds}, {Eco, 1e-3, kThresholds}}});
  const testing_water::WaterBox w = testing_water::MakeWaterBox(4, 20.4);
  cs.push_back({"64 waters in a periodic cube of 20.4 A", w.Z, w.Xyz, w.L, {{Ehb, 0.35, kHBonds}}});
  // The C2 correction from each carbon (LAMMPS' elp).
  cs.push_back({"ethynyl radical", {1, 6, 6}, {0, 0, -1.06, 0, 0, 0, 0, 0, 1.22}, 0.0, {}});
  // Compressed clusters: many weak bonds, so LAMMPS' thresholds show.
  cs.push_back({"C3O2H4 cluster",
                {6, 6, 6, 8, 8, 1, 1, 1, 1},
                {1.448, 1.791, 2.957, 0.591, 1.638, 2.016, 2.538, 0.301, 0.971, 0.134, 3.143, 3.087, 2.093, 1.97,
                 0.504, 0.048, 1.691, 0.191, 1.661, 2.049, 1.599, 3.192, 3.186, 2.689, 0.925, 0.225, 2.452},
                0.0,
                {{Ecoa, 1e-5, kThresholds}, {Et, 0.15, kThresholds}, {Eco, 4e-3, kThresholds}}});
  cs.push_back({"C8 cluster",
                {6, 6, 6, 6, 6, 6, 6, 6},
                {1.869, 2.225, 2.386, 0.087, 1.397, 2.83,  1.947, 2.703, 0.34,  1.407, 0.74, 1.631,
                 0.479, 2.391, 0.416, 1.852, 0.38,  0.005, 0.614, 2.823, 2.072, 0.027, 0.14, 0.543},
                0.0,
                {{Et, 0.015, kThresholds}, {Eco, 7e-3, kThresholds}}});
  // Bonds across every face of a small cell; zero charges.
  const Crystal d = DisplacedDiamond(2, 3.567, 0.15);
  cs.push_back({"64 carbons of diamond displaced by up to 0.15 A, periodic cube of 7.13 A",
                d.Z,
                d.Xyz,
                d.L,
                {{Ev, 1e-5, kThresholds},
                 {Ew, 120.0, kImages},
                 {Eb, 5e-3, kSigmaRise},
                 {Ea, 2e-3, kSigmaRise},
                 {Ev, 1e-3, kSigmaRise},
                 {Et, 3e-4, kSigmaRise},
                 {Eco, 3e-4, kSigmaRise}},
                false});
  return cs;
}

TEST(ReaxLammps, TermsAndChargesAgree) {
  TORVAN_NEED_LAMMPS_REAXFF();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    LoadCho();
    gReax.energy.onsetWidth = 0.0;  // the onsets as plain thresholds, as LAMMPS has them
    SetMolecule(c.Z, c.xyz, c.box);
    if (!c.charges) SetChargeModel(5);
    const std::array<double, NTerms> v = AsLammps(Energy());
    const LammpsReax l = RunLammpsReax(c.Z, c.xyz, c.box, c.charges);
    ExpectTerms(c, v, l);
    for (size_t i = 0; i < c.Z.size(); ++i) EXPECT_NEAR(gCtl.cur.Q[i], l.q[i], 1e-8) << c.name << " atom " << i + 1;
  }
}

// Five-point differences (h = 1e-3) of the energy at zero charges against
// LAMMPS' forces, for the cases without a difference by design.
TEST(ReaxLammps, ZeroChargeForcesAgree) {
  TORVAN_NEED_LAMMPS_REAXFF();
  for (const Case& c : Cases()) {
    if (!c.design.empty()) continue;
    SCOPED_TRACE(c.name);
    LoadCho();
    SetMolecule(c.Z, c.xyz, c.box);
    SetChargeModel(5);
    const LammpsReax l = RunLammpsReax(c.Z, c.xyz, c.box, false);
    std::vector<double>& X = gCtl.cur.Xyz;
    const double h = 1e-3;
    for (size_t k = 0; k < X.size(); ++k) {
      const double x = X[k];
      double E[4];
      const double steps[4] = {2 * h, h, -h, -2 * h};
      for (int m = 0; m < 4; ++m) {
        X[k] = x + steps[m];
        E[m] = Energy().Esystem;
      }
      X[k] = x;
      const double F = -(8.0 * (E[1] - E[2]) - (E[0] - E[3])) / (12.0 * h);
      EXPECT_NEAR(F, l.f[k], 1e-3) << c.name << " coordinate " << k + 1;
    }
  }
}

// Pairs just above the bond order 0.001 of the angle and torsion terms,
// which the onsets above that threshold took in part: the coalition and
// conjugation terms count them whole, as LAMMPS does, and only the rounding
// of the valence-angle and torsion kinks (0.00095 to 0.00105) holds those
// inside it, so the terms change by far less than the onsets did (0.117
// and 0.133 kcal/mol in methyl formate and ethylene glycol), the gradient by
// the rounding's slope; methyl formate's pair, above the rounding, not at
// all. With LAMMPS' plain thresholds (onsetWidth 0) every term of propene
// agrees with LAMMPS to 1e-6 and the difference gradient with its forces to
// 1e-3 kcal/mol/A; each case gives the largest change of a term and of a
// gradient component against the plain thresholds (to 5 %).
TEST(ReaxLammps, OnsetPairsAreTheDifferences) {
  TORVAN_NEED_CHO();
  struct OnsetCase {
    const char* name;
    std::vector<int> Z;
    std::vector<double> xyz;
    double gap, forceGap;  // largest change of a term (kcal/mol) and of a gradient component (kcal/mol/A)
    bool lammps;           // compared with LAMMPS at plain thresholds
  };
  const OnsetCase cases[] = {
      {"propene, H6...C1 at bond order 0.001017",
       {6, 6, 6, 1, 1, 1, 1, 1, 1},
       {0,
        0,
        0,
        0,
        0,
        1.34,
        0,
        -1.236189282933,
        2.189609355387,
        0,
        -0.920851377502,
        -0.564298449893,
        0,
        0.920851377502,
        -0.564298449893,
        0,
        0.953335480782,
        1.868442486069,
        0,
        -2.134486828531,
        1.572226557139,
        0.885312280576,
        -1.270076822002,
        2.833114445156,
        -0.885312280576,
        -1.270076822002,
        2.833114445156},
       2.594e-5,
       1.958e-2,
       true},
      {"methyl formate, carbonyl C...methyl C at bond order 0.00108",
       {6, 8, 8, 1, 6, 1, 1, 1},
       {0.02103162009595, -0.07265518041424, -0.05958145988710, 0.02093785650790,  0.00900226128912,  1.22441944246571,
        0.02064968383945, 1.06431898669113,  -0.89968629722117, 0.02033169688302,  -1.04226518194378, -0.55361463173870,
        0.00632830295597, 2.34351022639131,  -0.09808114920463, -0.02107911961996, 3.22134414134569,  -0.74912300587862,
        0.89177444578708, 2.41967516969893,  0.54071874286366,  -0.86141052126882, 2.38235591610671,  0.56736548282774},
       0.0,
       0.0,
       false},
      {"ethylene glycol, C1...O4 at bond order 0.00105",
       {6, 6, 8, 8, 1, 1, 1, 1, 1, 1},
       {-0.16726233151156,  0.77780577684125,   0.20824337775493,  0.18254510989483,  -0.72299196025559,
        -0.10373340859089,  1.05640556219764,   1.52736204785279,  0.39917384182480,  -1.067701168411534,
        -1.540992587288616, -0.309959652615204, -0.75661501724770, 1.19878217915874,  -0.61089143600358,
        -0.78548236522724,  0.82799315528829,   1.10859137298432,  0.80076508458996,  -0.77317934230734,
        -1.00408144329168,  0.77189785570866,   -1.14396834406406, 0.71540136914392,  1.45071555921161,
        1.87495391556484,   -0.41534384155816,  -1.43543267404284, -1.82014016355955, 0.51985394375067},
       1.017e-7,
       3.460e-3,
       false},
  };
  const bool lammps = !testing_lammps::LammpsReaxff().empty();
  for (const OnsetCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<double, NTerms> v[2];
    std::vector<double> G[2];
    for (int w = 0; w < 2; ++w) {
      LoadCho();
      SetMolecule(c.Z, c.xyz);
      gEn.pot.NPot = 1;
      gEn.pot.PotDef_[0].iPotType = 4;
      gEn.es.iServer = Server::BuiltIn;
      gReax.energy.onsetWidth = w;
      v[w] = AsLammps(Energy());
      std::vector<double> X = gCtl.cur.Xyz;
      G[w].resize(X.size());
      double F = 0.0;
      CalcEnergyGrad(static_cast<int>(X.size()), X.data(), F, G[w].data());
    }
    double dv = 0.0, dg = 0.0;
    for (int t = 0; t < NTerms; ++t) dv = std::max(dv, std::fabs(v[1][t] - v[0][t]));
    for (size_t k = 0; k < G[0].size(); ++k) dg = std::max(dg, std::fabs(G[1][k] - G[0][k]));
    EXPECT_NEAR(dv, c.gap, 0.05 * c.gap);
    EXPECT_NEAR(dg, c.forceGap, 0.05 * c.forceGap);
    if (!c.lammps || !lammps) continue;
    const LammpsReax l = RunLammpsReax(c.Z, c.xyz, 0.0, true);
    for (int t = 0; t < NTerms; ++t) EXPECT_NEAR(v[0][t], l.term[t], 1e-6) << kTermName[t];
    for (size_t k = 0; k < G[0].size(); ++k) EXPECT_NEAR(G[0][k], -l.f[k], 1e-3) << "coordinate " << k + 1;
  }
  if (!lammps) GTEST_SKIP() << "LAMMPS with REAXFF not found: propene was not compared with it";
}

}  // namespace
}  // namespace torvan
