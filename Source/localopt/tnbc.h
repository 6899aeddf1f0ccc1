// Truncated-Newton minimisation with a limited-memory quasi-Newton
// preconditioner, with simple bounds (TruncNewtonBC) or without
// (TruncNewtonMin), plus the inner iteration MODLNP, the safeguarded line
// search and the level-1 vector kernels of the method.
//
// Statuses (iError): 0 converged; -1 bad arguments (nothing evaluated);
// 2 more than MaxEval evaluations (F is then the value at the start of the
// last pass, not at X); 3 the line search found no lower point.
// Bound status iPivot: 0 free, -1 at its lower bound, 1 at its upper bound,
// 2 equal bounds. Reports go to the job report.
#pragma once

#include <functional>

#include "localopt/kernels.h"

namespace torvan {

// ObjFun(N, X, F, G): the objective and its gradient at X.
using TNObjective = std::function<void(int, double*, double&, double*)>;

// Machine precision of the method.
double MachineEps();

void TruncNewtonBC(int& iError, int N, double* X, double& F, double* G, double* W, int LW, const TNObjective& ObjFun,
                   const double* XLow, const double* XUp, int* iPivot, int iMsgLevel, int MaxInner, int MaxEval,
                   double LsAccuracy, double MaxStep, double FAccuracy, double XTolerance);
// The entry the parameter fit calls; same arguments as TruncNewtonBC.
void TruncNewtonBCEntry(int& iError, int N, double* X, double& F, double* G, double* W, int LW,
                        const TNObjective& ObjFun, const double* XLow, const double* XUp, int* iPivot, int iMsgLevel,
                        int MaxInner, int MaxEval, double LsAccuracy, double MaxStep, double FAccuracy,
                        double XTolerance);
// Easy driver: default settings, then the closing reports.
void TruncNewtonBCDriver(int& iError, int N, double* X, double& F, double* G, double* W, int LW,
                         const TNObjective& ObjFun, const double* XLow, const double* XUp, int* iPivot);

void TruncNewtonMin(int& iError, int N, double* X, double& F, double* G, double* W, int LW, const TNObjective& ObjFun,
                    int iMsgLevel, int MaxInner, int MaxEval, double LsAccuracy, double MaxStep, double FAccuracy,
                    double XTolerance);
void TruncNewtonDriver(int& iError, int N, double* X, double& F, double* G, double* W, int LW,
                       const TNObjective& ObjFun);

// ---- operations of the method ----

// Offsets of the 14 workspace vectors of length N (vector k at (k-1)N).
struct TNPointers {
  int lgv = 0, lz1 = 0, lzk = 0, lv = 0, lsk = 0, lyk = 0, ldiagb = 0, lsr = 0, lyr = 0, lhyr = 0, lhg = 0, lhyk = 0,
      lpk = 0, lemat = 0;
  int required = 0;  // 14N
};
TNPointers TNSetPointers(int N);

// Moves X into the bounds and sets the bound status; ier is 0 or -(i+1) for
// the last variable i whose lower bound exceeds its upper bound.
void TNProjectToBounds(int N, double* X, int* iPivot, const double* XLow, const double* XUp, int& ier);
void TNZeroActive(int N, double* V, const int* iPivot);
// Monitor line; bounded form: iteration in 4 columns and the squared norm of
// the free gradient components; unconstrained form (iPivot null): 3 columns
// and the full squared norm.
void TNMonitor(int N, const double* X, double F, const double* G, int NIT, int NF, int CG, const int* iPivot);
// Squared norm of the components of G whose parameters are free (all when
// iPivot is null): the GTG of the monitor.
double TNFreeGradientSquare(int N, const double* G, const int* iPivot);
double TNMaxStepToBounds(double MaxStep, double PE, int N, const double* X, const double* P, const int* iPivot,
                         const double* XLow, const double* XUp);
double TNInitialStep(double Fnew, double Fref, double GTP, double SPE);
// The first evaluation: f and G at X, nf = 1, nit = cg = 0, fold = flast = f.
void TNInitEval(int N, double* X, double* G, const TNObjective& ObjFun, double& f, double& fold, double& flast, int& nf,
                int& nit, int& cg);

// The quantities of one convergence test: of the pass (f, the gtp of the
// direction just used, ALPHA, |p|, |X|, the decrease dnew, ftest = 1 + |f|,
// the squared projected gradient) and of the call (tolerances).
struct TNTestValues {
  double f, gtp, alpha, pnorm, xnorm, dnew, ftest, gtg;
  double toleps, rtleps, peps, FAccuracy;
};
enum class TNTest { Continue, Released, Converged };
// With bounds (iPivot not null): a variable at a bound whose gradient points
// into the interior keeps the point from converging; unless the last release
// was followed by a sufficient decrease (flast - f <= -gtp/2), the most
// negative such multiplier is released (status 0, flast = f). Otherwise the
// tolerance tests decide; without bounds they alone do.
TNTest TNConvergenceTest(int N, const double* G, int* iPivot, double& flast, const TNTestValues& v);
void TNAddConstraints(int N, double* X, const double* P, int* iPivot, double eps, const double* XLow,
                      const double* XUp);

// The inputs of one inner iteration.
struct MODLNPArgs {
  int modet = 0;  // print mode (the caller's iMsgLevel - 3)
  int MaxInner = 1;
  bool UPD1 = true;
  bool LRESET = false;
  double yksk = 0.0, yrsr = 0.0;
  bool bounds = true;  // zero the fixed components of every vector
  const int* iPivot = nullptr;
  double FAccuracy = 0.0;
  double gnorm = 0.0, xnorm = 0.0;
};
// Search direction p (vector 13) and gtp = G.p; cg counts Hessian products.
// W is the whole workspace, with the offsets of TNSetPointers(N).
void MODLNP(int N, double* W, const TNPointers& ptr, const double* X, const double* G, const MODLNPArgs& a, int& cg,
            double& gtp, const TNObjective& ObjFun);

// Self-scaled BFGS update of a vector: out = gamma*hv + delta*s + beta*hy.
void TNBFGSUpdateVec(int N, double gamma, const double* s, const double* y, const double* hv, const double* hy,
                     double ys, double yhy, double vs, double vhy, double* out);
void NegateVector(int N, double* V);

// Safeguarded line search along p; status 0 found a lower point, 1 not.
// W holds the trial point (0..N-1) and its gradient (N..2N-1).
void TNLineSearch(int N, const TNObjective& ObjFun, double small, double eps, double& reltol, double& abstol,
                  double tnytol, double LsAccuracy, double xbnd, const double* p, double gtp, double* X, double& f,
                  double& alpha, double* G, int& numf, int& status, double* W);

// State of the step estimator, relative to the best point xmin.
struct TNStepState {
  double a = 0, b = 0, xw = 0, fw = 0, gw = 0, xmin = 0, fmin = 0, gmin = 0, oldf = 0, scxbnd = 0, e = 0, step = 0,
         b1 = 0, factor = 0, tol = 0, twotol = 0, gtest1 = 0, gtest2 = 0;
  bool braktd = false;
  bool first = true;  // entry state
  int itest = 0;      // 1 evaluate at xmin+u, 0 converged, 2 bad input, 3 no lower point
};
void TNStepEstimate(TNStepState& s, double& u, double& fu, double& gu, double& reltol, double& abstol, double tnytol,
                    double eta, double xbnd, double rtsmll, double big, double fpresn);
void TNLineSearchReport(const TNStepState& s, double u, double eps);

// Further level-1 kernels (kernels.h; negative strides run from the far end).
void CopyStrided(int N, const double* x, int incx, double* y, int incy);
void AddStrided(int N, const double* x, int incx, double* y, int incy);  // y = x + y
double Norm2Scaled(int N, const double* x, int incx);

}  // namespace torvan
