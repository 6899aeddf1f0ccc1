// Many-body (embedded-density) potentials: Gupta (GP), Sutton-Chen (SC),
// modified Sutton-Chen (SCM) and the generalized non-pairwise potential
// (GNPP). E = sum over atoms i of (R_i - sqrt(rho_i)), R_i and rho_i summed
// over the partners of i. One sweep over the pairs builds the sums and keeps
// the radial derivatives of each pair; a second sweep over the kept pairs
// applies the embedding derivative.
#include <algorithm>
#include <cmath>

#include "energy/pairloop.h"
#include "energy/potfamily.h"
#include "energy/simd.h"
#include "energy/state.h"

namespace torvan {
namespace {

// Radial terms of one pair: repulsion a(r), density rho(r) and derivatives.
struct GuptaRadial {
  double P1, P2sq, iP3, P4, P5x2, q4, q5;
  explicit GuptaRadial(const double* P)
      : P1(P[0]),
        P2sq(P[1] * P[1]),
        iP3(1.0 / P[2]),
        P4(P[3]),
        P5x2(2.0 * P[4]),
        q4(P[3] / P[2]),
        q5(2.0 * P[4] / P[2]) {}
  void operator()(double r, double& a, double& da, double& rho, double& drho) const {
    const double x = r * iP3 - 1.0;
    a = P1 * std::exp(-P4 * x);
    rho = P2sq * std::exp(-P5x2 * x);
    da = -q4 * a;
    drho = -q5 * rho;
  }
};

struct SuttonChenRadial {
  double P1, P2, P3, P4, P5sq;
  explicit SuttonChenRadial(const double* P) : P1(P[0]), P2(P[1]), P3(P[2]), P4(P[3]), P5sq(P[4] * P[4]) {}
  void operator()(double r, double& a, double& da, double& rho, double& drho) const {
    const double lt = std::log(P4 / r);
    a = P3 * std::exp(P1 * lt);
    rho = P5sq * std::exp(P2 * lt);
    da = -P1 * a / r;
    drho = -P2 * rho / r;
  }
};

// Sutton-Chen with five fixed Gaussians of y = 2r - 3 added to the repulsion.
struct ModSuttonChenRadial {
  SuttonChenRadial sc;
  explicit ModSuttonChenRadial(const double* P) : sc(P) {}
  void operator()(double r, double& a, double& da, double& rho, double& drho) const {
    static constexpr double kA[5] = {4.0, -4.2, -4.0, 6.1, -4.0};
    static constexpr double kY[5] = {1.0, 2.3, 4.5, 5.9, 7.0};
    static constexpr double kW[5] = {0.7, 0.8, 0.8, 0.6, 0.5};
    sc(r, a, da, rho, drho);
    const double y = 2.0 * r - 3.0;
    for (int g = 0; g < 5; ++g) {
      const double t = GaussTerm(y, kA[g], kY[g], kW[g]);
      a += t;
      da += 2.0 * (-2.0 * (y - kY[g]) / (kW[g] * kW[g]) * t);
    }
  }
};

// GNPP: no repulsion; rho = P1^2*(P2/r)^P3 + five Gaussians of r with
// (A, c, w) = (P4, P5, P6) ... (P16, P17, P18). Gaussians of zero width are
// left out.
struct GnppRadial {
  const double* P;
  explicit GnppRadial(const double* p) : P(p) {}
  void operator()(double r, double& a, double& da, double& rho, double& drho) const {
    a = 0.0;
    da = 0.0;
    const double p = P[0] * P[0] * std::pow(P[1] / r, P[2]);
    rho = p;
    drho = -(P[2] / r) * p;
    for (int g = 0; g < 5; ++g) {
      const double A = P[3 + 3 * g], c = P[4 + 3 * g], w = P[5 + 3 * g];
      if (w == 0.0) continue;
      const double t = GaussTerm(r, A, c, w);
      rho += t;
      drho -= 2.0 * (r - c) / (w * w) * t;
    }
  }
};

template <class Radial>
void ManyBody(int ip, PotEval& ev, double& F, const Radial& rad, bool countPairs, bool scanTerms) {
  PotTable& pt = gEn.pot;
  EnergyWork& w = *ev.w;
  const int n = ev.g.NAt;
  const PotDef& pd = pt.PotDef_[ip];
  const PairSel s = SelectAtoms(ev, pd.iPotAtoms[0], pd.iPotAtoms[1]);
  w.R.assign(n, 0.0);
  w.den.assign(n, 0.0);
  // Room for every selected pair, kept from call to call.
  const size_t maxPairs =
      s.same ? static_cast<size_t>(s.nA) * (s.nA > 0 ? s.nA - 1 : 0) / 2 : static_cast<size_t>(s.nA) * s.nB;
  const bool grad = ev.grad;
  if (grad && w.mbPairs.size() < maxPairs) w.mbPairs.resize(maxPairs);
  EnergyWork::MBPair* const mp = w.mbPairs.data();
  double* const R = w.R.data();
  double* const den = w.den.data();
  int np = 0;
  ForSelectedPairs(
      ev, s, pt.PotCut[ip][0],
      [&](int i, int j, double, double, double, double r2, RowAcc& acc) {
        const double r = std::sqrt(r2);
        double a, da, rho, drho;
        rad(r, a, da, rho, drho);
        acc.v[0] += a;
        acc.v[1] += rho;
        R[j] += a;
        den[j] += rho;
        if (grad) {
          const double ir = 1.0 / r;
          mp[np / 2] = {i, j, 2.0 * da * ir, drho * ir};
        }
        np += 2;
      },
      [&](int i, RowAcc& acc) {
        R[i] += acc.v[0];
        den[i] += acc.v[1];
      });

  double Er = 0.0, Ee = 0.0;
  for (int i = 0; i < n; ++i) {
    Er += R[i];
    Ee -= std::sqrt(den[i]);
  }
  F += Er + Ee;
  if (countPairs) pt.Npairs[ip] = np;
  if (ev.scan && scanTerms) {
    gEn.es.Erep += Er;
    gEn.es.Eattr += Ee;
    gEn.es.rho.assign(den, den + n);
  }
  if (!grad) return;

  // dF/drho of each atom; an atom without density adds no term.
  w.h.resize(n);
  double* h = w.h.data();
  for (int i = 0; i < n; ++i) h[i] = den[i] != 0.0 ? -0.5 / std::sqrt(den[i]) : 0.0;
  double* const G = ev.GradC;
  const PairGeom& g = ev.g;
  const int nkept = np / 2;
  auto apply = [&](const EnergyWork::MBPair& p, double dx, double dy, double dz) {
    const double f = p.ca + p.cr * (h[p.i] + h[p.j]);
    G[3 * p.i] += f * dx;
    G[3 * p.i + 1] += f * dy;
    G[3 * p.i + 2] += f * dz;
    G[3 * p.j] -= f * dx;
    G[3 * p.j + 1] -= f * dy;
    G[3 * p.j + 2] -= f * dz;
  };
  if (g.cached || g.pbc) {
    for (int k = 0; k < nkept; ++k) {
      double dx, dy, dz;
      g.DiffOnly(mp[k].i, mp[k].j, dx, dy, dz);
      apply(mp[k], dx, dy, dz);
    }
  } else {
    const double* const x = g.x;
    for (int k = 0; k < nkept; ++k) {
      const int i = mp[k].i, j = mp[k].j;
      apply(mp[k], x[3 * i] - x[3 * j], x[3 * i + 1] - x[3 * j + 1], x[3 * i + 2] - x[3 * j + 2]);
    }
  }
}

// Gupta on a cluster without periodic axes, two pairs at a time over the
// compact coordinates of the selected atoms (as the Lennard-Jones loop). The
// first sweep keeps the radial factors of every visited pair (0 beyond the
// cut-off) in the order of the sweep; the second sweep repeats that order.
template <bool Grad, bool Diam, bool Cut>
void GuptaCompact(int ip, PotEval& ev, double& F, const PairSel& s, const GuptaRadial& gr) {
  PotTable& pt = gEn.pot;
  EnergyWork& w = *ev.w;
  const int n = ev.g.NAt;
  const int nA = s.nA, nB = s.same ? 0 : s.nB, nc = nA + nB;
  w.sx.resize(nc), w.sy.resize(nc), w.sz.resize(nc);
  const double* x = ev.g.x;
  for (int a = 0; a < nc; ++a) {
    const int i = a < nA ? s.A[a] : s.B[a - nA];
    w.sx[a] = x[3 * i], w.sy[a] = x[3 * i + 1], w.sz[a] = x[3 * i + 2];
  }
  w.sR.assign(nc, 0.0), w.sden.assign(nc, 0.0);
  const size_t nvisit = s.same ? static_cast<size_t>(nA) * (nA > 0 ? nA - 1 : 0) / 2 : static_cast<size_t>(nA) * nB;
  if (Grad && w.pca.size() < nvisit) w.pca.resize(nvisit), w.pcr.resize(nvisit);
  const double *X = w.sx.data(), *Y = w.sy.data(), *Z = w.sz.data();
  double *R = w.sR.data(), *D = w.sden.data(), *CA = w.pca.data(), *CR = w.pcr.data();
  const pairloop_detail::CutTest cut(pt.PotCut[ip][0]);
  const v2d vlo = Splat2(cut.lo), vhi = Splat2(cut.hi), zero = Splat2(0.0), one = Splat2(1.0);
  const v2d iP3 = Splat2(gr.iP3), mP4 = Splat2(-gr.P4), mP5x2 = Splat2(-gr.P5x2), P1 = Splat2(gr.P1),
            P2sq = Splat2(gr.P2sq), ka = Splat2(-2.0 * gr.q4), kr = Splat2(-gr.q5);

  v2d dmax = zero;
  v2l cnt = {0, 0};
  double dm = 0.0;
  int nsingle = 0;
  size_t k = 0;
  for (int a = s.same ? 1 : 0; a < nA; ++a) {
    const int b0 = s.same ? 0 : nA, b1 = s.same ? a : nc;
    const v2d xi = Splat2(X[a]), yi = Splat2(Y[a]), zi = Splat2(Z[a]);
    v2d accR = zero, accD = zero;
    double sRa = 0.0, sDa = 0.0;
    int b = b0;
    for (; b + 1 < b1; b += 2, k += 2) {
      const v2d dx = xi - Load2(X + b), dy = yi - Load2(Y + b), dz = zi - Load2(Z + b);
      const v2d r2 = dx * dx + dy * dy + dz * dz;
      if (Diam) dmax = r2 > dmax ? r2 : dmax;
      v2l in = {-1, -1};
      if (Cut) {
        in = r2 <= vlo;
        const v2l border = (r2 > vlo) & (r2 <= vhi);
        if (border[0] | border[1])
          for (int m = 0; m < 2; ++m)
            if (r2[m] > cut.lo && r2[m] <= cut.hi && std::sqrt(r2[m]) <= cut.rc) in[m] = -1;
        cnt -= in;
        if (!(in[0] | in[1])) {
          if (Grad) Store2(CA + k, zero), Store2(CR + k, zero);
          continue;
        }
      }
      const v2d r = {std::sqrt(r2[0]), std::sqrt(r2[1])};
      const v2d xr = r * iP3 - one;
      const v2d va = Mask2(P1 * Exp2(mP4 * xr), in), vrho = Mask2(P2sq * Exp2(mP5x2 * xr), in);
      accR += va;
      accD += vrho;
      Store2(R + b, Load2(R + b) + va);
      Store2(D + b, Load2(D + b) + vrho);
      if (Grad) {
        const v2d ir = one / r;
        Store2(CA + k, ka * va * ir);
        Store2(CR + k, kr * vrho * ir);
      }
    }
    for (; b < b1; ++b, ++k) {
      const double dx = X[a] - X[b], dy = Y[a] - Y[b], dz = Z[a] - Z[b];
      const double r2 = dx * dx + dy * dy + dz * dz;
      if (Diam) dm = r2 > dm ? r2 : dm;
      if (Grad) CA[k] = CR[k] = 0.0;
      if (!cut.Pass(r2)) continue;
      const double r = std::sqrt(r2);
      double va, da, vrho, drho;
      gr(r, va, da, vrho, drho);
      sRa += va, sDa += vrho;
      R[b] += va, D[b] += vrho;
      ++nsingle;
      if (Grad) CA[k] = 2.0 * da / r, CR[k] = drho / r;
    }
    R[a] += accR[0] + accR[1] + sRa;
    D[a] += accD[0] + accD[1] + sDa;
  }
  if (Diam) {
    ev.diam2 = std::max(std::max(dmax[0], dmax[1]), dm);
    ev.diamDone = true;
  }
  const long long np = Cut ? cnt[0] + cnt[1] + nsingle : static_cast<long long>(nvisit);

  double Er = 0.0, Ee = 0.0;
  for (int a = 0; a < nc; ++a) {
    Er += R[a];
    Ee -= std::sqrt(D[a]);
  }
  F += Er + Ee;
  pt.Npairs[ip] = static_cast<int>(2 * np);
  if (ev.scan) {
    gEn.es.Erep += Er;
    gEn.es.Eattr += Ee;
    gEn.es.rho.assign(n, 0.0);
    for (int a = 0; a < nc; ++a) gEn.es.rho[a < nA ? s.A[a] : s.B[a - nA]] = D[a];
  }
  if (!Grad) return;

  w.sh.resize(nc);
  double* H = w.sh.data();
  for (int a = 0; a < nc; ++a) H[a] = D[a] != 0.0 ? -0.5 / std::sqrt(D[a]) : 0.0;
  w.sgx.assign(nc, 0.0), w.sgy.assign(nc, 0.0), w.sgz.assign(nc, 0.0);
  double *GX = w.sgx.data(), *GY = w.sgy.data(), *GZ = w.sgz.data();
  k = 0;
  for (int a = s.same ? 1 : 0; a < nA; ++a) {
    const int b0 = s.same ? 0 : nA, b1 = s.same ? a : nc;
    const v2d xi = Splat2(X[a]), yi = Splat2(Y[a]), zi = Splat2(Z[a]), hi = Splat2(H[a]);
    v2d ax = zero, ay = zero, az = zero;
    double gxi = 0.0, gyi = 0.0, gzi = 0.0;
    int b = b0;
    for (; b + 1 < b1; b += 2, k += 2) {
      const v2d dx = xi - Load2(X + b), dy = yi - Load2(Y + b), dz = zi - Load2(Z + b);
      const v2d f = Load2(CA + k) + Load2(CR + k) * (hi + Load2(H + b));
      const v2d fx = f * dx, fy = f * dy, fz = f * dz;
      ax += fx, ay += fy, az += fz;
      Store2(GX + b, Load2(GX + b) - fx);
      Store2(GY + b, Load2(GY + b) - fy);
      Store2(GZ + b, Load2(GZ + b) - fz);
    }
    for (; b < b1; ++b, ++k) {
      const double f = CA[k] + CR[k] * (H[a] + H[b]);
      const double dx = X[a] - X[b], dy = Y[a] - Y[b], dz = Z[a] - Z[b];
      gxi += f * dx, gyi += f * dy, gzi += f * dz;
      GX[b] -= f * dx, GY[b] -= f * dy, GZ[b] -= f * dz;
    }
    GX[a] += ax[0] + ax[1] + gxi;
    GY[a] += ay[0] + ay[1] + gyi;
    GZ[a] += az[0] + az[1] + gzi;
  }
  double* G = ev.GradC;
  for (int a = 0; a < nc; ++a) {
    const int i = a < nA ? s.A[a] : s.B[a - nA];
    G[3 * i] += GX[a], G[3 * i + 1] += GY[a], G[3 * i + 2] += GZ[a];
  }
}

template <bool Grad, bool Diam>
void GuptaCompactCut(int ip, PotEval& ev, double& F, const PairSel& s, const GuptaRadial& gr) {
  if (gEn.pot.PotCut[ip][0] > 0.0)
    GuptaCompact<Grad, Diam, true>(ip, ev, F, s, gr);
  else
    GuptaCompact<Grad, Diam, false>(ip, ev, F, s, gr);
}

}  // namespace

void EvalGupta(int ip, PotEval& ev, double& F) {
  const GuptaRadial gr(gEn.pot.Par[ip].data());
  if (ev.g.cached || ev.g.pbc) {
    ManyBody(ip, ev, F, gr, true, true);
    return;
  }
  const PotDef& pd = gEn.pot.PotDef_[ip];
  const PairSel s = SelectAtoms(ev, pd.iPotAtoms[0], pd.iPotAtoms[1]);
  const bool diam = ev.trackDiam && s.all && !ev.diamDone;
  if (ev.grad)
    diam ? GuptaCompactCut<true, true>(ip, ev, F, s, gr) : GuptaCompactCut<true, false>(ip, ev, F, s, gr);
  else
    diam ? GuptaCompactCut<false, true>(ip, ev, F, s, gr) : GuptaCompactCut<false, false>(ip, ev, F, s, gr);
}

void EvalSuttonChen(int ip, PotEval& ev, double& F) {
  ManyBody(ip, ev, F, SuttonChenRadial(gEn.pot.Par[ip].data()), true, true);
}

void EvalModSuttonChen(int ip, PotEval& ev, double& F) {
  ManyBody(ip, ev, F, ModSuttonChenRadial(gEn.pot.Par[ip].data()), false, true);
}

void EvalGNPP(int ip, PotEval& ev, double& F) { ManyBody(ip, ev, F, GnppRadial(gEn.pot.Par[ip].data()), true, false); }

}  // namespace torvan
