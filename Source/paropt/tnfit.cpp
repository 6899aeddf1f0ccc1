// Truncated-Newton fit of the flagged potential parameters: every parameter
// in the fixed box [0, 6]; the run ends with the solution table.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "control/reports.h"
#include "control/state.h"
#include "control/units.h"
#include "localopt/tnbc.h"
#include "paropt/discrepancy.h"
#include "paropt/paropt.h"

namespace torvan {
namespace {

constexpr double kFailedShare = 1e12;

// The end of the fit in words beside the code: whether the method's
// convergence test was met, F and GTG against their start values, and the
// parameters that end on the box.
void WriteTnOutcome(int IERROR, int N, const double* X, double F, const double* G, const int* iPivot, double F0,
                    double gtg0, const std::vector<double>& X0) {
  std::ostream& os = Unit(kJobReport);
  const char* why = "";
  switch (IERROR) {
    case 0:
      break;
    case 2:
      why = "more than 150 evaluations of F per parameter";
      break;
    case 3:
      why = "the line search found no lower point";
      break;
    default:
      why = "bad arguments";
      break;
  }
  std::string state = FFormat("(' F =',1PD12.5,', GTG =',1PD12.5,' (start: F =',1PD12.5,', GTG =',1PD12.5,')',$)",
                              {F, TNFreeGradientSquare(N, G, iPivot), F0, gtg0});
  if (gCtl.run.MaxOptCyc <= 0)
    os << " No iteration was run (MAXCYC=0): the solution is the start point," << state << ".\n";
  else if (IERROR == 0)
    os << " The fit met its convergence test at" << state << ".\n";
  else
    os << " The fit stopped short of its convergence test (" << why << ") at" << state << ": judge it by F and GTG.\n";
  if (N > 0 && std::equal(X, X + N, X0.begin())) os << " The parameters are the start values.\n";
  std::string on;
  for (int i = 0; i < N; ++i)
    if (iPivot[i] == -1 || iPivot[i] == 1) on += (on.empty() ? "X(" : ", X(") + std::to_string(i + 1) + ")";
  if (!on.empty()) os << " On the bounds 0 or 6 of the method: " << on << ".\n";
}

}  // namespace

void TruncNewtonParamOpt(int N, double* X, double& F, double* G, const ParObjective& f) {
  const std::vector<double> LOW(N, 0.0), UP(N, 6.0);
  std::vector<int> iPivot(N, 0);
  const int LW = 14 * N;
  std::vector<double> W(LW, 0.0);
  const int MSGLVL = 1, MAXIT = std::max(1, N / 2), MAXFUN = 150 * N;
  const double ETA = 0.25, STEPMX = 10.0, ACCRCY = 1.0e-15, XTOL = 3.162277660168379e-08;
  // A failed evaluation (9.99999e104) reaches the method as a value far above
  // F at the start but small enough for the interpolations of its line search.
  double failedF = kBadDiscrep;
  const TNObjective objective = [&](int n, double* x, double& fx, double* g) {
    ObjectiveAndGradient(f, n, x, fx, g, LOW.data(), UP.data());
    if (FailedEvaluation(fx)) fx = failedF;
  };

  objective(N, X, F, G);
  if (!FailedEvaluation(F)) failedF = kFailedShare * (1.0 + std::fabs(F));
  const double F0 = F, gtg0 = TNFreeGradientSquare(N, G, nullptr);
  const std::vector<double> X0(X, X + N);
  int IERROR = 0;
  // MAXCYC=0: the start point is the solution.
  if (gCtl.run.MaxOptCyc > 0)
    TruncNewtonBCEntry(IERROR, N, X, F, G, W.data(), LW, objective, LOW.data(), UP.data(), iPivot.data(), MSGLVL, MAXIT,
                       MAXFUN, ETA, STEPMX, ACCRCY, XTOL);

  // The run ends here: the closing warnings come before the table.
  WriteClosingWarnings();
  std::ostream& os = Unit(kJobReport);
  if (IERROR != 0) FWrite(os, "(//,' ERROR CODE =',I3,/)", {IERROR});
  WriteTnOutcome(IERROR, N, X, F, G, iPivot.data(), F0, gtg0, X0);
  FWrite(os, "(10X,'CURRENT SOLUTION IS ',/,14X,'I',11X,'X(I)')");
  for (int i = 0; i < N; ++i) FWrite(os, "(10X,I5,2X,1PD22.15)", {i + 1, X[i]});
  os.flush();
  StopRun(0, "truncated-Newton fit finished");
}

}  // namespace torvan
