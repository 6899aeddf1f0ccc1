// VF13AD: Powell's SQP method with a BFGS approximation of the Hessian of the
// Lagrangian, an exact-penalty merit function and the watchdog technique,
// driven by reverse communication.
//
// Minimises F(x) subject to c_i(x) = 0 (i < MEQ) and c_i(x) >= 0 (MEQ <= i < M).
// The caller evaluates F, G (gradient), CV (constraint values) and CN (column
// i = gradient of c_i in rows 0..N-1, leading dimension LCN >= N+1; row N is
// written by the routine) at X, sets INFO to a start code and calls. While the
// routine returns INFO = 0 it has put a new point into X; the caller evaluates
// there and calls again with INFO 0 and W, IW untouched. INFO != 0 on return
// ends the run:
//   1 converged, 2 MAXFUN calls, 3 100 calls in one line search, 4 uphill
//   search direction, 5 constraints seem inconsistent, 6 loss of positive
//   definiteness, 7 LW too small, 8 N < 1 or M < MEQ or MEQ < 0.
// Start codes: -101 caller's step bounds in W[M..M+N) and fresh penalty
// parameters; -110 penalty parameters kept from W[0..M), step bounds 1e6;
// -111 kept penalties and caller's step bounds; any other non-zero value fresh
// penalties and step bounds 1e6. W must hold VF13WorkLength(N, M) reals and
// is kept between calls; IW (N+1 ints) receives the 0-based numbers of the
// active constraints of the last subproblem. Messages go to the job report.
#pragma once

namespace torvan {

// The run state kept between reverse-communication calls; one object per run
// in progress, owned by the caller.
struct VF13State {
  int STATE = 1;        // -2/-101/-110/-111 start, 0 running, -1 after a watchdog restore, 1..6 ended
  int ITERC = 0;        // iterations
  int CALLS = 0;        // calls made
  int CALLSLS = 0;      // CALLS at the start of the current line search
  int ITBEST = 0;       // iteration of the best point
  int ITRESTORE = -10;  // iteration of the last watchdog restore
  int NEXTPRINT = 0;
  int STRICT = 1;   // strict acceptance flag
  int PENDING = 0;  // result code to return after re-evaluating the best point
  int NACT = 0;
  double FBEST = 0.0, PHIBEST = 0.0, PHI = 0.0;
  double F0 = 0.0, PHI0 = 0.0, LAG0 = 0.0, GD = 0.0, ALPHA = 1.0, PHILIN = 0.0, DBD = 0.0, WLEVEL = 0.0;
};

// Required length of W: N(5N+43)/2 + 6M + 14.
constexpr int VF13WorkLength(int N, int M) { return N * (5 * N + 43) / 2 + 6 * M + 14; }

void VF13AD(int N, int M, int MEQ, double* X, double F, const double* G, const double* CV, double* CN, int LCN,
            int MAXFUN, double ACC, int IPRINT, int& INFO, double* W, int LW, int* IW, VF13State& S);

// Iteration body on the partitioned workspace (arguments already checked).
void VF13AD_Core(int N, int M, int MEQ, double* X, double F, const double* G, const double* CV, double* CN, int LCN,
                 int MAXFUN, double ACC, int IPRINT, int& INFO, double* W, int* IW, VF13State& S);

// Second entry of the iteration body with every workspace segment passed on
// its own: penalty parameters MU(M), step bounds UB(N+1), LB(N+1),
// multipliers LAM(M), best point XBEST(N), CBEST(M), matrix B((N+1)^2),
// base constraint values CBASE(M), slopes CSLOPE(M), old Lagrangian gradient
// GLOLD(N), Lagrangian gradient GL(N), base point XBASE(N), BD(N), the
// direction D(N+1), extended gradient GEXT(N+1) and the subproblem workspace
// WQP((N+1)(3N+18)/2 + M).
void VF13AD_Core(int N, int M, int MEQ, double* X, double F, const double* G, const double* CV, double* CN, int LCN,
                 int MAXFUN, double ACC, int IPRINT, int& INFO, double* MU, double* UB, double* LB, double* LAM,
                 double* XBEST, double* CBEST, double* B, double* CBASE, double* CSLOPE, double* GLOLD, double* GL,
                 double* XBASE, double* BD, double* D, double* GEXT, double* WQP, int* IW, VF13State& S);

// Sets up and solves the subproblem of one iteration: extended gradient,
// right-hand sides in LAM, row N of CN, the bound of the relaxation variable
// in UB[N]. Returns false when the step cannot be used (the subproblem
// failed, or it meets the linearised constraints only with xi <= 1e-6).
bool VF13Subproblem(int N, int M, int MEQ, const double* G, const double* CV, double* CN, int LCN, double* UB,
                    double* LB, double* LAM, double* B, double* D, double* GEXT, double* WQP, int* IW, int& NACT);

}  // namespace torvan
