// ABC search of the potential parameters with scouts with memory: a colony of
// parameter vectors within the bounds, one pass of the structures per
// candidate, and the bank of the best distinct sets.
#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "control/random.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "globalopt/clusters.h"
#include "globalopt/lmlist.h"
#include "globalopt/searchutil.h"
#include "paropt/bank.h"
#include "paropt/bounds.h"
#include "paropt/paropt.h"
#include "paropt/state.h"

namespace torvan {
namespace {

constexpr int kScoutTries = 10;
constexpr int kControlEvery = 10;

class AbcParSearch {
 public:
  AbcParSearch(const ParObjective& f, int m, double* X) : f_(f), m_(m), X_(X), abc_(gCtl.abc) {}
  void Run(double& F);

 private:
  void Start(double& F);
  void StartingPopulation();
  void Cycle(int cyc);
  void EmployedBees(int cyc);
  void Onlookers(int cyc);
  void Scouts(int cyc);
  void BestSourceAgain();
  void WriteCycleLine(int cyc, double seconds);
  void ControlEvaluation();
  void End(double& F);

  // F at X; a value that is not a number is a failed evaluation, BadF.
  double Evaluate(bool failedIsBad);
  // Source i := X with objective Fv, set at cycle cyc.
  void SetSource(int i, double Fv, int cyc);
  // Counts a source's success and, when it is a new best, its new best.
  void Improve(int i, double Fv, int cyc, int& succ, int& best);
  double* Src(int i) { return ParPop_.data() + static_cast<size_t>(i) * m_; }

