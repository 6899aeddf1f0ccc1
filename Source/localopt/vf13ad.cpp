// SQP method VF13AD by reverse communication (see vf13ad.h).
//
// When the subproblem solver reports a failure (INFO <= 0), the iteration
// does not use its step and ends as for inconsistent constraints (code 5).
#include "localopt/vf13ad.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "control/fortformat.h"
#include "control/units.h"
#include "localopt/qpsolve.h"

namespace torvan {
namespace {

// The four codes differ in what the caller supplies: -110 and -111 keep the penalties already in
// MU, and -101 and -111 take UB as symmetric step limits; -2 uses the defaults for both.
bool IsStartCode(int s) { return s == -2 || s == -101 || s == -110 || s == -111; }

// "  X =" or "     " followed by up to five values, 0.dddD form.
void PrintList(std::ostream& os, const char* label, const double* v, int n) {
  std::string line = label;
  for (int i = 0; i < n; ++i) {
    // A new line starts before the 6th, 11th, ... value, so 12 values print as 5, 5 and 2; with n
    // = 0 only the label appears.
    if (i > 0 && i % 5 == 0) {
      os << line << '\n';
      line = "     ";
    }
    line += FmtD(v[i], 20, 10);
  }
  os << line << '\n';
}

// View of one call. It owns nothing: what must survive until the next call lives in S and in the
// caller's arrays, so these must stay untouched between calls, except for F, G, CV and CN, which
// the caller re-evaluates at X.
struct Vf13 {
  int N, M, MEQ;
  double* X;
  double F;
  const double* G;
  const double* CV;
  double* CN;
  int LCN, MAXFUN;
  double ACC;
  int IPRINT;
  int& INFO;
  double *MU, *UB, *LB, *LAM, *XBEST, *CBEST, *B, *CBASE, *CSLOPE, *GLOLD, *GL, *XBASE, *BD, *D, *GEXT, *WQP;
  int* IW;
  VF13State& S;

  int NP() const { return N + 1; }
  const double* Normal(int i) const { return CN + static_cast<long>(i) * LCN; }

  // Exact penalty function: an equality is charged on both sides of zero, an inequality (c >= 0)
  // only when negative. With MU = 2, an inequality at c = -0.5 adds 1.0 and at c = 0.5 adds
  // nothing.
  double Merit(double f, const double* c) const {
    double phi = f;
    for (int i = 0; i < M; ++i) {
      if (i < MEQ)
        phi += MU[i] * std::fabs(c[i]);
      else
        phi += MU[i] * std::max(0.0, -c[i]);
    }
    return phi;
  }

  // S.PHI must already be the merit of the current F and CV. ITBEST == ITERC afterwards means that
  // the current point is the best one.
  void StoreBest() {
    S.ITBEST = S.ITERC;
    for (int i = 0; i < N; ++i) XBEST[i] = X[i];
    S.FBEST = F;
    S.PHIBEST = S.PHI;
    for (int i = 0; i < M; ++i) CBEST[i] = CV[i];
  }

  // Lagrangian gradient G - sum lambda_i n_i over the non-zero multipliers.
  void LagrangianGradient(double* out) const {
    for (int k = 0; k < N; ++k) out[k] = G[k];
    for (int i = 0; i < M; ++i) {
      if (LAM[i] == 0.0) continue;
      const double* n = Normal(i);
      for (int k = 0; k < N; ++k) out[k] -= LAM[i] * n[k];
    }
  }
  double Lagrangian(double f, const double* c) const {
    double t = f;
    for (int i = 0; i < M; ++i) t -= LAM[i] * c[i];
    return t;
  }

  void PrintValueBlock(bool iterationBlock) const {
    std::ostream& os = Unit(kJobReport);
    FWrite(os, "(/5X,'ITERATIONS =',I5,5X,'CALLS OF VF13AD =',I5)", {S.ITERC, S.CALLS});
    if (iterationBlock) {
      FWrite(os, "(/5X,'THE CURRENT VALUES OF F, X AND C ARE AS FOLLOWS')");
      if (S.ITERC == S.ITBEST) FWrite(os, "(5X,'THESE VALUES ARE ALSO THE OPTIMAL ONES')");
    }
    os << '\n';
    PrintList(os, "  X =", X, N);
    PrintList(os, "  F =", &F, 1);
    PrintList(os, "  C =", CV, M);
    if (iterationBlock && S.ITERC != S.ITBEST) {
      FWrite(os, "(/5X,'AND THE OPTIMAL VALUES ARE THE FOLLOWING ONES')");
      os << '\n';
      PrintList(os, "  X =", XBEST, N);
      PrintList(os, "  F =", &S.FBEST, 1);
      PrintList(os, "  C =", CBEST, M);
    }
  }

