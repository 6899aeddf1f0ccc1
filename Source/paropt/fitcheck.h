// The input of a fit checked before its first pass.
#pragma once

#include "control/process.h"

namespace torvan {

// Stops with " ERROR!" naming the potential or the structure line for a
// flagged parameter whose lower bound lies above its upper bound or equals it
// (a ReaxFF row named by its item, entry and line), a fit without structures
// or without any target, and an expression symbol that no SAVE and no
// quantity of the discrepancy defines. fixedBox (the truncated-Newton fit,
// which ignores the bounds): a start value outside [0, 6] stops, naming each
// such parameter. Otherwise moves a start value X(k) outside its bounds to the
// nearer bound with a WARNING. Warns of flagged parameters of a potential
// whose atoms no structure holds.
void CheckFitInput(int m, double* X, bool fixedBox);

// The objective f whose first call stops the run with " ERROR!" when F or a
// structure's discrepancy is not finite there.
ParObjective StartCheckedObjective(const ParObjective& f);

}  // namespace torvan
