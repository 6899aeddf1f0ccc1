// SQP fit of the flagged potential parameters within their bounds: VF13AD
// driven by reverse communication, one objective and gradient per cycle.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/geometry.h"
#include "localopt/state.h"
#include "localopt/vf13ad.h"
#include "paropt/bounds.h"
#include "paropt/paropt.h"
#include "paropt/reaxbest.h"
#include "reaxff/potential.h"

namespace torvan {
namespace {

// Each parameter gives two inequality constraints, so M_ is 2N: the lower bounds come first, then
// the upper ones. VF13AD returns to Run whenever it needs new values, so W_, IW_, state_ and INFO_
// must live unchanged between its calls. X_ and G_ are the caller's arrays, and VF13AD moves X_ in
// place.
class SqpFit {
 public:
  SqpFit(const ParObjective& f, int N, double* X, double* G)
      : f_(f),
        N_(N),
        M_(2 * N),
        LCN_(N + 1),
        X_(X),
        G_(G),
        XScale_(N),
        CV_(2 * N),
        CN_(static_cast<size_t>(N + 1) * 2 * N),
        IW_(N + 1) {}
  void Run(double& F);

 private:
  void WriteCycleReport(int j, double F) const;
  void SetConstraints();
  void WriteOutcome(int j) const;

