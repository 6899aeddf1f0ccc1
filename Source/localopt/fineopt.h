// High-accuracy re-optimisation of one minimum by Newton steps with a
// numerical Hessian and exact line minimisations, with optional frequencies;
// and the numerical Hessian itself.
#pragma once

#include <vector>

namespace torvan {

// The four gradients of the difference stencil, kept by a caller that builds
// many Hessians.
struct NumHessianWork {
  std::vector<double> gm2, gm1, gp1, gp2;
  void Size(int n);
};

// Difference step of the numerical Hessian: 1e-4 A when LAMMPS gives EAM
// forces (an EAM potential with LAMMPS as the server, Cartesian variables,
// analytic gradient); 1e-3 A when the built-in code computes the job's REAX
// potential and the variables are Cartesian; else 0.01 A.
double HessianStep();

// H (N x N, column-major) by five-point central differences of the gradient
// with h = HessianStep() or the step given: H(j, i) = dG(i)/dX(j), not
// symmetrised; 4N gradient evaluations. X is perturbed and restored, and the
// current geometry is set back from it on return.
void NumHessian(int N, double* X, double* H);
void NumHessian(int N, double* X, double* H, NumHessianWork& work);
void NumHessian(int N, double* X, double* H, NumHessianWork& work, double h);

// Re-optimises the NAt atoms at X (3 NAt Cartesian coordinates, Angstrom)
// as the current structure, every coordinate a variable, and writes its log
// to unit 2, the monitor file the caller has opened. Ends on the convergence
// test (Gnorm < 1e-6, Grms < 1e-5, Gmax < 1e-4), on a stall, on a Hessian row
// of zeros (a coordinate no potential term reaches) or after 300 cycles. On
// return E, Gnorm and X belong to one point, X shifted to its centre of mass
// and the current structure at X. With iFreq not 0, Freq of the vibrational
// data holds the 3 NAt frequencies there (ascending, cm-1); its modes and
// imaginary count are not touched. Needs Mass(1..NAt) of the current
// structure.
void FineOpt(int NAt, int iFreq, double& E, double& Gnorm, double* X);

}  // namespace torvan