  void Finish(int code) {
    // A positive STATE closes the run: further calls with INFO = 0 only get the same code back.
    S.STATE = code;
    S.PENDING = 0;
    INFO = code;
    std::ostream& os = Unit(kJobReport);
    if (IPRINT >= 0) {
      switch (code) {
        case 2:
          FWrite(os, "(/5X,'ERROR RETURN FROM VF13AD DUE TO',I5,' CALLS OF VF13AD')", {S.CALLS});
          break;
        case 3:
          FWrite(os, "(/5X,'ERROR RETURN FROM VF13AD DUE TO',I5,' CALLS OF VF13AD IN A LINE SEARCH')", {100});
          break;
        case 4:
          FWrite(os, "(/5X,'ERROR RETURN FROM VF13AD DUE TO AN UPHILL SEARCH DIRECTION')");
          break;
        case 5:
          FWrite(os, "(/5X,'ERROR RETURN FROM VF13AD BECAUSE THE CONSTRAINTS SEEM TO BE INCONSISTENT')");
          break;
        case 6:
          FWrite(os,
                 "(/5X,'ERROR RETURN FROM VF13AD DUE TO LOSS OF'/5X,"
                 "'POSITIVE DEFINITENESS.  THE SOLUTION MAY BE UNBOUNDED')");
          break;
        default:
          break;
      }
    }
    if (IPRINT >= 1) {
      FWrite(os, "(/5X,'THE FOLLOWING VALUES OF F, X AND C ARE RETURNED BY VF13AD')");
      PrintValueBlock(false);
    }
  }

  // Codes 2 to 6: end here, or first hand back the best point once more.
  void End(int code) {
    if (code == 1 || S.PHIBEST >= S.PHI) {
      Finish(code);
      return;
    }
    // The caller still holds F, G, CV and CN of a worse point, so X goes back to the best one with
    // INFO = 0 to have it evaluated. The next call finds PENDING and finishes with that code. This
    // evaluation may come on top of MAXFUN.
    for (int i = 0; i < N; ++i) X[i] = XBEST[i];
    ++S.CALLS;
    S.PENDING = code;
    INFO = 0;
  }

  void Trial() {
    if (S.CALLS >= MAXFUN) {
      End(2);
      return;
    }
    for (int i = 0; i < N; ++i) X[i] = XBASE[i] + S.ALPHA * D[i];
    ++S.CALLS;
    INFO = 0;
  }

