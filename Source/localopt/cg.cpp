/*
 * Minimises the energy of the current structure by repeated line searches along the negative
 * gradient or a conjugate direction. Each search copies the start point and direction into
 * gLoc.lms, brackets a minimum from two trial steps, then refines the step with a derivative-based
 * Brent iteration. Trial steps reach the energy code through EvalOnLine, which reads that shared
 * state, so nLineVar, LineOrigin and LineDir must be set before LineEnergy or LineDerivative is
 * called. The searches therefore cannot be nested or run concurrently on the same gLoc.
 */
#include "localopt/cg.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "control/fortformat.h"
#include "control/units.h"
#include "energy/energy.h"
#include "energy/geometry.h"
#include "localopt/state.h"

namespace torvan {
namespace {

constexpr double kGold = 1.618034;
constexpr double kGrowLimit = 10.0;
// Keeps the denominator of the parabola step away from zero when the three points lie on a
// straight line.
constexpr double kTiny = 1e-21;
constexpr int kMaxBrentIter = 10000;
// Absolute part of the step tolerance; without it the tolerance would be zero at x = 0.
constexpr double kZeps = 1e-16;
constexpr double kMaxFirstMove = 1.0;

// Fortran SIGN(a, b): |a| with the sign of b.
double Sign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

// Grows the vectors but does not shrink them, so they may be longer than the current line; loops
// must run to nLineVar, not to size(). The clamp stops a negative n from becoming a huge size_t.
void EnsureLine(int n) {
  auto& lm = gLoc.lms;
  const size_t sz = static_cast<size_t>(std::max(n, 0));
  if (lm.LineOrigin.size() < sz) lm.LineOrigin.resize(sz);
  if (lm.LineDir.size() < sz) lm.LineDir.resize(sz);
}

void EnsureScratch(int n) {
  auto& lm = gLoc.lms;
  const size_t sz = static_cast<size_t>(std::max(n, 0));
  if (lm.Xt.size() < sz) lm.Xt.resize(sz);
  if (lm.Gt.size() < sz) lm.Gt.resize(sz);
}

// Evaluates energy and gradient at LineOrigin + t*LineDir into Gt.
double EvalOnLine(double t) {
  auto& lm = gLoc.lms;
  const int n = lm.nLineVar;
  EnsureScratch(n);
  for (int i = 0; i < n; ++i) lm.Xt[i] = lm.LineOrigin[i] + t * lm.LineDir[i];
  double f = 0.0;
  CalcEnergyGrad(n, lm.Xt.data(), f, lm.Gt.data());
  return f;
}

}  // namespace

double LineEnergy(double t) {
  double f = EvalOnLine(t);
  ++gLoc.lms.nLineFunc;
  return f;
}

// The gradient stays in Gt after the call; the fine optimiser reads its norm from there, so no
// other evaluation may come in between. The energy is discarded, so a trial step that needs both
// value and slope costs two full evaluations.
double LineDerivative(double t) {
  EvalOnLine(t);
  auto& lm = gLoc.lms;
  ++lm.nLineGrad;
  double df = 0.0;
  for (int i = 0; i < lm.nLineVar; ++i) df += lm.Gt[i] * lm.LineDir[i];
  return df;
}

double EnergyOnly(double* X) {
  auto& lm = gLoc.lms;
  EnsureScratch(lm.nLineVar);
  double f = 0.0;
  CalcEnergyGrad(lm.nLineVar, X, f, lm.Gt.data());
  ++lm.nLineFunc;
  return f;
}

// G belongs to the caller and needs nLineVar entries, so no scratch sizing is done here.
void GradientOnly(double* X, double* G) {
  auto& lm = gLoc.lms;
  double f = 0.0;
  CalcEnergyGrad(lm.nLineVar, X, f, G);
  ++lm.nLineGrad;
}

void BracketMinimum(double& ax, double& bx, double& cx, double& fa, double& fb, double& fc, const LineFunction& func) {
  fa = func(ax);
  fb = func(bx);
  // Makes ax to bx the downhill direction, so steps may turn negative: from 0 and 0.01 with the
  // higher energy at 0.01, bx becomes 0 and cx about -0.0162.
  if (fb > fa) {
    std::swap(ax, bx);
    std::swap(fa, fb);
  }
  cx = bx + kGold * (bx - ax);
  fc = func(cx);
  int nstep = 0;
  // Equal values continue the search, while a NaN in fb or fc makes the test false and ends it
  // without a bracket.
  while (fc <= fb) {
    if (fa == fb && fb == fc) {
      // Flat along the line (a zero direction): every step is a minimum.
      ax = cx = bx;
      fa = fc = fb;
      return;
    }
    if (++nstep > kMaxBracketIter) {
      WriteWarning(
          FFormat("(' WARNING! Line minimum not bracketed after',I5,' steps; the lowest point found is used.')",
                  {kMaxBracketIter}),
          WarnAlso::StructureReport);
      return;
    }
    // u is the vertex of the parabola through the three points. For f = (t-3)^2 at 0, 1, 2 the
    // values are 9, 4, 1, so r = 3, q = 5, s = 2 and u = 1 + 8/4 = 3; ulim is 11.
    double r = (bx - ax) * (fb - fc);
    double q = (bx - cx) * (fb - fa);
    double s = Sign(std::max(std::fabs(q - r), kTiny), q - r);
    double u = bx - ((bx - cx) * q - (bx - ax) * r) / (2.0 * s);
    double ulim = bx + kGrowLimit * (cx - bx);
    double fu;
    // Vertex between bx and cx: a value below fc gives the bracket (bx, u, cx), one above fb gives
    // (ax, bx, u). Otherwise the parabola was no help and a golden step past cx follows.
    if ((bx - u) * (u - cx) > 0.0) {
      fu = func(u);
      if (fu < fc) {
        ax = bx;
        bx = u;
        fa = fb;
        fb = fu;
        return;
      } else if (fu > fb) {
        cx = u;
        fc = fu;
        return;
      }
      u = cx + kGold * (cx - bx);
      // Vertex beyond cx but within the limit: if still falling, the points move up by one and a
      // further golden step is taken, so the shift below drops the oldest point.
      fu = func(u);
    } else if ((cx - u) * (u - ulim) > 0.0) {
      fu = func(u);
      if (fu < fc) {
        bx = cx;
        cx = u;
        u = cx + kGold * (cx - bx);
        fb = fc;
        fc = fu;
        fu = func(u);
      }
    } else if ((u - ulim) * (ulim - cx) >= 0.0) {
      u = ulim;
      fu = func(u);
    } else {
      u = cx + kGold * (cx - bx);
      fu = func(u);
    }
    // Oldest point goes first; another order would overwrite values still needed.
    ax = bx;
    bx = cx;
    cx = u;
    fa = fb;
    fb = fc;
    fc = fu;
  }
}

double dbrentTol(double ax, double bx, double cx, const LineFunction& func, const LineFunction& dfunc, double tol,
                 double& xmin) {
  double a = std::min(ax, cx), b = std::max(ax, cx);
  double x = bx, w = bx, v = bx;
  double fx = func(x);
  double fw = fx, fv = fx;
  double dx = dfunc(x);
  double dw = dx, dv = dx;
  double e = 0.0, d = 0.0;
  if (std::isnan(fx)) {
    // No trial step compares lower than a value that is not a number: the
    // iterations could only shrink the bracket around x and run out there.
    FWrite(Unit(kStructureReport), "('dbrent exceeded maximum iterations')");
    xmin = x;
    return fx;
  }
  for (int iter = 0; iter < kMaxBrentIter; ++iter) {
    double xm = 0.5 * (a + b);
    double tol1 = tol * std::fabs(x) + kZeps;
    double tol2 = 2.0 * tol1;
    // Equivalent to both bracket ends lying within tol2 of x. With tol = 1e-8 and x = 0.5, tol2 is
    // about 1e-8.
    if (std::fabs(x - xm) <= (tol2 - 0.5 * (b - a))) {
      xmin = x;
      return fx;
    }
    bool bisect = true;
    double u = 0.0;
    if (std::fabs(e) > tol1) {
      // The start value 2(b - a) lands outside the bracket, so a secant that cannot be formed
      // because the slopes are equal is rejected below. Example: x = 1 with slope 2 and w = 3 with
      // slope 6 give d1 = 2*2/(2-6) = -1, the zero of the slope at 0.
      double d1 = 2.0 * (b - a);
      double d2 = d1;
      if (dw != dx) d1 = (w - x) * dx / (dx - dw);
      if (dv != dx) d2 = (v - x) * dx / (dx - dv);
      double u1 = x + d1;
      double u2 = x + d2;
      bool ok1 = (a - u1) * (u1 - b) > 0.0 && dx * d1 <= 0.0;
      bool ok2 = (a - u2) * (u2 - b) > 0.0 && dx * d2 <= 0.0;
      double olde = e;
      e = d;
      if (ok1 || ok2) {
        if (ok1 && ok2)
          d = std::fabs(d1) < std::fabs(d2) ? d1 : d2;
        else if (ok1)
          d = d1;
        else
          d = d2;
        // A secant step must be at most half the step before last; otherwise the interval is
        // bisected, which prevents slow creeping.
        if (std::fabs(d) <= std::fabs(0.5 * olde)) {
          bisect = false;
          u = x + d;
          if (u - a < tol2 || b - u < tol2) d = Sign(tol1, xm - x);
        }
      }
    }
    if (bisect) {
      // The sign of the slope picks the side that holds the minimum: a rising function sends the
      // step towards a.
      e = dx >= 0.0 ? a - x : b - x;
      d = 0.5 * e;
    }
    double fu;
    if (std::fabs(d) >= tol1) {
      u = x + d;
      fu = func(u);
    } else {
      u = x + Sign(tol1, d);
      fu = func(u);
      // Even the smallest allowed step goes uphill, so x is the minimum within tolerance.
      if (fu > fx) {
        xmin = x;
        return fx;
      }
    }
    double du = dfunc(u);
    if (fu <= fx) {
      // The old x becomes a bracket end, so this must precede the shift of x, w and v, the best,
      // second best and previous second best points.
      if (u >= x)
        a = x;
      else
        b = x;
      v = w, fv = fw, dv = dw;
      w = x, fw = fx, dw = dx;
      x = u, fx = fu, dx = du;
    } else {
      if (u < x)
        a = u;
      else
        b = u;
      if (fu <= fw || w == x) {
        v = w, fv = fw, dv = dw;
        w = u, fw = fu, dw = du;
      } else if (fu <= fv || v == x || v == w) {
        v = u, fv = fu, dv = du;
      }
    }
  }
  FWrite(Unit(kStructureReport), "('dbrent exceeded maximum iterations')");
  xmin = x;
  return fx;
}

double dbrent(double ax, double bx, double cx, const LineFunction& func, const LineFunction& dfunc, double& xmin) {
  return dbrentTol(ax, bx, cx, func, dfunc, 1e-8, xmin);
}

void LineMinimize(double* X, double* DIR, int N, double& F, double& t) {
  auto& lm = gLoc.lms;
  lm.nLineVar = N;
  EnsureLine(N);
  std::copy(X, X + N, lm.LineOrigin.begin());
  std::copy(DIR, DIR + N, lm.LineDir.begin());
  double ax = 0.0, bx = 0.01, cx = 0.0, fa = 0.0, fb = 0.0, fc = 0.0;
  BracketMinimum(ax, bx, cx, fa, fb, fc, LineEnergy);
  double xmin = 0.0;
  F = dbrent(ax, bx, cx, LineEnergy, LineDerivative, xmin);
  t = xmin;
  for (int i = 0; i < N; ++i) {
    // DIR is scaled first because X is advanced by the scaled step.
    DIR[i] = t * DIR[i];
    X[i] = X[i] + DIR[i];
  }
}

void CG_Minimize(int imode, double* X, int N, int& iter, double& F, double* G, double& Gnorm) {
  auto& lm = gLoc.lms;
  lm.nLineVar = N;
  EnsureLine(N);
  EnsureScratch(N);
  std::ostream& os = Unit(kStructureReport);

  double Fp = 0.0, Fdum = 0.0;
  CalcEnergyGrad(N, X, Fp, lm.Gt.data());
  ++lm.nLineFunc;
  gLoc.StartEnergy = Fp;
  CalcEnergyGrad(N, X, Fdum, G);
  ++lm.nLineGrad;
  for (int i = 0; i < N; ++i) G[i] = -G[i];
  std::vector<double> h, g;  // conjugate direction and start-of-line negative gradient
  if (imode != -1) {
    // Separate copies are needed because G is scaled to the step after each line and then
    // overwritten by the new gradient.
    h.assign(G, G + N);
    g.assign(G, G + N);
  }
  iter = 1;
  for (;;) {
    std::copy(X, X + N, lm.LineOrigin.begin());
    std::copy(G, G + N, lm.LineDir.begin());
    // The first trial of a line moves the variables by at most kMaxFirstMove,
    // as the first step of the limited-memory BFGS method does: a huge
    // gradient (atoms almost on top of each other) would otherwise throw
    // them far past the minimum of the line into the flat tail.
    double bx = 0.01;
    const double dirNorm = VectorNorm(N, G);
    // A gradient norm of 500 would move the variables by 5, so bx drops from 0.01 to 0.002.
    if (bx * dirNorm > kMaxFirstMove) bx = kMaxFirstMove / dirNorm;
    double ax = 0.0, cx = 0.0, fa = 0.0, fb = 0.0, fc = 0.0;
    BracketMinimum(ax, bx, cx, fa, fb, fc, LineEnergy);
    double xmin = 0.0;
    F = dbrent(ax, bx, cx, LineEnergy, LineDerivative, xmin);
    for (int i = 0; i < N; ++i) {
      G[i] = xmin * G[i];
      X[i] = X[i] + G[i];
    }
    // The 1e-5 avoids a division by zero when both energies vanish. A change of 5e-5 at an energy
    // of -100 gives 5e-7 and ends the run.
    double relDeltaF = 2.0 * std::fabs(F - Fp) / (std::fabs(F) + std::fabs(Fp) + 1e-5);

    double Fn = 0.0;
    CalcEnergyGrad(N, X, Fn, G);
    ++lm.nLineGrad;
    Gnorm = VectorNorm(N, G);
    Fp = Fn;
    FWrite(os, "(' Iter:',I6,'  FCN =',I8,'  F =',F12.5,'   Gnorm = ',F12.5)", {iter, lm.nLineFunc, F, Gnorm});
    if (relDeltaF <= 1e-6) {
      FWrite(os, "(/,' Stopping criteria on Delta-F satisfied in CG program: Relative-Delta-F =',F20.12)", {relDeltaF});
      return;
    }

    double gg = 0.0, dgg = 0.0;
    if (imode == -1) {
      for (int i = 0; i < N; ++i) gg += G[i] * G[i];
      for (int i = 0; i < N; ++i) G[i] = -G[i];
    } else {
      // g holds the negative gradient from the start of the line, so G + g is the change of the
      // gradient. Old gradient (2,0) and new (0,1) give gg = 4, dgg = 1 and gam = 0.25 in mode 0.
      // In modes other than -1, 0 and 1, dgg stays 0 and the next line follows the plain negative
      // gradient.
      for (int i = 0; i < N; ++i) gg += g[i] * g[i];
      if (imode == 0)
        for (int i = 0; i < N; ++i) dgg += (G[i] + g[i]) * G[i];
      else if (imode == 1)
        for (int i = 0; i < N; ++i) dgg += G[i] * G[i];
    }
    Gnorm = std::sqrt(gg);
    if (gg < kCgGnormTest * kCgGnormTest) {
      FWrite(os, "(/,' Stopping criteria on Gnorm satisfied in CG program. Gnorm =',F20.12)", {Gnorm});
      return;
    }
    if (imode != -1) {
      double gam = dgg / gg;
      for (int i = 0; i < N; ++i) {
        g[i] = -G[i];
        h[i] = g[i] + gam * h[i];
        G[i] = h[i];
      }
    }
    ++iter;
    if (iter > kCgMaxIter) {
      FWrite(os, "('CG maximum iterations exceeded: ',I8)", {kCgMaxIter});
      // Swapping with an empty vector frees the storage; EnsureLine must size both again before
      // another line evaluation.
      std::vector<double>().swap(lm.LineOrigin);
      std::vector<double>().swap(lm.LineDir);
      return;
    }
  }
}

}  // namespace torvan
