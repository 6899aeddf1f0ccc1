// Global geometry search by Metropolis Monte Carlo simulated annealing over
// local minima.
#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "control/optvec.h"
#include "control/random.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/energy.h"
#include "energy/geometry.h"
#include "globalopt/globalopt.h"
#include "globalopt/lmlist.h"
#include "globalopt/searchutil.h"
#include "localopt/localopt.h"
#include "localopt/state.h"
#include "paropt/bounds.h"

namespace torvan {
namespace {

// Searches for the lowest geometry by walking from one local minimum to another. GlobalGeoOptMMC
// builds a MmcGeoSearch, whose Run optimises the start and then, for each move, displaces the
// coordinates at random, optimises the trial locally, accepts or rejects it by the Metropolis rule
// and lowers the temperature. The current state lives in X_ and E, the best one in XBest_ and
// Emin_, and they differ once a higher minimum has been accepted. New best states also go to the
// LM list. At the end the best state is evaluated once more to supply the returned energy and
// gradient norm.
constexpr int kNBest = 10;
constexpr double kCoordBound = 20.0;

class MmcGeoSearch {
 public:
  MmcGeoSearch(int n, double* X) : n_(n), X_(X) {}
  void Run(double& E, double& Gnorm);

 private:
  void WriteMove(int j, double E);

