// MMC-SA search of the potential parameters: one Metropolis chain of random
// moves within the bounds, one pass of the structures per move, at a
// temperature that falls geometrically after every move.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "control/random.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/units.h"
#include "globalopt/searchutil.h"
#include "paropt/bounds.h"
#include "paropt/paropt.h"
#include "paropt/reaxbest.h"
#include "reaxff/potential.h"

namespace torvan {
namespace {

// Fraction of a StepScales value that a move may span at first: a scale of 2.0 gives a half-width
// of 0.1.
constexpr double kStepFactor = 0.05;
constexpr double kStepChange = 1.03;
constexpr double kTargetRatio = 0.3;

// The chain's state is X_, the caller's own array, and its value F, which Run passes by reference
// through Start and Move. Xmin_ and Fmin_ keep the best state apart, since an accepted uphill move
// makes the chain leave it.
class MmcParSearch {
 public:
  MmcParSearch(const ParObjective& f, int m, double* X)
      : f_(f), m_(m), X_(X), StepMC_(m), Xt_(m), Xmin_(m), u_(static_cast<size_t>(m) + 1) {
    args_.reserve(m);
  }
  void Run(double& F);

 private:
  void Start(double& F);
  void Move(int cyc, double& F);
  void End(double& F);
  void WriteTimeLines();

