#include "control/process.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "control/coords.h"
#include "control/fortformat.h"
#include "control/optvec.h"
#include "control/random.h"
#include "control/reports.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/stopsignal.h"
#include "control/text.h"
#include "control/units.h"
#include "control/zmatrix.h"
#include "energy/elements.h"
#include "energy/energy.h"
#include "energy/geometry.h"
#include "energy/potential.h"
#include "energy/state.h"
#include "globalopt/globalopt.h"
#include "localopt/localopt.h"
#include "localopt/state.h"
#include "paropt/discrepancy.h"
#include "reaxff/potential.h"

namespace torvan {
namespace {

// Atoms closer than this (Angstrom) are at the same point.
constexpr double kSamePoint = 1e-8;

// Loads structure istr into the current structure, its box and the working
// Z-matrix; writes the start of the structure report.
class StructureSetup {
 public:
  explicit StructureSetup(int istr) : istr_(istr) {}

  void Load(int iOutMode) {
    StoredStructure& st = gCtl.store.s[istr_];
    CurStructure& cs = gCtl.cur;
    const StrRec& rec = st.rec;

    // Periodic flags.
    for (int k = 0; k < 3; ++k) gCtl.box.lPbc[k] = rec.PBC > k;

    const int nread = cs.NAt;
    for (int i = 0; i < nread; ++i) cs.AtomLbl[i] = AtomLabel(cs.iZ[i], i + 1);
    cs.iCoordType = rec.CoordType;
    for (int i = 0; i < 3 * nread; ++i) cs.Fix[i] = i < static_cast<int>(st.StrFix.size()) ? st.StrFix[i] : 0;

    switch (rec.CoordType) {
      case Coord::Cartesian:
        for (int i = 0; i < 3 * nread; ++i) cs.Xyz[i] = st.StrXyz[i];
        break;
      case Coord::ZMatrix:
        LoadZMatrix(istr_);
        if (iOutMode > 0) {
          PrintZMatrix(kStructureReport, 0);
          PrintZMatrix(kStructureReport, 1);
        }
        ZMatrixToCartesian();
        cs.Resize(cs.NAt);
        break;
      case Coord::Fractional: {
        cs.NAtCell = nread;
        const auto& sc = st.StrSuperCell;
        const long long nbox = static_cast<long long>(sc[0]) * sc[1] * sc[2] * cs.NAtCell;
        if (nbox > MaxAt) SupercellTooLarge(static_cast<int>(nbox));
        cs.nCellVar = 0;
        for (int k = 0; k < 3; ++k) {
          cs.CellVarFlag[k] = st.StrCell[k] < 0.0 ? 1 : 0;
          cs.CellLen[k] = std::abs(st.StrCell[k]);
          cs.nCellVar += cs.CellVarFlag[k];
        }
        cs.FrXyz.assign(st.StrXyz.begin(), st.StrXyz.begin() + 3 * static_cast<size_t>(cs.NAtCell));
        BuildSupercell();
        cs.Resize(cs.NAt);
        break;
      }
      case Coord::MZ:  // no geometry of its own
      case Coord::Unset:
        break;
    }

    // Masses and charges of the atoms as now set up; labels also for the
    // atoms a supercell added.
    const int nq = static_cast<int>(st.StrQ.size());
    for (int i = 0; i < cs.NAt; ++i) {
      cs.Mass[i] = AtomMass(cs.iZ[i]);
      int a = i;
      if (cs.iCoordType == Coord::Fractional && cs.NAtCell > 0) a = i % cs.NAtCell;
      cs.Q[i] = a < nq ? st.StrQ[a] : 0.0;
      if (i >= nread) cs.AtomLbl[i] = AtomLabel(cs.iZ[i], i + 1);
    }
    gEn.es.iNumer = rec.Numer;

    // Box.
    if (rec.CoordType == Coord::Cartesian) {
      const auto& c = st.StrCell;
      gCtl.box.Set({{{c[0], c[1]}, {c[2], c[3]}, {c[4], c[5]}}});
    } else if (rec.CoordType == Coord::Fractional) {
      std::array<std::array<double, 2>, 3> lim{};
      for (int k = 0; k < 3; ++k) {
        const double L = st.StrSuperCell[k] * cs.CellLen[k];
        lim[k] = {-L / 2.0, L / 2.0};
      }
      gCtl.box.Set(lim);
    }

    if (iOutMode > 0) {
      PrintOptSummary(-1, 1, 0.0, 0.0);
      WritePdb(kPdbFile);
      WriteChargeLine(istr_);
      WriteStartCoords();
    }

    // Random distortion of the Cartesian start geometry: drawn at the first
    // pass of the run and reused, so that a fit's objective depends on X alone.
    if (rec.DistortAmp > 0) {
      const double A = rec.DistortAmp * 1e-4;
      std::vector<double>& d = st.DistortOffset;
      if (d.size() != 3 * static_cast<size_t>(cs.NAt)) {
        d.resize(3 * static_cast<size_t>(cs.NAt));
        for (double& v : d) v = (2.0 * Random01() - 1.0) * A;
      }
      for (int i = 0; i < 3 * cs.NAt; ++i) cs.Xyz[i] += d[i];
      if (iOutMode > 0) WriteDistortion(A);
    }
    WarnCoincidingAtoms();
    WarnUncoveredPairs();
  }