  const int n_;
  // The caller's array, not a copy: accepted moves overwrite it with the current state.
  double* X_;
  LMList lm_;
  std::string lmName_;
  // r_ holds one number more than there are coordinates; the last one decides on acceptance.
  std::vector<double> trial_, XBest_, XScale_, XLBc_, XUBc_, r_, G_;
  // Gnorm_ and iCall_ are overwritten by each local optimisation, including those of rejected
  // trials, hence the separate values kept for the current and the best state.
  double Emin_ = 0.0, T_ = 0.0, Gnorm_ = 0.0, GeoDiscr_ = 0.0;
  int cycMin_ = 0, nAcc_ = 0, iCall_ = 0;
  // The gradient norm and the cycles of the current and the best state's
  // local optimisation, and the end short of its gradient test, if any.
  double GnormState_ = 0.0, GnormBest_ = 0.0;
  int cycState_ = 0, cycBest_ = 0;
  std::string shortState_, shortBest_;
};

// Called after the Metropolis test, so F and X are those of the state kept, while Gnorm is that of
// the trial just optimised. The acceptance ratio divides by j, which must be at least 1.
void MmcGeoSearch::WriteMove(int j, double E) {
  std::ostream& os = Unit(kJobReport);
  FWrite(os, "(/,' Cycle ',I5)", {j});
  FWrite(os, "(' F: ',G15.6,'  Gnorm:',G12.5,10X,'(Min F:',G12.4,' cyc:',I4,'  Min Gnorm:',G12.4,' cyc:',I4,' )')",
         {E, Gnorm_, Emin_, cycMin_, GnormBest_, cycMin_});
  std::string line = " X: ";
  for (int i = 0; i < n_; ++i) line += FmtG(X_[i], 15, 6);
  os << line << '\n';
  const auto [mn, mx] = std::minmax_element(XScale_.begin(), XScale_.end());
  FWrite(os, "(' NSucc,Temp,AccRatio,MinXScale,MaxXScale: ',I5,4F15.6)",
         {nAcc_, T_, static_cast<double>(nAcc_) / j, *mn, *mx});
}

void MmcGeoSearch::Run(double& E, double& Gnorm) {
  RunControl& run = gCtl.run;
  MmcSettings& mmc = gCtl.mmc;
  CurStructure& cs = gCtl.cur;
  std::ostream& os = Unit(kJobReport);
  CheckCartesianSearch(n_, "MMC-SA");

  // LM file: JOB.lm-<first 10 characters of the structure name>.
  gCtl.FileLabel = StructureLmLabel(gCtl.store.istr);
  lmName_ = LmFileName(gCtl.FileLabel);
  FWrite(os, "(/,I4,' best solutions will be saved to file  ',A255)", {kNBest, FixedText(lmName_, 255)});

  lm_.Init(n_, 3 * cs.NAt, kNBest, EmptyMmcLM);
  T_ = mmc.StartTemp;
  // A negative rate asks for the default: 100 moves give 0.99, which leaves about 37% of the
  // starting temperature at the end. The result is stored in the shared settings, and the test for
  // at least one move avoids a division by zero.
  if (mmc.CoolingRate < 0.0 && run.MaxOptCyc >= 1) mmc.CoolingRate = 1.0 - 1.0 / run.MaxOptCyc;
  if (run.iPrint > 0) {
    os << " *** Global Geometry Optimization by Metropolis Monte Carlo Simulated Annealing (MMC-SA) ***" << '\n';
    FWrite(os, "(' Number of MC moves  : ',I10)", {run.MaxOptCyc});
    FWrite(os, "(' Starting temperature: ',F10.2)", {T_});
    FWrite(os, "(' Cooling Rate        : ',F10.5)", {mmc.CoolingRate});
  }
  // Has to come before the first move, which draws its displacements from this sequence.
  const std::array<int, 2> seed = SeedSearchRandom();
  if (run.iPrint > 0) WriteRandomSeed(seed);

  // Coordinate bounds of the moves, kept apart from the parameter bounds.
  XScale_.assign(n_, 1.0);
  XLBc_.assign(n_, -kCoordBound);
  XUBc_.assign(n_, kCoordBound);
  trial_.assign(n_, 0.0);
  r_.assign(static_cast<size_t>(n_) + 1, 0.0);
  G_.assign(std::max(n_, 1), 0.0);

  // Kept for the end, where the frequencies of the best state are reported in the caller's mode;
  // the search changes iOutMode several times in between.
  const int outMode = run.iOutMode;
  run.iOutMode = 1;
  VarsToGeometry(n_, X_);
  LocalOpt(n_, X_, E, G_.data(), Gnorm_, GeoDiscr_, iCall_);
  // The optimised start is both the current and the best state, and the first entry of the LM
  // list.
  GnormState_ = GnormBest_ = Gnorm_;
  cycState_ = cycBest_ = iCall_;
  shortState_ = shortBest_ = gLoc.ShortEnd;
  PrintParameters(n_, E, X_, XScale_.data(), XLBc_.data(), XUBc_.data());
  InitLMList(0, E, X_, lm_, lmName_, GnormState_);
  Emin_ = E;
  XBest_.assign(X_, X_ + n_);
  cycMin_ = 0;
  Gnorm_ = 0.0;
  nAcc_ = 0;
  run.iOutMode = 0;

  const double cooling = mmc.CoolingRate;
  for (int j = 1; j <= run.MaxOptCyc; ++j) {
    // Draws n_ + 1 numbers per move, the last one even when a lower energy makes it unnecessary.
    for (int i = 0; i <= n_; ++i) r_[i] = Random01();
    for (int i = 0; i < n_; ++i) {
      // Maps r to a step between -1 and 1 times the scale: r = 0.75 gives +0.5. A coordinate whose
      // step would end on or beyond the bounds stays where it is, while the others still move.
      const double x = X_[i] + (2.0 * r_[i] - 1.0) * XScale_[i];
      trial_[i] = (XLBc_[i] < x && x < XUBc_[i]) ? x : X_[i];
    }
    VarsToGeometry(n_, trial_.data());
    double Et = 0.0;
    const SearchCandidate candidate;
    LocalOpt(n_, trial_.data(), Et, G_.data(), Gnorm_, GeoDiscr_, iCall_);
    // A change within 1e-6 counts as the same minimum and is not accepted. A rise of 0.5 at T = 1
    // gives exp(-0.5) = 0.607 and passes with r = 0.4 but not with 0.7. The temperature is in the
    // units of the energy.
    const double dE = Et - E;
    // A NaN energy fails both tests; a lower one passes the first.
    const bool accept = std::fabs(dE) > LMTol && (dE < 0.0 || std::exp(-dE / T_) > r_[n_]);
    if (accept) {
      std::copy(trial_.begin(), trial_.end(), X_);
      E = Et;
      GnormState_ = Gnorm_;
      cycState_ = iCall_;
      shortState_ = gLoc.ShortEnd;
      ++nAcc_;
    }
    // Compares the current state, so only a move just accepted can pass. The list is offered
    // nothing but new best states, and such a state goes to its top unless it lies within 1e-6 of
    // an entry.
    if (E < Emin_) {
      Emin_ = E;
      cycMin_ = j;
      shortBest_ = shortState_;
      GnormBest_ = GnormState_;
      cycBest_ = cycState_;
      std::copy(X_, X_ + n_, XBest_.begin());
      UpdateLMList(j, E, X_, lm_, lmName_, GnormState_);
    }
    // Cools after every move, accepted or not.
    T_ *= cooling;
    if (run.iPrint > 0) WriteMove(j, E);
    double t = 0.0;
    Timer(kRunTimer, TimerAction::Elapsed, kJobReport, t);
    if (run.iPrint > 0) {
      FWrite(os, "(/,/,' Calculation time:',F10.2,' sec   = ',F8.2,' min   = ',F6.2,' hrs  =',F6.2,' days')",
             {t, t / 60.0, t / 3600.0, t / 86400.0});
      Timer(kRunTimer, TimerAction::PrintDate, kJobReport, t);
    }
    FlushAllUnits();
  }

  if (run.iPrint > 0) {
    os << " *** Metropolis Monte Carlo Simulated Annealing Geometry optimization is finished ***" << '\n';
    FWrite(os, "(' Number of MC moves  : ',I10)", {run.MaxOptCyc});
    FWrite(os, "(' Starting temperature: ',F10.2)", {mmc.StartTemp});
    FWrite(os, "(' Final temperature   : ',F10.2)", {T_});
    FWrite(os, "(' Minimum F: ',F10.2,'  at cycle',I5)", {Emin_, cycMin_});
  }
  // The frequencies of the best state (those of the start, the trials have
  // none), in the structure report when it is written; its energy, gradient
  // norm and cycles; when its local optimisation ended short of the gradient
  // test, the closing warning names the structure.
  StrRec& rec = gCtl.store.rec();
  // With cycMin_ 0 the start is still the best state and its frequencies are already there.
  if (rec.FreqFlag == 1 && cycMin_ > 0) {
    run.iOutMode = outMode;
    if (outMode > 0)
      FWrite(Unit(kStructureReport), "(/,/,' Frequencies of the best state, found at move',I6,':')", {cycMin_});
    LocalOptFrequencies(n_, XBest_.data());
  }
  run.iOutMode = 2;
  // E still holds the energy of the last accepted state, so energy and gradient are computed
  // afresh at XBest_ for the caller.
  CalcEnergyGrad(n_, XBest_.data(), E, G_.data());
  Gnorm = VectorNorm(n_, G_.data());
  rec.OptCyc = cycBest_;
  // Replaces what the last trial left here; empty means that the best state's optimisation met its
  // gradient test.
  gLoc.ShortEnd = shortBest_.empty() ? std::string() : "MC result, " + shortBest_;
}

}  // namespace

void GlobalGeoOptMMC(int n, double* X, double& E, double& Gnorm) {
  MmcGeoSearch search(n, X);
  search.Run(E, Gnorm);
}

}  // namespace torvan
