// Structure-set driver: one pass over all stored structures at the
// parameter vector X, and the gradient of that objective by differences.
#pragma once

#include <functional>

namespace torvan {

// F at the parameter vector X: the sum of the structures' discrepancies; a
// vector with a value that is not a number is not evaluated (F = 9.99999e104).
void ProcessStructures(int m, const double* X, double& F);
// Writes X into the flagged parameters (ParOpt 1) of the potential table:
// potentials in table order, then parameters in order, as the parameter
// vector was collected.
void ParametersToTable(int m, const double* X);

// The objective of a fit: F at the parameter vector X.
using ParObjective = std::function<void(int m, const double* X, double& F)>;

// The difference step of a parameter x: 0.1 % of its magnitude, and 1e-5 for
// |x| below 0.01, so that the step follows the parameter's unit.
double DifferenceStep(double x);
// F = f(X) and G by central differences, (F(x+h) - F(x-h))/2h with h =
// DifferenceStep(x(i)), 2m+1 evaluations; where x(i) - h or x(i) + h alone
// would leave [lo(i), hi(i)] the one-sided difference that stays inside (lo,
// hi null: no bounds). X is changed during the call and restored. A failed
// evaluation (F of 9.99999e104 or more) at X has no gradient (G = 0, no
// difference passes); one on a side of a difference leaves the one-sided
// difference of the other side.
void ObjectiveAndGradient(const ParObjective& f, int m, double* X, double& F, double* G, const double* lo,
                          const double* hi);
// ProcessStructures within the bounds XLB, XUB of the parameter vector.
void ObjectiveAndGradient(int m, double* X, double& F, double* G);

}  // namespace torvan
