#include "paropt/discrepancy.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "control/fortformat.h"
#include "control/strutil.h"
#include "control/text.h"
#include "control/units.h"
#include "localopt/state.h"
#include "paropt/state.h"

namespace torvan {
namespace {

// Positions of the symbols defined at every call, in DiscrepancyPlan::slot.
enum SymbolSlot { SlotE, SlotN, SlotFH, SlotF1, SlotF7, SlotFS, SlotFA };

std::string Trimmed(std::string_view s) { return std::string(TrimRight(s)); }

// A keyword's value as an expression: left-adjusted, blanks and control
// characters removed.
std::string ExpressionText(const std::string& v) {
  std::string s = v;
  RemoveBlanks(s);
  return s;
}

DiscrepancyPlan ScanLines(const std::array<std::string, MaxStrLines>& lines) {
  DiscrepancyPlan plan;
  plan.lines = lines;
  KeywordValues kv;
  for (int t = 0; t < static_cast<int>(lines.size()); ++t) {
    const std::string& raw = lines[t];
    if (IsBlankText(raw)) break;
    const std::string line = ToUpperLine(raw);
    const size_t first = plan.steps.size();
    if (FindKeyword("SAVE", line, 0, kv)) {
      DiscrepancyStep st;
      st.kind = DiscrepancyStep::Kind::Save;
      for (int i = 0; i < kv.nval; ++i) st.saves.emplace_back(ExpressionText(kv.sval[i]));
      plan.steps.push_back(std::move(st));
    }
    if (FindKeyword("WEIGHT", line, 0, kv)) {
      DiscrepancyStep st;
      st.kind = DiscrepancyStep::Kind::Weight;
      st.values.assign(kv.rval.begin(), kv.rval.begin() + std::min(kv.nval, 5));
      plan.steps.push_back(std::move(st));
    }
    const auto pair = [&](DiscrepancyStep::Kind kind) {
      DiscrepancyStep st;
      st.kind = kind;
      st.first = CompiledExpression(kv.nval >= 1 ? ExpressionText(kv.sval[0]) : std::string());
      st.second = CompiledExpression(kv.nval >= 2 ? ExpressionText(kv.sval[1]) : std::string());
      plan.steps.push_back(std::move(st));
    };
    if (FindKeyword("EDISCREP", line, 0, kv)) pair(DiscrepancyStep::Kind::EDiscrep);
    if (FindKeyword("VDISCREP", line, 0, kv)) {
      DiscrepancyStep st;
      st.kind = DiscrepancyStep::Kind::VDiscrep;
      st.values.assign(kv.rval.begin(), kv.rval.begin() + std::min(kv.nval, MaxVDiscrWeights));
      plan.steps.push_back(std::move(st));
    }
    if (FindKeyword("FDISCREP", line, 0, kv)) pair(DiscrepancyStep::Kind::FDiscrep);
    for (size_t k = first; k < plan.steps.size(); ++k) plan.steps[k].line = t;
  }
  return plan;
}

}  // namespace

// The plan of structure istr; its lines are scanned once and scanned again
// only when they have changed.
DiscrepancyPlan& PlanOf(int istr) {
  auto& plans = gFit.plans;
  if (static_cast<int>(plans.size()) <= istr) plans.resize(istr + 1);
  const auto& lines = gCtl.store.s[istr].rec.StrCmd;
  DiscrepancyPlan& plan = plans[istr];
  if (plan.lines != lines) plan = ScanLines(lines);
  return plan;
}

namespace {

// Once per structure and flag, to the job report; of each kind (the caller's
// place) at most kWarningsPerKind stand there.
void Warn(bool& warned, int istr, const std::string& what, WarningPlace kind = WarningPlace::Here()) {
  if (warned) return;
  warned = true;
  WriteWarning(" WARNING! Structure " + std::string(Trimmed(gCtl.store.s[istr].StrName)) + ": " + what, WarnAlso::None,
               kind);
}

// Evaluates one expression of EDISCREP or FDISCREP into x. An expression
// that fails counts as 0.0 (not as the value of the same keyword on an
// earlier structure line) and is reported once; a value that is not finite
// (the energy of a failed evaluation) sets x to it, so that the structure's
// discrepancy is not finite either.
void EvaluateInto(const CompiledExpression& ce, double& x, bool& warned, int istr, const char* keyword) {
  Complex v;
  const int code = Evaluate(ce, v);
  if (EvalSucceeded(code)) {
    x = v.real();
    return;
  }
  x = 0.0;
  Warn(warned, istr,
       std::string(keyword) + " expression " + ce.text() + " fails (error code " + std::to_string(code) +
           ") and counts as 0.0");
}

// The frequencies of the last Hessian: n of them, fewer than 3N when atoms
// are frozen.
void DefineFrequencySymbols(DiscrepancyPlan& plan) {
  const std::vector<double>& f = gLoc.vib.Freq;
  const int n = static_cast<int>(f.size());
  double sum = 0.0;
  for (double v : f) sum += v;
  const double values[5] = {n > 0 ? f[n - 1] : 0.0, n > 0 ? f[0] : 0.0, n >= 7 ? f[6] : 0.0, sum,
                            n > 0 ? sum / n : 0.0};
  for (int k = 0; k < 5; ++k)
    DefineSymbolCached(kFrequencySymbols[k], Complex(values[k], 0.0), plan.slot[SlotFH + k], plan.gen[SlotFH + k]);
}

// Z-matrix term: each variable reference of rows 2.. adds its weighted
// squared deviation from the input value.
double ZMatrixDiscrepancy(int istr, const std::array<double, MaxVDiscrWeights>& weight) {
  const ZMatrix& zm = gCtl.zmat;
  if (zm.natoms < 2 || istr >= static_cast<int>(gCtl.zstore.size())) return 0.0;
  const ZMatrixStore& zs = gCtl.zstore[istr];
  const int rows = std::min(zm.natoms, zs.natomsSt);
  double sum = 0.0;
  for (int r = 1; r < rows; ++r)
    for (int k = 0; k < 3; ++k) {
      const int v = zs.ZmVarIdxSt[3 * r + k];
      if (v < 0 || v >= zs.nvarsSt || v >= static_cast<int>(zm.VarVal.size()) || zs.VarKindSt[v] != VarKindVariable)
        continue;
      double w = v < MaxVDiscrWeights ? weight[v] : -1.0;
      // Default: lengths 100 (a distance, or any value of a Cartesian row), angles 1.
      if (w < 0.0) w = (k == 0 || zs.ZmKindSt[r] == ZmKindCartesian) ? 100.0 : 1.0;
      const double d = zm.VarVal[v] - zs.VarValSt[v];
      sum += w * d * d;
    }
  return sum;
}

void WriteReport(int istr, double E, double E1, double E2, const DiscrepancyRecord& d) {
  const StoredStructure& st = gCtl.store.s[istr];
  const int nat = gCtl.cur.NAt;
  std::ostream& os = Unit(kStructureReport);
  os << " Structure name                      :" << Trimmed(st.StrName) << '\n';
  FWrite(os, "(A,I15)", {" Number of atoms         N           :", nat});
  FWrite(os, "(A,I15)", {" Optimization cycles                 :", st.rec.OptCyc});
  const auto real = [&](const char* label, double v) { FWrite(os, "(A,F15.6)", {label, v}); };
  real(" Structure energy        E           :", E);
  real(" Atomization energy     -E/N         :", nat > 0 ? -E / nat : 0.0);
  real(" Adjustable energy       E1          :", E1);
  real(" Reference  energy       E2          :", E2);
  real(" Optimized Gnorm         Gnorm       :", st.rec.OptGnorm);
  real(" Energy weighting factor We          :", d.We);
  real(" Energy discrepancy  ED=(E1-E2)**2   :", d.Ediscr);
  real(" Geo weighting factor    Wg          :", d.Wg);
  real(" Geo discrepancy  GD=Sum(Xi-X0)**2   :", d.GeoDiscr);
  real(" ZM variables weighting factor Wv    :", d.Wv);
  real(" ZM discrepancy   VD=Sum(Vi-V0)**2   :", d.Vdiscr);
  real(" Freq weighting factor   Wf          :", d.Wf);
  real(" Freq discrepancy FD=   (F-F0)**2    :", d.Fdiscr);
  real(" Total weighting factor  Wt          :", d.Wt);
  FWrite(os, "(A,F15.6,A)",
         {" Total discrepancy       Discrep     :", d.Discrep, "  <- Discrep = Wt * (We*DE + Ge*GD + Wv*VD + Wf*FD)"});
}

}  // namespace

DiscrepancyRecord StructureDiscrepancy(int istr, double E, double GeoDiscr) {
  StoredStructure& st = gCtl.store.s[istr];
  DiscrepancyPlan& plan = PlanOf(istr);
  DiscrepancyRecord d;
  DefaultWeights(d);
  d.GeoDiscr = GeoDiscr;
  double E1 = 0.0, E2 = 0.0, F1 = 0.0, F2 = 0.0;
  // Z-matrix variable weights; -1 stands for the default.
  const bool zmatrix = st.rec.CoordType == Coord::ZMatrix || st.rec.CoordType == Coord::MZ;
  std::array<double, MaxVDiscrWeights> weight;
  if (zmatrix) weight.fill(-1.0);
  const bool freq = st.rec.FreqFlag >= 1;

  DefineSymbolCached("E", Complex(E, 0.0), plan.slot[SlotE], plan.gen[SlotE]);
  DefineSymbolCached("N", Complex(gCtl.cur.NAt, 0.0), plan.slot[SlotN], plan.gen[SlotN]);
  if (freq) DefineFrequencySymbols(plan);

  for (const DiscrepancyStep& step : plan.steps) {
    switch (step.kind) {
      case DiscrepancyStep::Kind::Save:
        for (const CompiledAssignment& a : step.saves) {
          const int code = a.Run();
          if (!EvalSucceeded(code))
            Warn(plan.warnedSave, istr,
                 "SAVE assignment " + a.line() + " fails (error code " + std::to_string(code) + "); " +
                     (a.name().empty() ? std::string("nothing") : a.name()) + " keeps its previous value");
        }
        break;
      case DiscrepancyStep::Kind::Weight:
        ApplyWeights(step, d);
        break;
      case DiscrepancyStep::Kind::EDiscrep:
        EvaluateInto(step.first, E1, plan.warnedE, istr, "EDISCREP");
        EvaluateInto(step.second, E2, plan.warnedE, istr, "EDISCREP");
        d.Ediscr = (E1 - E2) * (E1 - E2);
        break;
      case DiscrepancyStep::Kind::VDiscrep:
        if (zmatrix) std::copy(step.values.begin(), step.values.end(), weight.begin());
        break;
      case DiscrepancyStep::Kind::FDiscrep:
        if (!freq) break;
        EvaluateInto(step.first, F1, plan.warnedF, istr, "FDISCREP");
        EvaluateInto(step.second, F2, plan.warnedF, istr, "FDISCREP");
        d.Fdiscr = 1e-4 * (F1 - F2) * (F1 - F2);
        break;
    }
  }
  d.Vdiscr = zmatrix ? ZMatrixDiscrepancy(istr, weight) : 0.0;
  d.Discrep = d.Wt * (d.We * d.Ediscr + d.Wf * d.Fdiscr + d.Wv * d.Vdiscr + d.Wg * d.GeoDiscr);
  // A structure whose energy or discrepancy is not finite is a failed
  // evaluation: a large finite value that loses every comparison of the fits.
  if (!std::isfinite(d.Discrep) || !std::isfinite(E)) {
    d.Discrep = kBadDiscrep;
    st.rec.NaNResult = true;
    ++gFit.NonFiniteDiscrep;
  }
  static_cast<DiscrepancyRecord&>(st.rec) = d;
  if (gCtl.run.iOutMode > 0) WriteReport(istr, E, E1, E2, d);
  return d;
}

}  // namespace torvan
