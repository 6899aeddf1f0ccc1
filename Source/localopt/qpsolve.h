// Convex quadratic program of one SQP iteration, solved by the dual
// active-set method of Goldfarb and Idnani:
//
//   minimise GRAD.x + 0.5 x.G x  subject to
//     A_j.x  = B_j   j = 0 .. MEQ-1
//     A_j.x >= B_j   j = MEQ .. M-1
//     XL <= x <= XU
//
// A_j is column j of A (leading dimension LDA); G is symmetric, column-major
// with leading dimension LDG; only its diagonal is changed while the routine
// works (DIAG added) and it is restored on every exit after the set-up.
//
// Constraint numbers in IACT are 0-based: 0..M-1 the general constraints,
// M+i the lower bound of x_i, M+N+i the upper bound of x_i. INFO counts them
// from 1 so that a failing constraint c reports INFO = -(c+1).
//   INFO > 0   normal end (1 + the number of constraints chosen);
//   INFO = 0   rounding errors prevent further progress, X the last point;
//   INFO = -(c+1)  constraint c cannot be satisfied.
// On return W[0..NACT) hold the multipliers of the active constraints in the
// order of IACT (G x + GRAD = sum of multiplier times normal). W must hold
// QPWorkLength(N, M) reals; IACT at least N entries.
#pragma once

namespace torvan {

constexpr int QPWorkLength(int N, int M) { return N * (3 * N + 15) / 2 + M; }

void SolveQPSubproblem(int N, int M, int MEQ, const double* XL, const double* XU, const double* A, int LDA,
                       const double* B, const double* GRAD, double* G, int LDG, double* X, int& NACT, int* IACT,
                       int& INFO, double& DIAG, double* W);

}  // namespace torvan
