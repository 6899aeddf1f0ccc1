// Potential parameter fits. Each receives its objective, the structure-set
// driver at the parameter vector X(m), as a callable.
#pragma once

#include "control/process.h"

namespace torvan {

// SQP within the bounds XLB, XUB of the parameter vector.
void ParOptSQP(int m, double* X, double& F, double* G, const ParObjective& objective);
// Truncated Newton in the box [0, 6]; ends the run after its solution table.
void TruncNewtonParamOpt(int m, double* X, double& F, double* G, const ParObjective& objective);
void ParOptMMC(int m, double* X, double& F, const ParObjective& objective);
void ParOptABC(int m, double* X, double& F, const ParObjective& objective);

}  // namespace torvan