  void Iterate() {
    const int np = NP();
    if (IsStartCode(S.STATE)) {
      // UB and LB bound the step D of one iteration, not X itself.
      if (S.STATE == -101 || S.STATE == -111) {
        for (int i = 0; i < N; ++i) LB[i] = -UB[i];
      } else {
        for (int i = 0; i < N; ++i) {
          UB[i] = 1e6;
          LB[i] = -1e6;
        }
      }
      // The last variable is the subproblem's scaling factor D[N]. It cannot go below zero and has
      // no curvature; the matrix update runs only over the leading N by N block and leaves this
      // row and column at zero.
      LB[N] = 0.0;
      for (int i = 0; i < np; ++i) {
        B[N + i * np] = 0.0;
        B[i + N * np] = 0.0;
      }
    }

    if (!VF13Subproblem(N, M, MEQ, G, CV, CN, LCN, UB, LB, LAM, B, D, GEXT, WQP, IW, S.NACT)) {
      End(5);
      return;
    }
    // The subproblem used LAM for its constraint constants, so it is cleared before the
    // multipliers go in. Active entries of IW at M or above are bounds on D and have no place in
    // LAM.
    for (int i = 0; i < M; ++i) LAM[i] = 0.0;
    for (int k = 0; k < S.NACT; ++k)
      if (IW[k] < M) LAM[IW[k]] = WQP[k];

    // Stopping test.
    double gd = 0.0;
    // The test adds |G.D| and the sum of |lambda c|. A point that passes but has a higher merit
    // than the stored best does not end the run here; it gets another chance after the penalty
    // revision.
    for (int i = 0; i < N; ++i) gd += G[i] * D[i];
    S.GD = gd;
    double sumlc = 0.0;
    for (int i = 0; i < M; ++i) sumlc += std::fabs(LAM[i] * CV[i]);
    bool converged = false;
    if (std::fabs(gd) + sumlc <= ACC) {
      converged = true;
      if (S.PHIBEST >= S.PHI) {
        End(1);
        return;
      }
    }

    // Slopes and predicted reductions (the reductions live in CBASE until
    // the line search starts).
    double* delta = CBASE;
    double smu = 0.0;
    for (int i = 0; i < M; ++i) {
      const double* n = Normal(i);
      double s = 0.0;
      for (int k = 0; k < N; ++k) s += n[k] * D[k];
      // delta is the drop in violation that the linear model promises for a full step, never
      // negative. An inequality with c = -2 and slope 1.5 gives 1.5; an equality with c = 2 and
      // slope -3 goes to -1 and gives 1.
      CSLOPE[i] = s;
      const double c = CV[i];
      if (i < MEQ)
        delta[i] = std::max(0.0, std::fabs(c) - std::fabs(c + s));
      else
        delta[i] = std::max(0.0, std::min(0.0, c + s) - c);
      smu += MU[i] * delta[i];
    }

    double dbd = 0.0;
    for (int i = 0; i < N; ++i) {
      double t = 0.0;
      for (int k = 0; k < N; ++k) t += B[i + k * np] * D[k];
      // BD and S.DBD are used again by the matrix update once the step is accepted. That update
      // divides by dbd, so a value that is not positive ends the run here.
      BD[i] = t;
      dbd += D[i] * t;
    }
    S.DBD = dbd;
    if (dbd <= 0.0) {
      End(6);
      return;
    }

    // Penalty revision.
    if (!(gd + 0.5 * dbd <= 0.0 || smu >= 1.5 * std::fabs(gd))) {
      // Penalties are raised so that the weighted reductions total 2|gd|. Constraints with a zero
      // multiplier keep their MU, and their share comes off T. With |gd| = 1 and one constraint
      // with LAM = 2, delta = 0.5: T = 2, Ssum = 1, r = 2, so MU becomes 4 and 4 * 0.5 = 2.
      double T = 2.0 * std::fabs(gd);
      double Ssum = 0.0;
      for (int i = 0; i < M; ++i) {
        if (LAM[i] == 0.0) {
          T -= MU[i] * delta[i];
          delta[i] = 0.0;
        } else {
          Ssum += std::fabs(LAM[i]) * delta[i];
        }
      }
      bool changed = Ssum != 0.0;
      double r = 0.0;
      while (changed) {
        r = T / Ssum;
        bool excluded = false;
        for (int i = 0; i < M; ++i) {
          // A constraint whose penalty would fall under the new ratio keeps its old one and leaves
          // the sums; r is then recomputed for the rest. MU therefore never decreases in a
          // revision.
          if (delta[i] != 0.0 && std::fabs(LAM[i]) * r < MU[i]) {
            T -= MU[i] * delta[i];
            Ssum -= std::fabs(LAM[i]) * delta[i];
            delta[i] = 0.0;
            excluded = true;
          }
        }
        if (!excluded) break;
        if (Ssum == 0.0) changed = false;
      }
      if (changed)
        for (int i = 0; i < M; ++i)
          if (delta[i] > 0.0) MU[i] = std::fabs(LAM[i]) * r;
      // Both merits depend on MU and must be recomputed together, or the comparison of current and
      // best point would mix two penalty functions. The current point may become the best one
      // through this alone.
      S.PHI = Merit(F, CV);
      S.PHIBEST = Merit(S.FBEST, CBEST);
      if (S.ITBEST != S.ITERC) {
        S.WLEVEL = S.PHIBEST;
        if (S.PHI <= S.PHIBEST) {
          StoreBest();
          if (converged) {
            End(1);
            return;
          }
        }
      }
    }

    // Clears a start code, so that the next call goes to the line search.
    S.STATE = 0;
    // NEXTPRINT starts at min(IPRINT - 1, 0): IPRINT = 2 prints iterations 0, 2, 4, ..., while
    // zero or a negative value never matches ITERC.
    if (S.ITERC == S.NEXTPRINT) {
      PrintValueBlock(true);
      S.NEXTPRINT = IPRINT + S.ITERC;
    }

    // Line search start.
    S.CALLSLS = S.CALLS;
    S.F0 = F;
    // Uses the new multipliers at the base point. LAM stays fixed during the line search, so the
    // later difference GL - GLOLD reflects the change of point only.
    LagrangianGradient(GLOLD);
    for (int i = 0; i < N; ++i) XBASE[i] = X[i];
    for (int i = 0; i < M; ++i) CBASE[i] = CV[i];
    S.LAG0 = Lagrangian(F, CV);
    S.PHI0 = S.PHI;
    S.ALPHA = 1.0;
    Trial();
  }

