/*
 * Tests and enforces the limits of the parameter vector, draws random points between them, and
 * prints the parameter tables and timing lines of the fits. The table and the list of values at a
 * limit rest on the same tolerance test, so they agree on which values have reached a bound.
 * Limits come from gCtl.par unless the caller hands in its own, and must hold at least N entries.
 */
#include "paropt/bounds.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "control/fortformat.h"
#include "control/random.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/units.h"

namespace torvan {
namespace {

// Bound status of one value, 10 characters: the upper test comes second and
// wins; a value inside that ends on a bound is marked so.
std::string BoundStatus(double v, double lb, double ub) {
  const char* status = "OK";
  const int on = OnBound(v, lb, ub);
  if (on < 0) status = "AT XLB";
  if (on > 0) status = "AT XUB";
  // Being outside overrides being at a bound: with bounds 0 and 1, -1e-9 is within the tolerance
  // of 0 but still shows as below it.
  if (lb > v) status = "X < XLB !";
  if (v > ub) status = "X > XUB !";
  return FixedText(status, 10);
}

// nOneLine or fewer values: one line with F; more: a line per parameter
// (with the scale column when XScale is given), then F.
void ParameterTable(int N, double F, const double* V, const double* XScale, const double* lb, const double* ub,
                    int nOneLine) {
  if (gCtl.run.iPrint <= 0) return;
  std::ostream& os = Unit(kJobReport);
  if (N > nOneLine) {
    os << "\n\n\n";
    for (int k = 0; k < N; ++k) {
      const std::string status = BoundStatus(V[k], lb[k], ub[k]);
      if (XScale)
        FWrite(os, "(' X(',I4,' ) =',G12.5,5X,'XLB:',G12.5,5X,'XUB:',G12.5,5X,A10,10X,'X scale:',F10.3)",
               {k + 1, V[k], lb[k], ub[k], status, XScale[k]});
      else
        FWrite(os, "(' X(',I4,' ) =',G12.5,5X,'XLB:',G12.5,5X,'XUB:',G12.5,5X,A10)",
               {k + 1, V[k], lb[k], ub[k], status});
    }
    FWrite(os, "(/,' F        =',G12.5)", {F});
  } else {
    std::string line = "\n\n X: ";
    for (int k = 0; k < N; ++k) line += FmtG(V[k], 12, 5);
    os << line << FFormat("('   F =',F20.5)", {F});
    const std::string on = BoundList(N, V, lb, ub);
    if (!on.empty()) os << " On a bound: " << on << '\n';
  }
}

}  // namespace

int OnBound(double v, double lb, double ub) {
  if (!(lb <= ub) || !std::isfinite(v)) return 0;
  // For bounds 0 and 10 the tolerance is 1e-7. With equal bounds it is a share of their size
  // instead, and a value there is reported as on the lower one.
  const double tol = kOnBoundShare * (ub > lb ? ub - lb : std::max(std::fabs(lb), 1e-300));
  if (std::fabs(v - lb) <= tol) return -1;
  if (std::fabs(v - ub) <= tol) return 1;
  return 0;
}

std::string BoundList(int N, const double* V, const double* lb, const double* ub) {
  std::string list;
  for (int k = 0; k < N; ++k) {
    const int on = OnBound(V[k], lb[k], ub[k]);
    if (on == 0) continue;
    list += (list.empty() ? "X(" : ", X(") + std::to_string(k + 1) + (on < 0 ? ") = XLB" : ") = XUB");
  }
  return list;
}

void ClampToBounds(int N, double* V) {
  const ParVector& p = gCtl.par;
  for (int k = 0; k < N; ++k) {
    // std::max would return XLB for a NaN and so hide it behind a valid value.
    if (V[k] != V[k]) continue;
    // The upper limit is applied last and wins if the two are crossed: bounds 2 and 1 give 1.
    V[k] = std::min(p.XUB[k], std::max(p.XLB[k], V[k]));
  }
}

void RandomInBounds(int N, double* V) {
  const ParVector& p = gCtl.par;
  // One draw per parameter, in order, even where the bounds coincide, so the number of draws
  // depends on N alone.
  for (int k = 0; k < N; ++k) V[k] = Random01();
  for (int k = 0; k < N; ++k) V[k] = p.XLB[k] + V[k] * (p.XUB[k] - p.XLB[k]);
}

// A limit belongs to the class above it: 0.1 gives 0.5 and -10 gives 50.
double StepScale(double x) {
  const double a = std::fabs(x);
  if (a < 0.1) return 0.05;
  if (a < 1.0) return 0.5;
  if (a < 10.0) return 5.0;
  return 50.0;
}

void StepScales(int N, const double* X, double* S) {
  for (int k = 0; k < N; ++k) S[k] = StepScale(X[k]);
}

void PrintCycleTime(int, double& tprev) {
  double t = 0.0;
  Timer(kRunTimer, TimerAction::Elapsed, kJobReport, t);
  std::ostream& os = Unit(kJobReport);
  FWrite(os, "(/,' Calculation time:',F10.2,' sec   = ',F8.2,' min   = ',F6.2,' hrs  =',F6.2,' days',$)",
         {t, t / 60.0, t / 3600.0, t / 86400.0});
  FWrite(os, "(17X,' Cycle time:',F10.2,' sec   = ',F10.2,' min',$)", {t - tprev, (t - tprev) / 60.0});
  // Updated only after the difference is printed; the caller keeps it for the next cycle.
  tprev = t;
  Timer(kRunTimer, TimerAction::PrintDate, kJobReport, t);
}

void PrintParameters(int N, double F, const double* V, const double* XScale) {
  PrintParameters(N, F, V, XScale, gCtl.par.XLB.data(), gCtl.par.XUB.data());
}

void PrintParameters(int N, double F, const double* V, const double* XScale, const double* XLB, const double* XUB) {
  ParameterTable(N, F, V, XScale, XLB, XUB, 5);
}

void PrintFinalParameters(int N, double F, const double* V) {
  ParameterTable(N, F, V, nullptr, gCtl.par.XLB.data(), gCtl.par.XUB.data(), 10);
}

}  // namespace torvan