  const ParObjective& f_;
  const int m_;
  double* X_;  // the caller's vector, the work vector of every candidate
  AbcSettings& abc_;
  int SN_ = 0;
  double MemShare_ = 0.0;
  std::vector<double> X0_;  // the start values
  std::vector<double> ParPop_, FPop_;
  std::vector<int> LastImproved_;
  LMList bank_;
  std::string bankName_;
  int Imin_ = -1;  // none yet
  double Fmin_ = BadF;
  double F0_ = BadF;  // F at the start values
  int emplSucc_ = 0, emplBest_ = 0, onlSucc_ = 0, onlBest_ = 0, nScoutEval_ = 0;
  double t0_ = 0.0, tCycle1_ = 0.0, tPrev_ = 0.0;
  std::string line_;
};

double AbcParSearch::Evaluate(bool failedIsBad) {
  double Fv = 0.0;
  f_(m_, X_, Fv);
  if (failedIsBad && std::isnan(Fv)) Fv = BadF;
  return Fv;
}

void AbcParSearch::SetSource(int i, double Fv, int cyc) {
  std::copy(X_, X_ + m_, Src(i));
  FPop_[i] = Fv;
  LastImproved_[i] = cyc;
}

void AbcParSearch::Improve(int i, double Fv, int cyc, int& succ, int& best) {
  if (!(Fv < FPop_[i])) return;  // a value that is not a number never wins
  SetSource(i, Fv, cyc);
  ++succ;
  if (Fv < Fmin_) {
    Imin_ = i;
    Fmin_ = Fv;
    ++best;
  }
}

void AbcParSearch::Start(double& F) {
  RunControl& run = gCtl.run;
  std::ostream& os = Unit(kJobReport);
  CheckAbcSizes("ABC parameter search", abc_.nBee, abc_.MaxLM);
  run.iOutMode = 1;
  run.iPrint = 1;
  F = 0.0;
  // The start table shows F once the pass at the start values has given it.
  os << "\n Optimization with the initial parameters:\n";
  double t = 0.0;
  Timer(kRunTimer, TimerAction::Restart, kJobReport, t);
  f_(m_, X_, F);
  F0_ = std::isnan(F) ? BadF : F;
  Timer(kRunTimer, TimerAction::Elapsed, kJobReport, t);
  FWrite(os, "(' Calculation time:',F10.2,' sec   = ',F8.2,' min   = ',F6.2,' hrs  =',F6.2,' days')",
         {t, t / 60.0, t / 3600.0, t / 86400.0});
  os << "\n Initial parameters to be optimized:\n";
  const std::vector<double> ones(m_, 1.0);
  PrintParameters(m_, F, X_, ones.data());
  os << '\n';

  MemShare_ = abc_.iScoutMemo / 1000.0;
  os << "\n\n *** Global Parameter Optimization via Artificial Bee Colony algorithm ***\n"
     << " ***               (modified version - \"Scouts with Memory\")           ***\n";
  FWrite(os, "(' Max number of Cycles          :',I10)", {run.MaxOptCyc});
  FWrite(os, "(' Starting population           :',I10)", {abc_.nBee});
  FWrite(os, "(' Scout limit                   :',I10)", {abc_.ScoutLimit});
  FWrite(os, "(' LMs to be saved               :',I10)", {abc_.MaxLM});
  FWrite(os, "(' Fraction of scouts with memory:',F10.3)", {MemShare_});
  os << " Cluster generation            :" << (abc_.iInitDistr == 1 ? " Random Gauss deviation" : " Uniform Random")
     << '\n';

  bankName_ = ChangeExtension(gCtl.files.InName, ".lm");
  FWrite(os, "(/,I4,' best solutions will be saved to file  ',A255)", {abc_.MaxLM, FixedText(bankName_, 255)});
  WriteRandomSeed(SeedSearchRandom());

  run.iOutMode = 0;
  run.iPrint = 0;
  X0_.assign(X_, X_ + m_);
  SN_ = abc_.nBee;
  ParPop_.assign(static_cast<size_t>(m_) * SN_, 0.0);
  FPop_.assign(SN_, BadF);
  LastImproved_.assign(SN_, 0);
  InitParBank(m_, abc_.MaxLM, bank_);
  line_.reserve(64 + 11 * static_cast<size_t>(std::max(abc_.MaxLM, m_)));
}

void AbcParSearch::StartingPopulation() {
  std::ostream& os = Unit(kJobReport);
  os << " Generation of starting population...\n";
  // The memory serves the starting sources of INIT=GAUSS and the memory
  // tries of the scouts; the ABCINIT files have filled it before the first
  // pass (CheckFitInput).
  if ((abc_.iInitDistr == 1 || abc_.iScoutMemo > 0) && gFit.mem.NMem < 0) InitScoutMemory(X_, m_);
  t0_ = WallSeconds();
  for (int i = 0; i < SN_; ++i) {
    if (abc_.iInitDistr == 1)
      ScoutWithMemory(i + 1, m_, X_);
    else
      RandomInBounds(m_, X_);
    const double Fv = Evaluate(true);
    SetSource(i, Fv, 0);
    if (Fv < Fmin_) {
      Imin_ = i;
      Fmin_ = Fv;
    }
    line_ = FmtI(i + 1, 5) + FmtG(Fv, 16, 8);
    for (int k = 0; k < m_; ++k) line_ += FmtF(X_[k], 10, 4);
    os << line_ << '\n';
  }
  const double t1 = WallSeconds();
  FWrite(os, "('done. Imin = ',I8,'   Fmin = ',F15.4,'    Time, s:',F10.2)", {Imin_ + 1, Fmin_, t1 - t0_});
  line_ = "        success  success   number     LM1(GM) ";
  for (int k = 2; k <= abc_.MaxLM; ++k) line_ += "     LM" + FmtI(k, 2) + "  ";
  os << "\n Cycle  EmplBee  Onlooker  Scouts    Best solutions achived (LM energies)\n" << line_ << "   Time,s\n";
  SaveBestLMsInit(SN_, FPop_.data(), ParPop_.data(), bank_, bankName_);
  WriteCycleLine(0, t1 - t0_);
  tCycle1_ = tPrev_ = WallSeconds();
}

void AbcParSearch::EmployedBees(int cyc) {
  for (int i = 0; i < SN_; ++i) {
    int a = 0, b = 0, d = 0;
    PickThreePartners(SN_, i, a, b, d);
    EmployedBeeCandidate(m_, Src(a), Src(b), Src(d), FPop_[a], FPop_[b], FPop_[d], X_);
    ClampToBounds(m_, X_);
    Improve(i, Evaluate(false), cyc, emplSucc_, emplBest_);
  }
}

void AbcParSearch::Onlookers(int cyc) {
  for (int j = 0; j < SN_; ++j) {
    OnlookerCandidate(SN_, FPop_.data(), Imin_, m_, ParPop_.data(), X_);
    ClampToBounds(m_, X_);
    // The candidate competes with source j, not with the winner.
    Improve(j, Evaluate(false), cyc, onlSucc_, onlBest_);
  }
}

void AbcParSearch::Scouts(int cyc) {
  for (int i = 0; i < SN_; ++i) {
    if (cyc - LastImproved_[i] <= abc_.ScoutLimit) continue;
    for (int t = 1; t <= kScoutTries; ++t) {
      const double u = Random01();
      if (u < MemShare_)
        ScoutWithMemory(i + 1, m_, X_);
      else
        RandomInBounds(m_, X_);
      const double Fv = Evaluate(true);
      ++nScoutEval_;
      if (t == 1 || !(Fv > FPop_[i])) {
        std::copy(X_, X_ + m_, Src(i));
        FPop_[i] = Fv;
      }
    }
    LastImproved_[i] = cyc;
  }
}

void AbcParSearch::BestSourceAgain() {
  Imin_ = 0;
  Fmin_ = FPop_[0];
  for (int i = 1; i < SN_; ++i)
    if (FPop_[i] < Fmin_) {
      Imin_ = i;
      Fmin_ = FPop_[i];
    }
}

void AbcParSearch::WriteCycleLine(int cyc, double seconds) {
  line_ = FmtI(cyc, 6) + "   " + FmtI(emplSucc_, 3) + FmtI(emplBest_, 3) + "   " + FmtI(onlSucc_, 3) +
          FmtI(onlBest_, 3) + "   " + FmtI(nScoutEval_, 3) + "    ";
  for (int k = 0; k < bank_.MaxLM; ++k) line_ += FmtF(bank_.ELM[k], 11, 4);
  line_ += FmtF(seconds, 10, 2);
  Unit(kJobReport) << line_ << '\n';
}

// Full per-structure reports while alive; the settings before are restored.
class FullReports {
 public:
  FullReports() : run_(gCtl.run), outMode_(run_.iOutMode), print_(run_.iPrint) {
    run_.iOutMode = 4;
    run_.iPrint = 1;
  }
  ~FullReports() {
    run_.iOutMode = outMode_;
    run_.iPrint = print_;
  }
  FullReports(const FullReports&) = delete;
  FullReports& operator=(const FullReports&) = delete;