  // Element pairs of the structure that no potential acts on, once per
  // structure; none when Gaussian 09 gives the whole energy.
  void WarnUncoveredPairs() {
    StrRec& rec = gCtl.store.s[istr_].rec;
    if (rec.PairsWarned || G09GivesWholeEnergy()) return;
    rec.PairsWarned = true;
    const CurStructure& cs = gCtl.cur;
    for (const auto& [za, zb] : UncoveredElementPairs(cs.iZ.data(), cs.NAt)) WriteUncoveredPairWarning(istr_, za, zb);
  }

  // Two atoms at one point make the energies of most potentials NaN (the
  // built-in ReaxFF stays finite): the run goes on, with one warning for the
  // structure.
  void WarnCoincidingAtoms() {
    StrRec& rec = gCtl.store.s[istr_].rec;
    if (rec.CoincidenceWarned) return;
    const CurStructure& cs = gCtl.cur;
    for (int i = 1; i < cs.NAt; ++i)
      for (int j = 0; j < i; ++j) {
        if (!(AtomDistanceMinImage(i, j, cs.Xyz.data()) < kSamePoint)) continue;
        rec.CoincidenceWarned = true;
        WriteCoincidenceWarning(istr_, j, i, ReaxBuiltInIsTheEnergy());
        return;
      }
  }

  // Counts the optimisation variables; a structure without any runs as a
  // single point. Returns the size to allocate for the vector.
  int CountVariables(int iOutMode) {
    CurStructure& cs = gCtl.cur;
    StrRec& rec = gCtl.store.s[istr_].rec;
    cs.iOptCoord = rec.OptCoord;
    int n = 0;
    switch (cs.iOptCoord) {
      case Coord::Cartesian:
        for (int i = 0; i < 3 * cs.NAt; ++i) n += cs.Fix[i] ? 0 : 1;
        break;
      case Coord::ZMatrix:
      case Coord::MZ: {
        const ZMatrix& zm = gCtl.zmat;
        for (int k = 0; k < zm.nvars && k < static_cast<int>(zm.VarKind.size()); ++k) n += zm.VarKind[k] == 1;
        break;
      }
      case Coord::Fractional:
        for (int i = 0; i < 3 * cs.NAtCell; ++i) n += cs.Fix[i] ? 0 : 1;
        for (int k = 0; k < 3; ++k) n += cs.CellVarFlag[k] == 1;
        break;
      case Coord::Unset:
        break;
    }
    if (n == 0) {
      n = cs.iCoordType == Coord::Fractional ? 3 * cs.NAtCell : 3 * cs.NAt;
      rec.Task = StrTask::SP;
      if (iOutMode > 0) WriteNoVarsWarning();
    }
    return n;
  }

