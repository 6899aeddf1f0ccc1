// The loop over the selected atom pairs of one potential, shared by the pair
// and many-body families.
//
// A pair (i, j) is selected when its atomic numbers are (Z1, Z2) or (Z2, Z1);
// it takes part when rCut <= 0 or r <= rCut. The loop visits each unordered
// pair once and hands the body the difference x_i - x_j (minimum image) and
// its square length.
#pragma once

#include <cmath>
#include <vector>

#include "energy/potfamily.h"

namespace torvan {

// Atoms of the two elements of a potential.
struct PairSel {
  const int* A = nullptr;
  int nA = 0;
  const int* B = nullptr;
  int nB = 0;
  bool same = true;  // Z1 == Z2: pairs within A; else pairs A x B
  bool all = false;  // the pairs are every pair of the structure
};

inline PairSel SelectAtoms(PotEval& ev, int Z1, int Z2) {
  EnergyWork& w = *ev.w;
  const int n = ev.g.NAt;
  w.selA.clear();
  w.selB.clear();
  for (int i = 0; i < n; ++i) {
    if (ev.iZ[i] == Z1)
      w.selA.push_back(i);
    else if (ev.iZ[i] == Z2)
      w.selB.push_back(i);
  }
  PairSel s;
  s.same = Z1 == Z2;
  s.A = w.selA.data();
  s.nA = static_cast<int>(w.selA.size());
  s.B = w.selB.data();
  s.nB = static_cast<int>(w.selB.size());
  s.all = s.same && s.nA == n;
  return s;
}

namespace pairloop_detail {

// Cut-off test r <= rCut on the squared length, exact at the border.
struct CutTest {
  bool limited;
  double rc, lo, hi;
  explicit CutTest(double rCut)
      : limited(rCut > 0.0), rc(rCut), lo(rCut * rCut * (1.0 - 1e-12)), hi(rCut * rCut * (1.0 + 1e-12)) {}
  bool Pass(double r2) const {
    if (!limited || r2 <= lo) return true;
    if (r2 > hi) return false;
    return std::sqrt(r2) <= rc;
  }
};

// Sums of the first atom of the pairs, kept in registers over its row.
struct RowAcc {
  double v[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
};

// Rows: atom A[a] with B[0..nb) (nb = a within one set, nB across two).
template <bool Pbc, bool Diam, class Body, class Flush>
inline void Run(PotEval& ev, const PairSel& s, const CutTest& cut, Body& body, Flush& flush) {
  const PairGeom& g = ev.g;
  const double* const x = g.x;
  const double L0 = g.L[0], L1 = g.L[1], L2 = g.L[2], I0 = g.Li[0], I1 = g.Li[1], I2 = g.Li[2];
  const int* const A = s.A;
  const int* const B = s.same ? s.A : s.B;
  double d2max = 0.0;
  for (int a = s.same ? 1 : 0; a < s.nA; ++a) {
    const int i = A[a];
    const int nb = s.same ? a : s.nB;
    const double xi = x[3 * i], yi = x[3 * i + 1], zi = x[3 * i + 2];
    RowAcc acc;
    for (int b = 0; b < nb; ++b) {
      const int j = B[b];
      double dx = xi - x[3 * j], dy = yi - x[3 * j + 1], dz = zi - x[3 * j + 2];
      if constexpr (Pbc) {
        dx = MinImage(dx, L0, I0);
        dy = MinImage(dy, L1, I1);
        dz = MinImage(dz, L2, I2);
      }
      const double r2 = dx * dx + dy * dy + dz * dz;
      if constexpr (Diam) d2max = r2 > d2max ? r2 : d2max;
      if (cut.Pass(r2)) body(i, j, dx, dy, dz, r2, acc);
    }
    flush(i, acc);
  }
  if constexpr (Diam) {
    ev.diam2 = d2max;
    ev.diamDone = true;
  }
}

template <class Body, class Flush>
inline void RunCached(PotEval& ev, const PairSel& s, const CutTest& cut, Body& body, Flush& flush) {
  const PairGeom& g = ev.g;
  const double *const cdx = g.cdx, *const cdy = g.cdy, *const cdz = g.cdz;
  const int* const A = s.A;
  const int* const B = s.same ? s.A : s.B;
  for (int a = s.same ? 1 : 0; a < s.nA; ++a) {
    const int i = A[a];
    const int nb = s.same ? a : s.nB;
    RowAcc acc;
    for (int b = 0; b < nb; ++b) {
      const int j = B[b];
      double dx, dy, dz;
      if (i > j) {
        const size_t k = PairGeom::Row(i) + j;
        dx = cdx[k], dy = cdy[k], dz = cdz[k];
      } else {
        const size_t k = PairGeom::Row(j) + i;
        dx = -cdx[k], dy = -cdy[k], dz = -cdz[k];
      }
      const double r2 = dx * dx + dy * dy + dz * dz;
      if (cut.Pass(r2)) body(i, j, dx, dy, dz, r2, acc);
    }
    flush(i, acc);
  }
}

}  // namespace pairloop_detail

using pairloop_detail::RowAcc;

// body(i, j, dx, dy, dz, r2, acc) for every selected pair within the cut-off,
// row by row of the first atom i; flush(i, acc) after each row, acc holding
// what the body summed for atom i (kept out of memory inside the row).
template <class Body, class Flush>
inline void ForSelectedPairs(PotEval& ev, const PairSel& s, double rCut, Body&& body, Flush&& flush) {
  using namespace pairloop_detail;
  const CutTest cut(rCut);
  if (ev.g.cached) {
    RunCached(ev, s, cut, body, flush);
    return;
  }
  const bool diam = ev.trackDiam && s.all && !ev.diamDone;
  if (ev.g.pbc) {
    if (diam)
      Run<true, true>(ev, s, cut, body, flush);
    else
      Run<true, false>(ev, s, cut, body, flush);
  } else {
    if (diam)
      Run<false, true>(ev, s, cut, body, flush);
    else
      Run<false, false>(ev, s, cut, body, flush);
  }
}

// Without row sums.
template <class Body>
inline void ForSelectedPairs(PotEval& ev, const PairSel& s, double rCut, Body&& body) {
  ForSelectedPairs(
      ev, s, rCut,
      [&](int i, int j, double dx, double dy, double dz, double r2, RowAcc&) { body(i, j, dx, dy, dz, r2); },
      [](int, RowAcc&) {});
}

// The arms of apex i for the atom pair (Z1, Z2): every atom j != i of the
// other element of the pair (of Z2 when Z(i) is Z1, of Z1 when it is Z2; none
// when it is neither) with r <= limit (no limit when limit <= 0), ascending;
// fn(j, dx, dy, dz, r) gets x_j - x_i and the distance.
template <class Fn>
inline void ForArms(const PotEval& ev, int i, int Z1, int Z2, double limit, Fn&& fn) {
  const PairGeom& g = ev.g;
  const int zi = ev.iZ[i];
  const int zarm = zi == Z1 ? Z2 : zi == Z2 ? Z1 : -1;
  if (zarm < 0) return;
  const bool limited = limit > 0.0;
  for (int j = 0; j < g.NAt; ++j) {
    if (j == i || ev.iZ[j] != zarm) continue;
    double dx, dy, dz, r;
    g.Diff(j, i, dx, dy, dz, r);
    if (limited && r > limit) continue;
    fn(j, dx, dy, dz, r);
  }
}

// Triplets j-i-k (apex i) of the angular types: for each apex i, each arm j
// and each arm k < j (ForArms). fn(j, i, k, a, b) gets the vectors
// a = x_j - x_i and b = x_k - x_i with their lengths in a[3] and b[3].
template <class Fn>
inline void ForTriplets(PotEval& ev, int Z1, int Z2, double limit, Fn&& fn) {
  EnergyWork& w = *ev.w;
  for (int i = 0; i < ev.g.NAt; ++i) {
    w.nb.clear();
    w.nbd.clear();
    ForArms(ev, i, Z1, Z2, limit, [&](int j, double dx, double dy, double dz, double r) {
      w.nb.push_back(j);
      w.nbd.insert(w.nbd.end(), {dx, dy, dz, r});
    });
    const int m = static_cast<int>(w.nb.size());
    for (int b = 1; b < m; ++b)
      for (int c = 0; c < b; ++c) fn(w.nb[b], i, w.nb[c], &w.nbd[4 * b], &w.nbd[4 * c]);
  }
}

}  // namespace torvan
