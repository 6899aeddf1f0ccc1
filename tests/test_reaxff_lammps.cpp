// The built-in ReaxFF energy against LAMMPS' REAXFF, run live on molecules,
// a carbon ring and periodic cells, term by term (compute pair reaxff) with
// the charges. Where the two differ by design the case names the
// difference and bounds it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lammps_reaxff.h"
#include "reax_setup.h"
#include "water_box.h"

namespace torvan {
namespace {

using namespace testing_reax;
using testing_lammps::LammpsReax;
using testing_lammps::RunLammpsReax;

// Terms in the order of LAMMPS' compute pair reaxff.
enum Term { Eb, Ea, Elp, Emol, Ev, Epen, Ecoa, Ehb, Et, Eco, Ew, Ep, Efi, Eqeq, NTerms };
const char* const kTermName[NTerms] = {"eb (Ebond+Etrip)", "ea (Eover+Eunder)", "elp (Elp+Ec2)", "emol",
                                       "ev (Eval)", "epen", "ecoa", "ehb", "et (Etors)", "eco (Econj)",
                                       "ew (Evdw)", "ep (Ecoul)", "efi", "eqeq (Epol)"};

// Our terms grouped as LAMMPS reports them; Epol converted to its 23.02
// kcal/mol per eV (ours: 23.060549).
std::array<double, NTerms> AsLammps(const ReaxTerms& T) {
  std::array<double, NTerms> v{};
  v[Eb] = T.Ebond + T.Etrip;
  v[Ea] = T.Eover + T.Eunder;
  v[Elp] = T.Elp + T.Ec2;
  v[Ev] = T.Eval;
  v[Epen] = T.Epen;
  v[Ecoa] = T.Ecoa;
  v[Ehb] = T.Ehbond;
  v[Et] = T.Etors;
  v[Eco] = T.Econj;
  v[Ew] = T.Evdw;
  v[Ep] = T.Ecoul;
  v[Eqeq] = T.Epol * 23.02 / 23.060549;
  return v;
}

// A difference by design: the term, the largest gap accepted, the cause.
struct Design {
  Term term;
  double gap;
  const char* why;
};

const char* const kBondList =
    "bond energy only over bonds (corrected BO >= cut-off); LAMMPS sums it over its whole bond list";
const char* const kThresholds = "no LAMMPS angle and torsion thresholds (small bond orders count here)";
const char* const kHBonds = "H-bonds only between list neighbours of BO >= 0.01; LAMMPS takes acceptors to 7.5 A";
const char* const kLinear = "a linear angle starts no torsion, so no conjugation term; LAMMPS keeps it";

struct Case {
  const char* name;
  std::vector<int> Z;
  std::vector<double> xyz;
  double box;  // > 0: periodic cube
  std::vector<Design> design;
};

// Our value v of term t against LAMMPS' l: within the case's gap for a
// difference by design, otherwise to 1e-6 (the over/undercoordination sum to
// 1e-8 relative more: LAMMPS adds 1e-8 to one denominator).
void ExpectTerms(const Case& c, const std::array<double, NTerms>& v, const LammpsReax& l) {
  for (int t = 0; t < NTerms; ++t) {
    double tol = 1e-6 + (t == Ea ? 1e-8 * std::fabs(l.term[t]) : 0.0);
    const char* why = "";
    for (const Design& d : c.design)
      if (d.term == t) {
        tol = d.gap;
        why = d.why;
      }
    EXPECT_NEAR(v[t], l.term[t], tol) << c.name << ": " << kTermName[t] << " " << why;
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cs = {
      {"water dimer, O-O 2.75 A",
       {8, 1, 1, 8, 1, 1},
       {0, 0, 0, 0.9572, 0, 0, -0.24, 0.9266, 0, 2.75, 0, 0, 3.05, 0.75, 0.45, 3.05, -0.75, 0.45},
       0.0,
       {{Ehb, 0.3, kHBonds}, {Et, 1e-3, kThresholds}}},
      {"ethane",
       {6, 6, 1, 1, 1, 1, 1, 1},
       {0, 0, 0.765, 0, 0, -0.765, 1.018, 0, 1.16, -0.509, 0.882, 1.16, -0.509, -0.882, 1.16, -1.018, 0, -1.16,
        0.509, -0.882, -1.16, 0.509, 0.882, -1.16},
       0.0,
       {{Eb, 0.01, kBondList}}},
      {"ethane across the corner of a periodic cell of 20 A",
       {6, 6, 1, 1, 1, 1, 1, 1},
       {0.3, 10, 0.965, 0.3, 10, 19.435, 1.318, 10, 1.36, 19.791, 10.882, 1.36, 19.791, 9.118, 1.36, 19.282, 10,
        19.04, 0.809, 9.118, 19.04, 0.809, 10.882, 19.04},
       20.0,
       {{Eb, 0.01, kBondList}}},
      {"ethanol",
       {6, 6, 8, 1, 1, 1, 1, 1, 1},
       {-1.1879, -0.3829, 0, 0, 0.5526, 0, 1.1867, -0.2472, 0, -2.1262, 0.1771, 0, -1.1586, -1.0261, 0.8835,
        -1.1586, -1.0261, -0.8835, 0, 1.2108, 0.8826, 0, 1.2108, -0.8826, 1.9549, 0.3303, 0},
       0.0,
       {{Eb, 0.02, kBondList}, {Ev, 2e-4, kThresholds}, {Et, 5e-4, kThresholds}, {Eco, 1e-3, kThresholds}}},
      {"formaldehyde", {6, 8, 1, 1}, {0, 0, 0, 0, 0, 1.21, 0.9, 0, -0.55, -0.9, 0, -0.55}, 0.0,
       {{Et, 2e-4, kThresholds}}},
      {"carbon monoxide", {6, 8}, {0, 0, 0, 0, 0, 1.128}, 0.0, {}},
      {"carbon dioxide", {6, 8, 8}, {0, 0, 0, 0, 0, 1.25, 0, 0, -1.25}, 0.0, {}},
      {"acetylene", {6, 6, 1, 1}, {0, 0, 0.6, 0, 0, -0.6, 0, 0, 1.66, 0, 0, -1.66}, 0.0,
       {{Eb, 0.03, kBondList}, {Eco, 0.07, kLinear}}},
      {"hydrogen peroxide", {8, 8, 1, 1}, {0, 0.7, 0, 0, -0.7, 0, 0.9, 0.85, 0.3, -0.3, -0.85, 0.9}, 0.0, {}},
      {"puckered C6 ring",
       {6, 6, 6, 6, 6, 6},
       {1.4, 0, 0, 0.7, 1.21, 0.05, -0.7, 1.21, -0.05, -1.4, 0, 0, -0.7, -1.21, 0.05, 0.7, -1.21, -0.05},
       0.0,
       {}},
  };
  const testing_water::WaterBox w = testing_water::MakeWaterBox(4, 20.4);
  cs.push_back({"64 waters in a periodic cube of 20.4 A", w.Z, w.Xyz, w.L, {{Ehb, 100.0, kHBonds}}});
  return cs;
}

TEST(ReaxLammps, TermsAndChargesAgree) {
  TORVAN_NEED_LAMMPS_REAXFF();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    LoadCho();
    SetMolecule(c.Z, c.xyz, c.box);
    const std::array<double, NTerms> v = AsLammps(Energy());
    const LammpsReax l = RunLammpsReax(c.Z, c.xyz, c.box, true);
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

}  // namespace
}  // namespace torvan
