/*
 * Sorts an array of values into equal-width bins and prints the result as a table with a bar of
 * asterisks per bin. MakeHisto fills a HistoData in two passes, first for the range and then for
 * the counts, and PrintHisto later reads that structure without changing it. The width may be
 * enlarged on the way, so both the requested and the used width are kept, and the printout warns
 * when they differ.
 */
#include "control/histo.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "control/fortformat.h"
#include "control/units.h"

namespace torvan {

// Widens dX in 1-2-5 steps until range / w drops below MaxHistoBins; from 0.1 the widths run 0.2,
// 0.5, 1. A width that is not positive, or a non-finite argument, gives dX back unchanged.
double CappedBinWidth(double range, double dX) {
  if (!(dX > 0.0) || !std::isfinite(range) || !std::isfinite(dX)) return dX;
  static constexpr double kSteps[] = {2.0, 2.5, 2.0};  // 1 -> 2 -> 5 -> 10 -> 20 ...
  double w = dX;
  for (int i = 0; range / w >= MaxHistoBins; ++i) w *= kSteps[i % 3];
  return w;
}

// Returns -1 for NaN and otherwise clamps to 0..nbins-1. The limits are tested on the double,
// because casting a quotient too large for int is undefined.
int HistoBin(double x, double xmin, double dX, int nbins) {
  const double q = (x - xmin) / dX;
  if (std::isnan(q) || nbins < 1) return -1;
  if (!(q >= 0.0)) return 0;
  if (q >= nbins - 1) return nbins - 1;
  return static_cast<int>(q);
}

std::string CoarseBinsWarning(const std::string& what, double range, double asked, double dX) {
  std::ostringstream os;
  os.precision(4);
  os << " WARNING! The histogram of " << what << " would need " << range / asked + 1.0 << " bins of " << asked
     << "; bins of " << dX << " are used.\n";
  return os.str();
}

std::string SkippedValuesWarning(int n) {
  return " WARNING! " + std::to_string(n) + " value(s) that are not numbers are left out of the histogram.\n";
}

void MakeHisto(double DX, int N, const double* X, HistoData& h) {
  h.Edge.clear();
  h.Count.clear();
  h.dX = DX;
  h.dXAsked = DX;
  h.Nvals = std::max(N, 0);
  h.Nbins = 0;
  h.Nskipped = 0;
  h.Xmin = 0.0;
  h.Xmax = 0.0;
  if (N < 1) return;
  bool any = false;
  for (int i = 0; i < N; ++i) {
    if (!std::isfinite(X[i])) {
      ++h.Nskipped;
      continue;
    }
    h.Xmin = any ? std::min(h.Xmin, X[i]) : X[i];
    h.Xmax = any ? std::max(h.Xmax, X[i]) : X[i];
    any = true;
  }
  const double range = h.Xmax - h.Xmin;
  // Leaving here keeps Nbins at 0 and both vectors empty. The range can overflow to infinity even
  // when each value is finite.
  if (!any || !(DX > 0.0) || !std::isfinite(range)) return;
  h.dX = CappedBinWidth(range, DX);
  // The extra bin holds the maximum: values 0 to 10 with width 5 give edges 0, 5 and 10.
  h.Nbins = static_cast<int>(range / h.dX) + 1;
  h.Edge.resize(h.Nbins);
  h.Count.assign(h.Nbins, 0.0);
  h.Edge[0] = h.Xmin;
  for (int k = 1; k < h.Nbins; ++k) h.Edge[k] = h.Edge[k - 1] + h.dX;
  const int last = h.Nbins - 1;
  for (int i = 0; i < N; ++i) {
    const double x = X[i];
    int k = HistoBin(x, h.Xmin, h.dX, h.Nbins);
    // HistoBin clamps infinities into an end bin, so they need their own test.
    if (k < 0 || !std::isfinite(x)) continue;
    // Settle the bin against the edges as built: edge(k) <= x < edge(k) + dX.
    // The largest value belongs to the last bin even when the summed edges
    // have drifted past it; so does anything at or beyond the top edge.
    if (x >= h.Xmax) {
      k = last;
    } else {
      while (k > 0 && x < h.Edge[k]) --k;
      while (k < last && x >= h.Edge[k] + h.dX) ++k;
    }
    h.Count[k] += 1.0;
  }
}

void PrintHisto(int iunit, const HistoData& h) {
  std::ostream& u = Unit(iunit);
  if (h.Nbins > 0 && h.dX != h.dXAsked) u << CoarseBinsWarning("values", h.Xmax - h.Xmin, h.dXAsked, h.dX);
  if (h.Nskipped > 0) u << SkippedValuesWarning(h.Nskipped);
  // The printed Xmax is the upper edge of the last bin, not the largest value.
  const double top = h.Nbins > 0 ? h.Edge[h.Nbins - 1] + h.dX : h.Xmax;
  FWrite(u, "(A,I10)", {" Nvals :", h.Nvals});
  FWrite(u, "(A,I10)", {" Nbins :", h.Nbins});
  FWrite(u, "(A,F10.4)", {" Xmin  :", h.Nbins > 0 ? h.Edge[0] : h.Xmin});
  FWrite(u, "(A,F10.4)", {" Xmax  :", top});
  FWrite(u, "(A,F10.4)", {" dX    :", h.dX});
  int maxcount = 0;
  for (double c : h.Count) maxcount = std::max(maxcount, static_cast<int>(c));
  for (int k = 0; k < h.Nbins; ++k) {
    const double lower = h.Edge[k];
    const double upper = lower + h.dX;
    const double middle = (lower + upper) * 0.5;
    const int n = static_cast<int>(h.Count[k]);
    // Scaled to the fullest bin: 3 against a maximum of 8 gives 38, drawn as 39 asterisks. An
    // empty bin still shows one.
    const int percent = maxcount == 0 ? 0 : static_cast<int>(std::lround(n * 100.0 / maxcount));
    FWrite(u, "(I5,3F10.4,I8,I4,3X,A)", {k + 1, lower, upper, middle, n, percent, std::string(percent + 1, '*')});
  }
  u << '\n';
}

}  // namespace torvan