  void LineSearchStep() {
    // philin is the merit of the linearised problem at this ALPHA, and ratio compares the actual
    // reduction with the predicted one. A predicted increase ends the run with code 4; if neither
    // merit changes, ratio is set to just pass the test.
    double philin = S.F0 + S.ALPHA * S.GD;
    for (int i = 0; i < M; ++i) {
      const double c = CBASE[i] + S.ALPHA * CSLOPE[i];
      if (i < MEQ)
        philin += MU[i] * std::fabs(c);
      else
        philin += MU[i] * std::max(0.0, -c);
    }
    S.PHILIN = philin;
    double ratio;
    if (philin > S.PHI0) {
      End(4);
      return;
    }
    if (philin == S.PHI0) {
      if (S.PHI != S.PHI0) {
        End(4);
        return;
      }
      ratio = 0.1;
    } else {
      ratio = (S.PHI0 - S.PHI) / (S.PHI0 - philin);
    }
    bool accept = ratio >= 0.1;
    // Relaxed steps, allowed by the watchdog, need only avoid raising either the merit or the
    // Lagrangian above its starting value.
    if (!accept && S.STRICT == 0) accept = S.PHI <= S.PHI0 || Lagrangian(F, CV) <= S.LAG0;
    if (!accept) {
      if (S.CALLS - S.CALLSLS < 100) {
        // Minimiser of the parabola through the start value, the predicted slope and the trial
        // value, cut at a tenth. ratio = -1 gives 0.25; ratio = -9 would give 0.05 and is raised
        // to 0.1.
        S.ALPHA *= std::max(0.1, 0.5 / (1.0 - ratio));
        Trial();
      } else {
        End(3);
      }
      return;
    }

    // Variable-metric update with Powell's damping; y kept in GLOLD.
    const int np = NP();
    LagrangianGradient(GL);
    double dy = 0.0;
    for (int i = 0; i < N; ++i) {
      // Dividing by ALPHA refers the gradient change to the full D, matching BD and DBD, which
      // were formed for D and not for ALPHA * D.
      GLOLD[i] = (GL[i] - GLOLD[i]) / S.ALPHA;
      dy += D[i] * GLOLD[i];
    }
    const double dbd = S.DBD;
    if (dy < 0.1 * dbd) {
      // theta mixes in BD so that D.y becomes exactly 0.1 dbd, which keeps B positive definite.
      // With dbd = 1 and dy = -0.8, theta is 0.5 and 0.5 * (-0.8) + 0.5 * 1 = 0.1.
      const double theta = 0.9 * dbd / (dbd - dy);
      for (int i = 0; i < N; ++i) GLOLD[i] = theta * GLOLD[i] + (1.0 - theta) * BD[i];
      dy = 0.1 * dbd;
    }
    for (int j = 0; j < N; ++j)
      for (int i = 0; i <= j; ++i) {
        const double v = B[i + j * np] - BD[i] * BD[j] / dbd + GLOLD[i] * GLOLD[j] / dy;
        B[i + j * np] = v;
        B[j + i * np] = v;
      }

    // Watchdog.
    if (S.ITBEST == S.ITERC) S.WLEVEL = S.PHI0 - 0.1 * (S.PHI0 - philin);
    if (S.ITERC < S.ITRESTORE + 10)
      S.STRICT = 1;
    else
      S.STRICT = S.PHI > S.WLEVEL ? 1 : 0;
    ++S.ITERC;
    if (S.PHI > S.PHIBEST) {
      // Two iterations without a new best point are tolerated. With ITBEST = 4, iterations 5 and 6
      // go on, but at 7 the best X is handed back for evaluation, and STATE = -1 makes the next
      // call start an iteration from it.
      if (S.ITERC > S.ITBEST + 2) {
        S.STATE = -1;
        S.ITRESTORE = S.ITERC;
        for (int i = 0; i < N; ++i) X[i] = XBEST[i];
        S.PHI = S.PHIBEST;
        ++S.CALLS;
        INFO = 0;
        return;
      }
    } else {
      StoreBest();
    }
    Iterate();
  }

