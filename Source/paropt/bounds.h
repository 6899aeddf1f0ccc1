// Bounds of the parameter vector and the parameter table of the fits.
//
// X(k) of ParVector lies in [XLB(k), XUB(k)] in every fit but the truncated
// Newton one; nothing checks that the bounds are ordered.
#pragma once

namespace torvan {

// V(k) := min(XUB(k), max(XLB(k), V(k))); a value that is not a number stays.
void ClampToBounds(int N, double* V);
// V(k) := XLB(k) + u(k)(XUB(k) - XLB(k)) with N uniform draws u in [0, 1).
void RandomInBounds(int N, double* V);
// The calculation-time and cycle-time lines, then the date; tprev := now.
void PrintCycleTime(int ignored, double& tprev);

// The parameter table on the job report (nothing when iPrint <= 0): up to
// five values on one line with F, otherwise one line per parameter with its
// bounds, its bound status and XScale(k), then F. The bounds are those of
// ParVector, or the ones given (the geometry search's coordinate bounds).
void PrintParameters(int N, double F, const double* V, const double* XScale);
void PrintParameters(int N, double F, const double* V, const double* XScale, const double* XLB, const double* XUB);
// The closing table of the SQP fit: up to ten values on one line, otherwise
// the per-parameter lines without the scale column.
void PrintFinalParameters(int N, double F, const double* V);

}  // namespace torvan
