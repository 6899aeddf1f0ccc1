// Truncated-Newton method with bounds (see tnbc.h).
//
// The workspace offsets live in a TNPointers object made afresh by every
// call, so the module keeps no state between calls.
//
// MaxInner below 1 would leave the outer iteration without a search
// direction; the drivers run the inner iteration with at least one step.
// Inconsistent bounds end the call with status -1 after their message.
#include "localopt/tnbc.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "control/fortformat.h"
#include "control/units.h"

namespace torvan {

namespace {
constexpr double kEps = 1e-17;
// Square root of kEps; kDefaultXTol is ten times this value.
constexpr double kRtEps = 3.1622776601683795e-09;
constexpr double kDefaultXTol = 3.162277660168379e-08;
}  // namespace

double MachineEps() { return kEps; }

// ---------------------------------------------------------------------------
// Vector kernels

void CopyStrided(int N, const double* x, int incx, double* y, int incy) {
  if (N <= 0) return;
  if (incx == 1 && incy == 1) {
    // The N % 7 leftover elements go first so that the unrolled loop runs on whole blocks: N = 17
    // copies 3 singly, then two blocks of 7.
    const int m = N % 7;
    for (int i = 0; i < m; ++i) y[i] = x[i];
    for (int i = m; i < N; i += 7) {
      y[i] = x[i];
      y[i + 1] = x[i + 1];
      y[i + 2] = x[i + 2];
      y[i + 3] = x[i + 3];
      y[i + 4] = x[i + 4];
      y[i + 5] = x[i + 5];
      y[i + 6] = x[i + 6];
    }
    return;
  }
  int ix = StrideStart(N, incx), iy = StrideStart(N, incy);
  for (int i = 0; i < N; ++i, ix += incx, iy += incy) y[iy] = x[ix];
}

void AddStrided(int N, const double* x, int incx, double* y, int incy) {
  if (N <= 0) return;
  if (incx == 1 && incy == 1) {
    // Same layout as CopyStrided with blocks of 4: N = 10 adds 2 elements singly, then two blocks.
    const int m = N % 4;
    for (int i = 0; i < m; ++i) y[i] = x[i] + y[i];
    for (int i = m; i < N; i += 4) {
      y[i] = x[i] + y[i];
      y[i + 1] = x[i + 1] + y[i + 1];
      y[i + 2] = x[i + 2] + y[i + 2];
      y[i + 3] = x[i + 3] + y[i + 3];
    }
    return;
  }
  int ix = StrideStart(N, incx), iy = StrideStart(N, incy);
  for (int i = 0; i < N; ++i, ix += incx, iy += incy) y[iy] = x[ix] + y[iy];
}

// Euclidean norm: small elements summed scaled by the largest small one,
// large ones scaled by the largest one, plain squares in between.
double Norm2Scaled(int N, const double* x, int incx) {
  if (N <= 0) return 0.0;
  constexpr double cutlo = 8.232e-11, cuthi = 1.304e19;
  // Dividing by N keeps a plain sum of N squares, each below hitest squared, under cuthi squared /
  // N.
  const double hitest = cuthi / N;
  // The phase only moves forward. In kSmall and kLarge, sum holds squares divided by xmax squared;
  // in kMid it holds the squares themselves.
  enum { kZeros, kSmall, kMid, kLarge } phase = kZeros;
  double sum = 0.0, xmax = 0.0;
  int ix = StrideStart(N, incx);
  for (int i = 0; i < N; ++i, ix += incx) {
    const double ax = std::fabs(x[ix]);
    switch (phase) {
      case kZeros:
        if (ax == 0.0) break;
        if (ax > cutlo) {
          phase = kMid;
          if (ax >= hitest) {
            phase = kLarge;
            xmax = ax;
            sum = 1.0;
          } else {
            sum += ax * ax;
          }
          break;
        }
        phase = kSmall;
        xmax = ax;
        sum += 1.0;
        break;
      case kSmall:
        if (ax > cutlo) {
          // Leaves the scaled form: multiplying twice by xmax turns sum back into plain squares
          // before larger elements join it.
          sum = (sum * xmax) * xmax;
          phase = kMid;
          if (ax >= hitest) {
            // Two divisions by ax instead of one by ax * ax, whose square could overflow.
            sum = (sum / ax) / ax;
            xmax = ax;
            sum += 1.0;
            phase = kLarge;
          } else {
            sum += ax * ax;
          }
          break;
        }
        if (ax > xmax) {
          // A new largest element rescales the old sum and counts itself as 1. For the tiny values
          // 3e-12 and 4e-12, sum goes from 1 to 1 + 9/16 = 1.5625, and the norm is 4e-12 * 1.25 =
          // 5e-12.
          sum = 1.0 + sum * (xmax / ax) * (xmax / ax);
          xmax = ax;
        } else {
          sum += (ax / xmax) * (ax / xmax);
        }
        break;
      case kMid:
        if (ax >= hitest) {
          sum = (sum / ax) / ax;
          xmax = ax;
          sum += 1.0;
          phase = kLarge;
        } else {
          sum += ax * ax;
        }
        break;
      case kLarge:
        if (ax > xmax) {
          sum = 1.0 + sum * (xmax / ax) * (xmax / ax);
          xmax = ax;
        } else {
          sum += (ax / xmax) * (ax / xmax);
        }
        break;
    }
  }
  if (phase == kMid || phase == kZeros) return std::sqrt(sum);
  return xmax * std::sqrt(sum);
}

// ---------------------------------------------------------------------------
// Operations of the outer iteration

TNPointers TNSetPointers(int N) {
  // Fourteen consecutive vectors of length N, so N = 100 needs LW of at least 1400. TNLineSearch
  // relies on lgv and lz1 being adjacent, because it takes 2N reals starting at lgv.
  TNPointers p;
  p.lgv = 0;
  p.lz1 = N;
  p.lzk = 2 * N;
  p.lv = 3 * N;
  p.lsk = 4 * N;
  p.lyk = 5 * N;
  p.ldiagb = 6 * N;
  p.lsr = 7 * N;
  p.lyr = 8 * N;
  p.lhyr = 9 * N;
  p.lhg = 10 * N;
  p.lhyk = 11 * N;
  p.lpk = 12 * N;
  p.lemat = 13 * N;
  p.required = 14 * N;
  return p;
}

// Clips X into its bounds and classifies each variable in iPivot: 0 free, -1 at the lower bound, 1
// at the upper bound, 2 fixed by equal bounds. The test for 2 comes last because a fixed variable
// also passes both tests before it. With crossed bounds ier is -(i+1) of the last such variable.
void TNProjectToBounds(int N, double* X, int* iPivot, const double* XLow, const double* XUp, int& ier) {
  ier = 0;
  for (int i = 0; i < N; ++i) iPivot[i] = 0;
  for (int i = 0; i < N; ++i) {
    if (XLow[i] > XUp[i]) ier = -(i + 1);
    X[i] = std::min(XUp[i], std::max(XLow[i], X[i]));
    if (X[i] == XLow[i]) iPivot[i] = -1;
    if (X[i] == XUp[i]) iPivot[i] = 1;
    if (XUp[i] == XLow[i]) iPivot[i] = 2;
  }
}

// Projects a vector onto the free variables; any nonzero code counts as held, including 2.
void TNZeroActive(int N, double* V, const int* iPivot) {
  for (int i = 0; i < N; ++i)
    if (iPivot[i] != 0) V[i] = 0.0;
}

// A null iPivot means that there are no bounds, and every component is summed.
double TNFreeGradientSquare(int N, const double* G, const int* iPivot) {
  double gtg = 0.0;
  for (int i = 0; i < N; ++i)
    if (!iPivot || iPivot[i] == 0) gtg += G[i] * G[i];
  return gtg;
}

// The two formats differ only in the width of the first column, matching the two headings of
// TNHeader.
void TNMonitor(int N, const double* /*X*/, double F, const double* G, int NIT, int NF, int CG, const int* iPivot) {
  const double gtg = TNFreeGradientSquare(N, G, iPivot);
  if (iPivot)
    FWrite(Unit(kJobReport), "(1X,I4,1X,I4,1X,I4,1X,1PD22.15,2X,1PD15.8)", {NIT, NF, CG, F, gtg});
  else
    FWrite(Unit(kJobReport), "(1X,I3,1X,I4,1X,I4,1X,1PD22.15,2X,1PD15.8)", {NIT, NF, CG, F, gtg});
}

// Largest multiple of P that keeps the free variables within their bounds and the step length
// within MaxStep. The comparison is made on products, so a division happens only when a bound is
// nearer than the present limit. With X = 2, XLow = 0, P = -4 and spe = 1, t = -2 exceeds -4 and
// spe becomes 0.5.
double TNMaxStepToBounds(double MaxStep, double PE, int N, const double* X, const double* P, const int* iPivot,
                         const double* XLow, const double* XUp) {
  double spe = MaxStep / PE;
  for (int i = 0; i < N; ++i) {
    if (iPivot[i] != 0 || P[i] == 0.0) continue;
    if (P[i] < 0.0) {
      const double t = XLow[i] - X[i];
      if (t > spe * P[i]) spe = t / P[i];
    } else {
      const double t = XUp[i] - X[i];
      if (t < spe * P[i]) spe = t / P[i];
    }
  }
  return spe;
}

// Starts from the unit step, and shortens it when twice the difference to the reference value is
// no more than the slope GTP predicts. A difference of 3 with GTP = -8 gives 6 / 8 = 0.75.
// Differences under 1e-17 keep the unit step, which avoids a zero step; SPE caps the result in
// either case.
double TNInitialStep(double Fnew, double Fref, double GTP, double SPE) {
  const double d = std::fabs(Fnew - Fref);
  double step = 1.0;
  if (2.0 * d <= -GTP && d >= 1e-17) step = -2.0 * d / GTP;
  return std::min(step, SPE);
}

// Looks only at free variables that P moved towards a bound. One that came within the tolerance is
// set exactly onto the bound, so that rounding leaves no small gap behind a variable marked as
// held.
void TNAddConstraints(int N, double* X, const double* P, int* iPivot, double eps, const double* XLow,
                      const double* XUp) {
  for (int i = 0; i < N; ++i) {
    if (iPivot[i] != 0 || P[i] == 0.0) continue;
    if (P[i] < 0.0) {
      if (X[i] - XLow[i] <= 10.0 * eps * (std::fabs(XLow[i]) + 1.0)) {
        iPivot[i] = -1;
        X[i] = XLow[i];
      }
    } else if (XUp[i] - X[i] <= 10.0 * eps * (std::fabs(XUp[i]) + 1.0)) {
      iPivot[i] = 1;
      X[i] = XUp[i];
    }
  }
}

namespace {

struct TNSettings {
  // rtolsq is rtol squared, peps a power of FAccuracy, and xnorm the norm of the starting point.
  double rtol = 0.0, rtolsq = 0.0, peps = 0.0, xnorm = 0.0;
};

// Constants of the method and the argument check; false means status -1.
bool TNCheckParams(int N, int LW, const TNPointers& ptr, const double* X, int MaxEval, double LsAccuracy,
                   double MaxStep, double FAccuracy, double XTolerance, TNSettings& s) {
  s.rtol = XTolerance;
  // A tolerance smaller in size than FAccuracy, zero included, selects the default. A larger
  // negative one stays and is rejected by the test below.
  if (std::fabs(s.rtol) < FAccuracy) s.rtol = kDefaultXTol;
  if (LW < ptr.required || N < 1 || s.rtol < 0.0 || LsAccuracy >= 1.0 || LsAccuracy < 0.0 || MaxStep < s.rtol ||
      MaxEval < 1)
    return false;
  // About the two-thirds power: FAccuracy = 1e-15 gives roughly 1e-10.
  s.peps = std::pow(FAccuracy, 0.6666);
  s.rtolsq = s.rtol * s.rtol;
  s.xnorm = Norm2Scaled(N, X, 1);
  return true;
}

}  // namespace

void TNInitEval(int N, double* X, double* G, const TNObjective& ObjFun, double& f, double& fold, double& flast, int& nf,
                int& nit, int& cg) {
  // The first evaluation counts as one in nf. flast starts at the same value, as the level from
  // which TNConvergenceTest measures progress on the present set of bounds.
  ObjFun(N, X, f, G);
  nf = 1;
  nit = 0;
  cg = 0;
  fold = f;
  flast = f;
}

TNTest TNConvergenceTest(int N, const double* G, int* iPivot, double& flast, const TNTestValues& v) {
  if (iPivot) {
    // True while the decrease since flast is at most half of -gtp; no bound is released then. With
    // gtp = -4, a decrease of 1 is too little and one of 3 is enough.
    const bool ltest = flast - v.f <= -0.5 * v.gtp;
    bool notConverged = false;
    int imax = -1;
    double tmin = 0.0;
    for (int i = 0; i < N; ++i) {
      // Free variables and those with equal bounds have nothing to release.
      if (iPivot[i] != -1 && iPivot[i] != 1) continue;
      // Multiplier estimate of the bound: G at a lower bound, -G at an upper one. A negative value
      // means that f falls when the variable moves inwards. This needs the full gradient, so G
      // must not have been zeroed at the held variables before the call.
      const double t = -iPivot[i] * G[i];
      if (t < 0.0) {
        notConverged = true;
        if (!ltest && t < tmin) {
          tmin = t;
          imax = i;
        }
      }
    }
    if (imax >= 0) {
      // One bound is released per call, the one with the most negative estimate, and flast
      // restarts the progress measure for the new set.
      iPivot[imax] = 0;
      flast = v.f;
      return TNTest::Released;
    }
    // While some bound has the wrong sign the point is not a solution, even if the free gradient
    // is tiny.
    if (notConverged) return TNTest::Continue;
  }
  // Converged when step, decrease and free gradient are all small together, or when the gradient
  // alone is very small. For f = 3 and FAccuracy = 1e-15, ftest is 4 and the second limit on gtg
  // is 1e-4 * 1e-15 * 16 = 1.6e-18.
  const double ft2 = v.ftest * v.ftest;
  if ((v.alpha * v.pnorm < v.toleps * (1.0 + v.xnorm) && std::fabs(v.dnew) < v.rtleps * v.ftest &&
       v.gtg < v.peps * ft2) ||
      v.gtg < 1e-4 * v.FAccuracy * ft2)
    return TNTest::Converged;
  return TNTest::Continue;
}

namespace {

void TNHeader(bool bounded) {
  std::ostream& os = Unit(kJobReport);
  if (bounded)
    FWrite(os, "(//'  NIT   NF   CG',9X,'F',21X,'GTG'//)");
  else
    FWrite(os, "(//' NIT   NF   CG',9X,'F',21X,'GTG'//)");
}

// The whole method; bounded selects TruncNewtonBC, otherwise TruncNewtonMin.
void TNRun(bool bounded, int& iError, int N, double* X, double& F, double* G, double* W, int LW,
           const TNObjective& ObjFun, const double* XLow, const double* XUp, int* iPivot, int iMsgLevel, int MaxInner,
           int MaxEval, double LsAccuracy, double MaxStep, double FAccuracy, double XTolerance) {
  const double eps = kEps, small = kEps * kEps;
  std::ostream& os = Unit(kJobReport);
  // Null without bounds, which makes the monitor and the convergence test treat every variable as
  // free.
  const int* piv = bounded ? iPivot : nullptr;

  if (bounded) {
    int ier = 0;
    TNProjectToBounds(N, X, iPivot, XLow, XUp, ier);
    if (ier != 0) {
      os << " THERE IS NO FEASIBLE POINT; TERMINATING ALGORITHM\n";
      iError = -1;
      return;
    }
  }
  if (iMsgLevel >= (bounded ? 1 : -2)) TNHeader(bounded);

  const TNPointers ptr = TNSetPointers(N);
  TNSettings set;
  if (!TNCheckParams(N, LW, ptr, X, MaxEval, LsAccuracy, MaxStep, FAccuracy, XTolerance, set)) {
    iError = -1;
    return;
  }
  double xnorm = set.xnorm;
  double ALPHA = 0.0;

  // The value of F on entry is kept as the reference for the initial step of each line search, so
  // the caller must set F before the call.
  const double fref = F;
  double f = 0.0, fold = 0.0, flast = 0.0;
  int nf = 0, nit = 0, cg = 0;
  TNInitEval(N, X, G, ObjFun, f, fold, flast, nf, nit, cg);

  double gtg;
  if (bounded) {
    // At the start, all bounds that f would decrease by leaving are released together; later
    // TNConvergenceTest releases them singly. The gradient of TNInitEval is needed first, and
    // equal bounds stay fixed.
    for (int i = 0; i < N; ++i)
      if (iPivot[i] != 2 && -iPivot[i] * G[i] < 0.0) iPivot[i] = 0;
    TNZeroActive(N, G, iPivot);
  }
  gtg = DotStrided(N, G, 1, G, 1);
  if (iMsgLevel >= 1) TNMonitor(N, X, f, G, nit, nf, cg, piv);

  double ftest = 1.0 + std::fabs(f);
  // The starting point may already be stationary on the free variables; X then stays as projected.
  if (gtg < 1e-4 * eps * ftest * ftest) {
    iError = 0;
    F = f;
    return;
  }

  // Counts the steps gathered in the pair sr, yr. Starting at N - 1 forces a restart at the first
  // update, when that pair has no content yet.
  int ncyc = N - 1;
  const double toleps = set.rtol + kRtEps;
  const double rtleps = set.rtolsq + eps;
  double gnorm = std::sqrt(gtg);
  double dnew = 0.0, dold = 0.0;
  // Fraction of the decrease since the last restart below which one more step causes a new
  // restart.
  double r = 0.05;
  double fkeep = f;
  double* p = W + ptr.lpk;
  double* diagb = W + ptr.ldiagb;
  double* sk = W + ptr.lsk;
  double* yk = W + ptr.lyk;
  double* sr = W + ptr.lsr;
  double* yr = W + ptr.lyr;
  // Borrows the slot of hyr, which the line search leaves alone but MODLNP may overwrite. The old
  // gradient must therefore be used up before MODLNP is called.
  double* gold = W + ptr.lhyr;
  // Borrows the slot of gv, which is also the trial point of the line search, so it is filled only
  // after the search.
  double* pg = W + ptr.lgv;
  // Unit scaling until MODLNP has refined the diagonal.
  for (int i = 0; i < N; ++i) diagb[i] = 1.0;

  MODLNPArgs ma;
  // Shifts the message level: warnings of the inner iteration appear from iMsgLevel 2, its entry
  // line from 4.
  ma.modet = iMsgLevel - 3;
  ma.MaxInner = std::max(MaxInner, 1);
  // No step pair exists yet, so the preconditioner is the diagonal alone.
  ma.UPD1 = true;
  ma.LRESET = false;
  ma.bounds = bounded;
  ma.iPivot = iPivot;
  ma.FAccuracy = FAccuracy;
  ma.gnorm = gnorm;
  ma.xnorm = xnorm;
  double gtp = 0.0;
  MODLNP(N, W, ptr, X, G, ma, cg, gtp, ObjFun);

  bool NEWCON = false;
  for (;;) {
    CopyStrided(N, G, 1, gold, 1);
    const double pnorm = Norm2Scaled(N, p, 1);
    fold = f;
    const double gtp0 = gtp;
    const double pe = pnorm + eps;
    // The tolerances are in units of the step factor, hence the division by the length of p. They
    // are set afresh in each pass because the line search may shrink them in place.
    double reltol = kRtEps * (xnorm + 1.0) / pe;
    // The step at which the slope predicts a change of about eps * ftest; subtracting eps keeps
    // the divisor from being zero when gtp0 is zero.
    double abstol = -eps * ftest / (gtp0 - eps);
    const double tnytol = eps * (xnorm + 1.0) / pe;

    const double spe = bounded ? TNMaxStepToBounds(MaxStep, pe, N, X, p, iPivot, XLow, XUp) : MaxStep / pe;
    ALPHA = TNInitialStep(f, fref, gtp0, spe);

    int numf = 0, lsstatus = 0;
    TNLineSearch(N, ObjFun, small, eps, reltol, abstol, tnytol, LsAccuracy, spe, p, gtp0, X, f, ALPHA, G, numf,
                 lsstatus, W + ptr.lgv);

    NEWCON = false;
    // The search ended at its upper limit. That limit may come from a bound or from MaxStep, and
    // TNAddConstraints finds out which variables, if any, have arrived.
    if (bounded && std::fabs(ALPHA - spe) <= 10.0 * eps) {
      NEWCON = true;
      lsstatus = 0;
      TNAddConstraints(N, X, p, iPivot, eps, XLow, XUp);
      // Progress is measured afresh for the enlarged set of held variables.
      flast = f;
    }

    if (iMsgLevel >= 3) FWrite(os, "('        LINESEARCH RESULTS:  ALPHA,PNORM',2(1PD12.4))", {ALPHA, pnorm});
    ++nit;
    nf += numf;
    if (iMsgLevel >= 1) TNMonitor(N, X, f, G, nit, nf, cg, piv);

    // TNLineSearch changes X and f only when it succeeds, so a failure returns the last accepted
    // point.
    if (lsstatus != 0) {
      iError = 3;
      F = f;
      if (iMsgLevel >= 1) TNMonitor(N, X, F, G, nit, nf, cg, piv);
      return;
    }
    if (nf > MaxEval) {
      iError = 2;
      F = fold;
      if (iMsgLevel >= 1) TNMonitor(N, X, F, G, nit, nf, cg, piv);
      return;
    }

    dold = dnew;
    dnew = fold - f;
    // One step after a restart, r is adapted: doubled if the decrease more than doubled, halved if
    // it fell to less than half.
    if (ncyc == 1) {
      if (dnew > 2.0 * dold) r = r + r;
      if (dnew < 0.5 * dold) r = 0.5 * r;
    }

    // Projected gradient.
    CopyStrided(N, G, 1, pg, 1);
    // Only the copy is projected here. TNConvergenceTest still needs the components of G at the
    // bounds, and G itself is projected after that test.
    if (bounded) TNZeroActive(N, pg, iPivot);
    gtg = DotStrided(N, pg, 1, pg, 1);
    gnorm = std::sqrt(gtg);
    ftest = 1.0 + std::fabs(f);
    xnorm = Norm2Scaled(N, X, 1);

    const TNTestValues tv{f, gtp, ALPHA, pnorm, xnorm, dnew, ftest, gtg, toleps, rtleps, set.peps, FAccuracy};
    if (TNConvergenceTest(N, G, piv ? iPivot : nullptr, flast, tv) == TNTest::Converged) {
      iError = 0;
      F = f;
      return;
    }

    // Comes after the test, which may have released a variable whose gradient component now has to
    // survive.
    if (bounded) TNZeroActive(N, G, iPivot);

    // After a step that hit its limit no new pair is formed, and the preconditioner keeps the
    // pairs it has.
    if (!NEWCON) {
      for (int i = 0; i < N; ++i) yk[i] = G[i] - gold[i];
      for (int i = 0; i < N; ++i) sk[i] = ALPHA * p[i];
      ma.yksk = DotStrided(N, yk, 1, sk, 1);
      // Restarts after N - 1 gathered steps, or when the last decrease is small against the whole
      // decrease since the previous restart.
      ma.LRESET = (ncyc == N - 1) || (dnew < r * (fkeep - f));
      if (!ma.LRESET) {
        ma.yrsr = DotStrided(N, yr, 1, sr, 1);
        // The update divides by yr.sr and needs it positive to stay positive definite; otherwise
        // the gathered pair is dropped.
        if (ma.yrsr <= 0.0) ma.LRESET = true;
      }
      ma.UPD1 = false;
    }

    if (iMsgLevel >= 3) {
      if (ma.UPD1) os << " UPD1 IS TRUE - TRIVIAL PRECONDITIONING\n";
      if (NEWCON) os << " NEWCON IS TRUE - CONSTRAINT ADDED IN LINESEARCH\n";
    }

    ma.gnorm = gnorm;
    ma.xnorm = xnorm;
    MODLNP(N, W, ptr, X, G, ma, cg, gtp, ObjFun);

    // Must follow MODLNP, whose preconditioner applies the gathered pair and the newest one as two
    // separate updates. Merging them earlier would count the newest step twice.
    if (!NEWCON) {
      if (!ma.LRESET) {
        AddStrided(N, sk, 1, sr, 1);
        AddStrided(N, yk, 1, yr, 1);
        ++ncyc;
      } else {
        CopyStrided(N, sk, 1, sr, 1);
        CopyStrided(N, yk, 1, yr, 1);
        // Base level for the decrease since this restart.
        fkeep = f;
        ncyc = 1;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Inner iteration

struct PrecondState {
  // Still true while the products cached below are not formed. PrecondSolve reads it and TNHessVec
  // clears it, so in each MODLNP call the preconditioner has to run before the first Hessian
  // product.
  bool first = true;
  double h = 0.0;
  double yksr = 0.0, ykhyr = 0.0, yrhyr = 0.0, ykhyk = 0.0;
};

// Named views into W that own nothing. The pairs, the direction p and the diagonal d carry over
// between calls of MODLNP; gv and r do not, since the line search writes over them.
struct InnerVecs {
  double *gv, *r, *zk, *v, *sk, *yk, *d, *sr, *yr, *hyr, *hg, *hyk, *p, *emat;
  InnerVecs(double* W, const TNPointers& q)
      : gv(W + q.lgv),
        r(W + q.lz1),
        zk(W + q.lzk),
        v(W + q.lv),
        sk(W + q.lsk),
        yk(W + q.lyk),
        d(W + q.ldiagb),
        sr(W + q.lsr),
        yr(W + q.lyr),
        hyr(W + q.lhyr),
        hg(W + q.lhg),
        hyk(W + q.lhyk),
        p(W + q.lpk),
        emat(W + q.lemat) {}
};

// EMAT at the start of a call (scratch b in vector 12).
void TNInitPrecondDiag(int N, const InnerVecs& V, const MODLNPArgs& a) {
  // Free as scratch here, because PrecondSolve forms hyk anew at its first use in the call.
  double* b = V.hyk;
  if (a.UPD1) {
    CopyStrided(N, V.d, 1, V.emat, 1);
  } else if (a.LRESET) {
    for (int i = 0; i < N; ++i) b[i] = V.d[i] * V.sk[i];
    const double sds = DotStrided(N, V.sk, 1, b, 1);
    // Diagonal of one BFGS update of d with the newest pair. For N = 1, d = 2, sk = 1 and yk = 3
    // it gives 2 - 4/2 + 9/3 = 3, which is yk / sk.
    for (int i = 0; i < N; ++i)
      V.emat[i] = V.d[i] - V.d[i] * V.d[i] * V.sk[i] * V.sk[i] / sds + V.yk[i] * V.yk[i] / a.yksk;
  } else {
    for (int i = 0; i < N; ++i) b[i] = V.d[i] * V.sr[i];
    double sds = DotStrided(N, V.sr, 1, b, 1);
    const double srds = DotStrided(N, V.sk, 1, b, 1);
    const double yrsk = DotStrided(N, V.yr, 1, V.sk, 1);
    for (int i = 0; i < N; ++i) {
      // b turns from d * sr into the once-updated matrix times sk, which the second update needs.
      // The old b[i] is read before it is replaced.
      b[i] = V.d[i] * V.sk[i] - b[i] * srds / sds + V.yr[i] * yrsk / a.yrsr;
      V.emat[i] = V.d[i] - V.d[i] * V.d[i] * V.sr[i] * V.sr[i] / sds + V.yr[i] * V.yr[i] / a.yrsr;
    }
    // Second update, with the newest pair; sds is now sk.b for the once-updated matrix.
    sds = DotStrided(N, V.sk, 1, b, 1);
    for (int i = 0; i < N; ++i) V.emat[i] = V.emat[i] - b[i] * b[i] / sds + V.yk[i] * V.yk[i] / a.yksk;
  }
}

void TNInitPrecond(int N, const InnerVecs& V, const MODLNPArgs& a) {
  TNInitPrecondDiag(N, V, a);
  // The range and condition of the diagonal are computed only for printing.
  if (a.modet < 1) return;
  double dmin = V.emat[0], dmax = V.emat[0];
  for (int i = 1; i < N; ++i) {
    dmin = std::min(dmin, V.emat[i]);
    dmax = std::max(dmax, V.emat[i]);
  }
  const double cond = dmax / dmin;
  FWrite(Unit(kJobReport), "(' '//8X,'DMIN =',1PD12.4,'  DMAX =',1PD12.4,' COND =',1PD12.4/)", {dmin, dmax, cond});
}

// y = M^-1 x with the kept diagonal d and the pairs.
void PrecondSolve(int N, const double* x, double* y, const InnerVecs& V, const MODLNPArgs& a, PrecondState& ps) {
  if (a.UPD1) {
    for (int i = 0; i < N; ++i) y[i] = x[i] / V.d[i];
    return;
  }
  // Without UPD1 the solve starts from x / d and applies inverse BFGS updates: one for the newest
  // pair after a restart, otherwise first the gathered pair and then the newest.
  const double xsk = DotStrided(N, x, 1, V.sk, 1);
  for (int i = 0; i < N; ++i) V.hg[i] = x[i] / V.d[i];
  if (a.LRESET) {
    if (ps.first) {
      for (int i = 0; i < N; ++i) V.hyk[i] = V.yk[i] / V.d[i];
      ps.ykhyk = DotStrided(N, V.yk, 1, V.hyk, 1);
    }
    const double xhyk = DotStrided(N, x, 1, V.hyk, 1);
    TNBFGSUpdateVec(N, 1.0, V.sk, V.yk, V.hg, V.hyk, a.yksk, ps.ykhyk, xsk, xhyk, y);
    return;
  }
  if (ps.first) {
    for (int i = 0; i < N; ++i) {
      V.hyk[i] = V.yk[i] / V.d[i];
      V.hyr[i] = V.yr[i] / V.d[i];
    }
    ps.yksr = DotStrided(N, V.yk, 1, V.sr, 1);
    ps.ykhyr = DotStrided(N, V.yk, 1, V.hyr, 1);
    ps.yrhyr = DotStrided(N, V.yr, 1, V.hyr, 1);
  }
  const double xsr = DotStrided(N, x, 1, V.sr, 1);
  const double xhyr = DotStrided(N, x, 1, V.hyr, 1);
  // Output and input are both hg. That works because TNBFGSUpdateVec takes its inner products as
  // arguments and reads each element before writing it.
  TNBFGSUpdateVec(N, 1.0, V.sr, V.yr, V.hg, V.hyr, a.yrsr, ps.yrhyr, xsr, xhyr, V.hg);
  // Carries yk / d through the first update, once per call: repeating it would apply the update to
  // an already updated hyk.
  if (ps.first) TNBFGSUpdateVec(N, 1.0, V.sr, V.yr, V.hyk, V.hyr, a.yrsr, ps.yrhyr, ps.yksr, ps.ykhyr, V.hyk);
  // Has to follow the update of hyk, as the second update needs yk times the updated vector.
  ps.ykhyk = DotStrided(N, V.hyk, 1, V.yk, 1);
  const double xhyk = DotStrided(N, V.hyk, 1, x, 1);
  TNBFGSUpdateVec(N, 1.0, V.sk, V.yk, V.hg, V.hyk, a.yksk, ps.ykhyk, xsk, xhyk, y);
}

void TNApplyPrecond(int N, const double* x, double* y, const InnerVecs& V, const MODLNPArgs& a, PrecondState& ps) {
  PrecondSolve(N, x, y, V, a, ps);
}

// gv = H v by a forward difference of gradients; the trial point in hg.
void TNHessVec(int N, const InnerVecs& V, const double* X, const double* G, const MODLNPArgs& a, PrecondState& ps,
               const TNObjective& ObjFun) {
  if (ps.first) {
    // The difference step is fixed at the first product and reused for the whole call. With
    // FAccuracy = 1e-15 and X = 0 it is about 3.2e-8.
    ps.h = std::sqrt(a.FAccuracy) * (1.0 + a.xnorm);
    ps.first = false;
  }
  double* trial = V.hg;
  for (int i = 0; i < N; ++i) trial[i] = X[i] + ps.h * V.v[i];
  double fdummy = 0.0;
  // One evaluation of ObjFun per product, counted in cg and not in nf, so MaxEval does not limit
  // it.
  ObjFun(N, trial, fdummy, V.gv);
  const double rh = 1.0 / ps.h;
  for (int i = 0; i < N; ++i) V.gv[i] = (V.gv[i] - G[i]) * rh;
}

void TNUpdateDiagonal(int N, const InnerVecs& V, double vgv, int modet) {
  // Needs the residual from which the current direction was built, so it must run before MODLNP
  // updates r.
  const double vr = DotStrided(N, V.v, 1, V.r, 1);
  for (int i = 0; i < N; ++i) {
    V.emat[i] = V.emat[i] - V.r[i] * V.r[i] / vr + V.gv[i] * V.gv[i] / vgv;
    // PrecondSolve of the next call divides by these values, so entries that are negative or
    // nearly zero are reset to 1.
    if (V.emat[i] <= 1e-6) {
      if (modet >= -1) FWrite(Unit(kJobReport), "(' *** EMAT NEGATIVE:  ',1PD16.8)", {V.emat[i]});
      V.emat[i] = 1.0;
    }
  }
}

}  // namespace

// Applies the inverse BFGS update of H with the pair s, y to a vector v, given hv = Hv, hy = Hy
// and the inner products. Check with v = y, gamma = 1, ys = 2 and yhy = 1: delta = 1.5 - 0.5 = 1
// and beta = -1, so out = hy + s - hy = s, as the secant condition demands.
void TNBFGSUpdateVec(int N, double gamma, const double* s, const double* /*y*/, const double* hv, const double* hy,
                     double ys, double yhy, double vs, double vhy, double* out) {
  const double delta = (1.0 + gamma * yhy / ys) * vs / ys - gamma * vhy / ys;
  const double beta = -gamma * vs / ys;
  for (int i = 0; i < N; ++i) out[i] = gamma * hv[i] + delta * s[i] + beta * hy[i];
}

void NegateVector(int N, double* V) {
  for (int i = 0; i < N; ++i) V[i] = -V[i];
}

// Finds the search direction p by preconditioned conjugate gradients on H p = -G, stopped early
// when further steps bring little. The Hessian enters only through gradient differences. On return
// p lies in W, gtp is G.p, and the diagonal for the next call has been refined.
void MODLNP(int N, double* W, const TNPointers& ptr, const double* X, const double* G, const MODLNPArgs& a, int& cg,
            double& gtp, const TNObjective& ObjFun) {
  std::ostream& os = Unit(kJobReport);
  const int modet = a.modet;
  if (modet > 0) os << " \n\n ENTERING MODLNP\n";
  if (a.MaxInner == 0) return;

  InnerVecs V(W, ptr);
  PrecondState ps;
  const double s0 = a.gnorm;
  const double tol = 1e-12;
  double q0 = 0.0, rzold = 0.0;
  TNInitPrecond(N, V, a);
  for (int i = 0; i < N; ++i) {
    // With p = 0 the residual of H p = -G is -G itself.
    V.r[i] = -G[i];
    V.v[i] = 0.0;
    V.p[i] = 0.0;
  }
  // The preconditioner and the Hessian product both mix components, so each vector is projected
  // again after use; otherwise p would move variables held at bounds.
  auto zeroFixed = [&](double* vec) {
    if (a.bounds) TNZeroActive(N, vec, a.iPivot);
  };

  int k = 1;
  bool truncLine = true;
  for (; k <= a.MaxInner; ++k) {
    if (modet > 1) FWrite(os, "(' '//' ### ITERATION ',I2,' ###')", {k});
    zeroFixed(V.r);
    TNApplyPrecond(N, V.r, V.zk, V, a, ps);
    zeroFixed(V.zk);
    const double rz = DotStrided(N, V.r, 1, V.zk, 1);
    // In the first iteration there is no direction yet, so steepest descent on the free variables
    // takes its place. Later the p gathered so far is kept, with its gtp.
    if (rz / s0 < tol) {
      if (modet >= -1) os << " PRECONDITIONING NOT POSITIVE-DEFINITE\n";
      if (k == 1) {
        for (int i = 0; i < N; ++i) V.p[i] = -G[i];
        zeroFixed(V.p);
        gtp = DotStrided(N, G, 1, V.p, 1);
      }
      break;
    }
    const double beta = (k == 1) ? 0.0 : rz / rzold;
    for (int i = 0; i < N; ++i) V.v[i] = V.zk[i] + beta * V.v[i];
    zeroFixed(V.v);
    TNHessVec(N, V, X, G, a, ps, ObjFun);
    zeroFixed(V.gv);
    ++cg;
    const double vgv = DotStrided(N, V.v, 1, V.gv, 1);
    // Curvature along v is not clearly positive, so the step rz / vgv would be meaningless. In the
    // first iteration the preconditioned steepest descent direction is used instead; later p stays
    // as it is.
    if (vgv / s0 < tol) {
      if (modet >= -1) os << "           HESSIAN NOT POSITIVE-DEFINITE\n";
      if (k == 1) {
        TNApplyPrecond(N, G, V.p, V, a, ps);
        NegateVector(N, V.p);
        zeroFixed(V.p);
        gtp = DotStrided(N, G, 1, V.p, 1);
      }
      break;
    }
    TNUpdateDiagonal(N, V, vgv, modet);
    const double alpha = rz / vgv;
    if (modet >= 1) FWrite(os, "(' ALPHA',1PD16.8)", {alpha});
    AxpyStrided(N, alpha, V.v, 1, V.p, 1);
    AxpyStrided(N, -alpha, V.gv, 1, V.r, 1);
    gtp = DotStrided(N, V.p, 1, G, 1);
    const double pr = DotStrided(N, V.r, 1, V.p, 1);
    // Since r = -G - H p, gtp + pr equals -p.H p, and q is the value of the quadratic model at a
    // conjugate gradient iterate.
    const double q = 0.5 * (gtp + pr);
    // Compares the last gain with the average gain per iteration. With k = 4, q0 = -9 and q = -10
    // the result is 4 * (1 - 0.9) = 0.4, which ends the loop. In the first iteration q0 is 0 and
    // the result is 1, so the loop goes on.
    const double qtest = k * (1.0 - q0 / q);
    if (qtest < 0.0) break;
    q0 = q;
    if (qtest <= 0.5) break;
    if (gtp > 0.0) {
      if (modet >= -1) FWrite(os, "(' G(T)Z POSITIVE AT ITERATION ',I2,' - TRUNCATING METHOD'/)", {k});
      // p has stopped being a descent direction; the last step is taken back and gtp computed
      // again to match.
      AxpyStrided(N, -alpha, V.v, 1, V.p, 1);
      gtp = DotStrided(N, V.p, 1, G, 1);
      truncLine = false;
      break;
    }
    rzold = rz;
  }
  // A loop that ran to its end leaves k one too high for the message.
  if (k > a.MaxInner) k = a.MaxInner;
  if (truncLine && modet >= -1)
    FWrite(os, "(' '/8X,'MODLAN TRUNCATED AFTER ',I3,' ITERATIONS','  RNORM = ',1PD14.6)", {k, 0.0});
  // Stored only now: the loop divides by d throughout, and conjugate gradients need the same
  // preconditioner in every iteration.
  CopyStrided(N, V.emat, 1, V.d, 1);
}

// ---------------------------------------------------------------------------
// Line search

void TNStepEstimate(TNStepState& s, double& u, double& fu, double& gu, double& reltol, double& abstol, double tnytol,
                    double eta, double xbnd, double rtsmll, double big, double fpresn) {
  // One step of a search driven by its caller. The first call takes the trial step u with value
  // and slope at the origin; later calls take value and slope at the last trial. itest = 1 asks
  // for an evaluation at xmin + u, 0 means done, 2 unusable input, 3 no better point. Positions
  // other than xmin are stored relative to xmin.
  if (s.first) {
    s.first = false;
    if (u <= 0.0 || xbnd <= tnytol || gu > 0.0) {
      s.itest = 2;
      return;
    }
    if (xbnd < abstol) abstol = xbnd;
    s.tol = abstol;
    s.twotol = s.tol + s.tol;
    s.a = 0.0;
    s.xw = 0.0;
    s.xmin = 0.0;
    s.oldf = fu;
    s.fmin = fu;
    s.fw = fu;
    s.gw = gu;
    s.gmin = gu;
    s.step = u;
    s.factor = 5.0;
    s.braktd = false;
    s.scxbnd = xbnd;
    // Slightly beyond the largest step, so that the limit itself lies inside the interval.
    s.b = s.scxbnd + reltol * std::fabs(s.scxbnd) + abstol;
    s.e = s.b + s.b;
    s.b1 = s.b;
    // Limits for sufficient decrease and for the final slope. A starting slope of -4 with eta =
    // 0.25 gives 4e-4 and 1.
    s.gtest1 = -1e-4 * gu;
    s.gtest2 = -eta * gu;
  } else {
    bool worse = fu > s.fmin;
    if (!worse) {
      // Line of sufficient decrease at the trial point. A point that is lower than fmin but above
      // this line is not accepted: fu and gu are replaced by made-up values, with fu at least
      // fmin, so that the steps below treat it as a worse point.
      const double chordu = s.oldf - (s.xmin + u) * s.gtest1;
      if (fu > chordu) {
        const double chordm = s.oldf - s.xmin * s.gtest1;
        gu = -s.gmin;
        double denom = chordm - s.fmin;
        if (std::fabs(denom) < 1e-15) denom = denom >= 0.0 ? 1e-15 : -1e-15;
        if (s.xmin != 0.0) gu = s.gmin * (chordu - fu) / denom;
        fu = std::max(s.fmin, 0.5 * u * (s.gmin + gu) + s.fmin);
        worse = true;
      }
    }
    if (!worse) {
      // The trial becomes the new origin and the old best point becomes the second one, at -u.
      // With b = 10 and u = 2, xmin grows by 2, b becomes 8 and xw is -2.
      s.fw = s.fmin;
      s.fmin = fu;
      s.gw = s.gmin;
      s.gmin = gu;
      s.xmin = s.xmin + u;
      s.a = s.a - u;
      s.b = s.b - u;
      s.xw = -u;
      s.scxbnd = s.scxbnd - u;
      // A slope that still falls puts the minimum ahead, so the origin is the lower end; a rising
      // slope makes it the upper end and completes the bracket.
      if (gu <= 0.0) {
        s.a = 0.0;
      } else {
        s.b = 0.0;
        s.braktd = true;
      }
      s.tol = std::fabs(s.xmin) * reltol + abstol;
    } else {
      // A worse point only narrows the interval, on the side where it lies.
      if (u >= 0.0) {
        s.b = u;
        s.braktd = true;
      } else {
        s.a = u;
      }
      s.xw = u;
      s.fw = fu;
      s.gw = gu;
    }
    s.twotol = s.tol + s.tol;
    const double xmidpt = 0.5 * (s.a + s.b);
    const bool conv =
        std::fabs(xmidpt) <= s.twotol - 0.5 * (s.b - s.a) ||
        (std::fabs(s.gmin) <= s.gtest2 && s.fmin < s.oldf && (std::fabs(s.xmin - xbnd) > s.tol || !s.braktd));
    if (conv) {
      // The interval or the slope is small enough, but success also requires having left the
      // starting point.
      if (s.xmin != 0.0) {
        s.itest = 0;
        return;
      }
      // Still at the start: give up if f changed by no more than its precision. Otherwise the
      // tolerances shrink tenfold, also in the caller's variables, until tol falls below tnytol.
      if (std::fabs(s.oldf - s.fw) <= fpresn * (1.0 + std::fabs(s.oldf))) {
        s.itest = 3;
        return;
      }
      s.tol = 0.1 * s.tol;
      if (s.tol < tnytol) {
        s.itest = 3;
        return;
      }
      reltol = 0.1 * reltol;
      abstol = 0.1 * abstol;
      s.twotol = 0.1 * s.twotol;
    }

    // Cubic fit through the two best points.
    double r = 0.0, q = 0.0, sv = 0.0;
    if (std::fabs(s.e) > s.tol) {
      // The cubic matches value and slope at xmin and xw. For (x-1)^2 with xmin at 0 and xw = 3, r
      // = -1 and q = 3; the lines below then give sv = 12 and q = 12, a step of 1 to the exact
      // minimum.
      r = 3.0 * (s.fmin - s.fw) / s.xw + s.gmin + s.gw;
      q = std::fabs(r);
      bool abandoned = false;
      if (s.gw != 0.0 && s.gmin != 0.0) {
        // Two roots are multiplied, since the product of the slopes might overflow or underflow.
        sv = std::sqrt(std::fabs(s.gmin)) * std::sqrt(std::fabs(s.gw));
        if ((s.gw > 0.0) == (s.gmin > 0.0)) {
          q = std::sqrt(std::fabs(r + sv)) * std::sqrt(std::fabs(r - sv));
          // The cubic has no minimum here. With q = 0 and sv positive, the test sv < q * s.b1
          // fails, so the fallback step is kept.
          if (-sv < r && r < sv) {
            r = 0.0;
            q = 0.0;
            abandoned = true;
          }
        } else {
          const double ar = std::fabs(r);
          const double mx = std::max(ar, sv), mn = std::min(ar, sv);
          double fac = 1.0;
          // Forms sqrt(r*r + sv*sv) without squaring the larger term: 3 and 4 give 4 * sqrt(1 +
          // 0.5625) = 5. A very small ratio is left out and the result is capped at big.
          if (!(mn < rtsmll * mx && mx > rtsmll)) {
            const double ratio = mn / mx;
            fac = 1.0 + ratio * ratio;
          }
          q = (mx >= big / std::sqrt(fac)) ? big : mx * std::sqrt(fac);
        }
      }
      if (!abandoned) {
        if (s.xw < 0.0) q = -q;
        sv = s.xw * (s.gmin - r - q);
        q = s.gw - s.gmin + q + q;
        if (q > 0.0) sv = -sv;
        // The step stays a quotient sv / q with q made nonnegative, so it can be compared with the
        // limits before any division.
        q = std::fabs(q);
        r = s.e;
        if (s.b1 != s.step || s.braktd) s.e = s.step;
      }
    }

    // Artificial bound on the step.
    double a1 = s.a;
    s.b1 = s.b;
    s.step = xmidpt;
    bool moved = true;
    if (!s.braktd) {
      // No bracket yet: move 5 times the last distance, then with a factor of 25 and so on, but
      // never beyond the step limit. With xw = -2 the first extension is 10.
      s.step = std::min(-s.factor * s.xw, s.scxbnd);
      if (s.step != s.scxbnd) s.factor = 5.0 * s.factor;
    } else if ((s.a == 0.0 && s.xw < 0.0) || (s.b == 0.0 && s.xw > 0.0)) {
      // The two best points lie on either side of one end of the interval, so the step is a
      // fraction of its length d2. Both formulas give half of d2 at ratio 1, and less as the ratio
      // moves away from 1.
      const double d2 = (s.a == 0.0) ? s.b : s.a;
      const double ratio = -s.xw / d2;
      if (ratio >= 1.0)
        s.step = 5.0 * d2 * (0.1 + 1.0 / ratio) / 11.0;
      else
        s.step = 0.5 * d2 * std::sqrt(ratio);
    } else {
      moved = false;
    }
    if (moved) {
      // The fallback step also becomes the limit, on its side, for the interpolated step.
      if (s.step <= 0.0)
        a1 = s.step;
      else
        s.b1 = s.step;
    }

    // Interpolation step when it is acceptable.
    if (std::fabs(sv) > std::fabs(0.5 * q * r) && sv > q * a1 && sv < q * s.b1) {
      s.step = sv / q;
      // A point too close to either end would tell little, so a step of just tol towards the
      // middle is taken instead.
      if (s.step - s.a < s.twotol || s.b - s.step < s.twotol) s.step = xmidpt > 0.0 ? s.tol : -s.tol;
    } else {
      s.e = s.b - s.a;
    }
  }

  // Bounding of the trial step.
  if (s.step >= s.scxbnd) {
    s.step = s.scxbnd;
    s.scxbnd = s.scxbnd - (reltol * std::fabs(xbnd) + abstol) / (1.0 + reltol);
  }
  u = s.step;
  // Trials closer to xmin than tol could not be told apart from it, so u is lengthened to tol and
  // keeps its sign.
  if (std::fabs(s.step) < s.tol) u = s.step < 0.0 ? -s.tol : s.tol;
  s.itest = 1;
}

// Adds xmin to the stored positions, which are relative to it, so that the printed values are
// steps from the start of the search.
void TNLineSearchReport(const TNStepState& s, double u, double eps) {
  std::ostream& os = Unit(kJobReport);
  os << "\n\n\n OUTPUT FROM LINEAR SEARCH\n";
  FWrite(os, "('  TOL AND EPS'/2(1PD25.14))", {s.tol, eps});
  FWrite(os, "('  CURRENT UPPER AND LOWER BOUNDS'/2(1PD25.14))", {s.xmin + s.a, s.xmin + s.b});
  FWrite(os, "('  STRICT UPPER BOUND'/1PD25.14)", {s.xmin + s.scxbnd});
  FWrite(os, "('  XW, FW, GW'/3(1PD25.14))", {s.xmin + s.xw, s.fw, s.gw});
  FWrite(os, "('  XMIN, FMIN, GMIN'/3(1PD25.14))", {s.xmin, s.fmin, s.gmin});
  FWrite(os, "('  NEW ESTIMATE'/2(1PD25.14))", {s.xmin + u});
  FWrite(os, "('  ILOC AND ITEST'/2I3)", {s.first ? 1 : 2, s.itest});
}

// Minimises f along p by alternating TNStepEstimate with evaluations of ObjFun. On success X, f,
// alpha and G belong to the accepted point and status is 0; in other cases X, f and alpha stay as
// they were and status is 1. W supplies 2N reals of scratch.
void TNLineSearch(int N, const TNObjective& ObjFun, double small, double eps, double& reltol, double& abstol,
                  double tnytol, double LsAccuracy, double xbnd, const double* p, double gtp, double* X, double& f,
                  double& alpha, double* G, int& numf, int& status, double* W) {
  const double rtsmll = std::sqrt(small);
  const double big = 1.0 / small;
  const double fpresn = 10.0 * eps;
  numf = 0;
  double u = alpha, fu = f, gu = gtp;
  TNStepState s;
  s.fmin = f;
  double* trial = W;
  double* tgrad = W + N;
  // Each pass either evaluates once or returns, so there are at most 20 evaluations.
  for (int pass = 0; pass < 20; ++pass) {
    TNStepEstimate(s, u, fu, gu, reltol, abstol, tnytol, LsAccuracy, xbnd, rtsmll, big, fpresn);
    if (s.itest == 1) {
      const double step = s.xmin + u;
      for (int i = 0; i < N; ++i) trial[i] = X[i] + step * p[i];
      ObjFun(N, trial, fu, tgrad);
      ++numf;
      gu = DotStrided(N, tgrad, 1, p, 1);
      // The same two conditions by which TNStepEstimate accepts a point, checked before that call
      // changes fmin. They keep G equal to the gradient at the best point, which saves an
      // evaluation at the end.
      if (fu <= s.fmin && fu <= s.oldf - step * s.gtest1) CopyStrided(N, tgrad, 1, G, 1);
      continue;
    }
    if (s.itest == 0) {
      status = 0;
      f = s.fmin;
      alpha = s.xmin;
      AxpyStrided(N, alpha, p, 1, X, 1);
      return;
    }
    status = 1;
    return;
  }
  status = 1;
}

// ---------------------------------------------------------------------------
// Entries and easy drivers

void TruncNewtonBC(int& iError, int N, double* X, double& F, double* G, double* W, int LW, const TNObjective& ObjFun,
                   const double* XLow, const double* XUp, int* iPivot, int iMsgLevel, int MaxInner, int MaxEval,
                   double LsAccuracy, double MaxStep, double FAccuracy, double XTolerance) {
  TNRun(true, iError, N, X, F, G, W, LW, ObjFun, XLow, XUp, iPivot, iMsgLevel, MaxInner, MaxEval, LsAccuracy, MaxStep,
        FAccuracy, XTolerance);
}

void TruncNewtonBCEntry(int& iError, int N, double* X, double& F, double* G, double* W, int LW,
                        const TNObjective& ObjFun, const double* XLow, const double* XUp, int* iPivot, int iMsgLevel,
                        int MaxInner, int MaxEval, double LsAccuracy, double MaxStep, double FAccuracy,
                        double XTolerance) {
  TruncNewtonBC(iError, N, X, F, G, W, LW, ObjFun, XLow, XUp, iPivot, iMsgLevel, MaxInner, MaxEval, LsAccuracy, MaxStep,
                FAccuracy, XTolerance);
}

void TruncNewtonMin(int& iError, int N, double* X, double& F, double* G, double* W, int LW, const TNObjective& ObjFun,
                    int iMsgLevel, int MaxInner, int MaxEval, double LsAccuracy, double MaxStep, double FAccuracy,
                    double XTolerance) {
  // The null bounds and iPivot are never read, because each use in the method depends on the
  // bounded flag.
  TNRun(false, iError, N, X, F, G, W, LW, ObjFun, nullptr, nullptr, nullptr, iMsgLevel, MaxInner, MaxEval, LsAccuracy,
        MaxStep, FAccuracy, XTolerance);
}

namespace {
void ClosingReports(int iError, int N, const double* X, double F) {
  std::ostream& os = Unit(kJobReport);
  if (iError != 0) FWrite(os, "(//'ERROR CODE =',I3)", {iError});
  FWrite(os, "(//'OPTIMAL FUNCTION VALUE = ',1PD22.15)", {F});
  FWrite(os, "(10X,'CURRENT SOLUTION IS (AT MOST 10 COMPONENTS)'/14X,'I',11X,'X(I)')");
  for (int i = 0; i < std::min(N, 10); ++i) FWrite(os, "(10X,I5,2X,1PD22.15)", {i + 1, X[i]});
}

// Half the number of variables, within 1 to 50: N = 1 gives 1, N = 7 gives 3 and N = 300 gives 50.
int DriverMaxInner(int N) { return std::clamp(N / 2, 1, 50); }
}  // namespace

void TruncNewtonBCDriver(int& iError, int N, double* X, double& F, double* G, double* W, int LW,
                         const TNObjective& ObjFun, const double* XLow, const double* XUp, int* iPivot) {
  // Fixed settings: one report line per outer iteration, 150 evaluations per variable and a
  // longest step of 10. N = 20 allows 10 inner iterations and 3000 evaluations.
  TruncNewtonBC(iError, N, X, F, G, W, LW, ObjFun, XLow, XUp, iPivot, 1, DriverMaxInner(N), 150 * N, 0.25, 10.0, 1e-15,
                kDefaultXTol);
  ClosingReports(iError, N, X, F);
}

void TruncNewtonDriver(int& iError, int N, double* X, double& F, double* G, double* W, int LW,
                       const TNObjective& ObjFun) {
  // Same settings as the bounded driver. F must be set on entry here too, as it feeds the initial
  // step.
  TruncNewtonMin(iError, N, X, F, G, W, LW, ObjFun, 1, DriverMaxInner(N), 150 * N, 0.25, 10.0, 1e-15, kDefaultXTol);
  ClosingReports(iError, N, X, F);
}

}  // namespace torvan
