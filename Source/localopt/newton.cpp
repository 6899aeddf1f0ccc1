// Newton minimisation along the eigenvectors of the numerical Hessian, and
// the numerical Hessian with its eigen-analysis.
#include "localopt/newton.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "control/constants.h"
#include "control/fortformat.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/energy.h"
#include "energy/geometry.h"
#include "localopt/fineopt.h"
#include "localopt/jacobi.h"

namespace torvan {
namespace {

// The difference Hessian with column j for variable j (the transpose of
// NumHessian's layout).
void ColumnHessian(int N, double* X, double* H, NumHessianWork& w) {
  NumHessian(N, X, H, w);
  const size_t n = static_cast<size_t>(N);
  for (size_t j = 0; j < n; ++j)
    for (size_t i = j + 1; i < n; ++i) std::swap(H[i + j * n], H[j + i * n]);
}

// Eigenvalues D and eigenvectors V (columns, each normalised) of H by the
// unsorted Jacobi method on the copy A; " H0" before it.
void EigenOf(int N, const double* H, double* A, double* D, double* V, JacobiWork& jw) {
  FWrite(Unit(kStructureReport), "(/,' H0')");
  const size_t n = static_cast<size_t>(N);
  std::copy(H, H + n * n, A);
  int nrot = 0;
  jacobi(A, N, N, D, V, nrot, 0, jw);
  for (size_t k = 0; k < n; ++k) {
    double vn = 0.0;
    NormalizeVector(N, V + k * n, vn);
  }
}

}  // namespace

void NewtonHessianMin(int N, double* X, int& iter, double& F, double* G, double& gnorm) {
  const size_t n = static_cast<size_t>(std::max(N, 0));
  std::vector<double> H(n * n), A(n * n), V(n * n), lam(n), gp(n), s(n);
  NumHessianWork work;
  JacobiWork jw;
  double Fprev = 0.0, step2 = 0.0;
  iter = 1;
  for (;;) {
    CalcEnergyGrad(N, X, F, G);
    gnorm = 0.0;
    for (size_t i = 0; i < n; ++i) gnorm += G[i] * G[i];
    if (gnorm < 0.001) return;
    if (iter >= 2 && (std::fabs(F - Fprev) < 1.0e-5 || step2 < 1.0e-5)) return;
    FWrite(Unit(kStructureReport), "(' iter, F, gnorm :',I6,2F12.6)", {iter, F, gnorm});

    ColumnHessian(N, X, H.data(), work);
    EigenOf(N, H.data(), A.data(), lam.data(), V.data(), jw);
    // Gradient along each eigenvector, and the step along it.
    double gg = 0.0;
    for (size_t k = 0; k < n; ++k) {
      gp[k] = VectorDot(N, G, V.data() + k * n);
      gg += gp[k] * gp[k];
    }
    std::fill(s.begin(), s.end(), 0.0);
    for (size_t k = 0; k < n; ++k) {
      const double sk = -2.0 * gp[k] / (lam[k] + std::sqrt(lam[k] * lam[k] + 4.0 * gg));
      for (size_t i = 0; i < n; ++i) s[i] += sk * V[i + k * n];
    }
    step2 = VectorDot(N, s.data(), s.data());
    Fprev = F;
    for (size_t i = 0; i < n; ++i) X[i] += s[i];
    ++iter;
    if (iter > 100) {
      // The results belong to the point reached, as after every other stop.
      CalcEnergyGrad(N, X, F, G);
      gnorm = VectorDot(N, G, G);
      return;
    }
  }
}

void NumericalHessian(int iflag, int N, double* X, double* H, double* Freq, double* V) {
  const size_t n = static_cast<size_t>(std::max(N, 0));
  NumHessianWork work;
  ColumnHessian(N, X, H, work);
  if (iflag == 0) return;
  std::vector<double> A(n * n), lam(n);
  JacobiWork jw;
  EigenOf(N, H, A.data(), lam.data(), V, jw);
  const auto& mass = gCtl.cur.Mass;
  if (mass.empty()) return;
  const bool report = gCtl.run.iOutMode > 0;
  for (size_t k = 0; k < n; ++k) {
    const double s = lam[k] < 0.0 ? -1.0 : 1.0;
    const double m = mass[std::min(k / 3, mass.size() - 1)];
    Freq[k] = s * kFreqFactor * std::sqrt(std::fabs(lam[k])) / std::sqrt(m);
    if (report) FWrite(Unit(kStructureReport), "(I5,F12.5)", {static_cast<int>(k + 1), Freq[k]});
  }
}

}  // namespace torvan
