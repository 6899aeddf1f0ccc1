// Gupta vector kernel: two pairs at a time over the compact coordinates of
// the selected atoms, as the Lennard-Jones kernel.
#include <algorithm>
#include <cmath>

#include "energy/simd.h"
#include "energy/state.h"
#include "energy/vector_kernels.h"

namespace torvan {
namespace {

// The first sweep keeps the radial factors of every visited pair (0 beyond the
// cut-off) in the order of the sweep; the second sweep repeats that order.
template <bool Grad, bool Diam, bool Cut>
void GuptaCompact(int ip, PotEval& ev, double& F, const PairSel& s, const GuptaRadial& gr) {
  PotTable& pt = gEn.pot;
  EnergyWork& w = *ev.w;
  const int n = ev.g.NAt;
  // The compact arrays hold the nA atoms first and, for two different groups, the nB atoms from
  // index nA on; within one group nB is 0.
  const int nA = s.nA, nB = s.same ? 0 : s.nB, nc = CompactCount(s);
  w.sx.resize(nc), w.sy.resize(nc), w.sz.resize(nc);
  GatherCompact(ev, s, w.sx.data(), w.sy.data(), w.sz.data());
  w.sR.assign(nc, 0.0), w.sden.assign(nc, 0.0);
  // Within one group each unordered pair is visited once, so nA = 4 gives 4*3/2 = 6 slots.
  const size_t nvisit = s.same ? static_cast<size_t>(nA) * (nA > 0 ? nA - 1 : 0) / 2 : static_cast<size_t>(nA) * nB;
  // The buffers only grow and are not cleared, so the first sweep must write a slot for every
  // visited pair, including those beyond the cut-off.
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
  // For one group b runs below a: with a = 3, b = 0 and 1 go through the two-lane loop and b = 2
  // through the scalar one.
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
        // Squared distances up to cut.lo pass and those above cut.hi fail; only the narrow band
        // between them needs the root compared with rc itself.
        const v2l border = (r2 > vlo) & (r2 <= vhi);
        if (border[0] | border[1])
          for (int m = 0; m < 2; ++m)
            if (border[m] && std::sqrt(r2[m]) <= cut.rc) in[m] = -1;
        // A passing lane holds -1, so subtracting the mask adds one to its count.
        cnt -= in;
        // With both lanes out the slots are still zeroed, because the second sweep reads them;
        // continue advances b and k together.
        if (!(in[0] | in[1])) {
          if (Grad) Store2(CA + k, zero), Store2(CR + k, zero);
          continue;
        }
      }
      const v2d r = {std::sqrt(r2[0]), std::sqrt(r2[1])};
      const v2d xr = r * iP3 - one;
      // Masking sets the terms of a lane outside the cut-off to zero, so a mixed pair of lanes
      // needs no branch.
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
      // The maximum is taken before the cut-off test, so the diameter also covers pairs that do
      // not interact.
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
  // Without a cut-off the vector loop counts nothing, and every visited pair is in.
  const long long np = Cut ? cnt[0] + cnt[1] + nsingle : static_cast<long long>(nvisit);

  double Er = 0.0, Ee = 0.0;
  // Each pair added its repulsion to both atoms, so Er holds it twice, which is why the radial
  // derivative carries a factor 2. The attraction is minus the root of each atom's summed density.
  for (int a = 0; a < nc; ++a) {
    Er += R[a];
    Ee -= std::sqrt(D[a]);
  }
  F += Er + Ee;
  // Counted in both orders: 6 pairs give 12.
  pt.Npairs[ip] = static_cast<int>(2 * np);
  if (ev.scan) {
    gEn.es.Erep += Er;
    gEn.es.Eattr += Ee;
    gEn.es.rho.assign(n, 0.0);
    for (int a = 0; a < nc; ++a) gEn.es.rho[CompactAtom(s, a)] = D[a];
  }
  if (!Grad) return;

  w.sh.resize(nc);
  double* H = w.sh.data();
  // Derivative of -sqrt(D), for example -1 at D = 0.25. An atom with no density gets 0 instead of
  // a division by zero. All densities must be complete before this step, hence the second sweep.
  for (int a = 0; a < nc; ++a) H[a] = D[a] != 0.0 ? -0.5 / std::sqrt(D[a]) : 0.0;
  w.sgx.assign(nc, 0.0), w.sgy.assign(nc, 0.0), w.sgz.assign(nc, 0.0);
  double *GX = w.sgx.data(), *GY = w.sgy.data(), *GZ = w.sgz.data();
  // Both loops below must keep the bounds and steps of the first sweep, or k would pick up another
  // pair's factors.
  k = 0;
  for (int a = s.same ? 1 : 0; a < nA; ++a) {
    const int b0 = s.same ? 0 : nA, b1 = s.same ? a : nc;
    const v2d xi = Splat2(X[a]), yi = Splat2(Y[a]), zi = Splat2(Z[a]), hi = Splat2(H[a]);
    v2d ax = zero, ay = zero, az = zero;
    double gxi = 0.0, gyi = 0.0, gzi = 0.0;
    int b = b0;
    for (; b + 1 < b1; b += 2, k += 2) {
      const v2d dx = xi - Load2(X + b), dy = yi - Load2(Y + b), dz = zi - Load2(Z + b);
      // f is the energy derivative over r, with the density part weighted by both atoms' embedding
      // slopes; f times the difference is added to a and subtracted from b.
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
  ScatterCompactGrad(ev, s, GX, GY, GZ);
}

template <bool Grad, bool Diam>
void GuptaCompactCut(int ip, PotEval& ev, double& F, const PairSel& s, const GuptaRadial& gr) {
  // A cut-off of zero or less means no limit.
  if (gEn.pot.PotCut[ip][0] > 0.0)
    GuptaCompact<Grad, Diam, true>(ip, ev, F, s, gr);
  else
    GuptaCompact<Grad, Diam, false>(ip, ev, F, s, gr);
}

}  // namespace

// Turns the run-time flags into template arguments, so the pair loops carry no tests for them.
void GuptaVector(int ip, PotEval& ev, double& F, const PairSel& s, const GuptaRadial& gr, bool grad, bool diam) {
  if (grad)
    diam ? GuptaCompactCut<true, true>(ip, ev, F, s, gr) : GuptaCompactCut<true, false>(ip, ev, F, s, gr);
  else
    diam ? GuptaCompactCut<false, true>(ip, ev, F, s, gr) : GuptaCompactCut<false, false>(ip, ev, F, s, gr);
}

}  // namespace torvan