  const ParObjective& f_;
  const int N_, M_, LCN_;
  double* X_;
  double* G_;
  std::vector<double> XScale_, CV_, CN_, W_;
  std::vector<int> IW_;
  VF13State state_;
  // Keeps -101 when no cycle runs, which tells that case from 0, the code of a search still under
  // way; the cycle-limit warning depends on the difference.
  int INFO_ = -101;
  double Gnorm_ = 0.0, MinF_ = 0.0, MinGnorm_ = 0.0;
  int cycMinF_ = 0, cycMinGnorm_ = 0;
};

// Must run before VF13AD is called, while X_ is still the point at which F and G_ were computed.
void SqpFit::WriteCycleReport(int j, double F) const {
  std::ostream& os = Unit(kJobReport);
  FWrite(os, "(/,' Cycle ',I5)", {j});
  FWrite(os, "(' F: ',G15.6,'  Gnorm:',G12.5,10X,'(Min F:',G12.4,' cyc:',I4,'  Min Gnorm:',G12.4,' cyc:',I4,' )')",
         {F, Gnorm_, MinF_, cycMinF_, MinGnorm_, cycMinGnorm_});
  const std::vector<FArg> x(X_, X_ + N_), g(G_, G_ + N_);
  FWrite(os, "(' X: ',10G15.6)", x);
  FWrite(os, "(' G: ',10G15.6)", g);
}

// Constraints X(k) - XLB(k) >= 0 and XUB(k) - X(k) >= 0 with their normals.
void SqpFit::SetConstraints() {
  const ParVector& p = gCtl.par;
  std::fill(CV_.begin(), CV_.end(), 0.0);
  for (int k = 0; k < N_; ++k) {
    CV_[k] = X_[k] - p.XLB[k];
    CV_[N_ + k] = p.XUB[k] - X_[k];
    // CN_ is stored by columns of length LCN_ = N + 1, one column per constraint. With N = 2,
    // parameter k = 1 has its lower normal at 1 * 3 + 1 = 4 and its upper one at 3 * 3 + 1 = 10.
    // The other entries are zero from the constructor and are not written here.
    CN_[static_cast<size_t>(k) * LCN_ + k] = 1.0;
    CN_[static_cast<size_t>(N_ + k) * LCN_ + k] = -1.0;
  }
}

// Run leaves j one above MaxOptCyc when the loop uses up its cycles: a limit of 50 arrives as 51,
// with INFO_ still 0. A break leaves j at the cycle that ended the search.
void SqpFit::WriteOutcome(int j) const {
  std::ostream& os = Unit(kJobReport);
  if (j > gCtl.run.MaxOptCyc) FWrite(os, "(//,' Too many optimization cycles',I6)", {j});
  switch (INFO_) {
    case 1: {
      FWrite(os, "(//,' ******************************************************')");
      FWrite(os, "(' *** SUCCESS! Optimization completed in',I5,' cycles ***')", {j});
      FWrite(os, "(' ******************************************************')");
      // A minimum on a bound is the minimum within the bounds, not a free one.
      const ParVector& p = gCtl.par;
      const std::string on = BoundList(N_, X_, p.XLB.data(), p.XUB.data());
      if (!on.empty()) os << " The minimum lies on the bounds: " << on << " (a constrained minimum).\n";
      break;
    }
    case 2:
      FWrite(os, "(//,' *** Maximum number of function calls (',I5,') exceeded. Increase MAXFUN ***')",
             {gCtl.run.MaxOptCyc});
      break;
    case 3:
      FWrite(os, "(//,' *** Maximum number of line search points exceeded. ***')");
      break;
    case 4:
      FWrite(os, "(//,' *** ERROR! Uphill direction is found. ***')");
      break;
    case 6:
      FWrite(os, "(//,' *** ERROR! Variable metric matrix is not positively defined. (Bad scaling?) ***')");
      break;
    case 7:
      FWrite(os, "(//,' *** ERROR! Auxilary W array is too small. ***')");
      break;
    case 8:
      FWrite(os, "(//,' *** ERROR! One of conditions N > 0, M >= Meq >= 0 is violated. ***')");
      break;
    default:  // 5: VF13AD's own message; 0 or -101: no final status
      break;
  }
}

void SqpFit::Run(double& F) {
  RunControl& run = gCtl.run;
  // Workspace length from integer divisions: N = 2 gives 43 + 10 + 24 + 24 = 101. VF13AD reports
  // code 7 if the array is too small.
  const int LW = (43 * N_) / 2 + (5 * N_ * N_) / 2 + 12 * N_ + 24;
  W_.assign(LW, 0.0);
  StepScales(N_, X_, XScale_.data());
  // The scales of the variables go into the workspace behind its first M_ entries, before the
  // first call of VF13AD.
  std::copy(XScale_.begin(), XScale_.end(), W_.begin() + M_);
  const int MAXFUN = run.MaxOptCyc, IPRINT = 0, MEQ = 0;
  const double ACC = 0.001;

  run.iOutMode = 1;
  f_(N_, X_, F);
  PrintParameters(N_, F, X_, XScale_.data());

  std::ostream& os = Unit(kJobReport);
  int j = 1;
  // One round of the reverse communication: compute F and G_ at X_, then the constraints there,
  // then let VF13AD choose the next X_. INFO_ = 0 asks for another round, and any other code ends
  // the loop.
  while (j <= run.MaxOptCyc) {
    if (run.iPrint > 0) FWrite(os, "(//,' *** Parameter Optimzation cycle',I5,' ***')", {j});
    run.iOutMode = 0;
    ObjectiveAndGradient(f_, N_, X_, F, G_, gCtl.par.XLB.data(), gCtl.par.XUB.data());
    Gnorm_ = VectorNorm(N_, G_);
    // The first cycle sets the minimum without a comparison, because MinF_ starts at 0 and a
    // positive F would never fall below it. The set is written out here, before VF13AD changes X_.
    if (j == 1 || F < MinF_) {
      MinF_ = F;
      cycMinF_ = j;
      if (ReaxIsLastPotential())
        WriteReaxBestSets(
            N_, X_,
            FFormat("(' Best parameters achieved. Cycle:',I5,' Discrep:',G12.5,' Gnorm:',G12.5,$)", {j, F, Gnorm_}));
    }
    if (j == 1 || Gnorm_ < MinGnorm_) {
      MinGnorm_ = Gnorm_;
      cycMinGnorm_ = j;
    }
    if (run.iPrint > 0) WriteCycleReport(j, F);
    double t = 0.0;
    Timer(kRunTimer, TimerAction::Elapsed, kJobReport, t);
    FWrite(os, "(//,' Calculation time: ',F10.2,' seconds')", {t});
    if (run.iPrint > 0) Timer(kRunTimer, TimerAction::PrintDate, kJobReport, t);

    std::fill(gLoc.sup.XCurC.begin(), gLoc.sup.XCurC.end(), 0.0);
    // The constraint values depend on X_, so they are renewed each cycle to match the F and G_
    // passed with them.
    SetConstraints();
    VF13AD(N_, M_, MEQ, X_, F, G_, CV_.data(), CN_.data(), LCN_, MAXFUN, ACC, IPRINT, INFO_, W_.data(), LW, IW_.data(),
           state_);
    if (run.iPrint > 0) FWrite(os, "(//,' INF =',I5)", {INFO_});
    if (INFO_ != 0) break;
    ++j;
  }
  if (run.iPrint > 0) WriteOutcome(j);
  // Without a cycle the start point is the best set.
  if (run.MaxOptCyc < 1 && ReaxIsLastPotential())
    WriteReaxBestSets(
        N_, X_, FFormat("(' Best parameters achieved. Cycle:',I5,' Discrep:',G12.5,' Gnorm:',G12.5,$)", {0, F, 0.0}));
  // When the cycle limit ends the loop, VF13AD has already put a new point into X_ that has not
  // been evaluated. This pass makes F belong to the X_ that is returned, which need not be the set
  // recorded with MinF_.
  run.iOutMode = 2;
  f_(N_, X_, F);
  PrintFinalParameters(N_, F, X_);
  // The cycle limit is VF13AD's limit of function calls too: whether it ended
  // on it (code 2) or the loop did (no final code), the fit stopped short.
  if (run.MaxOptCyc >= 1 && (INFO_ == 2 || INFO_ == 0))
    gCtl.store.fitLimitWarning =
        " WARNING! The SQP fit stopped at its cycle limit MAXCYC=" + std::to_string(run.MaxOptCyc) +
        ", short of its convergence test: the final parameters (F = " + LeftAdjust(FmtG(F, 15, 6)) +
        ") are not a minimum of F to the accuracy of the test. Raise MAXCYC (also the method's MAXFUN) to go on.";
}

}  // namespace

void ParOptSQP(int m, double* X, double& F, double* G, const ParObjective& objective) {
  SqpFit fit(objective, m, X, G);
  fit.Run(F);
}

}  // namespace torvan
