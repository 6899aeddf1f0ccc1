// Angular potentials: the Gaussian angular potential (GA), the quintic
// angular potential (PAP5) and the polynomial/Gaussian angular potential
// (PGP). Each triplet j-i-k contributes E_t = w(r_ij)*w(r_ik)*f(y), y the
// cosine of the angle at apex i, w the radial factor of the type.
#include <cmath>

#include "control/state.h"
#include "energy/pairloop.h"
#include "energy/potfamily.h"
#include "energy/state.h"

namespace torvan {

void SwitchFunction(double r, double ron, double roff, double& S, double& dS) {
  if (r <= ron) {
    S = 1.0;
    dS = 0.0;
  } else if (r <= roff) {
    const double pi = gCtl.phys.Pi;
    const double t = pi * (r - ron) / (roff - ron);
    S = 0.5 * (1.0 + std::cos(t));
    dS = pi / (2.0 * (roff - ron)) * std::sin(t);
  } else {
    S = 0.0;
    dS = 0.0;
  }
}

namespace {

// Cosine of the angle between a and b (lengths in a[3], b[3]) and its
// derivatives with respect to the arm ends; 0 for degenerate arms.
inline double CosAndDerivs(const double* a, const double* b, double dyj[3], double dyk[3]) {
  const double ra = a[3], rb = b[3];
  if (ra * ra * rb * rb < 1e-16) {
    for (int m = 0; m < 3; ++m) dyj[m] = dyk[m] = 0.0;
    return 0.0;
  }
  const double iab = 1.0 / (ra * rb);
  double y = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) * iab;
  const double ya = y / (ra * ra), yb = y / (rb * rb);
  for (int m = 0; m < 3; ++m) {
    dyj[m] = b[m] * iab - ya * a[m];
    dyk[m] = a[m] * iab - yb * b[m];
  }
  if (y > 1.0) y = 1.0;
  if (y < -1.0) y = -1.0;
  return y;
}

// Adds dE/dx of one triplet: the radial factors wj(r_ij), wk(r_ik) with
// derivatives dwj, dwk, the angular f(y) with derivative df.
inline void AddTripletGrad(double* G, int j, int i, int k, const double* a, const double* b, double wj, double dwj,
                           double wk, double dwk, double f, double df, const double dyj[3], const double dyk[3]) {
  const double cj = dwj * wk * f / a[3], ck = wj * dwk * f / b[3], cy = wj * wk * df;
  for (int m = 0; m < 3; ++m) {
    const double gj = cj * a[m] + cy * dyj[m];
    const double gk = ck * b[m] + cy * dyk[m];
    G[3 * j + m] += gj;
    G[3 * k + m] += gk;
    G[3 * i + m] -= gj + gk;
  }
}

// GA and PAP5: switched arms up to rSw; a TORS potential after them takes
// their triplets.
template <class Ang>
void SwitchedAngular(int ip, PotEval& ev, double& F, const Ang& ang) {
  PotTable& pt = gEn.pot;
  EnergyWork& w = *ev.w;
  const PotDef& pd = pt.PotDef_[ip];
  const double rCut = pt.PotCut[ip][0], rSw = pt.PotCut[ip][1];
  gEn.es.EgaussA = 0.0;
  int nt = 0;
  double E = 0.0;
  double* G = ev.GradC;
  const bool grad = ev.grad;
  ForTriplets(ev, pd.iPotAtoms[0], pd.iPotAtoms[1], rSw, [&](int j, int i, int k, const double* a, const double* b) {
    double dyj[3], dyk[3];
    const double y = CosAndDerivs(a, b, dyj, dyk);
    double Sj, dSj, Sk, dSk, f, df;
    SwitchFunction(a[3], rCut, rSw, Sj, dSj);
    SwitchFunction(b[3], rCut, rSw, Sk, dSk);
    ang(y, f, df);
    E += Sj * Sk * f;
    ++nt;
    if (grad) AddTripletGrad(G, j, i, k, a, b, Sj, -dSj, Sk, -dSk, f, df, dyj, dyk);
  });
  w.tripPot = ip;
  pt.Nangles[ip] = nt;
  F += E;
  if (ev.scan) gEn.es.EgaussA = E;
}

}  // namespace

