/*
 * Minimises a function by limited-memory BFGS with a More-Thuente line search, without ever
 * calling the function itself. Iterate returns with IFLAG 1 whenever it needs F and G at the new
 * X, and the caller evaluates them and calls again. Between calls the progress lives in the
 * LbfgsMethod object, its line search member and the arrays W and DIAG, so these must be left
 * alone until IFLAG is 0 or negative. W holds, in order, N values of gradient or work vector, M
 * reciprocals of y.s, M loop coefficients, M steps s and M gradient changes y.
 */
#include "localopt/lbfgs.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <span>
#include <vector>

#include "control/fortformat.h"
#include "control/units.h"
#include "localopt/state.h"

namespace torvan {

namespace {

// The interval-shrinking factor of the step safeguard is a single-precision
// constant widened to double.
constexpr double kP66Single = static_cast<double>(0.66f);
constexpr double kP66 = 0.66;
constexpr double kP5 = 0.5;
constexpr double kXtrapf = 4.0;

}  // namespace

// Updates the interval of a line search from one trial. stx is the best step so far, sty the other
// end, and stp goes in as the trial with value fp and slope dp and comes out as the next trial.
// Four cases choose between cubic and quadratic or secant estimates; info tells which one applied,
// and 0 means that nothing was changed.
void MoreThuenteStep(double& stx, double& fx, double& dx, double& sty, double& fy, double& dy, double& stp, double fp,
                     double dp, bool& brackt, double stpmin, double stpmax, int& info) {
  info = 0;
  // The trial must lie strictly inside an existing bracket, the slope at stx must fall towards
  // stp, and the limits must be in order.
  if ((brackt && (stp <= std::min(stx, sty) || stp >= std::max(stx, sty))) || dx * (stp - stx) >= 0.0 ||
      stpmax < stpmin)
    return;

  // Has the sign of dp*dx: negative when the slopes at stx and stp oppose each other, so that a
  // minimum lies between them.
  const double sgnd = dp * (dx / std::fabs(dx));
  bool bound = false;
  double stpf = 0.0;

  if (fp > fx) {
    // Higher function value: the minimum is bracketed.
    info = 1;
    bound = true;
    const double theta = 3.0 * (fx - fp) / (stp - stx) + dx + dp;
    // Dividing by the largest magnitude before squaring keeps the products from overflowing.
    const double s = std::max({std::fabs(theta), std::fabs(dx), std::fabs(dp)});
    double gamma = s * std::sqrt((theta / s) * (theta / s) - (dx / s) * (dp / s));
    if (stp < stx) gamma = -gamma;
    const double p = (gamma - dx) + theta;
    const double q = ((dp - dx) + gamma) + gamma;
    const double r = p / q;
    const double stpc = stx + r * (stp - stx);
    // Minimum of the parabola through fx, dx and fp. With stx = 0, fx = 0, dx = -1, stp = 1 and fp
    // = 1 it is 0.25.
    const double stpq = stx + ((dx / ((fx - fp) / (stp - stx) + dx)) / 2.0) * (stp - stx);
    // The cubic step is taken if it is nearer to the best point, otherwise the midpoint of the two
    // estimates.
    if (std::fabs(stpc - stx) < std::fabs(stpq - stx))
      stpf = stpc;
    else
      stpf = stpc + (stpq - stpc) / 2.0;
    brackt = true;
  } else if (sgnd < 0.0) {
    // Lower value, derivatives of opposite sign: bracketed.
    info = 2;
    bound = false;
    const double theta = 3.0 * (fx - fp) / (stp - stx) + dx + dp;
    const double s = std::max({std::fabs(theta), std::fabs(dx), std::fabs(dp)});
    double gamma = s * std::sqrt((theta / s) * (theta / s) - (dx / s) * (dp / s));
    if (stp > stx) gamma = -gamma;
    const double p = (gamma - dp) + theta;
    const double q = ((gamma - dp) + gamma) + dx;
    const double r = p / q;
    const double stpc = stp + r * (stx - stp);
    // Secant step to zero slope: dx = -1 at 0 and dp = 1 at 1 give 0.5.
    const double stpq = stp + (dp / (dp - dx)) * (stx - stp);
    // Here the estimate farther from the trial wins.
    if (std::fabs(stpc - stp) > std::fabs(stpq - stp))
      stpf = stpc;
    else
      stpf = stpq;
    brackt = true;
  } else if (std::fabs(dp) < std::fabs(dx)) {
    // Lower value, same sign, the derivative's magnitude decreases.
    info = 3;
    bound = true;
    const double theta = 3.0 * (fx - fp) / (stp - stx) + dx + dp;
    const double s = std::max({std::fabs(theta), std::fabs(dx), std::fabs(dp)});
    // The cubic may have no minimum in this case, which makes the radicand negative; the clamp
    // then yields gamma = 0 and the test on gamma below falls back to a limit.
    double gamma = s * std::sqrt(std::max(0.0, (theta / s) * (theta / s) - (dx / s) * (dp / s)));
    if (stp > stx) gamma = -gamma;
    const double p = (gamma - dp) + theta;
    const double q = ((gamma - dp) + gamma) + dx;
    const double r = p / q;
    double stpc;
    // r < 0 means that the cubic's minimum lies beyond stp as seen from stx; otherwise the step
    // goes to the limit in that direction.
    if (r < 0.0 && gamma != 0.0)
      stpc = stp + r * (stx - stp);
    else if (stp > stx)
      stpc = stpmax;
    else
      stpc = stpmin;
    const double stpq = stp + (dp / (dp - dx)) * (stx - stp);
    // Within a bracket the nearer estimate is the cautious one; without a bracket the farther one
    // makes the search advance faster.
    if (brackt) {
      if (std::fabs(stp - stpc) < std::fabs(stp - stpq))
        stpf = stpc;
      else
        stpf = stpq;
    } else {
      if (std::fabs(stp - stpc) > std::fabs(stp - stpq))
        stpf = stpc;
      else
        stpf = stpq;
    }
  } else {
    // Lower value, same sign, the magnitude does not decrease.
    info = 4;
    bound = false;
    // The slope is not flattening, so stx gives no useful estimate: the cubic is fitted between
    // stp and sty, or without a bracket the step runs to its limit.
    if (brackt) {
      const double theta = 3.0 * (fp - fy) / (sty - stp) + dy + dp;
      const double s = std::max({std::fabs(theta), std::fabs(dy), std::fabs(dp)});
      double gamma = s * std::sqrt((theta / s) * (theta / s) - (dy / s) * (dp / s));
      if (stp > sty) gamma = -gamma;
      const double p = (gamma - dp) + theta;
      const double q = ((gamma - dp) + gamma) + dy;
      const double r = p / q;
      stpf = stp + r * (sty - stp);
    } else if (stp > stx) {
      stpf = stpmax;
    } else {
      stpf = stpmin;
    }
  }

  // Update of the interval of uncertainty.
  if (fp > fx) {
    sty = stp;
    fy = fp;
    dy = dp;
  } else {
    if (sgnd < 0.0) {
      sty = stx;
      fy = fx;
      dy = dx;
    }
    stx = stp;
    fx = fp;
    dx = dp;
  }

  stpf = std::min(stpmax, stpf);
  stpf = std::max(stpmin, stpf);
  stp = stpf;
  // In cases 1 and 3 the new trial may go at most 0.66 of the way to sty: with stx = 0 and sty = 1
  // a step of 0.9 becomes 0.66.
  if (brackt && bound) {
    if (sty > stx)
      stp = std::min(stx + kP66Single * (sty - stx), stp);
    else
      stp = std::max(stx + kP66Single * (sty - stx), stp);
  }
}

// One leg of the line search along S. INFO = -1 on entry means that F and G belong to the trial
// point set by the previous call; other values start a new search from X. On return INFO = -1 asks
// for an evaluation at the new X, and a positive value ends the search. WA must keep its contents
// throughout.
void MoreThuenteSearch::Search(int N, double* X, double F, const double* G, const double* S, double& STP, double FTOL,
                               double XTOL, int MAXFEV, int& INFO, int& NFEV, double* WA, const LineSearchParams& lsp) {
  const double GTOL = lsp.GTOL;
  const double STPMIN = lsp.StepMin;
  const double STPMAX = lsp.StepMax;

  if (INFO != -1) {
    infoc = 1;
    if (N <= 0 || STP <= 0.0 || FTOL < 0.0 || GTOL < 0.0 || XTOL < 0.0 || STPMIN < 0.0 || STPMAX < STPMIN ||
        MAXFEV <= 0)
      return;
    dginit = DotProduct(N, G, S);
    // INFO keeps the value passed in. NextIteration has set it to 0, so Iterate treats this return
    // as a failed search.
    if (dginit >= 0.0) {
      if (lsp.iErrUnit > 0) FWrite(Unit(lsp.iErrUnit), "(/'  THE SEARCH DIRECTION IS NOT A DESCENT DIRECTION')");
      return;
    }
    brackt = false;
    stage1 = true;
    NFEV = 0;
    finit = F;
    dgtest = FTOL * dginit;
    width = STPMAX - STPMIN;
    // Twice the initial width, since there is no earlier interval to compare with yet.
    width1 = width / kP5;
    // Base point of the search; every trial is built from it, so rounding errors do not pile up in
    // X.
    for (int j = 0; j < N; ++j) WA[j] = X[j];
    stx = 0.0;
    fx = finit;
    dgx = dginit;
    sty = 0.0;
    fy = finit;
    dgy = dginit;
  } else {
    // Test the trial point just evaluated.
    INFO = 0;
    NFEV = NFEV + 1;
    dg = DotProduct(N, G, S);
    // Highest value accepted as sufficient decrease: finit = 2, dginit = -4, FTOL = 1e-4 and STP =
    // 1 give 1.9996.
    ftest1 = finit + STP * dgtest;

    // Later tests overwrite earlier ones, so the order is a priority: convergence, INFO = 1, is
    // tested last and wins over the warnings.
    if ((brackt && (STP <= stmin || STP >= stmax)) || infoc == 0) INFO = 6;
    if (STP == STPMAX && F <= ftest1 && dg <= dgtest) INFO = 5;
    if (STP == STPMIN && (F > ftest1 || dg >= dgtest)) INFO = 4;
    if (NFEV >= MAXFEV) INFO = 3;
    if (brackt && stmax - stmin <= XTOL * stmax) INFO = 2;
    if (F <= ftest1 && std::fabs(dg) <= GTOL * (-dginit)) INFO = 1;
    if (INFO != 0) return;

    // Stage 1 ends for good at the first trial with sufficient decrease and a slope that is no
    // longer steep; from then on the interval is updated with F itself.
    if (stage1 && F <= ftest1 && dg >= std::min(FTOL, GTOL) * dginit) stage1 = false;

    if (stage1 && F <= fx && F > ftest1) {
      // Modified function psi(a) = f(a) - a*dgtest until stage 1 ends.
      const double fm = F - STP * dgtest;
      double fxm = fx - stx * dgtest;
      double fym = fy - sty * dgtest;
      const double dgm = dg - dgtest;
      double dgxm = dgx - dgtest;
      double dgym = dgy - dgtest;
      MoreThuenteStep(stx, fxm, dgxm, sty, fym, dgym, STP, fm, dgm, brackt, stmin, stmax, infoc);
      // Undo the shift, since the stored values have to refer to F; stx and sty may have changed
      // in the call.
      fx = fxm + stx * dgtest;
      fy = fym + sty * dgtest;
      dgx = dgxm + dgtest;
      dgy = dgym + dgtest;
    } else {
      MoreThuenteStep(stx, fx, dgx, sty, fy, dgy, STP, F, dg, brackt, stmin, stmax, infoc);
    }

    if (brackt) {
      // width1 is the interval width of two updates ago. If the interval has not shrunk below 0.66
      // of it, the trial is replaced by the midpoint, which forces the interval to close.
      if (std::fabs(sty - stx) >= kP66 * width1) STP = stx + kP5 * (sty - stx);
      width1 = width;
      width = std::fabs(sty - stx);
    }
  }

  // Next trial step.
  if (brackt) {
    stmin = std::min(stx, sty);
    stmax = std::max(stx, sty);
  } else {
    stmin = stx;
    // Room to extrapolate while nothing is bracketed: stx = 0 and STP = 1 allow the next trial up
    // to 5.
    stmax = STP + kXtrapf * (STP - stx);
  }
  STP = std::max(STP, STPMIN);
  STP = std::min(STP, STPMAX);
  // When no useful trial is left or the next evaluation is the last one allowed, go back to the
  // best step, so that the search ends with X, F and G at that point.
  if ((brackt && (STP <= stmin || STP >= stmax)) || NFEV >= MAXFEV - 1 || infoc == 0 ||
      (brackt && stmax - stmin <= XTOL * stmax))
    STP = stx;
  for (int j = 0; j < N; ++j) X[j] = WA[j] + STP * S[j];
  INFO = -1;
}

void MCSRCH(int N, double* X, double F, const double* G, const double* S, double& STP, double FTOL, double XTOL,
            int MAXFEV, int& INFO, int& NFEV, double* WA, MoreThuenteSearch& state, const LineSearchParams& lsp) {
  state.Search(N, X, F, G, S, STP, FTOL, XTOL, MAXFEV, INFO, NFEV, WA, lsp);
}

void LBFGSReport(const int IPRINT[2], int ITER, int NFUN, double GNORM, int N, int /*M*/, const double* X, double F,
                 const double* G, double STP, bool FINISH) {
  const int iu = gLoc.lsp.iPrintUnit;
  if (iu <= 0) return;
  std::ostream& os = Unit(iu);
  static constexpr const char* kVec = "(6(2X,1PD10.3))";
  static constexpr const char* kHeader = "(/'     I     NFN',4X,'FUNC',8X,'GNORM',7X,'STEPLENGTH'/)";
  static constexpr const char* kLine = "(I6,1X,I6,1X,3X,3(1PD10.3,2X))";
  auto writeVec = [&](const double* v) {
    std::vector<FArg> a(v, v + N);
    FWrite(os, kVec, std::span<const FArg>(a));
  };

  if (ITER == 0) {
    if (IPRINT[1] >= 1) {
      FWrite(os, "(' VECTOR X= ')");
      writeVec(X);
      FWrite(os, "(' GRADIENT VECTOR G= ')");
      writeVec(G);
    }
    return;
  }

  // With IPRINT[0] = 0 only the first and the last iteration are reported.
  if (IPRINT[0] == 0) {
    if (ITER != 1 && !FINISH) return;
    if (IPRINT[1] > 1 && FINISH) FWrite(os, kHeader);
    FWrite(os, kLine, {ITER, NFUN, F, GNORM, STP});
  } else {
    // With IPRINT[0] = 5 iterations 1, 6, 11 and so on pass, and so does the final one.
    if ((ITER - 1) % IPRINT[0] != 0 && !FINISH) return;
    if (IPRINT[1] > 1 && ITER > 1) FWrite(os, kLine, {ITER, NFUN, F, GNORM, STP});
  }
  if (IPRINT[1] == 2 || IPRINT[1] == 3) {
    if (FINISH)
      FWrite(os, "(' FINAL POINT X= ')");
    else
      FWrite(os, "(' VECTOR X= ')");
    writeVec(X);
    if (IPRINT[1] == 3) {
      FWrite(os, "(' GRADIENT VECTOR G= ')");
      writeVec(G);
    }
  }
  if (FINISH) FWrite(os, "(/' THE MINIMIZATION TERMINATED WITHOUT DETECTING ERRORS.'/' IFLAG = 0')");
}

// Steps 10 to 15 of an iteration. Returns false when the caller has to supply
// DIAG first (IFLAG 2).
bool LbfgsMethod::NextIteration(int N, int M, const double* G, bool DIAGCO, double* DIAG, double* W, int& IFLAG) {
  ITER = ITER + 1;
  INFO = 0;
  // Number of stored pairs in use, limited to M below: for M = 5 iteration 3 uses 2 and iteration
  // 9 uses 5.
  BOUND = ITER - 1;
  if (ITER != 1) {
    if (ITER > M) BOUND = M;
    const int ISPT = N + 2 * M;
    const int IYPT = ISPT + N * M;
    // NPT is still the offset of the pair stored last, although POINT has already moved on.
    const double* y = W + IYPT + NPT;
    const double* sv = W + ISPT + NPT;
    if (!DIAGCO) {
      // y.s and y.y in one pass, each summed in index order.
      double ys = 0.0, yy = 0.0;
      for (int i = 0; i < N; ++i) {
        ys += y[i] * sv[i];
        yy += y[i] * y[i];
      }
      YS = ys;
      const double YY = yy;
      // The scale y.s / y.y serves as the initial inverse Hessian. DIAG has to be refilled at each
      // iteration because the line search used it to hold its base point.
      for (int i = 0; i < N; ++i) DIAG[i] = YS / YY;
    } else {
      YS = DotProduct(N, y, sv);
      // The caller fills DIAG and calls again; Iterate then resumes with SearchDirection, using
      // the YS saved here.
      IFLAG = 2;
      return false;
    }
    SearchDirection(N, M, G, DIAG, W);
  }
  StartLineSearch(N, G, W);
  return true;
}

// Two-loop recursion: the new search direction into the current slot of s.
void LbfgsMethod::SearchDirection(int N, int M, const double* G, const double* DIAG, double* W) {
  const int ISPT = N + 2 * M;
  const int IYPT = ISPT + N * M;
  // POINT is the next slot to write, so the newest pair is the one before it, wrapping from 0 to
  // slot M.
  int cu = POINT == 0 ? M : POINT;  // 1-based slot of the newest pair
  W[N + cu - 1] = 1.0 / YS;
  // Each update of W is fused with the dot product of the next pair, which
  // reads the updated W[i] in index order, so every sum is as unfused.
  double* q = W;
  cu = POINT;
  int nx = cu - 1 < 0 ? M - 1 : cu - 1;  // slot of the first pair of loop 1
  double sq = 0.0;
  if (BOUND > 0) {
    const double* s0 = W + ISPT + nx * N;
    for (int i = 0; i < N; ++i) {
      q[i] = -G[i];
      sq += s0[i] * q[i];
    }
  } else {
    for (int i = 0; i < N; ++i) q[i] = -G[i];
  }
  for (int it = 0; it < BOUND; ++it) {
    cu = nx;
    const int inmc = N + M + cu;
    // Coefficient of this pair, kept because loop 2 needs it again.
    W[inmc] = W[N + cu] * sq;
    const double a = -W[inmc];
    const double* y = W + IYPT + cu * N;
    if (it + 1 < BOUND) {
      nx = cu - 1 < 0 ? M - 1 : cu - 1;
      const double* sn = W + ISPT + nx * N;
      double acc = 0.0;
      if (a != 0.0) {
        for (int i = 0; i < N; ++i) {
          q[i] = q[i] + a * y[i];
          acc += sn[i] * q[i];
        }
      } else {
        for (int i = 0; i < N; ++i) acc += sn[i] * q[i];
      }
      sq = acc;
    } else {
      // Last update of loop 1, the diagonal scaling and the first dot
      // product of loop 2 (pair cu) in one pass.
      const double* y0 = W + IYPT + cu * N;
      double acc = 0.0;
      if (a != 0.0) {
        for (int i = 0; i < N; ++i) {
          const double u = q[i] + a * y[i];
          q[i] = DIAG[i] * u;
          acc += y0[i] * q[i];
        }
      } else {
        for (int i = 0; i < N; ++i) {
          q[i] = DIAG[i] * q[i];
          acc += y0[i] * q[i];
        }
      }
      sq = acc;
    }
  }
  if (BOUND == 0) {
    for (int i = 0; i < N; ++i) q[i] = DIAG[i] * q[i];
  }
  // Loop 2 from slot cu forwards; sq holds y(cu).W on entry.
  for (int it = 0; it < BOUND; ++it) {
    // Loop 1 ended at the oldest pair, so loop 2 runs from there to the newest.
    double beta = W[N + cu] * sq;
    const int inmc = N + M + cu;
    beta = W[inmc] - beta;
    const double* sv = W + ISPT + cu * N;
    cu = cu + 1;
    if (cu == M) cu = 0;
    if (it + 1 < BOUND) {
      const double* yn = W + IYPT + cu * N;
      double acc = 0.0;
      if (beta != 0.0) {
        for (int i = 0; i < N; ++i) {
          q[i] = q[i] + beta * sv[i];
          acc += yn[i] * q[i];
        }
      } else {
        for (int i = 0; i < N; ++i) acc += yn[i] * q[i];
      }
      sq = acc;
    } else if (beta != 0.0) {
      for (int i = 0; i < N; ++i) q[i] = q[i] + beta * sv[i];
    }
  }
  // Once the history is full this slot holds the oldest step, so it may be overwritten only now,
  // after both loops have read it.
  double* d = W + ISPT + POINT * N;
  for (int i = 0; i < N; ++i) d[i] = q[i];
}

// Saves the gradient at the start of the search, from which Iterate later forms y. The trial step
// is 1 except in the first iteration, where STP1 = 1/|G| limits the unscaled direction to unit
// length: |G| = 50 gives 0.02.
void LbfgsMethod::StartLineSearch(int N, const double* G, double* W) {
  NFEV = 0;
  STP = 1.0;
  if (ITER == 1) STP = STP1;
  for (int i = 0; i < N; ++i) W[i] = G[i];
}

// IFLAG selects the entry: 1 resumes the line search with new F and G, 2 resumes with a new DIAG,
// and other values start a new minimisation. On return 0 means converged, 1 and 2 ask for those
// data, and negative values are errors.
void LbfgsMethod::Iterate(int N, int M, double* X, double F, const double* G, bool DIAGCO, double* DIAG,
                          const int IPRINT[2], double EPS, double XTOL, double* W, int& IFLAG) {
  LineSearchParams& lsp = gLoc.lsp;
  const int lp = lsp.iErrUnit;

  if (IFLAG == 2) {
    if (DIAGCO) {
      for (int i = 0; i < N; ++i) {
        // A diagonal that is not positive could turn the direction uphill.
        if (DIAG[i] <= 0.0) {
          IFLAG = -2;
          if (lp > 0)
            FWrite(Unit(lp),
                   "(/' IFLAG= -2'/' THE',I5,'-TH DIAGONAL ELEMENT OF THE'/"
                   "' INVERSE HESSIAN APPROXIMATION IS NOT POSITIVE')",
                   {i + 1});
          return;
        }
      }
    }
    SearchDirection(N, M, G, DIAG, W);
    StartLineSearch(N, G, W);
  } else if (IFLAG != 1) {
    // A new minimisation.
    ITER = 0;
    if (N <= 0 || M <= 0) {
      IFLAG = -3;
      if (lp > 0) FWrite(Unit(lp), "(/' IFLAG= -3'/' IMPROPER INPUT PARAMETERS (N OR M ARE NOT POSITIVE)')");
      return;
    }
    if (lsp.GTOL <= 1.0e-4) {
      if (lp > 0) FWrite(Unit(lp), "(/'  GTOL IS LESS THAN OR EQUAL TO 1.D-04'/' IT HAS BEEN RESET TO 9.D-01')");
      // This changes the shared parameters in gLoc.lsp, so the new value stays in force after this
      // run.
      lsp.GTOL = 9.0e-1;
    }
    NFUN = 1;
    POINT = 0;
    FINISH = false;
    if (DIAGCO) {
      for (int i = 0; i < N; ++i) {
        if (DIAG[i] <= 0.0) {
          IFLAG = -2;
          if (lp > 0)
            FWrite(Unit(lp),
                   "(/' IFLAG= -2'/' THE',I5,'-TH DIAGONAL ELEMENT OF THE'/"
                   "' INVERSE HESSIAN APPROXIMATION IS NOT POSITIVE')",
                   {i + 1});
          return;
        }
      }
    } else {
      for (int i = 0; i < N; ++i) DIAG[i] = 1.0;
    }
    const int ISPT = N + 2 * M;
    // With no pairs stored yet, the first direction is steepest descent scaled by DIAG, placed in
    // slot 0 where the line search looks for it.
    for (int i = 0; i < N; ++i) W[ISPT + i] = -G[i] * DIAG[i];
    GNORM = std::sqrt(DotProduct(N, G, G));
    STP1 = 1.0 / GNORM;
    FTOL = 1.0e-4;
    MAXFEV = 20;
    if (IPRINT[0] >= 0) LBFGSReport(IPRINT, ITER, NFUN, GNORM, N, M, X, F, G, STP, FINISH);
    if (!NextIteration(N, M, G, DIAGCO, DIAG, W, IFLAG)) return;
  }

  const int ISPT = N + 2 * M;
  const int IYPT = ISPT + N * M;
  for (;;) {
    // DIAG doubles as the search's work array, so its diagonal is lost here.
    search.Search(N, X, F, G, W + ISPT + POINT * N, STP, FTOL, XTOL, MAXFEV, INFO, NFEV, DIAG, lsp);
    if (INFO == -1) {
      IFLAG = 1;
      return;
    }
    // Only INFO = 1, a step meeting both the decrease and the slope condition, is accepted.
    if (INFO != 1) {
      IFLAG = -1;
      if (lp > 0)
        FWrite(Unit(lp),
               "(/' IFLAG= -1 '/' LINE SEARCH FAILED. SEE DOCUMENTATION OF ROUTINE MCSRCH'/"
               "' ERROR RETURN OF LINE SEARCH: INFO= ',I2/"
               "' POSSIBLE CAUSES: FUNCTION OR GRADIENT ARE INCORRECT'/' OR INCORRECT TOLERANCES')",
               {INFO});
      return;
    }
    NFUN = NFUN + NFEV;
    NPT = POINT * N;
    // The slot held the direction; scaled by STP it becomes the step s, and y is the change of the
    // gradient since the search began.
    for (int i = 0; i < N; ++i) {
      W[ISPT + NPT + i] = STP * W[ISPT + NPT + i];
      W[IYPT + NPT + i] = G[i] - W[i];
    }
    POINT = POINT + 1;
    // The slots form a ring: after M pairs the newest replaces the oldest.
    if (POINT == M) POINT = 0;
    GNORM = std::sqrt(DotProduct(N, G, G));
    double XNORM = std::sqrt(DotProduct(N, X, X));
    // The floor of 1 makes the test absolute near the origin. GNORM = 0.02 with XNORM = 40 gives
    // 0.0005, which passes for EPS = 0.001.
    XNORM = std::max(1.0, XNORM);
    if (GNORM / XNORM <= EPS) FINISH = true;
    if (IPRINT[0] >= 0) LBFGSReport(IPRINT, ITER, NFUN, GNORM, N, M, X, F, G, STP, FINISH);
    if (FINISH) {
      IFLAG = 0;
      return;
    }
    if (!NextIteration(N, M, G, DIAGCO, DIAG, W, IFLAG)) return;
  }
}

// The caller must pass the same state object, W and DIAG through all calls of one minimisation,
// and separate ones for runs that overlap.
void LimitedMemoryBFGS(int N, int M, double* X, double F, const double* G, bool DIAGCO, double* DIAG,
                       const int IPRINT[2], double EPS, double XTOL, double* W, int& IFLAG, LbfgsMethod& state) {
  state.Iterate(N, M, X, F, G, DIAGCO, DIAG, IPRINT, EPS, XTOL, W, IFLAG);
}

}  // namespace torvan
