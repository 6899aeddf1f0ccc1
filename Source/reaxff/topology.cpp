// ReaxFF atom typing, distances, periodic neighbour list and the lists of
// bonds, valence angles, torsions and hydrogen bonds.
//
// The neighbour search bins the atom copies in a grid of cells at least one
// cut-off wide; the entries of every centre come out in ascending
// image-coded order, as a scan over all copies would give them.
#include <algorithm>
#include <cmath>
#include <string>

#include "control/constants.h"
#include "control/fortformat.h"
#include "control/matrixprint.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/elements.h"
#include "energy/geometry.h"
#include "energy/state.h"
#include "reaxff/reaxenergy.h"

namespace torvan {
namespace {

constexpr int kMaxNbrEntries = 30000;

// Cell of the offset v among n cells of size c; offsets beyond the grid, and
// those that are not numbers, fall into the end cells.
int CellOf(double v, double c, int n) {
  const double f = std::floor(v / c);
  if (!(f > 0.0)) return 0;
  return f >= n - 1 ? n - 1 : static_cast<int>(f);
}

// Points binned in a grid of cells; the bins live in the energy state.
class PointGrid {
 public:
  explicit PointGrid(ReaxEnergyState::GridWork& w) : start_(w.start), pts_(w.pts), bin_(w.bin) {}

  // Points id = 0..n-1 at P[3*id..]; those with keep[id] == 0 are left out.
  void Build(int n, const double* P, const std::vector<char>& keep, const double lo[3], const double hi[3], double h) {
    int nkeep = 0;
    for (int id = 0; id < n; ++id) nkeep += keep[id] != 0;
    double cs = std::max(h, 1e-6);
    for (;;) {
      long long tot = 1;
      for (int k = 0; k < 3; ++k) {
        lo_[k] = lo[k];
        const double cells = std::floor((hi[k] - lo[k]) / cs);
        nb_[k] = cells >= 1e6 ? 1000000 : (cells >= 1.0 ? static_cast<int>(cells) : 1);
        tot *= nb_[k];
      }
      if (tot <= 4LL * nkeep + 64) break;
      cs *= 1.5;
    }
    for (int k = 0; k < 3; ++k) cs_[k] = std::max((hi[k] - lo[k]) / nb_[k], cs);
    const size_t nbin = static_cast<size_t>(nb_[0]) * nb_[1] * nb_[2];
    start_.assign(nbin + 1, 0);
    bin_.resize(n);
    for (int id = 0; id < n; ++id) {
      if (!keep[id]) continue;
      bin_[id] = Bin(P + 3 * id);
      ++start_[bin_[id] + 1];
    }
    for (size_t b = 0; b < nbin; ++b) start_[b + 1] += start_[b];
    pts_.resize(nkeep);
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    for (int id = 0; id < n; ++id)
      if (keep[id]) pts_[fill[bin_[id]]++] = id;
  }

  // Calls f(id) for every point in the cells that the cube p +- rc touches.
  template <class F>
  void Near(const double p[3], double rc, F&& f) const {
    int b0[3], b1[3];
    for (int k = 0; k < 3; ++k) {
      b0[k] = CellOf(p[k] - rc - lo_[k], cs_[k], nb_[k]);
      b1[k] = CellOf(p[k] + rc - lo_[k], cs_[k], nb_[k]);
    }
    // Cells of one (a, b) row are contiguous: one run over the c range.
    for (int a = b0[0]; a <= b1[0]; ++a)
      for (int b = b0[1]; b <= b1[1]; ++b) {
        const size_t row = (static_cast<size_t>(a) * nb_[1] + b) * nb_[2];
        for (int q = start_[row + b0[2]]; q < start_[row + b1[2] + 1]; ++q) f(pts_[q]);
      }
  }

  // Calls f(id) for every point in the cells that the sphere of radius rc
  // around p touches (with a margin of 1e-9 for the rounding of the bins).
  template <class F>
  void NearSphere(const double p[3], double rc, F&& f) const {
    const double rc2 = rc * rc;
    int b0[3], b1[3];
    for (int k = 0; k < 3; ++k) {
      b0[k] = CellOf(p[k] - rc - lo_[k], cs_[k], nb_[k]);
      b1[k] = CellOf(p[k] + rc - lo_[k], cs_[k], nb_[k]);
    }
    for (int a = b0[0]; a <= b1[0]; ++a) {
      const double gx = Gap(0, a, p[0]);
      const double rx2 = rc2 - gx * gx;
      if (rx2 < 0.0) continue;
      for (int b = b0[1]; b <= b1[1]; ++b) {
        const double gy = Gap(1, b, p[1]);
        const double ry2 = rx2 - gy * gy;
        if (ry2 < 0.0) continue;
        const double rz = std::sqrt(ry2) + 1e-9;
        const int c0 = CellOf(p[2] - rz - lo_[2], cs_[2], nb_[2]);
        const int c1 = CellOf(p[2] + rz - lo_[2], cs_[2], nb_[2]);
        const size_t row = (static_cast<size_t>(a) * nb_[1] + b) * nb_[2];
        for (int q = start_[row + c0]; q < start_[row + c1 + 1]; ++q) f(pts_[q]);
      }
    }
  }

