// Structure-set driver: one pass over all stored structures at the
// parameter vector X, and the gradient of that objective by differences.
#pragma once

#include <functional>

namespace torvan {

void ProcessStructures(int m, const double* X, double& F);

// The objective of a fit: F at the parameter vector X.
using ParObjective = std::function<void(int m, const double* X, double& F)>;

// F = f(X) and G by central differences with step 0.01, (F(x+h) - F(x-h))/2h,
// 2m+1 evaluations; where x(i) - 0.01 or x(i) + 0.01 alone would leave
// [lo(i), hi(i)] the one-sided difference that stays inside (lo, hi null: no
// bounds). X is changed during the call and restored.
void ObjectiveAndGradient(const ParObjective& f, int m, double* X, double& F, double* G, const double* lo,
                          const double* hi);
// ProcessStructures within the bounds XLB, XUB of the parameter vector.
void ObjectiveAndGradient(int m, double* X, double& F, double* G);

}  // namespace torvan
