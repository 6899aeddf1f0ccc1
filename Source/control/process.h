// Structure-set driver: one pass over all stored structures at the
// parameter vector X, and its forward-difference gradient.
#pragma once

namespace torvan {

void ProcessStructures(int m, const double* X, double& F);
void ObjectiveAndGradient(int m, double* X, double& F, double* G);

}  // namespace torvan