 private:
  size_t Bin(const double* p) const {
    size_t b = 0;
    for (int k = 0; k < 3; ++k) {
      b = b * nb_[k] + CellOf(p[k] - lo_[k], cs_[k], nb_[k]);
    }
    return b;
  }
  // Distance of v from cell a along axis k, less the margin (the end cells
  // reach out without bound).
  double Gap(int k, int a, double v) const {
    const double below = a > 0 ? lo_[k] + a * cs_[k] - v : 0.0;
    const double above = a < nb_[k] - 1 ? v - (lo_[k] + (a + 1) * cs_[k]) : 0.0;
    const double g = std::max(below, above) - 1e-9;
    return g > 0.0 ? g : 0.0;
  }
  double lo_[3]{}, cs_[3]{};
  int nb_[3]{1, 1, 1};
  std::vector<int>& start_;
  std::vector<int>& pts_;
  std::vector<size_t>& bin_;
};

int NumTypes(const ReaxParamSet& P) { return static_cast<int>(P.Atom.size()); }

// First bond record of the types ti, tj (0-based) in either order, -1 none.
int BondRecord(const ReaxParamSet& P, int ti, int tj) {
  for (size_t b = 0; b < P.Bond.size(); ++b) {
    const int a1 = P.Bond[b].it1 - 1, a2 = P.Bond[b].it2 - 1;
    if ((a1 == ti && a2 == tj) || (a1 == tj && a2 == ti)) return static_cast<int>(b);
  }
  return -1;
}

// Entry of cell centre c whose neighbour is ext, -1 when there is none.
int FindEntry(const ReaxEnergyState& S, int c, int ext) {
  const auto first = S.Nbr2.begin() + S.Nbr1[c], last = S.Nbr2.begin() + S.Nbr1[c + 1];
  const auto it = std::lower_bound(first, last, ext, [](const ReaxNbr& e, int x) { return e.j < x; });
  return it != last && it->j == ext ? static_cast<int>(it - S.Nbr2.begin()) : -1;
}

void Shift(const ReaxContext& C, int img, int sh[3]) {
  for (int k = 0; k < 3; ++k) sh[k] = C.ImgShift[3 * img + k];
}

// Writes a formatted record to the console and the job report; each caller
// words a kind of its own.
void WriteRecord(std::string line, WarningPlace kind = WarningPlace::Here()) {
  while (!line.empty() && line.back() == '\n') line.pop_back();
  WriteWarning(line, WarnAlso::Console, kind);
}

[[noreturn]] void TooManyNeighbors(const ReaxContext& C, int centreExt) {
  const int iat = centreExt % C.NAt;
  const std::string line = FFormat(
      "(//,' ERROR! Too many neighbors (',I5,' ) of atom ',A10,': the ReaxFF neighbour list holds at most',I6,"
      "' entries')",
      {kMaxNbrEntries + 1, AtomLabel(C.cs.iZ[iat], iat + 1), kMaxNbrEntries});
  WriteRecord(line);
  FatalError("Some atoms have too many neighbors");
}

// A periodic cell shorter than the longest neighbour distance `reach` loses
// pairs in the one-shell image search: stop. One shorter than twice the
// taper radius counts each non-bonded pair once, at its minimum image:
// warn once per structure.
void CheckCell(const ReaxContext& C, double reach, double swb) {
  const PbcBox& box = C.box;
  const char* axis[3] = {"x", "y", "z"};
  for (int k = 0; k < 3; ++k) {
    const double L = box.BoxLen[k];
    if (box.ShortAlong(k, reach)) {
      const std::string line = FFormat(
          "(//,' ERROR! ReaxFF periodic cell length along ',A,' is',F12.4,' A, below the longest neighbour "
          "distance',F8.4,' A')",
          {axis[k], L, reach});
      WriteRecord(line);
      FatalError("The periodic cell is too small for the ReaxFF neighbour search");
    }
  }
  ReaxEnergyState& S = C.S;
  const int istr = C.istr;
  if (S.cellWarned == istr) return;
  for (int k = 0; k < 3; ++k) {
    if (!box.ShortAlong(k, 2.0 * swb)) continue;
    S.cellWarned = istr;
    WriteRecord(
        FFormat("(' WARNING! ReaxFF periodic cell length along ',A,' is',F10.4,' A, below 2*swb =',F8.4,"
                "' A: non-bonded pairs count once, at the minimum image; use a supercell')",
                {axis[k], box.BoxLen[k], 2.0 * swb}));
  }
}

void AddEntry(const ReaxContext& C, int i, int j, double r, const std::vector<int>& bondOf, int nt) {
  ReaxEnergyState& S = C.S;
  if (static_cast<int>(S.Nbr2.size()) >= kMaxNbrEntries) TooManyNeighbors(C, i);
  const int NAt = C.NAt;
  ReaxNbr e;
  e.i = i;
  e.j = j;
  e.r = r;
  e.ibondtyp = bondOf[C.type[i % NAt] * nt + C.type[j % NAt]];
  S.Nbr2.push_back(e);
}

// Type match of a torsion record against the structure's types T (already
// ordered so that T[1] <= T[2]): 2 all four types, 1 with a wildcard at an
// outer place, 0 none.
int TorsionMatch(const ReaxTors& rec, const int T[4]) {
  int R[4] = {rec.it1, rec.it2, rec.it3, rec.it4};
  if (R[1] > R[2]) {
    std::swap(R[0], R[3]);
    std::swap(R[1], R[2]);
  }
  auto test = [&R](const int* t) {
    if (R[1] != t[1] || R[2] != t[2]) return 0;
    const bool o1 = R[0] == t[0], o4 = R[3] == t[3];
    if (o1 && o4) return 2;
    if ((o1 || R[0] == 0) && (o4 || R[3] == 0)) return 1;
    return 0;
  };
  int m = test(T);
  if (m < 2 && T[1] == T[2]) {
    const int Tr[4] = {T[3], T[2], T[1], T[0]};
    m = std::max(m, test(Tr));
  }
  return m;
}

// The sines of the torsion o-a-b-l from the bond vectors b1 = a - o,
// b2 = b - a, b3 = l - b and the plane normals n1 = b1 x b2, n2 = b2 x b3:
// sin t1 sin t2 = |n1| |n2| / L, times cos phi n1.n2 / L and times sin phi
// |b2| b1.n2 / L, with L = |b1| |b2|^2 |b3|. Unlike the dihedral itself
// they are defined at a linear angle (all zero there), and the two products
// with cos phi and sin phi are smooth through it.
void TorsionSines(const double po[3], const double pa[3], const double pb[3], const double pl[3], ReaxTorsEl& t) {
  double b1[3], b2[3], b3[3], n1[3], n2[3], m1 = 0.0, m2 = 0.0;
  for (int k = 0; k < 3; ++k) {
    b1[k] = pa[k] - po[k];
    b2[k] = pb[k] - pa[k];
    b3[k] = pl[k] - pb[k];
  }
  CrossProduct(b1, b2, n1, m1);
  CrossProduct(b2, b3, n2, m2);
  const double l2 = VectorNorm(3, b2);
  const double L = VectorNorm(3, b1) * VectorNorm(3, b3) * l2 * l2;
  t.s = t.sc = t.ss = 0.0;
  if (!(L > 0.0)) return;
  t.s = m1 * m2 / L;
  t.sc = VectorDot(3, n1, n2) / L;
  t.ss = VectorDot(3, b1, n2) * l2 / L;
}

// True when the kept acceptor copies serve the current structure: the same
// atoms, types, acceptor types and box, and no atom moved by half the skin
// since they were found.
bool HBondReachServes(const ReaxContext& C, const std::vector<char>& acceptorOf) {
  const ReaxEnergyState::HBondReach& K = C.S.hbReach;
  const int n = C.NAt;
  if (!K.valid || static_cast<int>(K.Xyz.size()) != 3 * n || K.types != C.type || K.acceptorOf != acceptorOf ||
      K.box != C.box.BoxLen || K.pbc != C.box.lPbc)
    return false;
  const double half = 0.5 * kHBondSkin - 1e-9;
  const double* X = C.cs.Xyz.data();
  const double* Y = K.Xyz.data();
  for (int i = 0; i < 3 * n; i += 3) {
    const double dx = X[i] - Y[i], dy = X[i + 1] - Y[i + 1], dz = X[i + 2] - Y[i + 2];
    if (!(dx * dx + dy * dy + dz * dz < half * half)) return false;
  }
  return true;
}

// Acceptor copies within the hydrogen-bond cut-off of each H atom (element
// 1), ascending, into HBStart/HBCand; Pc holds the coordinates of every
// copy, typeOf its type, acceptorOf the acceptor types of each H type.
// They are taken from the copies within the cut-off plus the skin, which
// are searched again when they no longer serve.
void HBondCandidates(const ReaxContext& C, const std::vector<double>& Pc, const std::vector<int>& typeOf,
                     const std::vector<char>& acceptorOf, bool hbonds) {
  ReaxEnergyState& S = C.S;
  ReaxEnergyState::HBondReach& K = S.hbReach;
  const int NAt = C.NAt;
  const int nt = NumTypes(C.P);
  const std::vector<int>& iZ = C.cs.iZ;
  auto dist2 = [&Pc](int h, int y) {
    const double dx = Pc[3 * y] - Pc[3 * h], dy = Pc[3 * y + 1] - Pc[3 * h + 1], dz = Pc[3 * y + 2] - Pc[3 * h + 2];
    return dx * dx + dy * dy + dz * dz;
  };
  const bool anyH = std::find(iZ.begin(), iZ.begin() + NAt, 1) != iZ.begin() + NAt;
  if (!hbonds || !anyH) {
    K.valid = false;
    hbonds = false;
  } else if (!HBondReachServes(C, acceptorOf)) {
    // Acceptor copies near the H atoms, binned on their own.
    const double reach = kHBondCut + kHBondSkin;
    std::vector<char> acc(nt, 0);
    for (int a = 0; a < nt; ++a)
      for (int b = 0; b < nt; ++b)
        if (acceptorOf[a * nt + b]) acc[b] = 1;
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int h = 0; h < NAt; ++h) {
      if (iZ[h] != 1) continue;
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], Pc[3 * h + k] - reach);
        hi[k] = std::max(hi[k], Pc[3 * h + k] + reach);
      }
    }
    const int ncopy = S.NImgAt;
    std::vector<char> keep(ncopy, 0);
    for (int y = 0; y < ncopy; ++y) {
      const double* q = &Pc[3 * static_cast<size_t>(y)];
      keep[y] = acc[typeOf[y]] && q[0] >= lo[0] && q[0] <= hi[0] && q[1] >= lo[1] && q[1] <= hi[1] && q[2] >= lo[2] &&
                q[2] <= hi[2];
    }
    PointGrid grid(S.acceptorGrid);
    grid.Build(ncopy, Pc.data(), keep, lo, hi, reach / 4.0);
    const double c2 = reach * reach;
    K.start.assign(NAt + 1, 0);
    K.yc.clear();
    for (int h = 0; h < NAt; ++h) {
      K.start[h] = static_cast<int>(K.yc.size());
      if (iZ[h] != 1) continue;
      const int th = C.type[h];
      const size_t first = K.yc.size();
      grid.NearSphere(&Pc[3 * h], reach, [&](int y) {
        if (y != h && acceptorOf[th * nt + typeOf[y]] && dist2(h, y) < c2) K.yc.push_back(y);
      });
      std::sort(K.yc.begin() + first, K.yc.end());
    }
    K.start[NAt] = static_cast<int>(K.yc.size());
    K.valid = true;
    K.Xyz.assign(C.cs.Xyz.begin(), C.cs.Xyz.begin() + 3 * NAt);
    K.box = C.box.BoxLen;
    K.pbc = C.box.lPbc;
    K.types = C.type;
    K.acceptorOf = acceptorOf;
  }

  S.HBStart.assign(NAt + 1, 0);
  S.HBCand.clear();
  const double c2 = kHBondCut * kHBondCut;
  for (int h = 0; h < NAt; ++h) {
    S.HBStart[h] = static_cast<int>(S.HBCand.size());
    if (!hbonds || iZ[h] != 1) continue;
    for (int q = K.start[h]; q < K.start[h + 1]; ++q) {
      const int y = K.yc[q];
      const double r2 = dist2(h, y);
      if (r2 < c2) S.HBCand.push_back({y, std::sqrt(r2)});
    }
  }
  S.HBStart[NAt] = static_cast<int>(S.HBCand.size());
}

}  // namespace

