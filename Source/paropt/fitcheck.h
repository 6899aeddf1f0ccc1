// The input of a fit checked before its first pass.
#pragma once

#include "control/process.h"

namespace torvan {

// Stops with " ERROR!" naming the potential or the structure line for a
// flagged parameter whose lower bound lies above its upper bound, a fit
// without structures or without any target, and an expression symbol that no
// SAVE and no quantity of the discrepancy defines. Moves a start value X(k)
// outside its bounds (fixedBox: outside [0, 6]) to the nearer bound with a
// WARNING, and warns of flagged parameters of a potential whose atoms no
// structure holds.
void CheckFitInput(int m, double* X, bool fixedBox);

// The objective f whose first call stops the run with " ERROR!" when F or a
// structure's discrepancy is not finite there.
ParObjective StartCheckedObjective(const ParObjective& f);

}  // namespace torvan
