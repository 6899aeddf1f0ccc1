// Energy entries of the current structure.
#pragma once

namespace torvan {

// Sets the geometry from the optimisation vector X(n) and returns the energy
// summed over the potential table. GradC then holds the analytic Cartesian
// gradient of the built-in types (when iNumer is 0). X is in and out: an
// energy server that moves the structure (LAMMPS minimising the atoms of a
// cell) hands the new geometry back in X.
void CalcEnergy(int n, double* X, double& F);
// Step of the numerical gradient, in the units of the variables (Angstrom):
// small enough that the ReaxFF five-point truncation error stays below the
// gradient test of an optimisation. At 3e-4 it was 3e-5 kcal/mol/A at the
// D3h minimum of cyclopropane, whose bond, overcoordination and torsion
// slopes of up to 205 kcal/mol/A cancel there (a test of about 3e-6); at
// 1.5e-4 it is 2e-6, the rounding still below 1e-7.
inline constexpr double kNumGradStep = 1.5e-4;

// Energy and gradient with respect to the n optimisation variables: gathered
// from GradC for Cartesian variables with iNumer 0, else five-point central
// differences (8(E(x+h) - E(x-h)) - (E(x+2h) - E(x-2h)))/12h with step h =
// kNumGradStep, 4n+1 energies (iGradMode 1 or 2). On return the geometry is that of X, which an energy server may
// have rewritten as for CalcEnergy.
void CalcEnergyGrad(int n, double* X, double& F, double* G);

// Gaussian 09 is the server and the potential table is empty: the energy of
// every structure is Gaussian's.
bool G09GivesWholeEnergy();

// StrDiam of the current geometry as CalcEnergy measures it, for a geometry
// that an energy server computed or moved without CalcEnergy.
void MeasureStructureDiameter();

}  // namespace torvan
