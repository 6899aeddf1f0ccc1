#include "control/histo.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "control/fortformat.h"
#include "control/units.h"

namespace torvan {

void MakeHisto(double DX, int N, const double* X, HistoData& h) {
  h.Edge.clear();
  h.Count.clear();
  h.dX = DX;
  h.Nvals = std::max(N, 0);
  h.Nbins = 0;
  h.Xmin = 0.0;
  h.Xmax = 0.0;
  if (N < 1) return;
  h.Xmin = *std::min_element(X, X + N);
  h.Xmax = *std::max_element(X, X + N);
  const double q = (h.Xmax - h.Xmin) / DX;
  if (!(DX > 0.0) || !std::isfinite(q)) return;
  h.Nbins = static_cast<int>(q) + 1;
  h.Edge.resize(h.Nbins);
  h.Count.assign(h.Nbins, 0.0);
  h.Edge[0] = h.Xmin;
  for (int k = 1; k < h.Nbins; ++k) h.Edge[k] = h.Edge[k - 1] + h.dX;
  const int last = h.Nbins - 1;
  for (int i = 0; i < N; ++i) {
    const double x = X[i];
    int k = std::clamp(static_cast<int>((x - h.Xmin) / h.dX), 0, last);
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
    const int percent = maxcount == 0 ? 0 : static_cast<int>(std::lround(n * 100.0 / maxcount));
    FWrite(u, "(I5,3F10.4,I8,I4,3X,A)", {k + 1, lower, upper, middle, n, percent, std::string(percent + 1, '*')});
  }
  u << '\n';
}

}  // namespace torvan
