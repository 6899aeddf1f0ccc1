// Local optimisation driver: the path by energy server and task, the
// limited-memory BFGS loop with clamping of non-finite values, the report and
// the frequency step.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "control/coords.h"
#include "control/fortformat.h"
#include "control/optvec.h"
#include "control/state.h"
#include "control/units.h"
#include "control/zmatrix.h"
#include "energy/bondhisto.h"
#include "energy/energy.h"
#include "energy/geometry.h"
#include "energy/server.h"
#include "energy/state.h"
#include "localopt/cg.h"
#include "localopt/kernels.h"
#include "localopt/lbfgs.h"
#include "localopt/localopt.h"
#include "localopt/state.h"
#include "reaxff/potential.h"

namespace torvan {
namespace {

constexpr double kBigValue = 1e12;
constexpr double kEps = 1e-6;  // gradient test of the method
constexpr double kXtol = 1e-12;
constexpr double kStepMin = 1e-12;
// Restarts of the method after line searches that failed before the gradient
// test held.
constexpr int kMaxRestarts = 10;
// Runs of the method on the thresholds' branch of the built-in ReaxFF from
// ends that a fade or a rounding holds (ThresholdsBranch).
constexpr int kMaxBranchRuns = 3;
constexpr double kSameEnd = 1e-3;  // A, largest move of a coordinate
// Energy differences up to this share of |F| are taken as rounding noise of
// the energy sums (LJ147 near a minimum shows about ten units in the last
// place of F).
constexpr double kNoiseShare = 1000.0 * std::numeric_limits<double>::epsilon();

double Clamp(double v) {
  if (std::fabs(v) <= kBigValue) return v;  // finite and in range: unchanged
  if (std::isnan(v)) v = kBigValue;
  return std::min(std::max(v, -kBigValue), kBigValue);
}

// a is a number below b, or b is not a number.
bool Lower(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

// The convergence test of the method at X with the gradient G.
bool GradientTestMet(int N, const double* X, const double* G) {
  const double xnorm = std::max(1.0, std::sqrt(DotProduct(N, X, X)));
  return std::sqrt(DotProduct(N, G, G)) / xnorm <= kEps;
}

// Restarts of the limited-memory BFGS method when a line search fails before
// the gradient test holds: the method starts again, its memory cleared, from
// the better end of the failed search. Near a minimum a search fails because
// the energy no longer resolves the decrease it asks for (the differences are
// rounding noise) while the gradient still points the way; from the first
// restart on, the method therefore sees an energy difference within the noise
// replaced by its estimate from the directional derivatives at both ends of
// the step, exact for a quadratic along the line. With a difference gradient
// the method sees that estimate from the first search on: the five-point
// gradient holds to about 1e-6, while a stiff direction (k ~ 6000 kcal/mol/A^2
// in a C-H stretch) turns a gradient below sqrt(2 k noise) ~ 1e-4 into an
// energy decrease within the rounding noise of the sum (1e-12 of 1e3), so
// every such run would first fail at the noise. A start whose gradient is so
// large that the shortest step the line search allows is long (clamped
// gradients of overlapping atoms) gets a shorter shortest step, so that the
// first step can move by less. Runs that never fail are not touched.
class LbfgsRestarts {
 public:
  LbfgsRestarts(int N, int M, LbfgsMethod& method) : N_(N), M_(M), method_(method), search_(method.search) {}
  LbfgsRestarts(const LbfgsRestarts&) = delete;
  LbfgsRestarts& operator=(const LbfgsRestarts&) = delete;
  ~LbfgsRestarts() { gLoc.lsp.StepMin = kStepMin; }  // as LocalOpt sets it

  // The energy handed to the method for the trial at which F (clamped) and G
  // were just evaluated.
  double ForMethod(double F, const double* G, const double* W) const {
    if (restarts_ == 0 && !differenceGradient_) return F;
    const double dF = F - fStart_;
    if (std::fabs(dF) <= kNoiseShare * std::max(1.0, std::fabs(fStart_)) && std::fabs(F) < kBigValue &&
        std::fabs(fStart_) < kBigValue) {
      const double* S = W + N_ + 2 * M_ + static_cast<size_t>(method_.POINT) * N_;
      return search_.finit + method_.STP * 0.5 * (search_.dginit + DotProduct(N_, G, S));
    }
    return search_.finit + dF;
  }

  // After IFLAG -1 of the method for the trial with energy F (clamped) and
  // Fm (as handed to the method): when a restart is due, moves X, G and F to
  // the restart point and returns true (the caller starts the method again);
  // otherwise leaves everything as the method left it.
  bool Restart(double* X, double* G, double& F, double Fm, const double* DIAG, const double* W) {
    if (restarts_ >= kMaxRestarts || GradientTestMet(N_, X, G)) return false;
    // A restart whose own first line search failed would only repeat itself.
    if (restarts_ > 0 && method_.ITER <= 1) return false;
    // A search that refused to start (INFO 0) left X, F and G as they were;
    // one that ended higher than it began goes back to its start (DIAG holds
    // it, W its gradient).
    if (method_.INFO != 0 && Fm > search_.finit) {
      std::copy(DIAG, DIAG + N_, X);
      std::copy(W, W + N_, G);
      F = restarts_ > 0 ? fStart_ : search_.finit;
    }
    const double gnorm = std::sqrt(DotProduct(N_, G, G));
    if (gnorm * gLoc.lsp.StepMin > 1.0) gLoc.lsp.StepMin = kStepMin / gnorm;
    ++restarts_;
    return true;
  }

  // After a call of the method that asked for an evaluation: when it began a
  // new line search, F is the energy at its start.
  void Started(double F) {
    if (method_.NFEV == 0) fStart_ = F;
  }
  // The gradient of the run is taken by differences (iGradMode 2).
  void DifferenceGradient(bool on) { differenceGradient_ = on; }

 private:
  const int N_, M_;
  LbfgsMethod& method_;
  const MoreThuenteSearch& search_;
  int restarts_ = 0;
  bool differenceGradient_ = false;
  double fStart_ = 0.0;  // energy (clamped) at the start of the current line search
};

// Frequency step over the Cartesian coordinates; restores iOptCoord and
// iFreqCalc also when the run stops inside.
struct FrequencyStep {
  Coord savedOptCoord;
  std::vector<uint8_t> savedFix;
  FrequencyStep() : savedOptCoord(gCtl.cur.iOptCoord), savedFix(gCtl.cur.Fix) { gEn.es.iFreqCalc = 1; }
  FrequencyStep(const FrequencyStep&) = delete;
  FrequencyStep& operator=(const FrequencyStep&) = delete;
  ~FrequencyStep() {
    gCtl.cur.iOptCoord = savedOptCoord;
    gCtl.cur.Fix = savedFix;
    gEn.es.iFreqCalc = 0;
  }
};

void RunFrequencies(int N, double* X) {
  auto& cs = gCtl.cur;
  FrequencyStep guard;
  if (gCtl.run.iOutMode > 0) FWrite(Unit(kStructureReport), "(/,/,' *** Frequencies calculations *** ')");
  // Variables that are not Cartesian coordinates (also fractional variables of
  // a structure read in Cartesian coordinates) go through a Cartesian copy.
  if (cs.iCoordType == Coord::Cartesian && cs.iOptCoord == Coord::Cartesian) {
    HessianFreq(N, X);
  } else {
    // Every Cartesian coordinate is a variable of the copy, so no freeze flag
    // may drop one from the packing (the flags of fractional variables belong
    // to the unit cell, not to the Cartesian atoms).
    std::vector<double> xc(cs.Xyz.begin(), cs.Xyz.begin() + 3 * static_cast<size_t>(cs.NAt));
    cs.iOptCoord = Coord::Cartesian;
    std::fill(cs.Fix.begin(), cs.Fix.end(), uint8_t{0});
    HessianFreq(3 * cs.NAt, xc.data());
  }
}

void PrintTail(const StrRec& rec, int iCall, int N, double F, double Gnorm) {
  if (rec.CoordType == Coord::ZMatrix) {
    PrintZMatrix(kStructureReport, 0);
    PrintZMatrix(kStructureReport, 1);
  }
  PrintOptSummary(iCall, N, F, Gnorm);
}

void PrintHistograms() {
  BondAngleHistograms(kStructureReport, 1, 0.0);
  BondAngleHistograms(kStructureReport, 2, 1.2);
}

void SinglePoint(const StrRec& rec, int N, double* X, double& F, double* G, double& Gnorm, double& GeoDiscr) {
  auto& cs = gCtl.cur;
  const bool report = gCtl.run.iOutMode > 0;
  std::ostream& os = Unit(kStructureReport);
  if (report) {
    FWrite(os, "(/,/,' Single point energy calculation:',/)");
    WriteCoords(kStructureReport, 4, cs.NAt, cs.iZ.data(), cs.Xyz.data(), 1, " [cartcoord] Cartesian coordinates:");
  }
  if (rec.Task == StrTask::SP) {
    CalcEnergy(N, X, F);
    std::fill(G, G + N, 0.0);
    Gnorm = 0.0;
    if (report) FWrite(os, "(/,' Energy =',G20.8)", {F});
    GeoDiscr = 0.0;
  } else {
    CalcEnergyGrad(N, X, F, G);
    Gnorm = VectorNorm(N, G);
    if (report) {
      FWrite(os, "(/,' Energy =',G20.8,/,/,'  i        X(i)          G(i)')", {F});
      for (int i = 0; i < N; ++i) FWrite(os, "(I3,2G15.6)", {i + 1, X[i], G[i]});
      FWrite(os, "(/,' Gnorm  =',G20.8)", {Gnorm});
    }
    GeoDiscr = Gnorm;
  }
}

// The built-in ReaxFF counts the coalition, conjugation, penalty and H-bond
// terms in part inside the narrow fades below their thresholds and rounds
// the kinks of the valence-angle and torsion factors (reaxff/onsets.cpp),
// where LAMMPS counts a pair whole or not at all. A term that steps at its
// threshold can then hold the method at a point where the pair lies inside
// the fade or the rounding, the fade's slope against the force field's: a
// minimum of this surface that LAMMPS' forces leave. At such an end the
// gradient test holds, but not for the gradient with the onsets at their
// thresholds' values there (OnsetHold::Thresholds, the force field as
// LAMMPS has it on that side of each threshold); the method then goes on
// from it on that branch to its minimum, and from there on the surface
// again. An end the surface comes back to (within kSameEnd) is a minimum
// of the force field at a kink of its own, which the rounding only
// smooths: there it stops.
class ThresholdsBranch {
 public:
  explicit ThresholdsBranch(int N) : on_(BuiltInReaxEnergy()), G_(std::max(N, 0)) {}
  ThresholdsBranch(const ThresholdsBranch&) = delete;
  ThresholdsBranch& operator=(const ThresholdsBranch&) = delete;
  ~ThresholdsBranch() { gEn.es.holdOnsets = OnsetHold::None; }

  bool Following() const { return following_; }
  // At an end of the method (the gradient test met) at X: true when the
  // method goes on from X, with F and G of the surface it goes on on.
  bool GoOn(int N, double* X, double& F, double* G) {
    if (!on_) return false;
    if (following_) {
      following_ = false;
      gEn.es.holdOnsets = OnsetHold::None;
      CalcEnergyGrad(N, X, F, G);
      return true;
    }
    if (runs_ >= kMaxBranchRuns) return false;
    if (runs_ > 0) {
      double move = 0.0;
      for (int i = 0; i < N; ++i) move = std::max(move, std::fabs(X[i] - from_[i]));
      if (move <= kSameEnd) return false;
    }
    double E = 0.0;
    CalcEnergy(N, X, E);  // the base point of the branch
    gEn.es.holdOnsets = OnsetHold::Thresholds;
    CalcEnergyGrad(N, X, E, G_.data());
    if (GradientTestMet(N, X, G_.data())) {
      gEn.es.holdOnsets = OnsetHold::None;
      return false;
    }
    ++runs_;
    following_ = true;
    from_.assign(X, X + N);
    F = E;
    std::copy(G_.begin(), G_.end(), G);
    return true;
  }

 private:
  const bool on_;
  bool following_ = false;
  int runs_ = 0;
  std::vector<double> G_, from_;  // held gradient; the end the last branch run began at
};

void LbfgsPath(StrRec& rec, int N, double* X, double& F, double* G, double& Gnorm, double& GeoDiscr, int& iCall) {
  auto& cs = gCtl.cur;
  auto& run = gCtl.run;
  const bool report = run.iOutMode > 0;
  std::ostream& os = Unit(kStructureReport);
  const int MaxCyc = rec.OptMaxCyc;
  constexpr int M = 5;
  std::vector<double> W(15 * static_cast<size_t>(std::max(N, 0)) + 14), DIAG(std::max(N, 0));
  const int* IPRINT = gLoc.IPRINT.data();
  int IFLAG = 0;
  LbfgsMethod lbfgs;
  LbfgsRestarts restarts(N, M, lbfgs);
  ThresholdsBranch branch(N);
  // The lowest point the loop evaluated (a NaN energy is never the lowest):
  // the result of a run that the cycle limit ends.
  std::vector<double> Xbest;
  double Fbest = std::numeric_limits<double>::quiet_NaN();
  iCall = 1;
  if (MaxCyc >= 1) {
    for (;;) {
      if (report) {
        FWrite(os, "(/,/,' Iter:',I6,/)", {iCall});
        if (cs.iOptCoord == Coord::Fractional) {
          FWrite(os, "(' Unit cell,  A :',3F10.4)", {cs.CellLen[0], cs.CellLen[1], cs.CellLen[2]});
          WriteCoords(kStructureReport, 4, cs.NAtCell, cs.iZ.data(), cs.FrXyz.data(), 1,
                      " [frcoord] Fractional coordinates:");
        }
        FWrite(os,
               "(' [cartcoord] Cartesian coordinates: ',43X,'Fragment      Optimizable         Charges(from "
               "prev.cycle)')");
        WriteCoordsFrag(kStructureReport, 5, cs.NAt, cs.iZ.data(), cs.Xyz.data(), 0, " ");
      }
      CalcEnergyGrad(N, X, F, G);
      if (iCall == 1) gLoc.StartEnergy = F;
      if (!branch.Following() && Lower(F, Fbest)) {
        Fbest = F;
        Xbest.assign(X, X + N);
      }
      F = Clamp(F);
      // Clamped gradient and its norm (the sum of VectorNorm) in one pass.
      double gg = 0.0;
      for (int i = 0; i < N; ++i) {
        const double g = Clamp(G[i]);
        G[i] = g;
        gg += g * g;
      }
      Gnorm = N > 0 ? std::sqrt(gg) : 0.0;
      if (report) {
        if (iCall == 1) {
          if (gEn.es.iGradMode == 1)
            FWrite(os, "(/,' Gradients are calculated analytically.',/)");
          else if (gEn.es.iGradMode == 2)
            FWrite(os,
                   "(/,' Gradients are calculated numerically (due to user request, ZM coordinates, or PBC "
                   "conditions).',/)");
        }
        if (run.iPrintLevel > 0) {
          FWrite(os, "(/,'    i      X              G')");
          for (int i = 0; i < N; ++i) FWrite(os, "(I5,2G15.6)", {i + 1, X[i], G[i]});
          os << '\n';
        }
      }
      int iflagGeo = 0;
      CheckGeometryNaN(iflagGeo);
      if (iflagGeo != 0) {
        FWrite(os, "(' Wrong Geo! iCall =',I5)", {iCall});
        WriteCoords(kStructureReport, 4, cs.NAt, cs.iZ.data(), cs.Xyz.data(), 1, " Coordinates:");
      }
      // (measured for the report only: the end is measured below)
      if (!gLoc.Candidate) GeoDiscrepancy(iCall, GeoDiscr, report);
      if (report) PrintOptSummary(iCall, N, F, Gnorm);
      if (iCall == 1) restarts.DifferenceGradient(gEn.es.iGradMode == 2);
      const double Fm = restarts.ForMethod(F, G, W.data());
      LimitedMemoryBFGS(N, M, X, Fm, G, false, DIAG.data(), IPRINT, kEps, kXtol, W.data(), IFLAG, lbfgs);
      // On the thresholds' branch a failed search (a step beyond the reach
      // of its base) ends the branch: the method goes on on the surface.
      const bool branchFailed = IFLAG < 0 && branch.Following();
      if (IFLAG == -1 && !branchFailed && restarts.Restart(X, G, F, Fm, DIAG.data(), W.data())) {
        IFLAG = 0;
        LimitedMemoryBFGS(N, M, X, F, G, false, DIAG.data(), IPRINT, kEps, kXtol, W.data(), IFLAG, lbfgs);
      }
      if ((IFLAG == 0 || branchFailed) && branch.GoOn(N, X, F, G)) {
        if (report)
          FWrite(os, branch.Following()
                         ? "(/,' A ReaxFF onset holds this end: on along the force field at its thresholds')"
                     : branchFailed ? "(/,' On from the end of the search along the force field at its thresholds')"
                                    : "(/,' On from the minimum of the force field at its thresholds')");
        F = Clamp(F);
        for (int i = 0; i < N; ++i) G[i] = Clamp(G[i]);
        IFLAG = 0;
        LimitedMemoryBFGS(N, M, X, F, G, false, DIAG.data(), IPRINT, kEps, kXtol, W.data(), IFLAG, lbfgs);
      }
      if (IFLAG == 1) restarts.Started(F);
      if (IFLAG <= 0) break;
      ++iCall;
      if (iCall > MaxCyc) break;
    }
  }
  // The cycle limit ends the loop while the method still asks for the point
  // it proposed: the result is the lowest of that point and those the loop
  // evaluated, and every line below reports that one point.
  const bool cycleLimit = MaxCyc >= 1 && IFLAG > 0;
  gEn.es.holdOnsets = OnsetHold::None;
  if (cycleLimit) {
    CalcEnergyGrad(N, X, F, G);
    if (!Lower(F, Fbest) && !Xbest.empty()) {
      std::copy(Xbest.begin(), Xbest.end(), X);
      CalcEnergyGrad(N, X, F, G);
    }
  }
  if (report) {
    FWrite(os, "(/,/,' Optimization finished in',I6,' cycles',/)", {iCall});
    if (cs.iOptCoord == Coord::Fractional)
      WriteCoords(kStructureReport, 4, cs.NAtCell, cs.iZ.data(), cs.FrXyz.data(), 1,
                  " [optfrcoord] Optimized fractional coordinates:");
    FWrite(os, "(' [optcartcoord] Optimized coordinates: ',40X,'Fragment      Optimizable         Charges')");
    WriteCoordsFrag(kStructureReport, 5, cs.NAt, cs.iZ.data(), cs.Xyz.data(), 0, " ");
  }
  if (!cycleLimit) CalcEnergyGrad(N, X, F, G);
  Gnorm = VectorNorm(N, G);
  // The geometric discrepancy belongs to the final geometry, wherever the
  // last trial of the method was.
  if (!gLoc.Candidate && MaxCyc >= 1) GeoDiscr = GeoDiscrepancyNow();
  rec.OptCyc = iCall;
  rec.OptGnorm = Gnorm;
  // The loop ends at the test (IFLAG 0), at a failed search, at an error of
  // the method or after the last cycle while the method still asked for more.
  if (IFLAG != 0 && !GradientTestMet(N, X, G))
    gLoc.ShortEnd = IFLAG == -1 ? "line search failed"
                    : IFLAG > 0 ? "cycle limit"
                                : "method error, IFLAG " + std::to_string(IFLAG);
}

}  // namespace

void LocalOpt(int N, double* X, double& F, double* G, double& Gnorm, double& GeoDiscr, int& iCall) {
  auto& run = gCtl.run;
  auto& cs = gCtl.cur;
  StrRec& rec = gCtl.store.rec();
  const int istr = gCtl.store.istr;
  const bool report = run.iOutMode > 0;
  std::ostream& os = Unit(kStructureReport);

  auto& lsp = gLoc.lsp;
  lsp.GTOL = 0.5;
  lsp.StepMin = kStepMin;
  lsp.StepMax = 1e12;
  if (report || run.iPrintLevel != 0) {
    lsp.iPrintUnit = lsp.iErrUnit = kStructureReport;
    gLoc.IPRINT = {1, 0};
  } else {
    lsp.iPrintUnit = lsp.iErrUnit = -1;
    gLoc.IPRINT = {-1, 0};
  }
  // Frozen coordinates (POPT) stay with the built-in minimisers: the
  // external programs would move every atom.
  const bool eligible =
      rec.NScan == 0 && rec.OptCoord != Coord::ZMatrix && cs.nCellVar == 0 && !(Optimises(rec.Task) && cs.AnyFixed());
  const bool external = gEn.pot.iExtPotKind > 0;
  const EnergyServer& server = CurrentServer();
  GeoDiscr = 0.0;  // every path leaves it defined
  iCall = 0;
  gLoc.ShortEnd.clear();
  gLoc.StartEnergy = std::numeric_limits<double>::quiet_NaN();

  if (server.optimise && eligible && (external || !server.optimiseNeedsExternal)) {
    // The whole structure goes to the server.
    const int mode = Optimises(rec.Task) ? 0 : 1;
    gEn.ext.MinimiseStop.clear();
    server.optimise(mode, istr, N, X, F, Gnorm, GeoDiscr, iCall);
    MeasureStructureDiameter();
    if (rec.Task == StrTask::SP)
      GeoDiscr = 0.0;
    else if (rec.Task == StrTask::SPG)
      GeoDiscr = Gnorm;
    rec.OptGnorm = Gnorm;
    rec.OptEnergy = F;
    rec.OptCyc = iCall;
    if (mode == 0) gLoc.ShortEnd = gEn.ext.MinimiseStop;
    if (report) {
      PrintTail(rec, iCall, N, F, Gnorm);
      PrintHistograms();
    }
  } else if (!Optimises(rec.Task) && (!external || server.id == Server::BuiltIn)) {
    SinglePoint(rec, N, X, F, G, Gnorm, GeoDiscr);
    if (report) PrintHistograms();
  } else if (rec.OptMethod == LocalMethod::CG) {
    int iter = 0;
    CG_Minimize(-1, X, N, iter, F, G, Gnorm);
    // The line minimisations made; Gnorm is the norm of the gradient at the
    // returned point, whichever test ended the run.
    iCall = std::min(iter, kCgMaxIter);
    rec.OptCyc = iCall;
    rec.OptGnorm = Gnorm;
    if (!(Gnorm < kCgGnormTest))
      gLoc.ShortEnd = iter > kCgMaxIter ? "CG cycle limit" : "CG stopped on its relative energy test";
    if (report) {
      FWrite(os, "(/,/,' Optimization finished in',I6,' cycles',/)", {iter});
      if (cs.iOptCoord == Coord::Fractional || cs.iCoordType == Coord::Fractional)
        WriteCoords(kStructureReport, 4, cs.NAtCell, cs.iZ.data(), cs.FrXyz.data(), 1,
                    " [optfrcoord] Optimized fractional coordinates:");
      WriteCoords(kStructureReport, 5, cs.NAt, cs.iZ.data(), cs.Xyz.data(), 1,
                  " [optcartcoord] Optimized coordinates and atomic charges:");
      PrintTail(rec, iCall, N, F, Gnorm);
      PrintHistograms();
    }
  } else {
    LbfgsPath(rec, N, X, F, G, Gnorm, GeoDiscr, iCall);
    if (report) {
      PrintTail(rec, iCall, N, F, Gnorm);
      PrintHistograms();
    }
  }

  // An energy or gradient norm that is not a number (the local optimisations
  // of a search too) names the structure in the closing warning.
  if (!std::isfinite(F) || !std::isfinite(Gnorm)) rec.NaNResult = true;
  if (!Optimises(rec.Task)) gLoc.ShortEnd.clear();

  if (rec.FreqFlag == 1 && !gLoc.Candidate) LocalOptFrequencies(N, X);
}

void LocalOptFrequencies(int N, double* X) {
  RunFrequencies(N, X);
  gCtl.store.rec().NimFreq = gLoc.vib.NimFreqLast;
}

}  // namespace torvan