int SplitImageIndex(int ext, int& img) {
  const int NAt = gCtl.cur.NAt;
  img = ext / NAt;
  return ext - img * NAt;
}

int ImageOfShift(const ReaxContext& C, const int sh[3]) {
  const PbcBox& box = C.box;
  int L = 0;
  for (int k = 0; k < 3; ++k) {
    if (!box.lPbc[k]) {
      if (sh[k] != 0) return -1;
      continue;
    }
    if (sh[k] < -1 || sh[k] > 1) return -1;
    L = 3 * L + (sh[k] + 1);
  }
  const int centre = (C.S.NImg - 1) / 2;
  return L < centre ? L + 1 : (L == centre ? 0 : L);
}

void ReaxAtomTypes(const ReaxContext& C) {
  const ReaxParamSet& P = C.P;
  const CurStructure& cs = C.cs;
  C.type.assign(cs.NAt, -1);
  // Types as the first record of the element's symbol, found once per element.
  std::vector<int> byZ(MaxElem + 2, -2);
  for (int n = 0; n < cs.NAt; ++n) {
    const int z = cs.iZ[n];
    const int zi = (z >= 0 && z <= MaxElem) ? z : MaxElem + 1;
    if (byZ[zi] == -2) {
      const std::string sym = ToUpperLine(AtomSym(z)).substr(0, 2);
      byZ[zi] = -1;
      for (int t = 0; t < NumTypes(P); ++t) {
        std::string s = P.Atom[t].Symbol;
        s.resize(2, ' ');
        if (ToUpperLine(s).substr(0, 2) == sym) {
          byZ[zi] = t;
          break;
        }
      }
    }
    if (byZ[zi] < 0) {
      const std::string line = FFormat("(//,' ERROR! No ReaxFF parameters for atom',I5,' (',A2,')  in structure',I4)",
                                       {n + 1, AtomSym(z), C.istr + 1});
      if (UnitIsOpen(7)) Unit(7) << line;
      C.os << line;
      FatalError("Some atoms has no ReaxFF parameters!");
    }
    C.type[n] = byZ[zi];
  }
}

