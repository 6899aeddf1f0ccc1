// Global geometry search by the artificial bee colony over local minima.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "control/fortformat.h"
#include "control/random.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/geometry.h"
#include "globalopt/clusters.h"
#include "globalopt/globalopt.h"
#include "globalopt/lmlist.h"
#include "globalopt/searchutil.h"
#include "localopt/localopt.h"
#include "localopt/state.h"

namespace torvan {
namespace {

std::function<void(double)>& AbcMinimisationHook() {
  static std::function<void(double)> hook;
  return hook;
}

// A trial improves on an energy only when it is lower by more than the
// tolerance under which two minima are the same: the same minimum reached
// again differs from the kept one by rounding and convergence noise, and must
// not count as an improvement (the source would never age towards a scout).
bool Improves(double et, double e) { return et < e - LMTol; }

class AbcGeoSearch {
 public:
  AbcGeoSearch(int n, double* X) : n_(n), X_(X), cs_(gCtl.cur), abc_(gCtl.abc) {}

  void Run(double& E);

 private:
  void Start();
  void StartingPopulation();
  void Cycle(int t);
  // New cluster into X by iClusterShape; scout: the RAND mode perturbs X.
  void NewCluster(bool scout);
  // LocalOpt on X; the optimised geometry is left in Xyz and X.
  double Optimise();
  // Mass-weighted centre of the current geometry to the origin, then X := Xyz.
  void Centre();
  void SetSource(int i, double e, int t);
  void BestSourceAgain();
  void WriteCycleLine(int t);

  double* Src(int i) { return Xpop_.data() + static_cast<size_t>(i) * n_; }

