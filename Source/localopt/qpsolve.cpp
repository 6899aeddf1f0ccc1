// Goldfarb-Idnani dual active-set solver for the SQP subproblem.
//
// Choices made within the published method:
// - G + DIAG*I = U'U (U upper triangular); J starts as U^-1, so that
//   (G + DIAG*I)^-1 = J J'. With q active normals N_A, J'N_A = [R; 0] with R
//   upper triangular (packed by columns); J and R are kept by Givens
//   rotations as constraints enter (rotations from the last column of J down
//   to column q) and leave (rows of R from the dropped column onwards).
// - For a chosen constraint with normal n: d = J'n, primal step z = J2 d2
//   (J2 = columns q.. of J), dual step r = R^-1 d1. The primal step length is
//   -(n.x - b)/(d2.d2), the partial step the smallest u_k/r_k over active
//   inequalities with r_k > 0. The value z'n is taken as d2.d2.
// - A violated equality with A.x > B enters as -A.x >= -B; its multiplier is
//   negated on return so that every multiplier refers to A_j itself.
// - When XL_i = XU_i, the bound opposite to an active bound of x_i is never
//   chosen (it can only be violated by rounding); with XL_i > XU_i it is, and
//   the problem is reported infeasible.
// - The scale test stands at the top of every pass of the main loop; after a
//   recomputation the largest scale restarts from the current one.
// - Pivot shortfall in the factorisation: the defect 1e-15 - pivot divided by
//   1 + |w|^2, w the solution of U11 w = (column above the pivot).
// - As a guard against endless cycling the number of constraint choices is
//   capped (INFO = 0 when the cap is reached).
#include "localopt/qpsolve.h"

#include <algorithm>
#include <cmath>

namespace torvan {
namespace {

constexpr double kTiny = 1e-15;

// A computed residual r with absolute term sum s is zero to rounding.
inline bool Negligible(double r, double s) {
  const double ar = std::fabs(r);
  return s + 0.1 * ar <= s || s + 0.1 * ar >= s + 0.2 * ar;
}

inline int PackIdx(int i, int j) { return j * (j + 1) / 2 + i; }  // R(i,j), i <= j

inline void Givens(double a, double b, double& c, double& s, double& rho) {
  const double m = std::max(std::fabs(a), std::fabs(b));
  if (b == 0.0 || m == 0.0) {
    c = 1.0;
    s = 0.0;
    rho = a;
    return;
  }
  const double am = a / m, bm = b / m;
  rho = m * std::sqrt(am * am + bm * bm);
  c = a / rho;
  s = b / rho;
}

struct QP {
  int N, M, MEQ;
  const double *XL, *XU, *A;
  int LDA;
  const double *B, *GRAD;
  double* G;
  int LDG;
  double* X;
  int* IACT;
  // workspace segments
  double *u = nullptr, *J = nullptr, *R = nullptr, *dv = nullptr;
  double *z = nullptr, *gdiag = nullptr, *fac = nullptr, *xref = nullptr;
  int q = 0;

  double Gij(int i, int j) const { return G[i + j * LDG]; }
  double& Jm(int i, int k) { return J[i + k * N]; }

  int Index(int k) const { return IACT[k] < 0 ? -IACT[k] - 1 : IACT[k]; }
  double Sign(int k) const { return IACT[k] < 0 ? -1.0 : 1.0; }
  bool IsEquality(int c) const { return c < MEQ; }

  // Right-hand side of constraint c in the >= form with sign sg.
  double Rhs(int c, double sg) const {
    if (c < M) return sg * B[c];
    if (c < M + N) return XL[c - M];
    return -XU[c - M - N];
  }
  // sg*n_c . v, with the sum of absolute terms in s.
  double NormalDot(int c, double sg, const double* v, double& s) const {
    if (c < M) {
      const double* a = A + static_cast<long>(c) * LDA;
      double t = 0.0;
      s = 0.0;
      for (int i = 0; i < N; ++i) {
        const double term = a[i] * v[i];
        t += term;
        s += std::fabs(term);
      }
      return sg * t;
    }
    if (c < M + N) {
      s = std::fabs(v[c - M]);
      return v[c - M];
    }
    s = std::fabs(v[c - M - N]);
    return -v[c - M - N];
  }

