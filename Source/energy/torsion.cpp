// Torsion potential (TORS): V(phi) = sum over m of V_m*(1 + cos(m*phi - delta_m))
// over the torsions p-q-r-s joined from pairs of valence-angle triplets.
#include <cmath>

#include "control/constants.h"
#include "control/fortformat.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/pairloop.h"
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

void EvalTorsion(int ip, PotEval& ev, double& F) {
  PotTable& pt = gEn.pot;
  EnergyWork& w = *ev.w;
  const PotDef& pd = pt.PotDef_[ip];
  const int n = ev.g.NAt;

  // Triplets of the last GA or PAP5 potential of this evaluation, else own.
  const EnergyWork::Triplet* tr;
  int nt;
  if (w.tripBuilt) {
    tr = w.trip.data();
    nt = w.nTrip;
  } else {
    w.torTrip.clear();
    ForTriplets(ev, pd.iPotAtoms[0], pd.iPotAtoms[1], pt.PotCut[ip][0],
                [&](int j, int i, int k, const double*, const double*) {
                  w.torTrip.push_back({j, i, k});
                });
    tr = w.torTrip.data();
    nt = static_cast<int>(w.torTrip.size());
  }

  // The list is ordered by apex: first triplet of each apex.
  w.apexStart.assign(n + 1, 0);
  int* st = w.apexStart.data();
  for (int t = 0; t < nt; ++t) ++st[tr[t].i + 1];
  for (int i = 0; i < n; ++i) st[i + 1] += st[i];

  // Torsions p-q-r-s: t1 = (.., q, ..) with end r, t2 = (.., r, ..) with end q,
  // q < r, in the order of the pairs (t1, t2) of the list.
  w.tors.clear();
  for (int t1 = 0; t1 < nt; ++t1) {
    const int q = tr[t1].i;
    const int e1 = tr[t1].j < tr[t1].k ? tr[t1].j : tr[t1].k;
    const int e2 = tr[t1].j < tr[t1].k ? tr[t1].k : tr[t1].j;
    for (int side = 0; side < 2; ++side) {
      const int r = side == 0 ? e1 : e2;
      const int p = side == 0 ? e2 : e1;
      if (!(q < r)) continue;
      for (int t2 = st[r]; t2 < st[r + 1]; ++t2) {
        int s;
        if (tr[t2].j == q)
          s = tr[t2].k;
        else if (tr[t2].k == q)
          s = tr[t2].j;
        else
          continue;
        if (s != p) w.tors.push_back({p, q, r, s});
      }
    }
  }

  const int nh = pd.NumPar / 2;
  std::ostream& u6 = Unit(kStructureReport);
  double sum = 0.0;
  int t = 0;
  for (const EnergyWork::Torsion& to : w.tors) {
    double Et = 0.0;
    TorsionTerm(ip, nh, to.p, to.q, to.r, to.s, ev, Et);
    sum += Et;
    ++t;
    FWrite(u6, "(I4,4I2,2F12.5)", {t, to.p + 1, to.q + 1, to.r + 1, to.s + 1, Et, sum});
  }
  F += sum;
}

}  // namespace torvan
