// Energy entries of the current structure.
#pragma once

namespace torvan {

// Sets the geometry from the optimisation vector X(n) and returns the energy
// summed over the potential table.
void CalcEnergy(int n, const double* X, double& F);
// Energy and gradient with respect to the n optimisation variables; on return
// the geometry is that of X.
void CalcEnergyGrad(int n, const double* X, double& F, double* G);

}  // namespace torvan
