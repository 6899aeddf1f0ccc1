#include "energy/bondhisto.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "control/constants.h"
#include "control/fortformat.h"
#include "control/histo.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/elements.h"
#include "energy/geometry.h"

namespace torvan {
namespace {

// The 5-degree bin of a valence angle from its cosine c, without the arc
// cosine: c in (-1, 1) picks one of kCells equal cells; in a cell that no bin
// limit cos(5m degrees) comes near, every cosine has the cell's bin; near a
// limit c is compared with it. Within 1e-9 of a limit (where the rounding of
// the angle could decide) and at c = +-1 or NaN, Bin gives -1: the caller
// takes the angle itself, so the bins are those of ValenceAngle always.
class AngleBinTable {
 public:
  AngleBinTable() {
    double limit[36];
    for (int m = 1; m <= 35; ++m) limit[m] = std::cos(5.0 * m * kDegToRad);
    for (int n = 0; n < kCells; ++n) {
      const double lo = -1.0 + n * kWidth, hi = lo + kWidth, mid = lo + 0.5 * kWidth;
      Cell& cell = cells_[n];
      int bin = 0;
      for (int m = 1; m <= 35; ++m)
        if (mid <= limit[m]) bin = m;
      cell = Cell{-2.0, static_cast<int16_t>(bin), static_cast<int16_t>(bin)};
      for (int m = 1; m <= 35; ++m)
        if (limit[m] >= lo - 0.5 * kWidth && limit[m] <= hi + 0.5 * kWidth)
          cell = Cell{limit[m], static_cast<int16_t>(m - 1), static_cast<int16_t>(m)};
    }
  }
  int Bin(double c) const {
    if (!(c > -1.0 && c < 1.0)) return -1;
    // c + 1 rounds to 2 for the largest c below 1: the last cell.
    const Cell& cell = cells_[std::min(static_cast<int>((c + 1.0) * (0.5 * kCells)), kCells - 1)];
    if (std::fabs(c - cell.limit) <= 1e-9) return -1;
    return c > cell.limit ? cell.above : cell.below;
  }

 private:
  static constexpr int kCells = 4096;  // narrower than the closest limits (0.0038 apart)
  static constexpr double kWidth = 2.0 / kCells;
  struct Cell {
    double limit;          // the bin limit in or next to the cell; -2 for none
    int16_t above, below;  // bins of cosines above and below it
  };
  Cell cells_[kCells];
};

const AngleBinTable& AngleBins() {
  static const AngleBinTable table;
  return table;
}

}  // namespace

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
    const AngleBinTable& table = AngleBins();
    // Per apex i the atoms bonded to it (ascending) with their arms; each
    // pair j > k of them is one angle j-i-k.
    std::vector<int> ends;
    std::vector<double> arms;  // per end: the arm X[j] - X[i] and its squared length
    for (int i = 0; i < nat; ++i) {
      ends.clear();
      arms.clear();
      for (int j = 0; j < nat; ++j) {
        if (j == i || !bonded(i, j)) continue;
        ends.push_back(j);
        const double a[3] = {xyz[3 * j] - xyz[3 * i], xyz[3 * j + 1] - xyz[3 * i + 1], xyz[3 * j + 2] - xyz[3 * i + 2]};
        arms.insert(arms.end(), {a[0], a[1], a[2], ArmDot(a, a)});
      }
      for (size_t a = 1; a < ends.size(); ++a)
        for (size_t b = 0; b < a; ++b) {
          const double* u = &arms[4 * a];
          const double* v = &arms[4 * b];
          double c = 0.0;
          int bin = ArmCosine(u, u[3], v, v[3], c) ? table.Bin(c) : -1;
          if (bin < 0) bin = HistoBin(ValenceAngle(ends[a], i, ends[b], 0, xyz), 0.0, dx, nbins);
          if (bin < 0) {
            ++nskipped;
            continue;
          }
          ++count[bin];
          ++nvals;
        }
    }
    u << "\n\n Histogram of valence angles:\n";
    FWrite(u, "(A,I10)", {" Angles:", static_cast<long long>(nat) * (nat - 1) * (nat - 2) / 2});
  } else {
    nbins = 0;
  }

  // The warnings of the structure report stand in the job report too.
  const auto warn = [&](const std::string& w) {
    if (iunit == kStructureReport)
      WriteWarning(w, WarnAlso::StructureReport);
    else
      u << w;
  };
  if (!coarse.empty()) warn(coarse);
  if (nskipped > 0) warn(SkippedValuesWarning(nskipped));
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
