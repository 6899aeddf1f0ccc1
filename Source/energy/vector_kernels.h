// Vector kernels of the two most used potentials on clusters without
// periodic axes: the pair sums of Lennard-Jones and Gupta over compact copies
// of the coordinates of the selected atoms, several pairs at a time. The
// scalar loops of pair.cpp and manybody.cpp compute the same sums (periodic
// boxes, shared distances, and any evaluation with ev.vector off).
#pragma once

#include <cmath>

#include "energy/pairloop.h"
#include "energy/potfamily.h"

namespace torvan {

// The compact order of the selected atoms: the A atoms, then (pairs A x B)
// the B atoms. CompactAtom is the atom at compact index a.
inline int CompactCount(const PairSel& s) { return s.nA + (s.same ? 0 : s.nB); }
inline int CompactAtom(const PairSel& s, int a) { return a < s.nA ? s.A[a] : s.B[a - s.nA]; }

// Copies the coordinates of the selected atoms into X, Y, Z in compact order.
inline void GatherCompact(const PotEval& ev, const PairSel& s, double* X, double* Y, double* Z) {
  const double* x = ev.g.x;
  const int nc = CompactCount(s);
  for (int a = 0; a < nc; ++a) {
    const int i = CompactAtom(s, a);
    X[a] = x[3 * i], Y[a] = x[3 * i + 1], Z[a] = x[3 * i + 2];
  }
}

// Adds the compact gradient GX, GY, GZ of the selected atoms to GradC.
inline void ScatterCompactGrad(PotEval& ev, const PairSel& s, const double* GX, const double* GY, const double* GZ) {
  double* G = ev.GradC;
  const int nc = CompactCount(s);
  for (int a = 0; a < nc; ++a) {
    const int i = CompactAtom(s, a);
    G[3 * i] += GX[a], G[3 * i + 1] += GY[a], G[3 * i + 2] += GZ[a];
  }
}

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

// Sums of the Lennard-Jones vector kernel: s^2 and s over the pairs (s =
// (sigma/r)^6), the largest squared distance and the pairs taken.
struct LJSums {
  double s12 = 0.0, s6 = 0.0, d2max = 0.0;
  int np = 0;
};

// Lennard-Jones over the selected pairs within rCut (none when rCut <= 0):
// c = -24*epsilon is the gradient factor, added to GradC when grad; diam
// measures the largest squared distance.
LJSums LennardJonesVector(PotEval& ev, const PairSel& s, double sig2, double c, double rCut, bool grad, bool diam);

// Gupta potential ip over the selected pairs: adds the energy to F and, when
// grad, the gradient to GradC; sets Npairs, the SCAN terms and, when diam,
// the largest squared distance.
void GuptaVector(int ip, PotEval& ev, double& F, const PairSel& s, const GuptaRadial& gr, bool grad, bool diam);

}  // namespace torvan
