// Newton minimiser stepping along the eigenvectors of a fresh numerical
// Hessian, and the numerical Hessian with rough frequencies.
#pragma once

namespace torvan {

// Minimises the energy of the current structure from X (N variables): per
// iteration the Hessian, its eigenvectors (unsorted) and the step
// s'_k = -2 g'_k / (l_k + sqrt(l_k^2 + 4 |g|^2)) along each of them, until the
// squared gradient norm is below 0.001, the energy changes by less than
// 1e-5, the squared step is below 1e-5, or after 100 iterations. On return
// X, F, G and gnorm (the squared norm) belong to one point; iter is the
// number of the last iteration.
void NewtonHessianMin(int N, double* X, int& iter, double& F, double* G, double& gnorm);

// H (N x N, column-major): column j the five-point difference of the
// gradient for variable j. iflag 0 returns after H; otherwise the
// eigenvalues l_k and normalised eigenvectors V (unsorted) of H and
// Freq(k) = sign(l_k) 108.516 sqrt(|l_k| / m_k), m_k the mass of the atom of
// coordinate k, printed when iOutMode > 0.
void NumericalHessian(int iflag, int N, double* X, double* H, double* Freq, double* V);

}  // namespace torvan