// GA: f(y) = P1*exp(-P2*(y - P3)^2).
void EvalGaussAngular(int ip, PotEval& ev, double& F) {
  const double* P = gEn.pot.Par[ip].data();
  const double P1 = P[0], P2 = P[1], P3 = P[2];
  SwitchedAngular(ip, ev, F, [=](double y, double& f, double& df) {
    const double t = y - P3;
    f = P1 * std::exp(-P2 * t * t);
    df = -2.0 * P2 * t * f;
  });
}

// PAP5: the quintic with P(1/2) = P1, P(0) = P2, P(-1/2) = P3, P(-1) = P4
// and zero slope at y = 1 and y = -1.
void EvalPolyAngular5(int ip, PotEval& ev, double& F) {
  const double* P = gEn.pot.Par[ip].data();
  const double P1 = P[0], P2 = P[1], P3 = P[2], P4 = P[3];
  const double a0 = P2;
  const double a1 = (88.0 * P1 + 153.0 * P2 - 360.0 * P3 + 119.0 * P4) / 126.0;
  const double a2 = (16.0 * P1 - 32.0 * P2 + 16.0 * P3) / 7.0;
  const double a3 = (184.0 * P1 - 711.0 * P2 + 1080.0 * P3 - 553.0 * P4) / 126.0;
  const double a4 = (-8.0 * P1 + 16.0 * P2 - 8.0 * P3) / 7.0;
  const double a5 = (-64.0 * P1 + 198.0 * P2 - 288.0 * P3 + 154.0 * P4) / 63.0;
  SwitchedAngular(ip, ev, F, [=](double y, double& f, double& df) {
    f = a0 + y * (a1 + y * (a2 + y * (a3 + y * (a4 + y * a5))));
    df = a1 + y * (2.0 * a2 + y * (3.0 * a3 + y * (4.0 * a4 + y * 5.0 * a5)));
  });
}

// PGP: E_t = exp(-P1*r_ij^2)*exp(-P1*r_ik^2)*(P2 + (P3/2)*y + (P3/2 - P2)*y^2);
// triplets with a radial weight below 1e-8 are left out and not counted.
void EvalPolyGaussAngular(int ip, PotEval& ev, double& F) {
  PotTable& pt = gEn.pot;
  const PotDef& pd = pt.PotDef_[ip];
  const double* P = pt.Par[ip].data();
  const double alp = P[0], ya = P[1], yb = P[2];
  gEn.es.EgaussA = 0.0;
  double E = 0.0;
  int nt = 0;
  double* G = ev.GradC;
  const bool grad = ev.grad;
  ForTriplets(ev, pd.iPotAtoms[0], pd.iPotAtoms[1], 0.0, [&](int j, int i, int k, const double* a, const double* b) {
    const double wj = std::exp(-alp * a[3] * a[3]), wk = std::exp(-alp * b[3] * b[3]);
    if (wj * wk < 1e-8) return;
    double dyj[3], dyk[3];
    const double y = CosAndDerivs(a, b, dyj, dyk);
    const double f = ya + 0.5 * yb * y + (0.5 * yb - ya) * y * y;
    const double df = 0.5 * yb + 2.0 * (0.5 * yb - ya) * y;
    E += wj * wk * f;
    ++nt;
    if (grad) AddTripletGrad(G, j, i, k, a, b, wj, -2.0 * alp * a[3] * wj, wk, -2.0 * alp * b[3] * wk, f, df, dyj, dyk);
  });
  pt.Nangles[ip] = nt;
  F += E;
  if (ev.scan) gEn.es.EgaussA = E;
}

}  // namespace torvan