 private:
  RunControl& run_;
  const int outMode_, print_;
};

void AbcParSearch::ControlEvaluation() {
  std::ostream& os = Unit(kJobReport);
  os << "\n\n Control optimization with best solution:\n";
  const std::vector<FArg> x(bank_.X(0), bank_.X(0) + m_);
  FWrite(os, "(' X: ',10G15.6)", x);
  const FullReports full;
  double Fc = 0.0;
  f_(m_, bank_.X(0), Fc);
}

void AbcParSearch::Cycle(int cyc) {
  emplSucc_ = emplBest_ = onlSucc_ = onlBest_ = nScoutEval_ = 0;
  EmployedBees(cyc);
  Onlookers(cyc);
  SaveBestLMs(cyc, SN_, FPop_.data(), ParPop_.data(), bank_, bankName_);
  Scouts(cyc);
  BestSourceAgain();
  const double t = WallSeconds();
  WriteCycleLine(cyc, t - tPrev_);
  if (cyc % kControlEvery == 0) ControlEvaluation();
  tPrev_ = WallSeconds();
}

void AbcParSearch::End(double& F) {
  RunControl& run = gCtl.run;
  std::ostream& os = Unit(kJobReport);
  FWrite(os, "(/,I4,' best solutions are saved to file  ',A255)", {abc_.MaxLM, FixedText(bankName_, 255)});
  const double T = WallSeconds() - tCycle1_;
  FWrite(os, "(/,' Total time for optimization:',F10.2,' sec   = ',F8.2,' min   = ',F6.2,' hrs  =',F6.2,' days')",
         {T, T / 60.0, T / 3600.0, T / 3600.0 / 24.0});
  // The run ends with the better of the bank's best set and the start values
  // (a bank without a set: every start failed and no cycle ran).
  const bool found = bank_.CountFilled() > 0;
  const bool keepStart = !found || F0_ <= bank_.ELM[0];
  if (keepStart) {
    const auto num = [](double v) { return LeftAdjust(FmtG(v, 15, 6)); };
    std::string msg = " WARNING! The ABC search found no parameter set better than the start values (F = " + num(F0_) +
                      (found ? ", the best of the search F = " + num(bank_.ELM[0]) : "") +
                      "): the final pass uses the start values; " + bankName_ + " holds the sets of the search only.";
    FWrite(os, "(/,A)", {msg});
  }
  const double* Xfinal = keepStart ? X0_.data() : bank_.X(0);
  std::copy(Xfinal, Xfinal + m_, X_);
  os << "\n\n Geometry optimization with best solution:\n";
  run.iOutMode = 4;
  run.iPrint = 1;
  f_(m_, X_, F);
}

void AbcParSearch::Run(double& F) {
  Start(F);
  StartingPopulation();
  for (int cyc = 1; cyc <= gCtl.run.MaxOptCyc; ++cyc) Cycle(cyc);
  End(F);
}

}  // namespace

void ParOptABC(int m, double* X, double& F, const ParObjective& objective) {
  AbcParSearch search(objective, m, X);
  search.Run(F);
}

}  // namespace torvan
