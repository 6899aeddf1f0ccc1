// Discrepancy of one structure from its reference data: the energy and
// frequency terms of the user's expressions (SAVE, WEIGHT, EDISCREP, VDISCREP,
// FDISCREP on the structure lines), the geometric term of the local
// optimiser and the Z-matrix term.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "control/state.h"
#include "paropt/evaluator.h"

namespace torvan {

inline constexpr int MaxVDiscrWeights = 50;
// The discrepancy given to a structure whose terms are not finite.
inline constexpr double kBadDiscrep = 9.99999e104;
// The symbols of the frequencies that FDISCREP expressions read: the highest,
// the first, the seventh, their sum and their mean.
inline constexpr const char* kFrequencySymbols[5] = {"FH", "F1", "F7", "FS", "FA"};
// F of a failed evaluation: kBadDiscrep or more, or not a number.
inline bool FailedEvaluation(double F) { return !(F < kBadDiscrep); }

// The discrepancy keywords of one structure as scanned from its lines, in
// the order they are applied.
struct DiscrepancyStep {
  enum class Kind { Save, Weight, EDiscrep, VDiscrep, FDiscrep };
  Kind kind = Kind::Save;
  std::vector<CompiledAssignment> saves;  // SAVE
  std::vector<double> values;             // WEIGHT, VDISCREP
  CompiledExpression first, second;       // EDISCREP, FDISCREP
  int line = -1;                          // the structure line it stands on (0-based)
};

// The weights before a structure's WEIGHT keywords: 1 each.
inline void DefaultWeights(DiscrepancyRecord& d) { d.We = d.Wg = d.Wv = d.Wf = d.Wt = 1.0; }
// A WEIGHT step: its values are Wt, Wg, We, Wv and Wf, in that order.
inline void ApplyWeights(const DiscrepancyStep& step, DiscrepancyRecord& d) {
  double* w[5] = {&d.Wt, &d.Wg, &d.We, &d.Wv, &d.Wf};
  for (size_t k = 0; k < step.values.size() && k < 5; ++k) *w[k] = step.values[k];
}

struct DiscrepancyPlan {
  std::array<std::string, MaxStrLines> lines{};  // the structure lines the plan was made from
  std::vector<DiscrepancyStep> steps;
  // A failed expression is reported once per run for each keyword.
  bool warnedSave = false, warnedE = false, warnedF = false;
  // Remembered positions of the symbols defined at every call.
  std::array<int, 7> slot{-1, -1, -1, -1, -1, -1, -1};
  std::array<uint32_t, 7> gen{};
};

// The scanned keywords of structure istr (0-based), scanned again when its
// lines have changed.
DiscrepancyPlan& PlanOf(int istr);

// The discrepancy of structure istr (0-based) with energy E and the task's
// geometric discrepancy GeoDiscr: Discrep = Wt*(We*Ediscr + Wg*GeoDiscr +
// Wv*Vdiscr + Wf*Fdiscr), the weights 1 unless the structure gives them. It
// is stored in the structure's record and, with iOutMode > 0, reported on
// the structure report stream. A total or an energy that is not finite (a
// failed evaluation) gives kBadDiscrep and marks the structure's result as
// not a number.
DiscrepancyRecord StructureDiscrepancy(int istr, double E, double GeoDiscr);

}  // namespace torvan
