// Truncated-Newton fit of the flagged potential parameters: every parameter
// in the fixed box [0, 6]; the run ends with the solution table.
#include <algorithm>
#include <ostream>
#include <vector>

#include "control/fortformat.h"
#include "control/reports.h"
#include "control/state.h"
#include "control/units.h"
#include "localopt/tnbc.h"
#include "paropt/paropt.h"

namespace torvan {

void TruncNewtonParamOpt(int N, double* X, double& F, double* G, const ParObjective& f) {
  const std::vector<double> LOW(N, 0.0), UP(N, 6.0);
  std::vector<int> iPivot(N, 0);
  const int LW = 14 * N;
  std::vector<double> W(LW, 0.0);
  const int MSGLVL = 1, MAXIT = std::max(1, N / 2), MAXFUN = 150 * N;
  const double ETA = 0.25, STEPMX = 10.0, ACCRCY = 1.0e-15, XTOL = 3.162277660168379e-08;
  const TNObjective objective = [&](int n, double* x, double& fx, double* g) {
    ObjectiveAndGradient(f, n, x, fx, g, LOW.data(), UP.data());
  };

  objective(N, X, F, G);
  int IERROR = 0;
  // MAXCYC=0: the start point is the solution.
  if (gCtl.run.MaxOptCyc > 0)
    TruncNewtonBCEntry(IERROR, N, X, F, G, W.data(), LW, objective, LOW.data(), UP.data(), iPivot.data(), MSGLVL, MAXIT,
                       MAXFUN, ETA, STEPMX, ACCRCY, XTOL);

  // The run ends here: the closing warnings come before the table.
  WriteClosingWarnings();
  std::ostream& os = Unit(kJobReport);
  if (IERROR != 0) FWrite(os, "(//,' ERROR CODE =',I3,/)", {IERROR});
  FWrite(os, "(10X,'CURRENT SOLUTION IS ',/,14X,'I',11X,'X(I)')");
  for (int i = 0; i < N; ++i) FWrite(os, "(10X,I5,2X,1PD22.15)", {i + 1, X[i]});
  os.flush();
  StopRun(0, "truncated-Newton fit finished");
}

}  // namespace torvan
