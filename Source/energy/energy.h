// Energy entries of the current structure.
#pragma once

namespace torvan {

// Sets the geometry from the optimisation vector X(n) and returns the energy
// summed over the potential table. GradC then holds the analytic Cartesian
// gradient of the built-in types (when iNumer is 0). With LAMMPS or Gaussian
// 09 as the energy server X may receive the geometry they hand back.
void CalcEnergy(int n, const double* X, double& F);
// Energy and gradient with respect to the n optimisation variables: gathered
// from GradC for Cartesian variables with iNumer 0, else forward differences
// with step 0.01 (iGradMode 1 or 2). On return the geometry is that of X.
void CalcEnergyGrad(int n, const double* X, double& F, double* G);

}  // namespace torvan
