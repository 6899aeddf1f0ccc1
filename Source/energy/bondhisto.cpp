#include "energy/bondhisto.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "control/histo.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/elements.h"
#include "energy/geometry.h"

namespace torvan {

// mode 1: all interatomic distances (minimum image), bins of 0.05 A from
// Dmin - 0.5 to Dmax + 0.5; mode 2: valence angles between bonded atoms, bins
// of 5 degrees from 0 to 180. x is not used.
void BondAngleHistograms(int iunit, int mode, double /*x*/) {
  std::ostream& u = Unit(iunit);
  const CurStructure& cs = gCtl.cur;
  const int nat = cs.NAt;
  const double* xyz = cs.Xyz.data();

  int nvals = 0, nbins = 0, nskipped = 0;
  double xmin = 0.0, xmax = 0.0, dx = 0.0, mid = 0.0;
  std::vector<int> count;
  std::string coarse;

  if (mode == 1) {
    constexpr double kWidth = 0.05;
    // Distances that are not numbers (atoms at one point, coordinates out of
    // range) are left out.
    double dmin = 999999.0, dmax = 0.0;
    for (int i = 1; i < nat; ++i)
      for (int j = 0; j < i; ++j) {
        const double d = AtomDistanceMinImage(i, j, xyz);
        if (!std::isfinite(d)) continue;
        dmin = std::min(dmin, d);
        dmax = std::max(dmax, d);
      }
    xmin = dmin - 0.5;
    xmax = dmax + 0.5;
    const double range = xmax - xmin;
    dx = CappedBinWidth(range, kWidth);
    if (dx != kWidth) coarse = CoarseBinsWarning("bond lengths", range, kWidth, dx);
    mid = 0.5 * dx;
    // A structure without pairs gets an empty histogram.
    nbins = std::isfinite(range) ? std::max(0, static_cast<int>(range / dx) + 1) : 0;
    count.assign(nbins, 0);
    for (int i = 1; i < nat; ++i)
      for (int j = 0; j < i; ++j) {
        const int k = HistoBin(AtomDistanceMinImage(i, j, xyz), xmin, dx, nbins);
        if (k < 0) {
          ++nskipped;
          continue;
        }
        ++count[k];
        ++nvals;
      }
    u << "\n\n Histogram of bond lengths:\n";
    FWrite(u, "(A,I10)", {" Bonds :", static_cast<long long>(nat) * (nat - 1)});
  } else if (mode == 2) {
    xmin = 0.0;
    xmax = 180.0;
    dx = 5.0;
    mid = 2.5;
    nbins = 37;
    count.assign(nbins, 0);
    auto bonded = [&](int a, int b) {
      return AtomDistanceMinImage(a, b, xyz) <= 1.2 * (AtomRad(cs.iZ[a]) + AtomRad(cs.iZ[b]));
    };
    for (int i = 0; i < nat; ++i)
      for (int j = 1; j < nat; ++j) {
        if (j == i || !bonded(i, j)) continue;
        for (int k = 0; k < j; ++k) {
          if (k == i || !bonded(i, k)) continue;
          const int b = HistoBin(ValenceAngle(j, i, k, 0, xyz), 0.0, dx, nbins);
          if (b < 0) {
            ++nskipped;
            continue;
          }
          ++count[b];
          ++nvals;
        }
      }
    u << "\n\n Histogram of valence angles:\n";
    FWrite(u, "(A,I10)", {" Angles:", static_cast<long long>(nat) * (nat - 1) * (nat - 2) / 2});
  } else {
    nbins = 0;
  }

  u << coarse;
  if (nskipped > 0) u << SkippedValuesWarning(nskipped);
  FWrite(u, "(A,I10)", {" Nvals :", nvals});
  FWrite(u, "(A,I10)", {" Nbins :", nbins});
  FWrite(u, "(A,F10.4)", {" Xmin  :", xmin});
  FWrite(u, "(A,F10.4)", {" Xmax  :", xmax});
  FWrite(u, "(A,F10.4)", {" dX    :", dx});
  int maxc = 0;
  for (int c : count) maxc = std::max(maxc, c);
  for (int k = 0; k < nbins; ++k) {
    const double lower = xmin + k * dx;
    const int p = maxc == 0 ? 0 : static_cast<int>(std::lround(100.0 * count[k] / maxc));
    FWrite(u, "(I5,3F10.5,I8,I4,3X,A)", {k + 1, lower, lower + dx, lower + mid, count[k], p, std::string(p + 1, '*')});
  }
}

}  // namespace torvan
