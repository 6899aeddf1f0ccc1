// Local optimisation driver: the path by energy server and task, the
// limited-memory BFGS loop with clamping of non-finite values, the report and
// the frequency step.
#include <algorithm>
#include <cmath>
#include <vector>

#include "control/coords.h"
#include "control/fortformat.h"
#include "control/optvec.h"
#include "control/state.h"
#include "control/units.h"
#include "control/zmatrix.h"
#include "energy/bondhisto.h"
#include "energy/energy.h"
#include "energy/server.h"
#include "energy/geometry.h"
#include "energy/state.h"
#include "localopt/cg.h"
#include "localopt/lbfgs.h"
#include "localopt/localopt.h"
#include "localopt/state.h"

namespace torvan {
namespace {

constexpr double kBigValue = 1e12;

double Clamp(double v) {
  if (std::fabs(v) <= kBigValue) return v;  // finite and in range: unchanged
  if (std::isnan(v)) v = kBigValue;
  return std::min(std::max(v, -kBigValue), kBigValue);
}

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
  iCall = 1;
  if (MaxCyc >= 1) {
    for (;;) {
      if (report) {
        FWrite(os, "(/,/,' Iter:',I6,/)", {iCall});
        if (cs.iOptCoord == Coord::Fractional) {
          FWrite(os, "(' Unit cell,  A :',3F10.4)", {cs.CellLen[0], cs.CellLen[1], cs.CellLen[2]});
          WriteCoords(kStructureReport, 4, cs.NAtCell, cs.iZ.data(), cs.FrXyz.data(), 1, " [frcoord] Fractional coordinates:");
        }
        FWrite(os,
               "(' [cartcoord] Cartesian coordinates: ',43X,'Fragment      Optimizable         Charges(from "
               "prev.cycle)')");
        WriteCoordsFrag(kStructureReport, 5, cs.NAt, cs.iZ.data(), cs.Xyz.data(), 0, " ");
      }
      CalcEnergyGrad(N, X, F, G);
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
      if (gLoc.TrackGeoDiscr) GeoDiscrepancy(iCall, GeoDiscr);
      if (report) PrintOptSummary(iCall, N, F, Gnorm);
      LimitedMemoryBFGS(N, M, X, F, G, false, DIAG.data(), IPRINT, 1e-6, 1e-12, W.data(), IFLAG, lbfgs);
      if (IFLAG <= 0) break;
      ++iCall;
      if (iCall > MaxCyc) break;
    }
  }
  if (report) {
    FWrite(os, "(/,/,' Optimization finished in',I6,' cycles',/)", {iCall});
    if (cs.iOptCoord == Coord::Fractional)
      WriteCoords(kStructureReport, 4, cs.NAtCell, cs.iZ.data(), cs.FrXyz.data(), 1, " [optfrcoord] Optimized fractional coordinates:");
    FWrite(os, "(' [optcartcoord] Optimized coordinates: ',40X,'Fragment      Optimizable         Charges')");
    WriteCoordsFrag(kStructureReport, 5, cs.NAt, cs.iZ.data(), cs.Xyz.data(), 0, " ");
  }
  CalcEnergyGrad(N, X, F, G);
  Gnorm = VectorNorm(N, G);
  rec.OptCyc = iCall;
  rec.OptGnorm = Gnorm;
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
  lsp.StepMin = 1e-12;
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
  const bool eligible = rec.NScan == 0 && rec.OptCoord != Coord::ZMatrix && cs.nCellVar == 0 &&
                        !(Optimises(rec.Task) && cs.AnyFixed());
  const bool external = gEn.pot.iExtPotKind > 0;
  const EnergyServer& server = CurrentServer();
  GeoDiscr = 0.0;  // every path leaves it defined
  iCall = 0;

  if (server.optimise && eligible && (external || !server.optimiseNeedsExternal)) {
    // The whole structure goes to the server.
    const int mode = Optimises(rec.Task) ? 0 : 1;
    server.optimise(mode, istr, N, X, F, Gnorm, GeoDiscr, iCall);
    if (rec.Task == StrTask::SP) GeoDiscr = 0.0;
    else if (rec.Task == StrTask::SPG) GeoDiscr = Gnorm;
    rec.OptGnorm = Gnorm;
    rec.OptEnergy = F;
    rec.OptCyc = iCall;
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
    if (report) {
      FWrite(os, "(/,/,' Optimization finished in',I6,' cycles',/)", {iter});
      if (cs.iOptCoord == Coord::Fractional || cs.iCoordType == Coord::Fractional)
        WriteCoords(kStructureReport, 4, cs.NAtCell, cs.iZ.data(), cs.FrXyz.data(), 1, " [optfrcoord] Optimized fractional coordinates:");
      WriteCoords(kStructureReport, 5, cs.NAt, cs.iZ.data(), cs.Xyz.data(), 1, " [optcartcoord] Optimized coordinates and atomic charges:");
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

  if (rec.FreqFlag == 1) {
    RunFrequencies(N, X);
    rec.NimFreq = gLoc.vib.NimFreqLast;
  }
}

}  // namespace torvan
