// Limited-memory BFGS (Nocedal) with the Moré-Thuente line search, both by
// reverse communication.
//
// Arrays are 0-based double* of length N. The settings of the line search and
// the output channels are a LineSearchParams (localopt/state.h; LbfgsMethod
// passes gLoc.lsp): iPrintUnit for the iteration report, iErrUnit for
// messages; a channel of 0 or less is silent.
//
// Work array W of LimitedMemoryBFGS, N*(2M+1)+2M reals, kept between calls:
//   W[0, N)                 gradient at the start of the line search / scratch
//   W[N + k]                rho of pair slot k (k = 0..M-1)
//   W[N + M + k]            alpha of slot k
//   W[N+2M + k*N, +N)       step s of slot k (the current slot first holds d)
//   W[N+2M+N*M + k*N, +N)   gradient change y of slot k
#pragma once

#include "localopt/kernels.h"
#include "localopt/state.h"

namespace torvan {

// DotProduct and Axpy, the level-1 kernels (DDOT, DAXPY), are in kernels.h.

// Safeguarded step of the Moré-Thuente search: updates the interval
// [stx, sty] and computes the next trial step stp. info 1..4 names the case,
// 0 means the input was rejected and nothing changed.
void MoreThuenteStep(double& stx, double& fx, double& dx, double& sty, double& fy, double& dy, double& stp, double fp,
                     double dp, bool& brackt, double stpmin, double stpmax, int& info);

// State of the line search between reverse-communication calls.
struct MoreThuenteSearch {
  double stx = 0.0, fx = 0.0, dgx = 0.0;  // best step so far
  double sty = 0.0, fy = 0.0, dgy = 0.0;  // other end of the interval
  double stmin = 0.0, stmax = 0.0;        // steps allowed in this trial
  bool brackt = false;
  bool stage1 = false;
  int infoc = 0;
  double finit = 0.0, dginit = 0.0, dgtest = 0.0;
  double width = 0.0, width1 = 0.0;
  double dg = 0.0, ftest1 = 0.0;

  // One call of MCSRCH (see below) on this state.
  void Search(int N, double* X, double F, const double* G, const double* S, double& STP, double FTOL, double XTOL,
              int MAXFEV, int& INFO, int& NFEV, double* WA, const LineSearchParams& lsp);
};

// Line search along S from X (strong Wolfe conditions with FTOL and
// lsp.GTOL, steps within [lsp.StepMin, lsp.StepMax], messages on lsp.iErrUnit). INFO other than -1 starts
// a search; on INFO -1 out evaluate F and G at X and call again with INFO -1.
// Final INFO: 1 conditions hold, 2 interval below XTOL, 3 MAXFEV reached,
// 4 STP at StepMin, 5 STP at StepMax, 6 no progress; unchanged on bad input or
// a direction that is not a descent direction. WA keeps the start point; the
// caller keeps state for the whole search.
void MCSRCH(int N, double* X, double F, const double* G, const double* S, double& STP, double FTOL, double XTOL,
            int MAXFEV, int& INFO, int& NFEV, double* WA, MoreThuenteSearch& state, const LineSearchParams& lsp);

// State of the limited-memory BFGS iteration between calls, its line search
// included; one object per minimisation in progress, owned by its caller.
struct LbfgsMethod {
  int ITER = 0;   // iterations begun
  int NFUN = 0;   // evaluations counted (1 for the caller's start point)
  int POINT = 0;  // slot filled by the current iteration (0..M-1)
  int BOUND = 0;  // pairs used in the current iteration
  int NPT = 0;    // offset of the newest pair within s and y
  double YS = 0.0;
  double GNORM = 0.0;
  double STP1 = 0.0;
  double STP = 0.0;
  bool FINISH = false;
  int INFO = 0;
  int NFEV = 0;
  double FTOL = 1e-4;
  int MAXFEV = 20;
  MoreThuenteSearch search;

  void Iterate(int N, int M, double* X, double F, const double* G, bool DIAGCO, double* DIAG, const int IPRINT[2],
               double EPS, double XTOL, double* W, int& IFLAG);

 private:
  bool NextIteration(int N, int M, const double* G, bool DIAGCO, double* DIAG, double* W, int& IFLAG);
  void SearchDirection(int N, int M, const double* G, const double* DIAG, double* W);
  void StartLineSearch(int N, const double* G, double* W);
};

// Reverse communication: IFLAG 0 (any value but 1 or 2) starts from X with F
// and G evaluated there. Out: 1 evaluate F, G at X and call again with 1;
// 2 (DIAGCO only) fill DIAG and call again with 2; 0 converged
// (|G|/max(1,|X|) <= EPS); -1 line search failed; -2 DIAG element not
// positive; -3 N or M not positive. Between calls X, DIAG, W and state stay
// as returned (DIAG holds the start point of the line search).
void LimitedMemoryBFGS(int N, int M, double* X, double F, const double* G, bool DIAGCO, double* DIAG,
                       const int IPRINT[2], double EPS, double XTOL, double* W, int& IFLAG, LbfgsMethod& state);

// Iteration report on gLoc.lsp.iPrintUnit (layout LbfgsLog).
void LBFGSReport(const int IPRINT[2], int ITER, int NFUN, double GNORM, int N, int M, const double* X, double F,
                 const double* G, double STP, bool FINISH);

}  // namespace torvan
