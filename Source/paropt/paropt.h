// Potential parameter fits. Each receives its objective, the structure-set
// driver at the parameter vector X(m), as a callable.
#pragma once

#include <functional>

namespace torvan {

// F at the parameter vector X(m).
using ParObjective = std::function<void(int m, const double* X, double& F)>;
// F and its gradient G(m) at X(m) (X is restored on return).
using ParObjectiveGrad = std::function<void(int m, double* X, double& F, double* G)>;

void ParOptSQP(int m, double* X, double& F, double* G, const ParObjectiveGrad& objective);
void TruncNewtonParamOpt(int m, double* X, double& F, double* G, const ParObjectiveGrad& objective);
void ParOptMMC(int m, double* X, double& F, const ParObjective& objective);
void ParOptABC(int m, double* X, double& F, const ParObjective& objective);

}  // namespace torvan