void MovedAtoms(const double* X, const double* K, int n, int most, std::vector<int>& moved) {
  moved.clear();
  for (int i = 0; i < n && static_cast<int>(moved.size()) < most; ++i)
    if (X[3 * i] != K[3 * i] || X[3 * i + 1] != K[3 * i + 1] || X[3 * i + 2] != K[3 * i + 2]) moved.push_back(i);
}

void ReaxDistances(const ReaxContext& C) {
  ReaxEnergyState& S = C.S;
  const CurStructure& cs = C.cs;
  const PbcBox& box = C.box;
  const int n = C.NAt;
  const double* X = cs.Xyz.data();
  // The minimum-image rule of AtomDistanceMinImage, its constants hoisted.
  double Lk[3], Li[3];
  bool per[3];
  for (int k = 0; k < 3; ++k) {
    per[k] = box.lPbc[k];
    Lk[k] = box.BoxLen[k];
    Li[k] = box.BoxInv[k];
  }
  auto nint = [](double x) { return static_cast<double>(static_cast<long long>(x >= 0.0 ? x + 0.5 : x - 0.5)); };
  auto dist = [&](int i, int j) {  // i > j
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      double dk = X[3 * i + k] - X[3 * j + k];
      if (per[k]) dk -= Lk[k] * nint(dk * Li[k]);
      d2 += dk * dk;
    }
    return std::sqrt(d2);
  };
  // Atoms moved since the matrix was made: their rows alone are redone when
  // they are few (a difference gradient moves one atom at a time).
  std::vector<int>& moved = S.iwork2;
  moved.clear();
  const bool same = static_cast<int>(S.distXyz.size()) == 3 * n && S.ReaxDist.size() == static_cast<size_t>(n) * n &&
                    S.distBox == box.BoxLen && S.distPbc == box.lPbc;
  if (same) MovedAtoms(X, S.distXyz.data(), n, n / 8 + 1, moved);
  double* D = nullptr;
  if (same && static_cast<int>(moved.size()) * 8 <= n) {
    D = S.ReaxDist.data();
    for (int k : moved)
      for (int j = 0; j < n; ++j) {
        const double d = j == k ? 0.0 : (k > j ? dist(k, j) : dist(j, k));
        D[k + static_cast<size_t>(j) * n] = d;
        D[j + static_cast<size_t>(k) * n] = d;
      }
  } else {
    S.ReaxDist.resize(static_cast<size_t>(n) * n);
    D = S.ReaxDist.data();
    for (int i = 0; i < n; ++i) {
      double* row = D + static_cast<size_t>(i) * n;
      row[i] = 0.0;
      for (int j = 0; j < i; ++j) row[j] = dist(i, j);
    }
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) D[j + static_cast<size_t>(i) * n] = D[i + static_cast<size_t>(j) * n];
  }
  S.distXyz.assign(X, X + 3 * n);
  S.distBox = box.BoxLen;
  S.distPbc = box.lPbc;
  if (C.debug) PrintSquareMatrix(0, 6, 10, 4, 10, n, n, S.ReaxDist.data(), "Distance matrix");
  ReaxNeighborList(C);
}

