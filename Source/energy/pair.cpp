// Pair potentials: Lennard-Jones (LJ), sums of Gaussians (nG, PG) and the
// generalized pair-wise potential (GPWP). Each unordered pair is visited once.
#include <algorithm>
#include <cmath>

#include "energy/pairloop.h"
#include "energy/potfamily.h"
#include "energy/state.h"
#include "energy/vector_kernels.h"

namespace torvan {

double GaussTerm(double r, double A, double r0, double w) {
  const double t = (r - r0) / w;
  return A * std::exp(-t * t);
}

namespace {

// Loop of a pair potential over the selected pairs: fn(r2, e) adds the pair
// energy to e[0] (and a second part to e[1]) and returns f = (dE_ij/dr)/r.
// The energy sums go to E[0], E[1]; returns the number of pairs.
template <class Fn>
int PairSum(PotEval& ev, const PairSel& s, double rCut, const Fn& fn, double E[2]) {
  double* const G = ev.GradC;
  int np = 0;
  double e0 = 0.0, e1 = 0.0;
  if (ev.grad) {
    ForSelectedPairs(
        ev, s, rCut,
        [G, &fn, &np](int, int j, double dx, double dy, double dz, double r2, RowAcc& acc) {
          const double f = fn(r2, acc.v + 3);
          ++np;
          const double gx = f * dx, gy = f * dy, gz = f * dz;
          acc.v[0] += gx;
          acc.v[1] += gy;
          acc.v[2] += gz;
          G[3 * j] -= gx;
          G[3 * j + 1] -= gy;
          G[3 * j + 2] -= gz;
        },
        [G, &e0, &e1](int i, RowAcc& acc) {
          G[3 * i] += acc.v[0];
          G[3 * i + 1] += acc.v[1];
          G[3 * i + 2] += acc.v[2];
          e0 += acc.v[3];
          e1 += acc.v[4];
        });
  } else {
    ForSelectedPairs(
        ev, s, rCut,
        [&fn, &np](int, int, double, double, double, double r2, RowAcc& acc) {
          fn(r2, acc.v + 3);
          ++np;
        },
        [&e0, &e1](int, RowAcc& acc) {
          e0 += acc.v[3];
          e1 += acc.v[4];
        });
  }
  E[0] = e0;
  E[1] = e1;
  return np;
}

}  // namespace

// LJ: E_ij = 4*P1*(s^2 - s), s = (P2/r)^6.
void EvalLennardJones(int ip, PotEval& ev, double& F) {
  PotTable& pt = gEn.pot;
  const double* P = pt.Par[ip].data();
  const double eps = P[0], sig2 = P[1] * P[1];
  const PotDef& pd = pt.PotDef_[ip];
  const PairSel s = SelectAtoms(ev, pd.iPotAtoms[0], pd.iPotAtoms[1]);
  const double rCut = pt.PotCut[ip][0];
  // Sums of s^2 and s; the gradient factor -24*P1*(2 s^2 - s)/r^2.
  const double c = -24.0 * eps;
  if (ev.vector && !ev.g.cached && !ev.g.pbc) {
    const bool diam = ev.trackDiam && s.all && !ev.diamDone;
    const LJSums r = LennardJonesVector(ev, s, sig2, c, rCut, ev.grad, diam);
    if (diam) {
      ev.diam2 = r.d2max;
      ev.diamDone = true;
    }
    F += 4.0 * eps * (r.s12 - r.s6);
    pt.Npairs[ip] = r.np;
    if (ev.scan) {
      gEn.es.Erep += 4.0 * eps * r.s12;
      gEn.es.Eattr += -4.0 * eps * r.s6;
    }
    return;
  }
  double sums[2];
  const int np = PairSum(
      ev, s, rCut,
      [sig2, c](double r2, double* e) {
        const double ir2 = 1.0 / r2;
        const double sr = sig2 * ir2;
        const double q = sr * sr * sr;
        const double q2 = q * q;
        e[0] += q2;
        e[1] += q;
        return c * (2.0 * q2 - q) * ir2;
      },
      sums);
  const double s12 = sums[0], s6 = sums[1];
  F += 4.0 * eps * (s12 - s6);
  pt.Npairs[ip] = np;
  if (ev.scan) {
    gEn.es.Erep += 4.0 * eps * s12;
    gEn.es.Eattr += -4.0 * eps * s6;
  }
}

// nG: E_ij = sum over m of GaussTerm(r, P(3m-2), P(3m-1), P(3m)). Gaussians
// of zero width are left out.
void EvalGaussians(int ip, PotEval& ev, double& F) {
  PotTable& pt = gEn.pot;
  const double* P = pt.Par[ip].data();
  const PotDef& pd = pt.PotDef_[ip];
  const int ng = pd.NumPar / 3;
  const PairSel s = SelectAtoms(ev, pd.iPotAtoms[0], pd.iPotAtoms[1]);
  double sums[2];
  pt.Npairs[ip] = PairSum(
      ev, s, pt.PotCut[ip][0],
      [P, ng](double r2, double* e) {
        const double r = std::sqrt(r2);
        double dedr = 0.0;
        for (int m = 0; m < ng; ++m) {
          const double A = P[3 * m], r0 = P[3 * m + 1], w = P[3 * m + 2];
          if (w == 0.0) continue;
          const double g = GaussTerm(r, A, r0, w);
          e[0] += g;
          dedr += -2.0 * (r - r0) / (w * w) * g;
        }
        return dedr / r;
      },
      sums);
  const double E = sums[0];
  F += E;
  if (ev.scan) gEn.es.Egauss += E;
}

// GPWP: E_ij = 2*P1*(P2/r)^P3, dE/dr = -P3*E_ij/r.
void EvalGPWP(int ip, PotEval& ev, double& F) {
  PotTable& pt = gEn.pot;
  const double* P = pt.Par[ip].data();
  const PotDef& pd = pt.PotDef_[ip];
  const PairSel s = SelectAtoms(ev, pd.iPotAtoms[0], pd.iPotAtoms[1]);
  double sums[2];
  pt.Npairs[ip] = PairSum(
      ev, s, pt.PotCut[ip][0],
      [P](double r2, double* e) {
        const double eij = 2.0 * P[0] * std::pow(P[1] / std::sqrt(r2), P[2]);
        e[0] += eij;
        return -P[2] * eij / r2;
      },
      sums);
  F += sums[0];
}

}  // namespace torvan