  // dv[k] = (J' n)_k for k in [k0, N), rounding noise set to zero.
  void ComputeD(int c, double sg, int k0) {
    for (int k = k0; k < N; ++k) {
      double t, s;
      if (c < M) {
        const double* a = A + static_cast<long>(c) * LDA;
        t = 0.0;
        s = 0.0;
        for (int i = 0; i < N; ++i) {
          const double term = Jm(i, k) * a[i];
          t += term;
          s += std::fabs(term);
        }
        t *= sg;
      } else if (c < M + N) {
        t = Jm(c - M, k);
        s = std::fabs(t);
      } else {
        t = -Jm(c - M - N, k);
        s = std::fabs(t);
      }
      dv[k] = Negligible(t, s) ? 0.0 : t;
    }
  }

  double Scale() const {
    double sc = 0.0;
    for (int i = 0; i < N; ++i) {
      const double ax = std::fabs(X[i]);
      if (ax > 1e15)
        sc += ax;
      else
        sc += ax * (std::fabs(GRAD[i]) + std::fabs(X[i] * Gij(i, i)));
    }
    return sc;
  }

  // Point and multipliers that the active set defines:
  // x = J1 R^-T b_A - J2 J2' GRAD, u = R^-1 (R^-T b_A + J1' GRAD).
  void Recompute() {
    for (int k = 0; k < q; ++k) {
      double t = Rhs(Index(k), Sign(k));
      for (int l = 0; l < k; ++l) t -= R[PackIdx(l, k)] * z[l];
      z[k] = t / R[PackIdx(k, k)];
    }
    for (int k = 0; k < N; ++k) {
      double t = 0.0;
      for (int i = 0; i < N; ++i) t += Jm(i, k) * GRAD[i];
      if (k < q)
        dv[k] = z[k] + t;
      else
        z[k] = -t;
    }
    for (int i = 0; i < N; ++i) {
      double t = 0.0;
      for (int k = 0; k < N; ++k) t += Jm(i, k) * z[k];
      X[i] = t;
    }
    for (int k = q - 1; k >= 0; --k) {
      double t = dv[k];
      for (int l = k + 1; l < q; ++l) t -= R[PackIdx(k, l)] * u[l];
      u[k] = t / R[PackIdx(k, k)];
    }
  }

  void Drop(int l) {
    const int c = Index(l);
    fac[c] = std::fabs(fac[c]);
    for (int j = l + 1; j < q; ++j) {
      const int bo = PackIdx(0, j), bn = PackIdx(0, j - 1);
      double c1, s1, rho;
      Givens(R[bo + j - 1], R[bo + j], c1, s1, rho);
      for (int i = 0; i < j - 1; ++i) R[bn + i] = R[bo + i];
      R[bn + j - 1] = rho;
      for (int m = j + 1; m < q; ++m) {
        double& ra = R[PackIdx(j - 1, m)];
        double& rb = R[PackIdx(j, m)];
        const double ta = ra, tb = rb;
        ra = c1 * ta + s1 * tb;
        rb = -s1 * ta + c1 * tb;
      }
      if (s1 != 0.0) {
        for (int i = 0; i < N; ++i) {
          const double ja = Jm(i, j - 1), jb = Jm(i, j);
          Jm(i, j - 1) = c1 * ja + s1 * jb;
          Jm(i, j) = -s1 * ja + c1 * jb;
        }
      }
      u[j - 1] = u[j];
      IACT[j - 1] = IACT[j];
    }
    --q;
  }