void ReaxNeighborList(const ReaxContext& C) {
  const ReaxParamSet& P = C.P;
  ReaxEnergyState& S = C.S;
  const CurStructure& cs = C.cs;
  const PbcBox& box = C.box;
  const int NAt = C.NAt;
  const int nt = NumTypes(P);
  std::vector<int>& ImgShift = C.ImgShift;
  std::ostream& os = C.os;

  // Images.
  ImgShift.assign(3 * 27, 0);
  int nper = 0;
  for (int k = 0; k < 3; ++k) nper += box.lPbc[k] ? 1 : 0;
  S.NImg = nper == 0 ? 1 : (nper == 1 ? 3 : (nper == 2 ? 9 : 27));
  S.NImgAt = S.NImg * NAt;
  {
    int img = 1;
    const int lo0 = box.lPbc[0] ? -1 : 0, lo1 = box.lPbc[1] ? -1 : 0, lo2 = box.lPbc[2] ? -1 : 0;
    for (int a = lo0; a <= -lo0; ++a)
      for (int b = lo1; b <= -lo1; ++b)
        for (int c = lo2; c <= -lo2; ++c) {
          if (a == 0 && b == 0 && c == 0) continue;
          ImgShift[3 * img] = a;
          ImgShift[3 * img + 1] = b;
          ImgShift[3 * img + 2] = c;
          ++img;
        }
  }

  // Coordinates of every copy.
  std::vector<double>& Pc = S.copyXyz;
  Pc.resize(3 * static_cast<size_t>(S.NImgAt));
  for (int img = 0; img < S.NImg; ++img)
    for (int i = 0; i < NAt; ++i)
      for (int k = 0; k < 3; ++k)
        Pc[3 * (static_cast<size_t>(img) * NAt + i) + k] = cs.Xyz[3 * i + k] + ImgShift[3 * img + k] * box.BoxLen[k];

  // Printing is off while a difference gradient is taken.
  if (C.print) {
    FWrite(os, "(//,A)", {"  iat      iAtomsPBC"});
    for (int ext = 0; ext < S.NImgAt; ++ext) {
      const int img = ext / NAt;
      FWrite(os, "(2I5,3X,I4,3X,3I4,3F10.5)",
             {ext + 1, ext % NAt + 1, img, ImgShift[3 * img], ImgShift[3 * img + 1], ImgShift[3 * img + 2], Pc[3 * ext],
              Pc[3 * ext + 1], Pc[3 * ext + 2]});
    }
  }

  // Bond records and neighbour distances of the type pairs, the reach of
  // each type, the largest distance of the search and the widened box.
  std::vector<int>& bondOf = S.iwork;
  bondOf.assign(static_cast<size_t>(std::max(nt, 1)) * std::max(nt, 1), -1);
  std::vector<double>& reach = S.bondReach;
  reach.assign(bondOf.size(), 0.0);
  for (int a = 0; a < nt; ++a)
    for (int b = 0; b <= a; ++b) {
      bondOf[a * nt + b] = bondOf[b * nt + a] = BondRecord(P, a, b);
      reach[a * nt + b] = reach[b * nt + a] = BondOrderReach(S, P, a, b, bondOf[a * nt + b]);
    }
  std::vector<char> present(std::max(nt, 1), 0);
  for (int i = 0; i < NAt; ++i) present[C.type[i]] = 1;
  std::vector<double> typeReach(std::max(nt, 1), 0.0);
  double rmax = 0.0;
  for (int a = 0; a < nt; ++a)
    for (int b = 0; b < nt; ++b)
      if (present[a] && present[b]) {
        typeReach[a] = std::max(typeReach[a], reach[a * nt + b]);
        rmax = std::max(rmax, reach[a * nt + b]);
      }
  // Types of the acceptors that each H type can bind.
  std::vector<char> acceptorOf(static_cast<size_t>(std::max(nt, 1)) * std::max(nt, 1), 0);
  bool hbonds = false;
  for (const ReaxHB& hb : P.HB) {
    const int th = hb.it2 - 1, ty = hb.it3 - 1, tx = hb.it1 - 1;
    if (th < 0 || th >= nt || ty < 0 || ty >= nt || tx < 0 || tx >= nt) continue;
    if (!present[th] || !present[ty] || !present[tx]) continue;
    acceptorOf[th * nt + ty] = 1;
    hbonds = true;
  }
  if (S.NImg > 1 && NAt > 0) CheckCell(C, std::max(rmax, hbonds ? kHBondCut : 0.0), P.Gen.swb);
  // The bond neighbours come from a grid of the copies near the atoms, the
  // acceptors from one of their own.
  const double rc = rmax;
  double wlo[3], whi[3], lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    wlo[k] = box.BoxMin[k] - 2.0;
    whi[k] = box.BoxMax[k] + 2.0;
    lo[k] = 1e300;
    hi[k] = -1e300;
  }
  for (int i = 0; i < NAt; ++i)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], cs.Xyz[3 * i + k] - rc);
      hi[k] = std::max(hi[k], cs.Xyz[3 * i + k] + rc);
    }
  const bool images = S.NImg > 1;
  if (images)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], wlo[k]);
      hi[k] = std::max(hi[k], whi[k]);
    }
  auto inRegion = [&](const double* p, const double* a, const double* b) {
    return p[0] >= a[0] && p[0] <= b[0] && p[1] >= a[1] && p[1] <= b[1] && p[2] >= a[2] && p[2] <= b[2];
  };
  std::vector<char> keep(S.NImgAt), inW(S.NImgAt, 0);
  for (int ext = 0; ext < S.NImgAt; ++ext) {
    keep[ext] = inRegion(&Pc[3 * ext], lo, hi);
    if (images && ext >= NAt) inW[ext] = inRegion(&Pc[3 * ext], wlo, whi);
  }
  PointGrid grid(S.grid);
  if (NAt > 0) grid.Build(S.NImgAt, Pc.data(), keep, lo, hi, std::max(0.5 * rmax, rc / 3.0));

  S.Nbr2.clear();
  S.Nbr2.reserve(std::min(kMaxNbrEntries, 32 * NAt));
  S.Nbr1.assign(NAt + 1, 0);
  S.CentreExt.resize(NAt);
  std::vector<int>& typeOf = S.iwork2;
  typeOf.resize(S.NImgAt);
  for (int ext = 0; ext < S.NImgAt; ++ext) typeOf[ext] = C.type[ext % NAt];
  std::vector<std::pair<int, double>> hits;
  // Appends b to the hits of a when it lies within the pair's neighbour
  // distance (the squared distance screens, the distance itself decides).
  auto test = [&](int a, int b) {
    const double c = reach[typeOf[a] * nt + typeOf[b]];
    if (c <= 0.0) return;
    const double dx = Pc[3 * b] - Pc[3 * a], dy = Pc[3 * b + 1] - Pc[3 * a + 1], dz = Pc[3 * b + 2] - Pc[3 * a + 2];
    const double r2 = dx * dx + dy * dy + dz * dz;
    if (r2 > c * c * (1.0 + 1e-9)) return;
    const double r = std::sqrt(r2);
    if (r < c) hits.emplace_back(b, r);
  };

  // Cell-atom centres.
  for (int i = 0; i < NAt; ++i) {
    S.Nbr1[i] = static_cast<int>(S.Nbr2.size());
    S.CentreExt[i] = i;
    hits.clear();
    grid.Near(&Pc[3 * i], typeReach[C.type[i]], [&](int j) {
      if (j != i) test(i, j);
    });
    std::sort(hits.begin(), hits.end());
    for (const auto& h : hits) AddEntry(C, i, h.first, h.second, bondOf, nt);
  }

  // Image centres: image atoms near the box that neighbour a cell atom. No
  // energy term reads them, so a difference gradient goes without.
  S.Nbr1.resize(NAt + 1);
  S.Nbr1[NAt] = static_cast<int>(S.Nbr2.size());
  if (images && !C.numGrad) {
    std::vector<char> seen(S.NImgAt, 0);
    const int ncell = S.Nbr1[NAt];
    for (int e = 0; e < ncell; ++e) {
      const int j = S.Nbr2[e].j;
      if (j < NAt || !inW[j] || seen[j]) continue;
      seen[j] = 1;
      hits.clear();
      grid.Near(&Pc[3 * j], typeReach[typeOf[j]], [&](int m) {
        if (m >= NAt && m != j && inW[m]) test(j, m);
      });
      if (hits.empty()) continue;
      std::sort(hits.begin(), hits.end());
      S.CentreExt.push_back(j);
      for (const auto& h : hits) AddEntry(C, j, h.first, h.second, bondOf, nt);
      S.Nbr1.push_back(static_cast<int>(S.Nbr2.size()));
    }
  }
  S.nbr1len = static_cast<int>(S.CentreExt.size());
  S.nbr2len = static_cast<int>(S.Nbr2.size());

  HBondCandidates(C, Pc, typeOf, acceptorOf, hbonds);

  // Earlier equivalent entries: the reverse entry of the neighbour's atom or,
  // for an image centre, the cell-atom entry of the same bond.
  for (int p = 0; p < S.nbr2len; ++p) {
    ReaxNbr& e = S.Nbr2[p];
    int ii, ij;
    const int ai = SplitImageIndex(e.i, ii), aj = SplitImageIndex(e.j, ij);
    int si[3], sj[3], D[3], mD[3];
    Shift(C, ii, si);
    Shift(C, ij, sj);
    for (int k = 0; k < 3; ++k) {
      D[k] = si[k] - sj[k];
      mD[k] = -D[k];
    }
    int best = -1;
    const int imgR = ImageOfShift(C, D);
    if (imgR >= 0) {
      const int q = FindEntry(S, aj, imgR * NAt + ai);
      if (q >= 0 && q < p) best = q;
    }
    if (ai != aj) {
      const int imgD = ImageOfShift(C, mD);
      if (imgD >= 0) {
        const int q = FindEntry(S, ai, imgD * NAt + aj);
        if (q >= 0 && q < p && (best < 0 || q < best)) best = q;
      }
    }
    e.iPerm = best;
  }

  if (C.print) PrintNeighborList(C, os);
}