 private:
  int istr_;
};

// Result of the task of one structure.
struct TaskResult {
  double E = 0.0, Gnorm = 0.0, GeoDiscr = 0.0;
  int iCall = 0;
};

ScanRow MakeScanRow(int nscan, const ScanDef& sd, int i1, int i2, int i3, const TaskResult& r) {
  ScanRow row;
  row.i1 = i1;
  row.i2 = i2;
  row.i3 = i3;
  const ZMatrix& zm = gCtl.zmat;
  for (int k = 0; k < 3; ++k) {
    const int v = sd.ScanVar[k];
    row.Var[k] = (k < nscan && v >= 0 && v < static_cast<int>(zm.VarVal.size())) ? zm.VarVal[v] : 0.0;
  }
  row.E = r.E;
  row.Gnorm = r.Gnorm;
  const EnergyState& es = gEn.es;
  row.Erep = es.Erep;
  row.Eattr = es.Eattr;
  row.Epair = es.Epair;
  row.Egauss = es.Egauss;
  row.EgaussA = es.EgaussA;
  row.rho = es.rho.empty() ? 0.0 : es.rho[0];
  return row;
}

// The end short of its gradient test (gLoc.ShortEnd) of the structure's
// result with gradient norm Gnorm, if any, goes into its record for the
// closing warning.
void RecordShortEnd(double Gnorm) {
  if (gLoc.ShortEnd.empty()) return;
  StrRec& rec = gCtl.store.rec();
  ++rec.nShortOpt;
  rec.ShortGnorm = Gnorm;
  rec.ShortCause = gLoc.ShortEnd;
}

// An optimisation that ended above the energy of its start point (an energy
// that depends on the order of the points: ACKS2 charges) goes into the
// record for the closing warning; rounding is no rise.
void RecordRise(double E) {
  const double E0 = gLoc.StartEnergy;
  if (!Optimises(gCtl.store.rec().Task) || !std::isfinite(E0) || !std::isfinite(E)) return;
  if (!(E - E0 > 1e-10 * std::max(1.0, std::abs(E0)))) return;
  StrRec& rec = gCtl.store.rec();
  ++rec.nRiseOpt;
  rec.RiseStart = E0;
  rec.RiseEnd = E;
}

// The structure's own local optimisation (not one inside a global search).
void OwnLocalOpt(int n, double* X, double* G, TaskResult& r) {
  LocalOpt(n, X, r.E, G, r.Gnorm, r.GeoDiscr, r.iCall);
  RecordShortEnd(r.Gnorm);
  RecordRise(r.E);
}

// Local task at one point, then IRC when the frequencies asked for it.
void LocalPoint(int n, double* X, double* G, TaskResult& r) {
  OwnLocalOpt(n, X, G, r);
  if (gLoc.vib.NimFreqLast > 0 && gCtl.store.rec().IrcDir != 0)
    IrcFollow(n, X);
  else
    IrcNotRun();
}

// Single point, local optimisation or the SCAN grid of a Z-matrix structure.
void LocalTask(int istr, int& n, double* X, double* G, TaskResult& r) {
  const int nscan = gCtl.store.s[istr].rec.NScan;
  if (nscan < 1 || istr >= static_cast<int>(gCtl.zstore.size())) {
    LocalPoint(n, X, G, r);
    return;
  }
  const ScanDef& sd = gCtl.zstore[istr].scan;
  const ZMatrixStore& zs = gCtl.zstore[istr];
  std::array<int, 3> N{}, V{};
  std::array<double, 3> S{};
  for (int k = 0; k < 3; ++k) {
    N[k] = k < nscan ? std::max(0, sd.ScanN[k]) : 0;
    S[k] = k < nscan ? sd.ScanStep[k] : 0.0;
    V[k] = k < nscan ? sd.ScanVar[k] : -1;
  }
  std::vector<ScanRow> rows;
  rows.reserve(static_cast<size_t>(N[0] + 1) * (N[1] + 1) * (N[2] + 1));
  const int iOutMode = gCtl.run.iOutMode;
  const CurStructure& cs = gCtl.cur;
  int p = 0;
  for (int i1 = 0; i1 <= N[0]; ++i1)
    for (int i2 = 0; i2 <= N[1]; ++i2)
      for (int i3 = 0; i3 <= N[2]; ++i3) {
        if (p > 0) {
          LoadZMatrix(istr);
          ZMatrix& zm = gCtl.zmat;
          const std::array<int, 3> idx{i1, i2, i3};
          for (int k = 0; k < nscan; ++k)
            if (V[k] >= 0 && V[k] < static_cast<int>(zm.VarVal.size()) && V[k] < static_cast<int>(zs.VarValSt.size()))
              zm.VarVal[V[k]] = zs.VarValSt[V[k]] + idx[k] * S[k];
          WriteScanPointLine(p + 1, i1, i2, i3);
          if (iOutMode > 0) {
            PrintZMatrix(kStructureReport, 0);
            PrintZMatrix(kStructureReport, 1);
            WriteCoordsFrag(kStructureReport, 4, cs.NAt, cs.iZ.data(), cs.Xyz.data(), 1,
                            " [startcartcoord] Starting coordinates:");
          }
          GeometryToVars(n, X);
        }
        ++p;
        LocalPoint(n, X, G, r);
        // The optimiser's last evaluation may be a finite-difference probe;
        // the energy terms of the row belong to the point itself.
        double Epoint = 0.0;
        CalcEnergy(n, X, Epoint);
        rows.push_back(MakeScanRow(nscan, sd, i1, i2, i3, r));
      }
  WriteScanTable(nscan, V.data(), rows);
}

}  // namespace

void ParametersToTable(int m, const double* X) {
  PotTable& pt = gEn.pot;
  int k = 0;
  for (int i = 0; i < pt.NPot && k < m; ++i) {
    const int np = std::min<int>(pt.PotDef_[i].NumPar, static_cast<int>(pt.ParOpt[i].size()));
    for (int j = 0; j < np && k < m; ++j)
      if (pt.ParOpt[i][j] == 1) pt.Par[i][j] = X[k++];
  }
}

void ProcessStructures(int m, const double* X, double& F) {
  RunControl& run = gCtl.run;
  StructureStore& store = gCtl.store;
  CurStructure& cs = gCtl.cur;

  // Parameters that are not numbers are never evaluated: the pass is a
  // failed evaluation.
  if (!AllFinite(X, X + std::max(m, 0))) {
    F = kBadDiscrep;
    ++store.nNaNParamSets;
    return;
  }
  ParametersToTable(m, X);
  ApplyReaxParamsForBuiltInServer();
  store.StartPass();
  if (run.iPrint > 0) WriteSummaryHeader();

  F = 0.0;
  const int nstr = std::min<int>(store.nstr, static_cast<int>(store.s.size()));
  int baseAbcCyc = gCtl.abc.MaxAbcCyc;
  std::vector<double>& Xv = store.passX;
  std::vector<double>& Gv = store.passG;
  // Each search seeds the run's one generator afresh; a fit, which draws
  // from it too, goes on after a search as if the search had drawn nothing.
  const bool fitOverSearches = run.iTask == RunTask::ParOpt;

  for (int istr = 0; istr < nstr; ++istr) {
    store.istr = istr;
    StoredStructure& st = store.s[istr];
    cs.Resize(st.StrNAt);
    for (int i = 0; i < st.StrNAt; ++i) cs.iZ[i] = st.StrZ[i];
    // IRC never follows the modes of an earlier structure.
    gLoc.vib.NimFreqLast = 0;

    const std::string clusterLabel = run.iTask == RunTask::Growth ? StartGrowthMember(istr, baseAbcCyc) : "";

    const int iOutMode = run.iOutMode;
    if (iOutMode > 0 && run.iPrintLevel == 0) OpenStructureReport(istr, iOutMode);

    double t = 0.0;
    if (iOutMode > 0) {
      Timer(kStructureTimer, TimerAction::Restart, kStructureReport, t);
      Timer(kStructureTimer, TimerAction::PrintDate, kStructureReport, t);
      WriteStructureHead(istr, m, X);
    }

    StructureSetup setup(istr);
    setup.Load(iOutMode);
    int n = setup.CountVariables(iOutMode);

    // Optimisation vector; the packing needs room for every coordinate.
    const size_t room = std::max<size_t>(
        {static_cast<size_t>(n), 3 * static_cast<size_t>(cs.NAt) + 3, static_cast<size_t>(gCtl.zmat.nvars), 1});
    Xv.assign(room, 0.0);
    Gv.assign(room, 0.0);
    GeometryToVars(n, Xv.data());

    TaskResult r;
    bool growthMember = false;
    switch (run.iGeoOptMethod) {
      case GeoOptMethod::Local:
        LocalTask(istr, n, Xv.data(), Gv.data(), r);
        break;
      case GeoOptMethod::ABC: {
        r.Gnorm = 0.0;
        {
          const RandomStreamGuard fitStream(fitOverSearches);
          AbcGeoOpt(n, Xv.data(), r.E);
        }
        SetRunningLmFile("");
        const std::string gptName =
            StructureFileName(gCtl.files.Folder, run.iTask == RunTask::Growth ? clusterLabel : st.StrName, ".gpt");
        const int savedOutMode = run.iOutMode;
        run.iOutMode = 2;
        OpenResultFile(kStructureReport, gptName, "global result file");
        WriteGlobalResultHead(istr);
        st.rec.NimFreq = st.rec.IrcNimFreqFwd = st.rec.IrcNimFreqRev = 0;
        VarsToGeometry(n, Xv.data());
        OwnLocalOpt(n, Xv.data(), Gv.data(), r);
        st.rec.OptGnorm = r.Gnorm;
        st.rec.OptEnergy = r.E;
        st.rec.Ea = cs.NAt > 0 ? -r.E / cs.NAt : 0.0;
        run.iOutMode = savedOutMode;
        WriteGlobalResultEnergies(r.E, st.rec.Ea, r.Gnorm);
        CloseUnit(kStructureReport);
        AppendGrowthTableRow(istr, nstr);
        growthMember = run.iTask == RunTask::Growth;
        break;
      }
      case GeoOptMethod::MMC:
        r.iCall = 0;
        r.GeoDiscr = 0.0;
        {
          const RandomStreamGuard fitStream(fitOverSearches);
          GlobalGeoOptMMC(n, Xv.data(), r.E, r.Gnorm);
        }
        st.rec.OptGnorm = r.Gnorm;
        RecordShortEnd(r.Gnorm);
        SetRunningLmFile("");
        if (run.iPrint > 0) Unit(kJobReport) << '\n';
        break;
    }
    if (run.iGeoOptMethod != GeoOptMethod::Local) IrcNotRun();
    if (!std::isfinite(r.E) || !std::isfinite(r.Gnorm) ||
        !AllFinite(cs.Xyz.begin(), cs.Xyz.begin() + 3 * static_cast<size_t>(cs.NAt)))
      st.rec.NaNResult = true;
    if (growthMember) {
      FlushAllUnits();
      continue;
    }

    const DiscrepancyRecord d = StructureDiscrepancy(istr, r.E, r.GeoDiscr);
    static_cast<DiscrepancyRecord&>(st.rec) = d;

    if (run.iPrint > 0) WriteSummaryRow(istr, r.iCall, r.E, r.Gnorm);
    F += d.Discrep;  // a failed evaluation's structure is marked where its discrepancy is made

    if (run.iOutMode > 0) {
      Timer(kStructureTimer, TimerAction::Elapsed, kStructureReport, t);
      Timer(kStructureTimer, TimerAction::PrintDate, kStructureReport, t);
      WriteCalcTime(kStructureReport, t);
      if (run.iPrintLevel == 0) CloseUnit(kStructureReport);
    }
    // What the structure wrote reaches the disk before the next one starts;
    // a fit passes through its structures at every evaluation of its
    // objective, there the half-second rule holds.
    if (run.iTask == RunTask::ParOpt)
      FlushUnitsWhenDue();
    else
      FlushAllUnits();
  }

  if (FailedEvaluation(F)) ++store.nNaNPasses;
  if (run.iPrint > 0) WriteTotalDiscrepancy(nstr, F);
}

double DifferenceStep(double x) { return 1e-3 * std::max(std::fabs(x), 0.01); }

void ObjectiveAndGradient(const ParObjective& f, int m, double* X, double& F, double* G, const double* lo,
                          const double* hi) {
  f(m, X, F);
  // A failed evaluation has no gradient: the method backs off from its F.
  if (FailedEvaluation(F)) {
    std::fill(G, G + std::max(m, 0), 0.0);
    return;
  }
  for (int i = 0; i < m; ++i) {
    const double saved = X[i];
    const double h = DifferenceStep(saved);
    const bool belowOut = lo && saved - h < lo[i];
    const bool aboveOut = hi && saved + h > hi[i];
    double Fplus = F, Fminus = F, step = 2.0 * h;
    if (!(aboveOut && !belowOut)) {
      X[i] = saved + h;
      f(m, X, Fplus);
    }
    if (!(belowOut && !aboveOut)) {
      X[i] = saved - h;
      f(m, X, Fminus);
    }
    if (belowOut != aboveOut) step = h;
    // A failed evaluation on one side leaves the one-sided difference of the
    // other (no gradient component when both sides failed).
    for (double* Fs : {&Fplus, &Fminus})
      if (FailedEvaluation(*Fs)) *Fs = F, step = h;
    X[i] = saved;
    G[i] = (Fplus - Fminus) / step;
  }
}

void ObjectiveAndGradient(int m, double* X, double& F, double* G) {
  const ParVector& p = gCtl.par;
  const bool bounded = static_cast<int>(p.XLB.size()) >= m && static_cast<int>(p.XUB.size()) >= m;
  ObjectiveAndGradient(ProcessStructures, m, X, F, G, bounded ? p.XLB.data() : nullptr,
                       bounded ? p.XUB.data() : nullptr);
}

}  // namespace torvan
