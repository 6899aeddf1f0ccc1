// Potential parameter fits. Each receives its objective, the structure-set
// driver at the parameter vector X(m), as a callable.
#pragma once

#include "control/process.h"

namespace torvan {

// SQP within the bounds XLB, XUB of the parameter vector.
void ParOptSQP(int m, double* X, double& F, double* G, const ParObjective& objective);
// Truncated Newton in the box [0, 6]; ends the run after its solution table.
void TruncNewtonParamOpt(int m, double* X, double& F, double* G, const ParObjective& objective);
// MMC-SA search within the bounds; X ends as the last state of the chain, F
// as the final pass at the best set.
void ParOptMMC(int m, double* X, double& F, const ParObjective& objective);
// ABC search with scouts with memory within the bounds, keeping the bank of
// best sets in JOB.lm; X ends as the last candidate, F as the final pass at
// bank entry 1.
void ParOptABC(int m, double* X, double& F, const ParObjective& objective);

// The Metropolis test of the MMC-SA fit: a trial Ft whose value is a number
// is accepted when Ft <= F, when F is not a number, or when T > 0 and
// exp(-(Ft - F)/T) > u. A trial that is not a number is rejected; T = 0 is a
// greedy search.
bool MetropolisAccepts(double Ft, double F, double T, double u);

}  // namespace torvan
