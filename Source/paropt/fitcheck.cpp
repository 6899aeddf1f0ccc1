// Checks of a fit's input before its first pass, the start values brought
// into the bounds, and the objective that stops the run when the start gives
// no finite value.
#include "paropt/fitcheck.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "control/input.h"
#include "control/linefile.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/potential.h"
#include "energy/potfamily.h"
#include "energy/state.h"
#include "paropt/bank.h"
#include "paropt/discrepancy.h"
#include "paropt/state.h"
#include "reaxff/potential.h"
#include "reaxff/state.h"

namespace torvan {
namespace {

// Where parameter k of the vector comes from: potential i, parameter j.
struct ParOrigin {
  int i = 0, j = 0;
};

std::vector<ParOrigin> ParameterOrigins(int m) {
  const PotTable& pt = gEn.pot;
  std::vector<ParOrigin> o;
  for (int i = 0; i < pt.NPot && i < MaxPot && static_cast<int>(o.size()) < m; ++i) {
    const int np = std::min<int>(pt.PotDef_[i].NumPar, static_cast<int>(pt.ParOpt[i].size()));
    for (int j = 0; j < np && static_cast<int>(o.size()) < m; ++j)
      if (pt.ParOpt[i][j] == 1) o.push_back({i, j});
  }
  return o;
}

bool IsPairPotential(const PotDef& pd) { return pd.iPotAtoms[0] > 0 && pd.iPotAtoms[1] > 0; }

// "potential 2 (GP 29 29), parameter 3": the block and the position in it.
std::string ParameterName(const ParOrigin& o) {
  const PotDef& pd = gEn.pot.PotDef_[o.i];
  std::string s = "potential " + std::to_string(o.i + 1) + " (" + std::string(TrimRight(PotTypeName(pd.iPotType)));
  if (IsPairPotential(pd)) s += " " + std::to_string(pd.iPotAtoms[0]) + " " + std::to_string(pd.iPotAtoms[1]);
  return s + "), parameter " + std::to_string(o.j + 1);
}

std::string Num(double x) { return LeftAdjust(FmtG(x, 12, 5)); }

// The parameter and where it is set: a row of the sectioned ReaxFF file by
// its item, entry and line; another parameter by the line of its block.
std::string ParameterWhere(const ParOrigin& o) {
  const std::string row = ReaxRowSource(o.i, o.j);
  if (!row.empty()) return ParameterName(o) + " (" + row + ")";
  const PotDef& pd = gEn.pot.PotDef_[o.i];
  if (pd.InputLine <= 0) return ParameterName(o);
  return ParameterName(o) + " (its block at line " + std::to_string(pd.InputLine) + " of " + JobInput().Path() + ")";
}

// Flagged parameters that the fit cannot move: bounds that are equal, or
// (fixedBox) a start outside the truncated-Newton fit's interval [0, 6].
void CheckRoomToMove(int m, const double* X, const std::vector<ParOrigin>& origin, bool fixedBox) {
  const ParVector& p = gCtl.par;
  const double f = gCtl.run.ParBoundaryFactor;
  std::string lines;
  bool reax = false;
  for (int k = 0; k < m && k < static_cast<int>(origin.size()); ++k) {
    if (fixedBox ? X[k] >= 0.0 && X[k] <= 6.0 : p.XLB[k] != p.XUB[k]) continue;
    reax = reax || !ReaxRowSource(origin[k].i, origin[k].j).empty();
    std::string what = ParameterWhere(origin[k]);
    what[0] = 'P';
    lines += "\n ERROR! " + what + ", start value " + Num(X[k]) +
             (fixedBox ? ", lies outside the fixed interval [0, 6] of the truncated-Newton fit."
                       : ", is flagged for the fit with the lower and the upper bound both " + Num(p.XLB[k]) +
                             ": the fit cannot move it.");
  }
  if (lines.empty()) return;
  if (fixedBox)
    FatalError(lines.substr(1) +
               "\n The truncated-Newton fit (PAROPT=TN) keeps every parameter within [0, 6] and would run from "
               "values other than these: fit them with PAROPT (SQP), PAROPT=MC or PAROPT=ABC, which take the "
               "bounds of the input, or fix them.");
  FatalError(lines.substr(1) + "\n A parameter flagged for the fit needs a lower bound below its upper bound: " +
             (reax ? "give its row of the ReaxFF file the bounds in its Xmin and Xmax columns (a converted file "
                     "has 0 and 0 in every row" +
                         std::string(f > 1.0 && f < 1000.0
                                         ? ", and PARBOUNDARYFACTOR gives a row of value 0 the bounds 0 and 0"
                                         : "") +
                         "), or fix it with \"=\"."
                   : "give it bounds apart on the third and fourth value lines of its block, or fix it (flag 0)."));
}

// Whether some structure holds the atoms of a pair potential.
bool PotentialUsed(const PotDef& pd) {
  if (!IsPairPotential(pd)) return true;
  const StructureStore& store = gCtl.store;
  for (int s = 0; s < store.nstr && s < static_cast<int>(store.s.size()); ++s) {
    const std::vector<int>& z = store.s[s].StrZ;
    const auto na = std::count(z.begin(), z.end(), pd.iPotAtoms[0]);
    const auto nb = std::count(z.begin(), z.end(), pd.iPotAtoms[1]);
    // In a periodic cell one atom meets its own images.
    const bool supercell = store.s[s].rec.CoordType == Coord::Fractional || store.s[s].rec.PBC > 0;
    if (pd.iPotAtoms[0] == pd.iPotAtoms[1] ? (na >= 2 || (na == 1 && supercell)) : (na >= 1 && nb >= 1)) return true;
  }
  return false;
}

std::string StructureLine(int istr, int t) {
  const StoredStructure& st = gCtl.store.s[istr];
  if (t < 0 || t >= MaxStrLines) return std::string();
  return "\n Structure line: " + std::string(TrimRight(st.rec.StrCmd[t]));
}

// Every symbol of every expression is defined by the structures' SAVE names
// or by the quantities the discrepancy defines.
void CheckExpressionSymbols() {
  const StructureStore& store = gCtl.store;
  std::set<std::string> known = {"E", "N", "PI", "I"};
  bool freq = false;
  for (int s = 0; s < store.nstr; ++s) {
    if (store.s[s].rec.FreqFlag >= 1) freq = true;
    for (const DiscrepancyStep& step : PlanOf(s).steps)
      for (const CompiledAssignment& a : step.saves)
        if (!a.name().empty()) known.insert(a.name());
  }
  if (freq) known.insert(std::begin(kFrequencySymbols), std::end(kFrequencySymbols));
  for (int s = 0; s < store.nstr; ++s) {
    for (const DiscrepancyStep& step : PlanOf(s).steps) {
      std::vector<const CompiledExpression*> exprs = {&step.first, &step.second};
      for (const CompiledAssignment& a : step.saves) exprs.push_back(&a.expression());
      for (const CompiledExpression* ce : exprs)
        for (const ExprToken& tok : ce->postfix()) {
          if (tok.type != 'S' || tok.operand != ExprToken::Operand::Symbol || known.count(tok.name)) continue;
          FatalError(" ERROR! Structure " + store.Name(s) + ": the expression " + ce->text() + " names the symbol " +
                     tok.name + ", which no structure saves and the fit does not define (E, N, PI, I" +
                     (freq ? ", FH, F1, F7, FS, FA" : "") + " and the SAVE names)." + StructureLine(s, step.line));
        }
    }
  }
}

// A structure adds to F: an energy or frequency expression, an optimised
// geometry or Z-matrix variables, each with a weight above 0.
bool HasTarget(int s) {
  const StoredStructure& st = gCtl.store.s[s];
  // The weights as WEIGHT leaves them (the last value of each position counts).
  DiscrepancyRecord w;
  DefaultWeights(w);
  bool energy = false, freq = false;
  for (const DiscrepancyStep& step : PlanOf(s).steps) {
    if (step.kind == DiscrepancyStep::Kind::Weight) ApplyWeights(step, w);
    if (step.kind == DiscrepancyStep::Kind::EDiscrep) energy = true;
    if (step.kind == DiscrepancyStep::Kind::FDiscrep && st.rec.FreqFlag >= 1) freq = true;
  }
  const bool zmatrix = st.rec.CoordType == Coord::ZMatrix || st.rec.CoordType == Coord::MZ;
  const bool geometry = Optimises(st.rec.Task) && (w.Wg > 0.0 || (zmatrix && w.Wv > 0.0));
  return w.Wt > 0.0 && (geometry || (energy && w.We > 0.0) || (freq && w.Wf > 0.0));
}

// Gaussian 09 computes a structure whole unless the built-in minimisers must
// hold part of it (a SCAN, Z-matrix variables, cell lengths, frozen atoms).
bool AllFromGaussian() {
  const StructureStore& store = gCtl.store;
  for (int s = 0; s < store.nstr; ++s) {
    const StrRec& r = store.s[s].rec;
    if (r.NScan != 0 || r.OptCoord == Coord::ZMatrix || r.CoordType == Coord::Fractional || r.Task == StrTask::POPT)
      return false;
  }
  return true;
}

// The ABCINIT files of an ABC fit: each one is read; they seed the starting
// population of INIT=GAUSS and the memory scouts of SCOUTMEMO. Their sets go
// into the scout memory here, before the first pass, so that a file the
// reader refuses (a bank cut in an entry) stops the run before any energy.
void CheckAbcInitFiles(int m, const double* X) {
  const AbcInitFiles& files = gCtl.abcInit;
  if (files.nAbcInit <= 0 || gCtl.run.iParOptMethod != ParOptMethod::ABC) return;
  for (int f = 0; f < files.nAbcInit && f < static_cast<int>(files.AbcInitFile.size()); ++f) {
    std::string text;
    if (ReadFileWithin(JobRelativePath(gCtl.files.Folder, files.AbcInitFile[f]), kMaxInputFileBytes, "ABCINIT file",
                       text, ReadOf::StartInput) != FileRead::Ok)
      AbcInitCannotOpen(files.AbcInitFile[f]);
  }
  if (gCtl.abc.iInitDistr == 1 || gCtl.abc.iScoutMemo > 0)
    InitScoutMemory(X, m);
  else
    WriteWarning(
        " WARNING! The ABCINIT files seed the starting population of INIT=GAUSS and the scouts of "
        "SCOUTMEMO: with INIT=RAND and no SCOUTMEMO the sources are drawn uniformly within the bounds and the "
        "files are not read.");
}

}  // namespace

void CheckFitInput(int m, double* X, bool fixedBox) {
  const ParVector& p = gCtl.par;
  const StructureStore& store = gCtl.store;
  const std::vector<ParOrigin> origin = ParameterOrigins(m);
  // Bounds read from the block's third and fourth value lines; a fit within
  // bounds of 0 would move every flagged parameter to 0.
  for (int k = 0; k < m && k < static_cast<int>(origin.size()) && !fixedBox; ++k) {
    const PotDef& pd = gEn.pot.PotDef_[origin[k].i];
    if (pd.BoundLines >= 2) continue;
    FatalError(" ERROR! Potential " + std::to_string(origin[k].i + 1) + " (" +
               std::string(TrimRight(PotTypeName(pd.iPotType))) + ", line " + std::to_string(pd.InputLine) + " of " +
               JobInput().Path() + ") flags parameters for the fit, but its block has " +
               (pd.BoundLines == 0 ? "no bound lines" : "no upper-bound line") +
               ": give the lower and the upper bounds of its parameters as its third and fourth value lines.");
  }
  for (int k = 0; k < m && k < static_cast<int>(origin.size()) && !fixedBox; ++k)
    if (!std::isfinite(p.XUB[k] - p.XLB[k]))
      FatalError(" ERROR! The bounds " + Num(p.XLB[k]) + " and " + Num(p.XUB[k]) + " of " + ParameterName(origin[k]) +
                 " span more than the range of reals: give bounds whose difference is a number.");
  for (int k = 0; k < m && k < static_cast<int>(origin.size()); ++k)
    if (!fixedBox && p.XLB[k] > p.XUB[k])
      FatalError(" ERROR! The lower bound " + Num(p.XLB[k]) + " of " + ParameterName(origin[k]) +
                 " lies above its upper bound " + Num(p.XUB[k]) + ": the fit has no room for it.");
  if (!fixedBox) CheckRoomToMove(m, X, origin, false);
  if (gEn.es.iServer == Server::Gaussian09 && AllFromGaussian())
    FatalError(
        " ERROR! The fit runs with SERVER=(PROG=G09): Gaussian 09 computes the energy of every structure, so "
        "the flagged parameters of the potential blocks cannot change F. Fit with the built-in energy or LAMMPS.");
  CheckAbcInitFiles(m, X);
  // The ABC fit copies the sectioned ReaxFF file at each new best set.
  if (gCtl.run.iParOptMethod == ParOptMethod::ABC && ReaxIsLastPotential()) KeepReaxCopySource(gReax.files.ReaxRpsName);
  if (store.nstr < 1)
    FatalError(" ERROR! The fit has no reference structure: give the structures (@NAME lines) after the potentials.");
  bool target = false;
  for (int s = 0; s < store.nstr && !target; ++s) target = HasTarget(s);
  if (!target)
    FatalError(
        " ERROR! No structure of the fit has a target: give EDISCREP, FDISCREP with FREQ, an optimised "
        "geometry or Z-matrix variables, each with a weight above 0 (WEIGHT=(Wt,Wg,We,Wv,Wf)).");
  CheckExpressionSymbols();

  if (fixedBox) CheckRoomToMove(m, X, origin, true);
  for (int k = 0; k < m && k < static_cast<int>(origin.size()) && !fixedBox; ++k) {
    if (X[k] < p.XLB[k] || X[k] > p.XUB[k]) {
      const bool below = X[k] < p.XLB[k];
      WriteWarning(" WARNING! The start value " + Num(X[k]) + " of " + ParameterName(origin[k]) + " lies " +
                   (below ? "below the lower" : "above the upper") + " bound and is moved to " +
                   Num(below ? p.XLB[k] : p.XUB[k]) + ".");
      X[k] = below ? p.XLB[k] : p.XUB[k];
    }
  }
  std::set<int> warned;
  for (int k = 0; k < m && k < static_cast<int>(origin.size()); ++k) {
    const int i = origin[k].i;
    if (warned.count(i) || PotentialUsed(gEn.pot.PotDef_[i])) continue;
    warned.insert(i);
    WriteWarning(" WARNING! No structure holds the atoms of potential " + std::to_string(i + 1) + ": its flagged " +
                 "parameters (" + ParameterName(origin[k]) + " first) do not change F.");
  }
}

ParObjective StartCheckedObjective(const ParObjective& f) {
  auto first = std::make_shared<bool>(true);
  return [f, first](int m, const double* X, double& F) {
    if (!*first) return f(m, X, F);
    *first = false;
    const int before = gFit.NonFiniteDiscrep;
    f(m, X, F);
    if (std::isfinite(F) && gFit.NonFiniteDiscrep == before) return;
    std::string names;
    const StructureStore& store = gCtl.store;
    for (int s = 0; s < store.nstr; ++s)
      if (FailedEvaluation(store.s[s].rec.Discrep)) names += (names.empty() ? "" : ", ") + store.Name(s);
    FatalError(" ERROR! The objective F is not finite at the start values" +
               (names.empty() ? std::string(".") : ": the discrepancy of " + names + " is not a number.") +
               " Check the start values and the structures.");
  };
}

}  // namespace torvan
