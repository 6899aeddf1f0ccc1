// Pair potentials: Lennard-Jones (LJ), sums of Gaussians (nG, PG) and the
// generalized pair-wise potential (GPWP). Each unordered pair is visited once.
#include <algorithm>
#include <cmath>

#include "energy/pairloop.h"
#include "energy/potfamily.h"
#include "energy/simd.h"
#include "energy/state.h"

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

// Lennard-Jones on a cluster without periodic axes, two pairs at a time: the
// coordinates of the selected atoms are copied into compact x, y, z arrays
// and the row of atom i runs over them with two-wide vectors.
struct LJSums {
  double s12 = 0.0, s6 = 0.0, d2max = 0.0;
  int np = 0;
};

template <bool Grad, bool Diam, bool Cut>
LJSums LennardJonesCompactRun(PotEval& ev, const PairSel& s, double sig2, double c, double rCut) {
  EnergyWork& w = *ev.w;
  const int nA = s.nA, nB = s.same ? 0 : s.nB, nc = nA + nB;
  w.sx.resize(nc), w.sy.resize(nc), w.sz.resize(nc);
  const double* x = ev.g.x;
  for (int a = 0; a < nc; ++a) {
    const int i = a < nA ? s.A[a] : s.B[a - nA];
    w.sx[a] = x[3 * i], w.sy[a] = x[3 * i + 1], w.sz[a] = x[3 * i + 2];
  }
  if (Grad) {
    w.sgx.assign(nc, 0.0), w.sgy.assign(nc, 0.0), w.sgz.assign(nc, 0.0);
  }
  const double *X = w.sx.data(), *Y = w.sy.data(), *Z = w.sz.data();
  double *GX = w.sgx.data(), *GY = w.sgy.data(), *GZ = w.sgz.data();
  const pairloop_detail::CutTest cut(rCut);
  const v2d vlo = {cut.lo, cut.lo}, vhi = {cut.hi, cut.hi};
  const v2d one = {1.0, 1.0}, two = {2.0, 2.0}, vs = {sig2, sig2}, vc = {c, c}, zero = {0.0, 0.0};

  LJSums out;
  v2d s12 = zero, s6 = zero, dmax = zero;
  v2l cnt = {0, 0};
  double e12 = 0.0, e6 = 0.0, dm = 0.0;
  int np = 0;
  // One pair by itself (row ends, pairs at the cut-off border).
  auto single = [&](int a, int b, double& gxi, double& gyi, double& gzi) {
    const double dx = X[a] - X[b], dy = Y[a] - Y[b], dz = Z[a] - Z[b];
    const double r2 = dx * dx + dy * dy + dz * dz;
    if (Diam) dm = r2 > dm ? r2 : dm;
    if (!cut.Pass(r2)) return;
    const double ir2 = 1.0 / r2, sr = sig2 * ir2, q = sr * sr * sr, q2 = q * q;
    e12 += q2;
    e6 += q;
    ++np;
    if (Grad) {
      const double f = c * (2.0 * q2 - q) * ir2;
      gxi += f * dx, gyi += f * dy, gzi += f * dz;
      GX[b] -= f * dx, GY[b] -= f * dy, GZ[b] -= f * dz;
    }
  };
  for (int a = s.same ? 1 : 0; a < nA; ++a) {
    const int b0 = s.same ? 0 : nA, b1 = s.same ? a : nc;
    const v2d xi = {X[a], X[a]}, yi = {Y[a], Y[a]}, zi = {Z[a], Z[a]};
    v2d ax = zero, ay = zero, az = zero;
    double gxi = 0.0, gyi = 0.0, gzi = 0.0;
    int b = b0;
    for (; b + 1 < b1; b += 2) {
      const v2d dx = xi - Load2(X + b), dy = yi - Load2(Y + b), dz = zi - Load2(Z + b);
      const v2d r2 = dx * dx + dy * dy + dz * dz;
      if (Diam) dmax = r2 > dmax ? r2 : dmax;
      v2l in = {-1, -1};
      if (Cut) {
        in = r2 <= vlo;
        const v2l border = (r2 > vlo) & (r2 <= vhi);
        if (border[0] | border[1]) {
          for (int k = 0; k < 2; ++k) {
            const double r2k = r2[k];
            if (r2k > cut.lo && r2k <= cut.hi && std::sqrt(r2k) <= cut.rc) in[k] = -1;
          }
        }
      }
      const v2d ir2 = one / r2, sr = vs * ir2, q1 = sr * sr * sr;
      const v2d q = Cut ? (v2d)((v2l)q1 & in) : q1, q2 = q * q;
      s12 += q2;
      s6 += q;
      if (Cut) cnt -= in;
      if (Grad) {
        const v2d f = vc * (two * q2 - q) * ir2;
        const v2d fx = f * dx, fy = f * dy, fz = f * dz;
        ax += fx, ay += fy, az += fz;
        Store2(GX + b, Load2(GX + b) - fx);
        Store2(GY + b, Load2(GY + b) - fy);
        Store2(GZ + b, Load2(GZ + b) - fz);
      }
    }
    for (; b < b1; ++b) single(a, b, gxi, gyi, gzi);
    if (Grad) {
      GX[a] += ax[0] + ax[1] + gxi;
      GY[a] += ay[0] + ay[1] + gyi;
      GZ[a] += az[0] + az[1] + gzi;
    }
  }
  out.s12 = s12[0] + s12[1] + e12;
  out.s6 = s6[0] + s6[1] + e6;
  out.d2max = std::max(std::max(dmax[0], dmax[1]), dm);
  if (Cut)
    out.np = static_cast<int>(cnt[0] + cnt[1]) + np;
  else
    out.np = s.same ? nA * (nA - 1) / 2 : nA * nB;  // every selected pair
  if (Grad) {
    double* G = ev.GradC;
    for (int a = 0; a < nc; ++a) {
      const int i = a < nA ? s.A[a] : s.B[a - nA];
      G[3 * i] += GX[a], G[3 * i + 1] += GY[a], G[3 * i + 2] += GZ[a];
    }
  }
  return out;
}

template <bool Grad, bool Diam>
LJSums LennardJonesCompact(PotEval& ev, const PairSel& s, double sig2, double c, double rCut) {
  return rCut > 0.0 ? LennardJonesCompactRun<Grad, Diam, true>(ev, s, sig2, c, rCut)
                    : LennardJonesCompactRun<Grad, Diam, false>(ev, s, sig2, c, rCut);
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
  if (!ev.g.cached && !ev.g.pbc) {
    const bool diam = ev.trackDiam && s.all && !ev.diamDone;
    LJSums r;
    if (ev.grad)
      r = diam ? LennardJonesCompact<true, true>(ev, s, sig2, c, rCut)
               : LennardJonesCompact<true, false>(ev, s, sig2, c, rCut);
    else
      r = diam ? LennardJonesCompact<false, true>(ev, s, sig2, c, rCut)
               : LennardJonesCompact<false, false>(ev, s, sig2, c, rCut);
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