  const int n_;
  double* X_;
  CurStructure& cs_;
  AbcSettings& abc_;
  int SN_ = 0;
  std::vector<double> Xpop_, Epop_, Gpop_, G_;  // Gpop_: gradient norms of the sources' optimisations
  std::vector<int> LastImproved_;
  LMList lm_;
  FccSiteList fcc_;
  std::string lmName_;
  int Imin_ = -1;  // no valid source yet
  double Fmin_ = BadF;
  int emplSucc_ = 0, emplBest_ = 0, onlSucc_ = 0, onlBest_ = 0, nScouts_ = 0;
  int nShown_ = 0;  // LM energies shown per cycle line
  double Gnorm_ = 0.0, GeoDiscr_ = 0.0;
  int iCall_ = 0;
  double t0_ = 0.0;
  std::vector<FArg> lineArgs_;
};

double AbcGeoSearch::Optimise() {
  double e = 0.0;
  const SearchCandidate candidate;
  LocalOpt(n_, X_, e, G_.data(), Gnorm_, GeoDiscr_, iCall_);
  if (const auto& hook = AbcMinimisationHook()) hook(e);
  return e;
}

void AbcGeoSearch::Centre() {
  double com[3], tot = 0.0;
  CenterOfMassShift(1, cs_.NAt, cs_.Xyz.data(), cs_.Mass.data(), com, tot);
  CopyCoords(cs_.NAt, cs_.Xyz.data(), n_, X_);
}

void AbcGeoSearch::SetSource(int i, double e, int t) {
  std::copy(X_, X_ + n_, Src(i));
  Epop_[i] = e;
  Gpop_[i] = Gnorm_;
  LastImproved_[i] = t;
}

void AbcGeoSearch::NewCluster(bool scout) {
  int shape = abc_.iClusterShape;
  if (shape == 3) {
    const double u = Random01();
    shape = u < 1.0 / 3.0 ? 0 : (u < 2.0 / 3.0 ? 1 : 2);
    scout = false;  // the random box of the ALL mode is always a fresh one
  }
  switch (shape) {
    case 1:
      FccFragmentCoords(1, n_, X_, fcc_);
      break;
    case 2:
      SphericCoords(X_);
      break;
    default:
      if (scout)
        RandomBoxCoords(1, abc_.Ampl2, n_, X_);
      else
        RandomBoxCoords(0, abc_.ScoutAmpl, n_, X_);
      break;
  }
}

void AbcGeoSearch::Start() {
  std::ostream& os = Unit(kJobReport);
  gCtl.run.iOutMode = -1;
  abc_.ScoutAmpl = abc_.iAmplitude * 1e-6;

  os << " *** Global Geometry Optimization via Artificial Bee Colony algorithm ***" << '\n';
  FWrite(os, "(' Max number of Cycles: ',I10)", {abc_.MaxAbcCyc});
  FWrite(os, "(' Starting population : ',I10)", {abc_.nBee});
  FWrite(os, "(' Scout limit         : ',I10)", {abc_.ScoutLimit});
  FWrite(os, "(' Scout amplitude, A  : ',F10.3)", {abc_.ScoutAmpl});
  FWrite(os, "(' Amplitude2, A       : ',F10.3)", {abc_.Ampl2});
  FWrite(os, "(' LMs to be saved     : ',I10)", {abc_.MaxLM});
  FWrite(os, "(' Calc LM freqs? (0/1): ',I10)", {abc_.LMFreq});
  static constexpr const char* kShape[] = {" Random", " FCC fragment", " Spheric", " Random/FCC/Spheric"};
  const int shape = abc_.iClusterShape;
  os << " Cluster generation  : " << (shape >= 0 && shape <= 3 ? kShape[shape] : "") << '\n';

  CheckAbcSizes("ABC geometry search", abc_.nBee, abc_.MaxLM);
  if (shape < 0 || shape > 3)
    FatalError(" ERROR! ABC geometry search: unknown cluster generation mode " + std::to_string(shape) + ".");

  // LM file: JOB.lm, with "-" and the size label in a growth series; with
  // several structures, and in a parameter fit (whose ABC bank is JOB.lm),
  // each keeps its own list, JOB.lm-<first 10 characters of the structure
  // name>.
  lmName_ = LmFileName(AbcLmLabel(gCtl.store.istr));
  FWrite(os, "(/,I4,' best solutions will be saved to file  ',A255)", {abc_.MaxLM, FixedText(lmName_, 255)});
  nShown_ = std::min(abc_.MaxLM, 30);

  WriteRandomSeed(SeedSearchRandom());

  SN_ = abc_.nBee;
  Xpop_.assign(static_cast<size_t>(n_) * SN_, 0.0);
  Epop_.assign(SN_, BadF);
  Gpop_.assign(SN_, 0.0);
  LastImproved_.assign(SN_, 0);
  G_.assign(std::max(n_, 1), 0.0);
  lm_.Init(n_, 3 * cs_.NAt, abc_.MaxLM, BadF);
  lineArgs_.reserve(7 + nShown_);
}

void AbcGeoSearch::StartingPopulation() {
  std::ostream& os = Unit(kJobReport);
  os << " Generation of starting population...";
  if (abc_.iClusterShape == 1 || abc_.iClusterShape == 3) FccFragmentCoords(0, n_, X_, fcc_);
  t0_ = WallSeconds();
  for (int i = 0; i < SN_; ++i) {
    NewCluster(false);
    const double e = Optimise();
    Centre();
    SetSource(i, e, 0);
    if (e < Fmin_) {
      Imin_ = i;
      Fmin_ = e;
    }
    if (abc_.PrintIP > 0) {
      std::string line = FFormat("(I5,' F=',F15.4,'  X:',$)", {i + 1, e});
      for (int k = 0; k < n_; ++k) line += FmtF(X_[k], 8, 4);
      os << line << '\n';
    }
  }
  FWrite(os, "('done. Imin = ',I8,'   Fmin = ',F15.4)", {Imin_ + 1, Fmin_});
  os << '\n'
     << " Cycle  EmplBee  Onlooker  Scouts    Best solutions achived (LM energies)" << '\n'
     << "        success  success   number     LM1(GM)      LM2        LM3        LM4        LM5        LM6        LM7"
        "        LM8        LM9        LM10"
     << '\n';
  UpdateAbcLMList(0, SN_, abc_.LMFreq, Epop_.data(), Xpop_.data(), lm_, lmName_, Gpop_.data());
  WriteCycleLine(0);
}

void AbcGeoSearch::WriteCycleLine(int t) {
  lineArgs_.clear();
  lineArgs_.insert(lineArgs_.end(), {t, emplSucc_, emplBest_, onlSucc_, onlBest_, nScouts_});
  for (int k = 0; k < nShown_; ++k) lineArgs_.emplace_back(lm_.ELM[k]);
  FWrite(Unit(kJobReport), "(I6,3X,2I3,3X,2I3,3X,I3,4X,30F11.4)", lineArgs_);
}

void AbcGeoSearch::BestSourceAgain() {
  Imin_ = -1;
  Fmin_ = BadF;
  for (int i = 0; i < SN_; ++i) {
    if (std::isnan(Epop_[i])) continue;
    if (Imin_ < 0 || Epop_[i] < Fmin_) {
      Imin_ = i;
      Fmin_ = Epop_[i];
    }
  }
}

void AbcGeoSearch::Cycle(int t) {
  emplSucc_ = emplBest_ = onlSucc_ = onlBest_ = nScouts_ = 0;

  // Employed bees: a trial from three partners, the source itself left out.
  for (int i = 0; i < SN_; ++i) {
    int a = 0, b = 0, d = 0;
    PickThreePartners(SN_, i, a, b, d);
    EmployedBeeCandidate(n_, Src(a), Src(b), Src(d), Epop_[a], Epop_[b], Epop_[d], X_);
    const double et = Optimise();
    if (Improves(et, Epop_[i])) {
      Centre();
      SetSource(i, et, t);
      ++emplSucc_;
      if (Improves(et, Fmin_)) {
        Imin_ = i;
        Fmin_ = et;
        ++emplBest_;
      }
    }
  }

  // Onlookers: the tournament winner or the best source, moved along the
  // difference of the four others.
  for (int j = 0; j < SN_; ++j) {
    OnlookerCandidate(SN_, Epop_.data(), Imin_, n_, Xpop_.data(), X_);
    const double et = Optimise();
    if (Improves(et, Epop_[j])) {
      Centre();
      SetSource(j, et, t);
      ++onlSucc_;
      if (Improves(et, Fmin_)) {
        Imin_ = j;
        Fmin_ = et;
        ++onlBest_;
      }
    }
  }

  UpdateAbcLMList(t, SN_, abc_.LMFreq, Epop_.data(), Xpop_.data(), lm_, lmName_, Gpop_.data());

  // Scouts replace every source not improved for more than ScoutLimit cycles.
  for (int i = 0; i < SN_; ++i) {
    if (t - LastImproved_[i] <= abc_.ScoutLimit) continue;
    NewCluster(true);
    const double e = Optimise();
    Centre();
    SetSource(i, e, t);
    ++nScouts_;
  }

  BestSourceAgain();
  WriteCycleLine(t);
  FlushAllUnits();
}

void AbcGeoSearch::Run(double& E) {
  CheckCartesianSearch(n_, "ABC");
  Start();
  StartingPopulation();
  const int maxCyc = abc_.MaxAbcCyc;
  for (int t = 1; t <= maxCyc; ++t) Cycle(t);
  // The scouts of the last cycle enter the list too.
  if (maxCyc >= 1) UpdateAbcLMList(maxCyc, SN_, abc_.LMFreq, Epop_.data(), Xpop_.data(), lm_, lmName_, Gpop_.data());

  std::ostream& os = Unit(kJobReport);
  FWrite(os, "(/,I4,' best solutions are saved to file  ',A255)", {abc_.MaxLM, FixedText(lmName_, 255)});
  std::copy(lm_.X(0), lm_.X(0) + n_, X_);
  E = lm_.ELM[0];
  gCtl.store.rec().GOcyc = maxCyc;
  const double t = WallSeconds() - t0_;
  FWrite(os, "(/,' Total time for optimization:',F10.2,' sec   = ',F8.2,' min   = ',F6.2,' hrs  =',F6.2,' days',/)",
         {t, t / 60.0, t / 3600.0, t / 3600.0 / 24.0});
}

}  // namespace

void SetAbcMinimisationHook(std::function<void(double)> hook) { AbcMinimisationHook() = std::move(hook); }

void AbcGeoOpt(int n, double* X, double& E) {
  AbcGeoSearch search(n, X);
  search.Run(E);
}

}  // namespace torvan