void PrintNeighborList(const ReaxContext& C, std::ostream& os) {
  const ReaxEnergyState& S = C.S;
  const std::vector<int>& ImgShift = C.ImgShift;
  FWrite(os, "(//,A,2I5)", {" Neighbor list Nbr2. nbr1len,nbr2len:", S.nbr1len, S.nbr2len});
  FWrite(os, "(A)",
         {"                             Nbr2(1    2                                                         6    7   "
          " 8        Xnbr(1:8 "});
  FWrite(os, "(A)",
         {"   inbr  i    jbeg jend      jj   i    j   i0    j0          i index           j index       ibondtyp iBO "
          "iPerm     rij"});
  for (int s = 0; s < S.nbr1len; ++s)
    for (int e = S.Nbr1[s]; e < S.Nbr1[s + 1]; ++e) {
      const ReaxNbr& n = S.Nbr2[e];
      int ii, ij;
      const int ai = SplitImageIndex(n.i, ii), aj = SplitImageIndex(n.j, ij);
      FWrite(os, "(4I5,5X,5I5,5X,3I5,3X,3I5,5X,3I5,5X,8F10.5)",
             {e + 1,
              s + 1,
              S.Nbr1[s] + 1,
              S.Nbr1[s + 1],
              e + 1,
              n.i + 1,
              n.j + 1,
              ai + 1,
              aj + 1,
              ImgShift[3 * ii],
              ImgShift[3 * ii + 1],
              ImgShift[3 * ii + 2],
              ImgShift[3 * ij],
              ImgShift[3 * ij + 1],
              ImgShift[3 * ij + 2],
              n.ibondtyp + 1,
              n.iBO,
              n.iPerm + 1,
              n.r,
              n.BO,
              n.BOs,
              n.BOp,
              n.BOpp,
              0.0,
              n.BO1,
              n.BO1s});
    }
  os << '\n';
}