  const ParObjective& f_;
  const int m_;
  double* X_;  // the current state of the chain
  std::vector<double> StepMC_, Xt_, Xmin_, u_;
  std::vector<FArg> args_;  // values of a report line
  double Fmin_ = 0.0, T_ = 0.0, tprev_ = 0.0;
  int NSucc_ = 0, CycAcc_ = 0, CycMin_ = 0;
};

void MmcParSearch::WriteTimeLines() {
  if (gCtl.run.iPrint > 0) PrintCycleTime(0, tprev_);
}

// Evaluates the start point as cycle 0, which becomes both the current and the best state. A
// negative CoolingRate is replaced in gCtl.mmc itself, where Move reads it: 100 moves give 0.99,
// which leaves about 0.37 of the starting temperature at the end.
void MmcParSearch::Start(double& F) {
  RunControl& run = gCtl.run;
  MmcSettings& mmc = gCtl.mmc;
  std::ostream& os = Unit(kJobReport);
  const bool print = run.iPrint > 0;
  T_ = mmc.StartTemp;
  // Without moves there is nothing to cool: rate 0 rather than 1 - 1/0.
  if (mmc.CoolingRate < 0.0) mmc.CoolingRate = run.MaxOptCyc >= 1 ? 1.0 - 1.0 / run.MaxOptCyc : 0.0;
  if (print) {
    os << " *** Metropolis Monte Carlo Simulated Annealing ***\n";
    FWrite(os, "(' Number of MC moves  : ',I10)", {run.MaxOptCyc});
    FWrite(os, "(' Starting temperature: ',F10.2)", {T_});
    FWrite(os, "(' Cooling Rate        : ',F10.5)", {mmc.CoolingRate});
  }
  const auto seed = SeedSearchRandom();
  if (print) WriteRandomSeed(seed);
  StepScales(m_, X_, StepMC_.data());
  for (double& s : StepMC_) s *= kStepFactor;

  run.iOutMode = 1;
  if (print) os << "\n Cycle     0";
  Timer(kRunTimer, TimerAction::Elapsed, kJobReport, tprev_);
  f_(m_, X_, F);
  if (print) os << " Initial values of the parameters to be optimized and their boundaries:";
  PrintParameters(m_, F, X_, StepMC_.data());
  WriteTimeLines();
  std::copy(X_, X_ + m_, Xmin_.begin());
  Fmin_ = F;
  CycMin_ = CycAcc_ = NSucc_ = 0;
  run.iOutMode = 0;
  // Without moves the start point is the best set.
  if (run.MaxOptCyc < 1 && ReaxIsLastPotential())
    WriteReaxBestSets(
        m_, X_, FFormat("(' Best parameters achieved. Cycle:',I5,' Discrep:',G12.5,' Gnorm:',G12.5,$)", {0, F, 0.0}));
}

void MmcParSearch::Move(int cyc, double& F) {
  const ParVector& p = gCtl.par;
  std::ostream& os = Unit(kJobReport);
  const bool print = gCtl.run.iPrint > 0;
  if (print) FWrite(os, "(/,' Cycle ',I5)", {cyc});
  // The last of the m + 1 numbers is kept for the acceptance test. Drawing them all here makes a
  // move use up the same count whether or not it is accepted.
  for (double& u : u_) u = Random01();
  for (int k = 0; k < m_; ++k) {
    const double x = X_[k] + (2.0 * u_[k] - 1.0) * StepMC_[k];
    // A step that reaches or passes a bound is dropped, not clipped: from 1.0 with half-width 0.1,
    // u = 0.75 gives 1.05, which an upper bound of 1.04 turns back to 1.0. The other parameters
    // still move.
    Xt_[k] = (p.XLB[k] < x && x < p.XUB[k]) ? x : X_[k];
  }
  if (print) {
    args_.assign(Xt_.begin(), Xt_.end());
    FWrite(os, "(' X: ',10G15.6)", args_);
  }
  double Ft = 0.0;
  f_(m_, Xt_.data(), Ft);

  const bool accepted = MetropolisAccepts(Ft, F, T_, u_[m_]);
  if (accepted) {
    std::copy(Xt_.begin(), Xt_.end(), X_);
    F = Ft;
    ++NSucc_;
    CycAcc_ = cyc;
  }
  // A start that is not a number gives way to the first finite state.
  if (F < Fmin_ || (std::isnan(Fmin_) && !std::isnan(F))) {
    Fmin_ = F;
    CycMin_ = cyc;
    std::copy(X_, X_ + m_, Xmin_.begin());
    if (ReaxIsLastPotential())
      WriteReaxBestSets(
          m_, X_,
          FFormat("(' Best parameters achieved. Cycle:',I5,' Discrep:',G12.5,' Gnorm:',G12.5,$)", {cyc, F, 0.0}));
  }
  // Cooling follows the test, so move cyc is judged at StartTemp times the rate to the power cyc -
  // 1, and the report shows the temperature of the next move.
  T_ *= gCtl.mmc.CoolingRate;
  // The ratio counts from the first move on: 1 accepted of 3 gives 0.333 and widens the steps by 3
  // %, 1 of 4 gives 0.25 and narrows them.
  const double r = static_cast<double>(NSucc_) / cyc;
  for (double& s : StepMC_) s = r > kTargetRatio ? s * kStepChange : s / kStepChange;
  if (print) {
    os << (accepted ? " Accepted.     " : " Not accepted. ");
    FWrite(os, "(' NSucc:',I5,'  AccRatio:',F8.4,'  Temp:',F8.2)", {NSucc_, r, T_});
    FWrite(os, "(' Cyc:',I8,' F: ',G15.6,'  Facc:',G15.6,' CycAcc:',I5,10X,'(Min F:',G12.4,' cyc:',I5,' )')",
           {cyc, Ft, F, CycAcc_, Fmin_, CycMin_});
  }
  WriteTimeLines();
}

// Evaluates the best set once more, so that F returns with its value and not with that of the
// chain's last state.
void MmcParSearch::End(double& F) {
  RunControl& run = gCtl.run;
  std::ostream& os = Unit(kJobReport);
  if (run.iPrint > 0) {
    os << " *** Metropolis Monte Carlo Simulated Annealing search is finished ***\n";
    FWrite(os, "(' Number of MC moves  : ',I10)", {run.MaxOptCyc});
    FWrite(os, "(' Starting temperature: ',F10.2)", {gCtl.mmc.StartTemp});
    FWrite(os, "(' Final temperature   : ',F10.2)", {T_});
    FWrite(os, "(' Minimum F: ',F10.2,'  at cycle',I5)", {Fmin_, CycMin_});
    args_.assign(Xmin_.begin(), Xmin_.end());
    FWrite(os, "(' Minimum X: ',10G15.6)", args_);
    os << "\n Structures at minimum X point:\n";
  }
  run.iOutMode = 2;
  f_(m_, Xmin_.data(), F);
}

void MmcParSearch::Run(double& F) {
  Start(F);
  for (int cyc = 1; cyc <= gCtl.run.MaxOptCyc; ++cyc) Move(cyc, F);
  End(F);
}

}  // namespace

// The order of the tests matters: a trial that is not a number is refused first, then any other
// trial replaces a current F that is not a number. An uphill trial passes with probability
// exp(-(Ft - F) / T): a rise of 2 at T = 4 gives 0.607, so u = 0.5 accepts and u = 0.7 refuses. At
// T = 0 no rise passes, and the division is not reached.
bool MetropolisAccepts(double Ft, double F, double T, double u) {
  if (std::isnan(Ft)) return false;
  if (Ft <= F || std::isnan(F)) return true;
  return T > 0.0 && std::exp(-(Ft - F) / T) > u;
}

void ParOptMMC(int m, double* X, double& F, const ParObjective& objective) {
  MmcParSearch search(objective, m, X);
  search.Run(F);
}

}  // namespace torvan