  void Call() {
    if (INFO != 0) {
      // Any other non-zero INFO, such as the end code of a finished run, starts a new run as -2.
      S.STATE = IsStartCode(INFO) ? INFO : -2;
      if (S.STATE != -110 && S.STATE != -111)
        for (int i = 0; i < M; ++i) MU[i] = 1e-20;
      const int np = NP();
      for (int j = 0; j < np; ++j)
        for (int i = 0; i < np; ++i) B[i + j * np] = (i == j && i < N) ? 1.0 : 0.0;
      S.ITERC = 0;
      // The caller evaluated the starting point before this call, so it counts as the first.
      S.CALLS = 1;
      S.ITRESTORE = -10;
      S.STRICT = 1;
      S.NEXTPRINT = std::min(IPRINT - 1, 0);
      S.PENDING = 0;
      INFO = 0;
    } else if (S.STATE >= 1) {
      INFO = S.STATE;
      return;
    }
    // Needed before StoreBest and the line search, which both read S.PHI for the point just
    // evaluated.
    S.PHI = Merit(F, CV);
    if (S.PENDING != 0) {
      Finish(S.PENDING);
      return;
    }
    if (IsStartCode(S.STATE)) {
      StoreBest();
      Iterate();
    } else if (S.STATE == -1) {
      // The stored best values already belong to this point; only its iteration number has to be
      // brought up to date.
      S.ITBEST = S.ITERC;
      S.STATE = 0;
      Iterate();
    } else {
      LineSearchStep();
    }
  }
};

}  // namespace

// Adds a variable xi = D[N], at most 1, whose huge negative gradient drives it as high as the
// constraints allow. Violated inequalities and equalities have their constant scaled by xi: c = -2
// with xi = 0.5 asks for n.d >= 1 instead of 2. LAM and row N of CN are overwritten, so LCN must
// be at least N + 1.
bool VF13Subproblem(int N, int M, int MEQ, const double* G, const double* CV, double* CN, int LCN, double* UB,
                    double* LB, double* LAM, double* B, double* D, double* GEXT, double* WQP, int* IW, int& NACT) {
  const int np = N + 1;
  for (int i = 0; i < N; ++i) GEXT[i] = G[i];
  GEXT[N] = -1e10;
  for (int i = 0; i < M; ++i) {
    double* col = CN + static_cast<long>(i) * LCN;
    if (i < MEQ || CV[i] < 0.0) {
      LAM[i] = 0.0;
      col[N] = CV[i];
    } else {
      LAM[i] = -CV[i];
      col[N] = 0.0;
    }
  }
  UB[N] = 1.0;
  // Zero-based index of the last of M constraints and 2 np bounds, the upper bound of xi; M = 3
  // and N = 2 give 8.
  const int upperXi = M + 2 * np - 1;
  auto solve = [&](bool& xiCapped) {
    int info = 0;
    double diag = 0.0;
    SolveQPSubproblem(np, M, MEQ, LB, UB, CN, LCN, LAM, GEXT, B, np, D, NACT, IW, info, diag, WQP);
    xiCapped = false;
    for (int k = 0; k < NACT; ++k) xiCapped |= IW[k] == upperXi;
    return info > 0;
  };
  bool capped = false;
  if (!solve(capped) || D[N] <= 1e-6) return false;
  if (capped) return true;
  // The constraints cannot be met in full, so xi is capped at 90% of what was reached, leaving D
  // some freedom, and the problem is solved again. xi = 0.5 gives a cap of 0.45, which must then
  // be active. Each call sets the cap back to 1.
  UB[N] = 0.9 * D[N];
  if (!solve(capped) || D[N] <= 1e-6 || !capped) return false;
  return true;
}

void VF13AD_Core(int N, int M, int MEQ, double* X, double F, const double* G, const double* CV, double* CN, int LCN,
                 int MAXFUN, double ACC, int IPRINT, int& INFO, double* MU, double* UB, double* LB, double* LAM,
                 double* XBEST, double* CBEST, double* B, double* CBASE, double* CSLOPE, double* GLOLD, double* GL,
                 double* XBASE, double* BD, double* D, double* GEXT, double* WQP, int* IW, VF13State& S) {
  // The values are matched to the members of Vf13 by position. Many are plain double pointers, so
  // a changed order would compile and bind the wrong arrays.
  Vf13 run{N,   M,     MEQ,   X, F,     G,      CV,    CN, LCN,   MAXFUN, ACC, IPRINT, INFO, MU, UB, LB,
           LAM, XBEST, CBEST, B, CBASE, CSLOPE, GLOLD, GL, XBASE, BD,     D,   GEXT,   WQP,  IW, S};
  run.Call();
}

void VF13AD_Core(int N, int M, int MEQ, double* X, double F, const double* G, const double* CV, double* CN, int LCN,
                 int MAXFUN, double ACC, int IPRINT, int& INFO, double* W, int* IW, VF13State& S) {
  const int np = N + 1;
  double* p = W;
  auto take = [&p](long n) {
    double* s = p;
    p += n;
    return s;
  };
  // MU, UB, B and others carry over between calls, so W, N and M must stay the same throughout a
  // run. A caller who supplies penalties puts them at W[0], and step limits at W[M].
  double* MU = take(M);
  double* UB = take(np);
  double* LB = take(np);
  double* LAM = take(M);
  double* XBEST = take(N);
  double* CBEST = take(M);
  double* B = take(static_cast<long>(np) * np);
  double* CBASE = take(M);
  double* CSLOPE = take(M);
  double* GLOLD = take(N);
  double* GL = take(N);
  double* XBASE = take(N);
  double* BD = take(N);
  double* D = take(np);
  double* GEXT = take(np);
  double* WQP = p;
  VF13AD_Core(N, M, MEQ, X, F, G, CV, CN, LCN, MAXFUN, ACC, IPRINT, INFO, MU, UB, LB, LAM, XBEST, CBEST, B, CBASE,
              CSLOPE, GLOLD, GL, XBASE, BD, D, GEXT, WQP, IW, S);
}

void VF13AD(int N, int M, int MEQ, double* X, double F, const double* G, const double* CV, double* CN, int LCN,
            int MAXFUN, double ACC, int IPRINT, int& INFO, double* W, int LW, int* IW, VF13State& S) {
  // Checked on every call, before any state is touched; codes 7 and 8 leave S and the workspace as
  // they were.
  const int need = VF13WorkLength(N, M);
  if (LW < need) {
    INFO = 7;
    if (IPRINT >= 0)
      FWrite(Unit(kJobReport), "(' ERROR RETURN FROM VF13AD BECAUSE W SHOULD HAVE LENGTH AT LEAST',I8)", {need});
    return;
  }
  if (N < 1 || M < MEQ || MEQ < 0) {
    INFO = 8;
    if (IPRINT >= 0)
      FWrite(Unit(kJobReport), "(' ERROR RETURN FROM VF13AD BECAUSE N=',I6,'   M=',I6,'   MEQ=',I6)", {N, M, MEQ});
    return;
  }
  VF13AD_Core(N, M, MEQ, X, F, G, CV, CN, LCN, MAXFUN, ACC, IPRINT, INFO, W, IW, S);
}

}  // namespace torvan