void ReaxTopology(const ReaxContext& C) {
  const ReaxParamSet& P = C.P;
  ReaxEnergyState& S = C.S;
  const CurStructure& cs = C.cs;
  const int NAt = C.NAt;
  const int nt = NumTypes(P);
  const bool print = C.print;
  const double bocut = P.Gen.bocutoff;
  const int* shifts = C.shifts();
  const std::vector<int>& type = C.type;
  std::ostream& os = C.os;

  // Bonds: every pair with a bond order counts in the bond energy; the flag
  // iBO (bond order at least the cut-off) is shown in the neighbour print.
  S.BondList.clear();
  for (int s = 0; s < S.nbr1len; ++s)
    for (int e = S.Nbr1[s]; e < S.Nbr1[s + 1]; ++e) {
      ReaxNbr& n = S.Nbr2[e];
      if (n.iPerm >= 0) {
        n.iBO = S.Nbr2[n.iPerm].iBO;
        continue;
      }
      n.iBO = n.ibondtyp >= 0 && (s < NAt ? ListBondOrder(C, e) : n.BO) >= bocut ? 1 : 0;
      if (n.ibondtyp < 0 || !(n.BO > 0.0)) continue;
      S.BondList.push_back({e, s, n.j});
      if (print) {
        int img;
        const int ja = SplitImageIndex(n.j, img);
        FWrite(os, "('nbonds,i,j,ja0,im,ibt,boij ',I3,3X,3I3,3X,2I3,3X,F10.4)",
               {static_cast<int>(S.BondList.size()), s + 1, n.j + 1, ja + 1, img, n.ibondtyp + 1, n.BO});
      }
    }
  if (print) PrintNeighborList(C, os);

  // Valence angles, with the angle records of each (centre, end, end) type
  // triple gathered first.
  S.AngleList.clear();
  std::vector<int>& recStart = S.iwork;
  std::vector<int>& recs = S.iwork2;
  const size_t nt3 = static_cast<size_t>(nt) * nt * nt;
  recStart.assign(nt3 + 1, 0);
  auto key = [nt](int ta, int t1, int t2) { return (static_cast<size_t>(ta) * nt + t1) * nt + t2; };
  for (const ReaxAngle& an : P.Angle) {
    const int a = an.it2 - 1, t1 = an.it1 - 1, t3 = an.it3 - 1;
    if (a < 0 || a >= nt || t1 < 0 || t1 >= nt || t3 < 0 || t3 >= nt) continue;
    ++recStart[key(a, t1, t3) + 1];
    if (t1 != t3) ++recStart[key(a, t3, t1) + 1];
  }
  for (size_t k = 0; k < nt3; ++k) recStart[k + 1] += recStart[k];
  recs.resize(recStart[nt3]);
  {
    std::vector<int> fill(recStart.begin(), recStart.end() - 1);
    for (size_t r = 0; r < P.Angle.size(); ++r) {
      const ReaxAngle& an = P.Angle[r];
      const int a = an.it2 - 1, t1 = an.it1 - 1, t3 = an.it3 - 1;
      if (a < 0 || a >= nt || t1 < 0 || t1 >= nt || t3 < 0 || t3 >= nt) continue;
      recs[fill[key(a, t1, t3)]++] = static_cast<int>(r);
      if (t1 != t3) recs[fill[key(a, t3, t1)]++] = static_cast<int>(r);
    }
  }
  const double angleFloor = ListFloor(S, kAngleBO);
  for (int a = 0; a < NAt; ++a) {
    const int ta = type[a];
    for (int e1 = S.Nbr1[a]; e1 < S.Nbr1[a + 1]; ++e1) {
      if (ListBondOrder(C, e1) < angleFloor) continue;
      const int k1 = S.Nbr2[e1].j;
      for (int e2 = e1 + 1; e2 < S.Nbr1[a + 1]; ++e2) {
        if (ListBondOrder(C, e2) < angleFloor) continue;
        const int k2 = S.Nbr2[e2].j;
        const size_t kk = key(ta, type[k1 % NAt], type[k2 % NAt]);
        if (recStart[kk] == recStart[kk + 1]) continue;
        const double theta = ValenceAnglePbc(k1 % NAt, a, k2 % NAt, k1, k2, shifts);
        for (int q = recStart[kk]; q < recStart[kk + 1]; ++q) {
          S.AngleList.push_back({recs[q], k1, a, k2, theta, e1, e2});
          if (print)
            FWrite(os, "('nangles, ityp, i1, j, k1, i, j, k : ',2I5,3X,3I5,3X,3I5,F10.3)",
                   {static_cast<int>(S.AngleList.size()), recs[q] + 1, k1 + 1, a + 1, k2 + 1, k1 % NAt + 1, a + 1,
                    k2 % NAt + 1, theta * 180.0 / kPi});
        }
      }
    }
  }

  // Torsions o-a-b-l: one per chain, from each distinct listed angle o-a-b,
  // over the bond a-b taken in one direction only (b above a, or b in an
  // image whose first non-zero shift is -1); the atoms l are the bonded
  // neighbours of b's own atom, moved with b. Linear angles count too: their
  // sines, zero, take the torsion and conjugation terms there continuously.
  S.TorsList.clear();
  const int half = (S.NImg - 1) / 2;
  for (size_t ia = 0; ia < S.AngleList.size(); ++ia) {
    const ReaxAngleEl& an = S.AngleList[ia];
    if (ia > 0) {
      const ReaxAngleEl& pr = S.AngleList[ia - 1];
      if (pr.k1 == an.k1 && pr.a == an.a && pr.k2 == an.k2) continue;
    }
    for (int pass = 0; pass < 2; ++pass) {
      const int b = pass == 0 ? an.k2 : an.k1;
      const int o = pass == 0 ? an.k1 : an.k2;
      const int eab = pass == 0 ? an.e2 : an.e1;
      const int eao = pass == 0 ? an.e1 : an.e2;
      int imgb;
      const int ab = SplitImageIndex(b, imgb);
      if (b < an.a || imgb > half) continue;
      int sb[3], so[3];
      Shift(C, imgb, sb);
      int imgo;
      const int ao = SplitImageIndex(o, imgo);
      Shift(C, imgo, so);
      double po[3], pa[3], pb[3];
      ImageCoords(o, shifts, po);
      ImageCoords(an.a, shifts, pa);
      ImageCoords(b, shifts, pb);
      // The angles and the dihedral serve the debug print only: the terms
      // take the sines of TorsionSines.
      const double theta1 = C.debug ? ValenceAngleImages(o, an.a, b, shifts) : 0.0;
      for (int q = S.Nbr1[ab]; q < S.Nbr1[ab + 1]; ++q) {
        const ReaxNbr& nq = S.Nbr2[q];
        if (nq.ibondtyp < 0 || ListBondOrder(C, q) < angleFloor) continue;
        int imgl;
        const int al = SplitImageIndex(nq.j, imgl);
        int sl[3];
        Shift(C, imgl, sl);
        for (int k = 0; k < 3; ++k) sl[k] += sb[k];
        const bool isO = al == ao && sl[0] == so[0] && sl[1] == so[1] && sl[2] == so[2];
        const bool isA = al == an.a && sl[0] == 0 && sl[1] == 0 && sl[2] == 0;
        if (isO || isA) continue;
        double pl[3];
        for (int k = 0; k < 3; ++k) pl[k] = cs.Xyz[3 * al + k] + sl[k] * C.box.BoxLen[k];
        int T[4] = {type[ao] + 1, type[an.a] + 1, type[ab] + 1, type[al] + 1};
        if (T[1] > T[2]) {
          std::swap(T[0], T[3]);
          std::swap(T[1], T[2]);
        }
        int rec = -1, recWild = -1;
        for (size_t r = 0; r < P.Tors.size() && rec < 0; ++r) {
          const int m = TorsionMatch(P.Tors[r], T);
          if (m == 2) rec = static_cast<int>(r);
          if (m == 1 && recWild < 0) recWild = static_cast<int>(r);
        }
        if (rec < 0) rec = recWild;
        if (rec < 0) continue;
        double cosa = 0.0, theta2 = 0.0, phi = 0.0;
        if (C.debug) {
          ValenceAnglePoints(pa, pb, pl, 1, cosa, theta2);
          phi = DihedralSmooth(po, pa, pb, pl);
        }
        const int limg = ImageOfShift(C, sl);
        ReaxTorsEl el{rec, o, an.a, b, limg >= 0 ? limg * NAt + al : al, phi, eao, eab, q, theta1, theta2};
        TorsionSines(po, pa, pb, pl, el);
        S.TorsList.push_back(el);
      }
    }
  }

  if (C.debug) {
    os << " Bonds\n";
    for (size_t k = 0; k < S.BondList.size(); ++k) {
      const ReaxBondEl& b = S.BondList[k];
      FWrite(os, "(I5,3X,4I5)", {static_cast<int>(k) + 1, b.centre + 1, b.j + 1});
    }
    os << " Angles\n";
    for (size_t k = 0; k < S.AngleList.size(); ++k) {
      const ReaxAngleEl& a = S.AngleList[k];
      FWrite(os, "(2I5,3X,3I5,3X,3I5,F12.4)",
             {static_cast<int>(k) + 1, a.t + 1, a.k1 + 1, a.a + 1, a.k2 + 1, a.k1 % NAt + 1, a.a + 1, a.k2 % NAt + 1,
              a.theta * 180.0 / kPi});
    }
    os << " Torsions\n";
    for (size_t k = 0; k < S.TorsList.size(); ++k) {
      const ReaxTorsEl& t = S.TorsList[k];
      const int ao = t.o % NAt, aa = t.a % NAt, ab = t.b % NAt, al = t.l % NAt;
      FWrite(os, "(I5,3X,I5,3X,4I6,3X,4I6,F12.4,5X,4I5)",
             {static_cast<int>(k) + 1, t.t + 1, t.o + 1, t.a + 1, t.b + 1, t.l + 1, ao + 1, aa + 1, ab + 1, al + 1,
              t.phi * 180.0 / kPi, cs.iZ[ao], cs.iZ[aa], cs.iZ[ab], cs.iZ[al]});
    }
  }

  // Hydrogen bonds X-H...Y: X a neighbour of the H with a bond order from
  // the lower end of the donor fade on, Y any acceptor copy within the cut-off other than X, each
  // pair with its own X-H-Y record.
  S.HBList.clear();
  if (!P.HB.empty()) {
    const double donorFloor = ListFloor(S, kDonorBO);
    // First record of each type triple X, H, Y (0-based), -1 none.
    std::vector<int>& recOf = S.iwork;
    recOf.assign(nt3, -1);
    for (size_t r = P.HB.size(); r-- > 0;) {
      const ReaxHB& hb = P.HB[r];
      const int tx = hb.it1 - 1, th = hb.it2 - 1, ty = hb.it3 - 1;
      if (tx >= 0 && tx < nt && th >= 0 && th < nt && ty >= 0 && ty < nt)
        recOf[(static_cast<size_t>(tx) * nt + th) * nt + ty] = static_cast<int>(r);
    }
    for (int h = 0; h < NAt; ++h) {
      if (S.HBStart[h] == S.HBStart[h + 1]) continue;
      const int th = type[h];
      for (int e1 = S.Nbr1[h]; e1 < S.Nbr1[h + 1]; ++e1) {
        if (ListBondOrder(C, e1) < donorFloor) continue;
        const int xc = S.Nbr2[e1].j;
        const int* rec = &recOf[(static_cast<size_t>(type[xc % NAt]) * nt + th) * nt];
        for (int c = S.HBStart[h]; c < S.HBStart[h + 1]; ++c) {
          const ReaxHBCand& y = S.HBCand[c];
          if (y.yc == xc) continue;
          const int r = rec[type[y.yc % NAt]];
          if (r >= 0) S.HBList.push_back({r, xc % NAt, h, y.yc % NAt, e1, y.yc, y.r});
        }
      }
    }
  }
}

}  // namespace torvan
