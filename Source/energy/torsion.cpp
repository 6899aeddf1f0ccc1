// Torsion potential (TORS): V(phi) = sum over m of V_m*(1 + cos(m*phi - delta_m))
// over the torsions p-q-r-s joined from pairs of valence-angle triplets.
#include <algorithm>
#include <cmath>
#include <string>

#include "control/constants.h"
#include "control/fortformat.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/pairloop.h"
#include "energy/potential.h"
#include "energy/potfamily.h"
#include "energy/state.h"

namespace torvan {

void TorsionTerm(int ip, int nh, int p, int q, int r, int s, PotEval& ev, double& E) {
  const PairGeom& g = ev.g;
  double b1[3], b2[3], b3[3];
  g.DiffOnly(q, p, b1[0], b1[1], b1[2]);
  g.DiffOnly(r, q, b2[0], b2[1], b2[2]);
  g.DiffOnly(s, r, b3[0], b3[1], b3[2]);
  auto cross = [](const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
  };
  auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  double u1[3], u2[3];
  cross(b1, b2, u1);
  cross(b2, b3, u2);
  const double u1sq = dot(u1, u1), u2sq = dot(u2, u2);
  const double nb2 = std::sqrt(dot(b2, b2));
  const double nu = std::sqrt(u1sq * u2sq);
  // A chain with three collinear atoms has no dihedral: phi = 0, no gradient.
  const bool degenerate = nu < 1e-16;
  double cphi = 1.0, sphi = 0.0;
  if (!degenerate) {
    cphi = dot(u1, u2) / nu;
    sphi = nb2 * dot(b1, u2) / nu;
  }
  const double phi = std::atan2(sphi, cphi);
  // atan2 of the unnormalised pair; the recurrence needs the unit pair.
  const double c1 = std::cos(phi), s1 = std::sin(phi);

  const double* P = gEn.pot.Par[ip].data();
  const double deg = kDegToRad;
  double e = 0.0, dedphi = 0.0;
  double cm = 1.0, sm = 0.0;  // cos(m*phi), sin(m*phi)
  for (int m = 1; m <= nh; ++m) {
    const double cn = cm * c1 - sm * s1;
    sm = sm * c1 + cm * s1;
    cm = cn;
    const double V = P[2 * m - 2], dl = P[2 * m - 1] * deg;
    const double cd = std::cos(dl), sd = std::sin(dl);
    e += V * (1.0 + (cm * cd + sm * sd));
    dedphi -= m * V * (sm * cd - cm * sd);
  }
  E = e;
  if (!ev.grad || degenerate) return;

  double dp[3], ds[3], dq[3], dr[3];
  const double fp = nb2 / u1sq, fs = nb2 / u2sq;
  const double t1 = dot(b1, b2) / (nb2 * u1sq), t3 = dot(b3, b2) / (nb2 * u2sq);
  for (int k = 0; k < 3; ++k) {
    dp[k] = -fp * u1[k];
    ds[k] = fs * u2[k];
    const double T = t1 * u1[k] + t3 * u2[k];
    dq[k] = -dp[k] + T;
    dr[k] = -ds[k] - T;
  }
  double* G = ev.GradC;
  for (int k = 0; k < 3; ++k) {
    G[3 * p + k] += dedphi * dp[k];
    G[3 * q + k] += dedphi * dq[k];
    G[3 * r + k] += dedphi * dr[k];
    G[3 * s + k] += dedphi * ds[k];
  }
  const double rad2deg = kRadToDegPi5;
  std::ostream& u6 = Unit(kStructureReport);
  u6 << "\n\n";
  FWrite(u6, "(A,6F12.4)",
         {"E, dEdv", E, dedphi, std::acos(cphi < -1.0 ? -1.0 : (cphi > 1.0 ? 1.0 : cphi)) * rad2deg, phi * rad2deg,
          cphi, sphi});
  FWrite(u6, "(A,I3,3F12.4)", {"i,DvdRi", p + 1, dp[0], dp[1], dp[2]});
  FWrite(u6, "(A,I3,3F12.4)", {"j,DvdRj", q + 1, dq[0], dq[1], dq[2]});
  FWrite(u6, "(A,I3,3F12.4)", {"k,DvdRk", r + 1, dr[0], dr[1], dr[2]});
  FWrite(u6, "(A,I3,3F12.4)", {"l,DvdRl", s + 1, ds[0], ds[1], ds[2]});
}

namespace {

// Torsions that one evaluation serves at most: each writes its lines to the
// structure report, so more would be a run that does not end.
constexpr long long kMaxTorsions = 2000000;

// The arms of every apex as the triplet enumeration sees them, into
// w.armStart/w.arm.
void BuildArms(const PotEval& ev, int Z1, int Z2, double limit, EnergyWork& w) {
  const int n = ev.g.NAt;
  w.armStart.assign(n + 1, 0);
  w.arm.clear();
  for (int i = 0; i < n; ++i) {
    w.armStart[i] = static_cast<int>(w.arm.size());
    ForArms(ev, i, Z1, Z2, limit, [&](int j, double, double, double, double) { w.arm.push_back(j); });
  }
  w.armStart[n] = static_cast<int>(w.arm.size());
}

bool HasArm(const EnergyWork& w, int apex, int atom) {
  const int* b = w.arm.data() + w.armStart[apex];
  const int* e = w.arm.data() + w.armStart[apex + 1];
  return std::binary_search(b, e, atom);
}

// Number of torsions p-q-r-s: per central bond q < r (each an arm of the
// other), p an arm of q other than r, s an arm of r other than q, s != p.
// The product of the arm counts bounds it; the common arms are counted only
// when the bound exceeds the limit.
long long CountTorsions(const EnergyWork& w, int n) {
  long long bound = 0;
  for (int q = 0; q < n; ++q)
    for (int a = w.armStart[q]; a < w.armStart[q + 1]; ++a) {
      const int r = w.arm[a];
      if (r > q && HasArm(w, r, q))
        bound +=
            static_cast<long long>(w.armStart[q + 1] - w.armStart[q] - 1) * (w.armStart[r + 1] - w.armStart[r] - 1);
    }
  if (bound <= kMaxTorsions) return bound;
  long long count = bound;
  for (int q = 0; q < n; ++q)
    for (int a = w.armStart[q]; a < w.armStart[q + 1]; ++a) {
      const int r = w.arm[a];
      if (!(r > q && HasArm(w, r, q))) continue;
      // p == s: an arm of both, neither q nor r.
      const int *x = w.arm.data() + w.armStart[q], *xe = w.arm.data() + w.armStart[q + 1];
      const int *y = w.arm.data() + w.armStart[r], *ye = w.arm.data() + w.armStart[r + 1];
      while (x < xe && y < ye) {
        if (*x < *y) {
          ++x;
        } else if (*y < *x) {
          ++y;
        } else {
          if (*x != q && *x != r) --count;
          ++x;
          ++y;
        }
      }
    }
  return count;
}

[[noreturn]] void TooManyTorsions(int ip, long long count) {
  const StructureStore& store = gCtl.store;
  FatalError(" ERROR! The TORS " + PotentialWhere(ip) + " forms " + std::to_string(count) + " torsions in structure " +
             (store.HasCurrent() ? store.Name(store.istr) : std::string("?")) + ", more than the " +
             std::to_string(kMaxTorsions) +
             " that one energy evaluation serves: give the potential a CUTOFF (or the GA or PAP5 potential before it "
             "a SWITCH) that admits only the bonds.");
}

}  // namespace

void EvalTorsion(int ip, PotEval& ev, double& F) {
  PotTable& pt = gEn.pot;
  EnergyWork& w = *ev.w;
  const PotDef& pd = pt.PotDef_[ip];
  const int n = ev.g.NAt;

  // The triplets of the last GA or PAP5 potential of this evaluation (its
  // atoms and switching radius), else its own: the arms of every apex. No
  // list of triplets or torsions is kept; they are formed in the order of
  // the triplet enumeration.
  if (w.tripPot >= 0) {
    const PotDef& ga = pt.PotDef_[w.tripPot];
    BuildArms(ev, ga.iPotAtoms[0], ga.iPotAtoms[1], pt.PotCut[w.tripPot][1], w);
  } else {
    BuildArms(ev, pd.iPotAtoms[0], pd.iPotAtoms[1], pt.PotCut[ip][0], w);
  }
  const long long count = CountTorsions(w, n);
  if (count > kMaxTorsions) TooManyTorsions(ip, count);

  const int nh = pd.NumPar / 2;
  std::ostream& u6 = Unit(kStructureReport);
  double sum = 0.0;
  int t = 0;
  // The torsions about the bond q-r (q < r) with p-q-r the triplet t1 at
  // apex q: s runs over the arms of r but q, in the order of the triplets of
  // apex r that end in q.
  auto torsions = [&](int p, int q, int r) {
    if (!(q < r) || !HasArm(w, r, q)) return;
    for (int b = w.armStart[r]; b < w.armStart[r + 1]; ++b) {
      const int s = w.arm[b];
      if (s == q || s == p) continue;
      double Et = 0.0;
      TorsionTerm(ip, nh, p, q, r, s, ev, Et);
      sum += Et;
      ++t;
      FWrite(u6, "(I4,4I2,2F12.5)", {t, p + 1, q + 1, r + 1, s + 1, Et, sum});
    }
  };
  // Triplets j-q-k in enumeration order: arm j ascending, then arm k < j.
  for (int q = 0; q < n; ++q)
    for (int b = w.armStart[q] + 1; b < w.armStart[q + 1]; ++b)
      for (int c = w.armStart[q]; c < b; ++c) {
        const int j = w.arm[b], k = w.arm[c];
        torsions(j, q, k);
        torsions(k, q, j);
      }
  F += sum;
}

}  // namespace torvan
