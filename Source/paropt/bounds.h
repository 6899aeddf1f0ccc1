// Bounds of the parameter vector and the parameter table of the fits.
//
// X(k) of ParVector lies in [XLB(k), XUB(k)] in every fit but the truncated
// Newton one; nothing checks that the bounds are ordered.
#pragma once

#include <string>

namespace torvan {

// A value within this share of the bound interval from a bound ends on that
// bound.
inline constexpr double kOnBoundShare = 1e-8;
// -1 when v ends on its lower bound lb, 1 on its upper bound ub, else 0.
int OnBound(double v, double lb, double ub);
// "X(k) = XLB, X(j) = XUB, ..." for the values of V(N) that end on a bound;
// empty when none does.
std::string BoundList(int N, const double* V, const double* lb, const double* ub);

// V(k) := min(XUB(k), max(XLB(k), V(k))); a value that is not a number stays.
void ClampToBounds(int N, double* V);
// V(k) := XLB(k) + u(k)(XUB(k) - XLB(k)) with N uniform draws u in [0, 1).
void RandomInBounds(int N, double* V);
// Class of a start value by its magnitude a = |x|: 0.05 below 0.1, 0.5 below
// 1, 5 below 10, else 50; the step bounds of the SQP fit, and times 0.05 the
// start steps of the MMC-SA fit.
double StepScale(double x);
// S(k) := StepScale(X(k)).
void StepScales(int N, const double* X, double* S);
// The calculation-time and cycle-time lines, then the date; tprev := now.
void PrintCycleTime(int ignored, double& tprev);

// The parameter table on the job report (nothing when iPrint <= 0): up to
// five values on one line with F (and a line naming the values that end on a
// bound), otherwise one line per parameter with its bounds, its bound status
// (OK, AT XLB, AT XUB, or outside) and XScale(k), then F. The bounds are those of
// ParVector, or the ones given (the geometry search's coordinate bounds).
void PrintParameters(int N, double F, const double* V, const double* XScale);
void PrintParameters(int N, double F, const double* V, const double* XScale, const double* XLB, const double* XUB);
// The closing table of the SQP fit: up to ten values on one line, otherwise
// the per-parameter lines without the scale column.
void PrintFinalParameters(int N, double F, const double* V);

}  // namespace torvan
