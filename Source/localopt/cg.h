// Conjugate-gradient minimiser with exact line minimisations (golden-ratio
// bracketing and Brent's method with derivatives) over the optimisation
// variables of the current structure. The line is gLoc.lms.
#pragma once

#include <functional>

namespace torvan {

using LineFunction = std::function<double(double)>;

// Line minimisations of CG_Minimize at most.
inline constexpr int kCgMaxIter = 200;
// The gradient test of CG_Minimize: the run ends when the gradient norm falls
// below it.
inline constexpr double kCgGnormTest = 1e-3;

// imode -1 steepest descent (the mode the driver uses), 0 Polak-Ribiere,
// 1 Fletcher-Reeves, other values restart along the gradient. iter is the
// number of line minimisations made (kCgMaxIter + 1 when the limit ends the run); F the
// energy at the last line minimum; G the search direction while running and,
// in mode -1, the last gradient on return (sign reversed after the gradient
// test or the iteration limit); Gnorm its norm. Each line is bracketed from
// the steps 0 and 0.01, the second shortened so that it moves the variables
// by at most 1.
void CG_Minimize(int imode, double* X, int N, int& iter, double& F, double* G, double& Gnorm);

// One line minimisation from X along DIR: X := X + t*DIR, DIR := t*DIR, F the
// energy there. The caller sets gLoc.lms.nLineVar = N and sizes LineOrigin and
// LineDir to at least N entries.
void LineMinimize(double* X, double* DIR, int N, double& F, double& t);

// Energy, and directional derivative, at LineOrigin + t*LineDir.
double LineEnergy(double t);
double LineDerivative(double t);
// Energy, and gradient G(nLineVar), at the point X of the line variables.
double EnergyOnly(double* X);
void GradientOnly(double* X, double* G);

// Brackets a minimum of func from the steps ax and bx: on return
// f(bx) <= f(ax) and f(bx) <= f(cx) with bx between ax and cx. A function that
// is constant on the first three steps (a zero direction) collapses the
// bracket onto bx; the expansion stops after kMaxBracketIter steps.
inline constexpr int kMaxBracketIter = 100;
void BracketMinimum(double& ax, double& bx, double& cx, double& fa, double& fb, double& fc, const LineFunction& func);

// Minimum value of func on the bracket (ax, bx, cx) and its step xmin, by
// Brent's method with the derivative dfunc (fractional tolerance 1e-8, or
// tol). After 10000 iterations it reports on unit 6 and returns the best point;
// it does so at once when the value at bx is not a number, as no step could
// replace bx then.
double dbrent(double ax, double bx, double cx, const LineFunction& func, const LineFunction& dfunc, double& xmin);
double dbrentTol(double ax, double bx, double cx, const LineFunction& func, const LineFunction& dfunc, double tol,
                 double& xmin);

}  // namespace torvan