  // Adds constraint c (sign sg); dv[q..N) hold J'n of the current J.
  void Add(int c, double sg, double mult) {
    for (int i = N - 1; i > q; --i) {
      double c1, s1, rho;
      Givens(dv[i - 1], dv[i], c1, s1, rho);
      if (s1 == 0.0) continue;
      dv[i - 1] = rho;
      dv[i] = 0.0;
      for (int r = 0; r < N; ++r) {
        const double ja = Jm(r, i - 1), jb = Jm(r, i);
        Jm(r, i - 1) = c1 * ja + s1 * jb;
        Jm(r, i) = -s1 * ja + c1 * jb;
      }
    }
    const double rqq = dv[q];
    ComputeD(c, sg, 0);  // first q entries are unchanged by the rotations
    const int base = PackIdx(0, q);
    for (int k = 0; k < q; ++k) R[base + k] = dv[k];
    R[base + q] = rqq;
    u[q] = mult;
    IACT[q] = sg < 0.0 ? -c - 1 : c;
    fac[c] = -std::fabs(fac[c]);
    ++q;
  }

  // Twice the objective change from xref to X and its term sum: no rise.
  bool Stalled() const {
    double t = 0.0, s = 0.0;
    for (int i = 0; i < N; ++i) {
      double gi = 2.0 * GRAD[i], si = std::fabs(2.0 * GRAD[i]);
      for (int k = 0; k < N; ++k) {
        const double term = Gij(i, k) * (X[k] + xref[k]);
        gi += term;
        si += std::fabs(term);
      }
      const double dx = X[i] - xref[i];
      t += gi * dx;
      s += si * std::fabs(dx);
    }
    return s + t <= s || s + 1.5 * t <= s + t;
  }
};

}  // namespace

void SolveQPSubproblem(int N, int M, int MEQ, const double* XL, const double* XU, const double* A, int LDA,
                       const double* B, const double* GRAD, double* G, int LDG, double* X, int& NACT, int* IACT,
                       int& INFO, double& DIAG, double* W) {
  NACT = 0;
  INFO = 0;
  DIAG = 0.0;
  for (int i = 0; i < N; ++i) X[i] = 0.0;

  QP qp{N, M, MEQ, XL, XU, A, LDA, B, GRAD, G, LDG, X, IACT};
  qp.u = W;
  qp.J = W + N;
  qp.R = qp.J + static_cast<long>(N) * N;
  qp.dv = qp.R + N * (N + 1) / 2;
  qp.z = qp.R + N * (N + 3) / 2;
  qp.gdiag = qp.z + N;
  qp.fac = qp.gdiag + N;
  qp.xref = qp.fac + M + 2 * N;
  double* fac = qp.fac;

  // Normalisation factors; impossible zero-normal constraints end at once.
  for (int j = 0; j < M; ++j) {
    const double* a = A + static_cast<long>(j) * LDA;
    double ss = 0.0;
    for (int i = 0; i < N; ++i) ss += a[i] * a[i];
    const double nrm = std::sqrt(ss);
    if (nrm == 0.0) {
      if ((j < MEQ && B[j] != 0.0) || B[j] > 0.0) {
        INFO = -(j + 1);
        return;
      }
      fac[j] = 0.0;
    } else {
      fac[j] = 1.0 / nrm;
    }
  }
  for (int c = M; c < M + 2 * N; ++c) fac[c] = 1.0;

  // Diagonal increment that makes G safely positive definite.
  double* gd = qp.gdiag;
  for (int i = 0; i < N; ++i) gd[i] = G[i + i * LDG];
  for (int i = 0; i < N; ++i) DIAG = std::max(DIAG, kTiny - gd[i]);
  for (int j = 1; j < N; ++j)
    for (int i = 0; i < j; ++i) {
      const double gij = G[i + j * LDG];
      const double den = std::fabs(gd[i] - gd[j]) + std::fabs(gij);
      if (den > 0.0) DIAG = std::max(DIAG, -std::min(gd[i], gd[j]) + gij * gij / den);
    }
  if (DIAG > 0.0) {
    DIAG *= 2.0;
    for (int i = 0; i < N; ++i) G[i + i * LDG] = gd[i] + DIAG;
  }

  // Cholesky factor U (packed in R), raising DIAG until every pivot is safe.
  double* R = qp.R;
  for (;;) {
    bool ok = true;
    for (int j = 0; j < N && ok; ++j) {
      const int bj = PackIdx(0, j);
      for (int k = 0; k < j; ++k) {
        double t = G[k + j * LDG];
        for (int l = 0; l < k; ++l) t -= R[PackIdx(l, k)] * R[bj + l];
        R[bj + k] = t / R[PackIdx(k, k)];
      }
      double piv = G[j + j * LDG];
      for (int l = 0; l < j; ++l) piv -= R[bj + l] * R[bj + l];
      if (piv < kTiny) {
        double* w = qp.dv;
        double ww = 0.0;
        for (int k = j - 1; k >= 0; --k) {
          double t = R[bj + k];
          for (int l = k + 1; l < j; ++l) t -= R[PackIdx(k, l)] * w[l];
          w[k] = t / R[PackIdx(k, k)];
          ww += w[k] * w[k];
        }
        const double shortfall = (kTiny - piv) / (1.0 + ww);
        DIAG = 2.0 * (DIAG + kTiny + shortfall);
        for (int i = 0; i < N; ++i) G[i + i * LDG] = gd[i] + DIAG;
        ok = false;
      } else {
        R[bj + j] = std::sqrt(piv);
      }
    }
    if (ok) break;
  }
  // J = U^-1 (upper triangular).
  for (int j = 0; j < N; ++j) {
    for (int i = 0; i < N; ++i) qp.Jm(i, j) = 0.0;
    qp.Jm(j, j) = 1.0 / R[PackIdx(j, j)];
    for (int k = j - 1; k >= 0; --k) {
      double t = 0.0;
      for (int l = k + 1; l <= j; ++l) t += R[PackIdx(k, l)] * qp.Jm(l, j);
      qp.Jm(k, j) = -t / R[PackIdx(k, k)];
    }
  }

  // Unconstrained minimiser x = -J J' GRAD.
  double* z = qp.z;
  for (int k = 0; k < N; ++k) {
    double t = 0.0;
    for (int i = 0; i <= k; ++i) t += qp.Jm(i, k) * GRAD[i];
    z[k] = t;
  }
  for (int i = 0; i < N; ++i) {
    double t = 0.0;
    for (int k = i; k < N; ++k) t += qp.Jm(i, k) * z[k];
    X[i] = -t;
  }

  double* u = qp.u;
  double* dv = qp.dv;
  const int nCon = M + 2 * N;
  const long maxChoices = 50L * (nCon + N) + 1000;
  int nChosen = 0;
  int guard = -std::max(N, 10);
  double scaleMax = qp.Scale();

  for (;;) {
    const double sc = qp.Scale();
    if (sc > scaleMax) {
      scaleMax = sc;
    } else if (sc < 0.01 * scaleMax) {
      qp.Recompute();
      scaleMax = qp.Scale();
    }

    // The most violated constraint, by normalised violation.
    int p = -1;
    double pSign = 1.0, best = 0.0;
    for (int c = 0; c < nCon; ++c) {
      if (!(fac[c] > 0.0)) continue;
      if (c >= M) {
        const int i = c < M + N ? c - M : c - M - N;
        const int opp = c < M + N ? c + N : c - N;
        if (fac[opp] < 0.0 && XL[i] == XU[i]) continue;
      }
      double s;
      const double ax = qp.NormalDot(c, 1.0, X, s);
      const double b = qp.Rhs(c, 1.0);
      s += std::fabs(b);
      const double r = b - ax;
      const double ar = std::fabs(r);
      if (!(s + ar > s && s + ar < s + 1.5 * ar)) continue;
      double viol;
      double sg = 1.0;
      if (qp.IsEquality(c)) {
        viol = fac[c] * ar;
        if (r < 0.0) sg = -1.0;
      } else {
        viol = fac[c] * r;
      }
      if (viol > best) {
        best = viol;
        p = c;
        pSign = sg;
      }
    }
    if (best <= kTiny || p < 0) {
      INFO = 1 + nChosen;
      break;
    }
    ++nChosen;
    ++guard;
    if (guard == 0) {
      for (int i = 0; i < N; ++i) qp.xref[i] = X[i];
    } else if (guard == 3) {
      if (qp.Stalled()) {
        INFO = 0;
        break;
      }
      guard = 0;
      for (int i = 0; i < N; ++i) qp.xref[i] = X[i];
    }
    if (nChosen > maxChoices) {
      INFO = 0;
      break;
    }

    double uplus = 0.0;
    bool failed = false;
    for (;;) {
      const int q = qp.q;
      qp.ComputeD(p, pSign, 0);
      double d2 = 0.0;
      for (int k = q; k < N; ++k) d2 += dv[k] * dv[k];
      const bool zzero = !(d2 > 0.0);
      if (!zzero) {
        for (int i = 0; i < N; ++i) {
          double t = 0.0, s = 0.0;
          for (int k = q; k < N; ++k) {
            const double term = qp.Jm(i, k) * dv[k];
            t += term;
            s += std::fabs(term);
          }
          z[i] = Negligible(t, s) ? 0.0 : t;
        }
      }
      // Dual step r = R^-1 d1, in place over d1.
      for (int k = q - 1; k >= 0; --k) {
        double t = dv[k], s = std::fabs(dv[k]);
        for (int l = k + 1; l < q; ++l) {
          const double term = R[PackIdx(k, l)] * dv[l];
          t -= term;
          s += std::fabs(term);
        }
        dv[k] = Negligible(t, s) ? 0.0 : t / R[PackIdx(k, k)];
      }
      double t1 = 0.0;
      int kdrop = -1;
      for (int k = 0; k < q; ++k) {
        if (qp.IsEquality(qp.Index(k)) || !(dv[k] > 0.0)) continue;
        const double ratio = u[k] / dv[k];
        if (kdrop < 0 || ratio < t1) {
          t1 = ratio;
          kdrop = k;
        }
      }
      if (zzero) {
        if (kdrop < 0) {
          INFO = -(p + 1);
          failed = true;
          break;
        }
        for (int k = 0; k < q; ++k) u[k] -= t1 * dv[k];
        uplus += t1;
        u[kdrop] = 0.0;
        qp.Drop(kdrop);
        guard = -1;
        continue;
      }
      double s;
      const double sx = qp.NormalDot(p, pSign, X, s) - qp.Rhs(p, pSign);
      const double t2 = std::max(0.0, -sx / d2);
      const bool full = kdrop < 0 || t2 <= t1;
      const double t = full ? t2 : t1;
      for (int i = 0; i < N; ++i) X[i] += t * z[i];
      for (int k = 0; k < q; ++k) u[k] -= t * dv[k];
      uplus += t;
      if (full) {
        qp.Add(p, pSign, uplus);
        break;
      }
      u[kdrop] = 0.0;
      qp.Drop(kdrop);
      guard = -1;
    }
    if (failed) break;
  }

  // Restore G, put active bounds exactly, hand out multipliers.
  for (int i = 0; i < N; ++i) G[i + i * LDG] = gd[i];
  const int q = qp.q;
  for (int k = 0; k < q; ++k) {
    const int c = qp.Index(k);
    if (c >= M + N)
      X[c - M - N] = XU[c - M - N];
    else if (c >= M)
      X[c - M] = XL[c - M];
    u[k] *= qp.Sign(k);
    IACT[k] = c;
    fac[c] = std::fabs(fac[c]);
  }
  NACT = q;
}

}  // namespace torvan
