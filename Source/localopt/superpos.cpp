// Superposition of the current structure on the previous geometry of a
// sequence and its mass-weighted deviation from the first one.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "control/coords.h"
#include "control/fortformat.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/geometry.h"
#include "localopt/irc.h"
#include "localopt/jacobi.h"
#include "localopt/localopt.h"
#include "localopt/state.h"

namespace torvan {
namespace {

void EnsureSize(std::vector<double>& v, size_t n) {
  if (v.size() < n) v.resize(n, 0.0);
}

}  // namespace

void MeanSqDev(int N, const double* A, const double* B, double& d) {
  const auto& mass = gCtl.cur.Mass;
  double s = 0.0;
  for (int i = 0; i < N; ++i) {
    double dx = A[3 * i] - B[3 * i], dy = A[3 * i + 1] - B[3 * i + 1], dz = A[3 * i + 2] - B[3 * i + 2];
    s += mass[i] * (dx * dx + dy * dy + dz * dz);
  }
  d = s / N;
}

namespace {

// The rotation U (column-major 3 x 3) of the best mass-weighted superposition
// of the centred coordinates b on the centred coordinates a: the quaternion of
// the smallest eigenvalue of the 4 x 4 matrix of the two sets, so that U^T b
// lies closest to a. Coordinates too far apart to superpose (a coordinate of
// 1e300: the squares overflow) give the identity and false; mNaN tells that
// the matrix was not a number.
bool BestRotation(int nat, const double* mass, const double* a, const double* b, double U[9], bool& mNaN) {
  // Per atom only the upper triangle is summed; M is symmetric term by term.
  // On the diagonal 2*(a*b + b*a) is 4*(a*b) exactly (equal products, exact
  // doubling).
  double m11 = 0.0, m12 = 0.0, m13 = 0.0, m14 = 0.0;
  double m22 = 0.0, m23 = 0.0, m24 = 0.0, m33 = 0.0, m34 = 0.0, m44 = 0.0;
  for (int i = 0; i < nat; ++i) {
    const double* ai = a + 3 * i;
    const double* bi = b + 3 * i;
    const double m = mass[i];
    const double d0 = ai[0] - bi[0], d1 = ai[1] - bi[1], d2 = ai[2] - bi[2];
    const double p0 = ai[0] + bi[0], p1 = ai[1] + bi[1], p2 = ai[2] + bi[2];
    const double dmin2 = d0 * d0 + d1 * d1 + d2 * d2;
    const double dplus2 = p0 * p0 + p1 * p1 + p2 * p2;
    // v = b x a
    const double v0 = bi[1] * ai[2] - bi[2] * ai[1];
    const double v1 = bi[2] * ai[0] - bi[0] * ai[2];
    const double v2 = bi[0] * ai[1] - bi[1] * ai[0];
    m11 += m * dmin2;
    m12 += 2.0 * m * v0;
    m13 += 2.0 * m * v1;
    m14 += 2.0 * m * v2;
    m22 += m * (dplus2 - 4.0 * (ai[0] * bi[0]));
    m23 += m * (0.0 - 2.0 * (ai[1] * bi[0] + bi[1] * ai[0]));
    m24 += m * (0.0 - 2.0 * (ai[2] * bi[0] + bi[2] * ai[0]));
    m33 += m * (dplus2 - 4.0 * (ai[1] * bi[1]));
    m34 += m * (0.0 - 2.0 * (ai[2] * bi[1] + bi[2] * ai[1]));
    m44 += m * (dplus2 - 4.0 * (ai[2] * bi[2]));
  }
  double M[16] = {m11, m12, m13, m14, m12, m22, m23, m24, m13, m23, m33, m34, m14, m24, m34, m44};
  const bool superposable = AllFinite(std::begin(M), std::end(M));
  double D[4], V[16];
  int nrot = 0;
  // jacobi(M, 4, 4, D, V, nrot, 1) and the first column. A strictly smallest
  // value heads the ascending order whatever the sort, so only ties and NaN
  // go through the sort itself.
  JacobiUnsorted(M, 4, 4, D, V, nrot);
  int kmin = 0;
  for (int k = 1; k < 4; ++k)
    if (D[k] < D[kmin]) kmin = k;
  bool unique = true;
  for (int k = 0; k < 4; ++k)
    if (k != kmin && !(D[kmin] < D[k])) unique = false;
  if (!unique) {
    int idx[4];
    SortEigen(4, D, V, idx);
    kmin = 0;
  }
  double q[4] = {V[4 * kmin], V[4 * kmin + 1], V[4 * kmin + 2], V[4 * kmin + 3]};
  if (!superposable) q[0] = 1.0, q[1] = q[2] = q[3] = 0.0;
  mNaN = std::isnan(M[0]);
  QuatToRotMat(q, U);
  return superposable;
}

// The periodic lengths of the current structure: its cell for fractional
// coordinates, else its box.
std::array<double, 3> PeriodicLengths() {
  const CurStructure& cs = gCtl.cur;
  return cs.iCoordType == Coord::Fractional ? cs.CellLen : gCtl.box.BoxLen;
}

// Mass-weighted mean square deviation of the current geometry from the
// reference of the sequence, independent of the path between them. A
// periodic structure is compared atom by atom (the atoms of the cell, for
// fractional coordinates) at the minimum image: along a periodic axis the
// whole periods between an atom's fractional coordinates now and in the
// reference are taken out, and so is the mean shift, so that a coordinate
// that wraps into the next cell, or a shift of the whole crystal, deviates by
// nothing; it is not rotated. Any other structure is compared after its best
// superposition on the reference. xcur: the current coordinates centred.
double DeviationFromReference(int nat, const double* xcur) {
  const auto& sp = gLoc.sup;
  const CurStructure& cs = gCtl.cur;
  const double* mass = cs.Mass.data();
  const double* xf = sp.XFirst.data();
  double s = 0.0;
  if (gCtl.box.AnyPeriodic()) {
    const PbcBox& box = gCtl.box;
    const int n = cs.iCoordType == Coord::Fractional ? std::min(cs.NAtCell, nat) : nat;
    const std::array<double, 3> L = PeriodicLengths(), L0 = sp.LenFirst;
    const double* xyz = cs.Xyz.data();
    const double* x0 = sp.XFirstRaw.data();
    // The displacement of atom i along k with the whole periods taken out.
    const auto wrapped = [&](int i, int k) {
      const double x = xyz[3 * i + k], r = x0[3 * i + k];
      double v = x - r;
      if (box.lPbc[k] && L[k] > 0.0 && L0[k] > 0.0) v -= L[k] * std::nearbyint(x / L[k] - r / L0[k]);
      return v;
    };
    double mean[3] = {0.0, 0.0, 0.0}, tot = 0.0;
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < 3; ++k) mean[k] += mass[i] * wrapped(i, k);
      tot += mass[i];
    }
    for (double& m : mean) m = tot != 0.0 ? m / tot : 0.0;
    for (int i = 0; i < n; ++i) {
      const double dx = wrapped(i, 0) - mean[0], dy = wrapped(i, 1) - mean[1], dz = wrapped(i, 2) - mean[2];
      s += mass[i] * (dx * dx + dy * dy + dz * dz);
    }
    return n > 0 ? s / n : 0.0;
  }
  double U[9];
  bool mNaN = false;
  BestRotation(nat, mass, xf, xcur, U, mNaN);
  for (int i = 0; i < nat; ++i) {
    const double c0 = xcur[3 * i], c1 = xcur[3 * i + 1], c2 = xcur[3 * i + 2];
    const double dx = U[0] * c0 + U[1] * c1 + U[2] * c2 - xf[3 * i];
    const double dy = U[3] * c0 + U[4] * c1 + U[5] * c2 - xf[3 * i + 1];
    const double dz = U[6] * c0 + U[7] * c1 + U[8] * c2 - xf[3 * i + 2];
    s += mass[i] * (dx * dx + dy * dy + dz * dz);
  }
  return s / nat;
}

}  // namespace

void GeoDiscrepancy(int istep, double& GeoDiscr, bool measure) {
  auto& cs = gCtl.cur;
  auto& sp = gLoc.sup;
  const int nat = cs.NAt;
  const size_t n3 = 3 * static_cast<size_t>(nat);
  const bool report = gCtl.run.iOutMode > 0;
  EnsureSize(sp.XPrevC, n3);
  EnsureSize(sp.XCurC, n3);
  EnsureSize(sp.XAlign, n3);
  EnsureSize(sp.XFirst, n3);
  EnsureSize(sp.XPrevAlign, n3);
  EnsureSize(sp.XFirstRaw, n3);
  double totmass = 0.0;

  if (istep == 1) {
    std::copy(cs.Xyz.begin(), cs.Xyz.begin() + n3, sp.XFirstRaw.begin());
    sp.LenFirst = PeriodicLengths();
    std::copy(cs.Xyz.begin(), cs.Xyz.begin() + n3, sp.XCurC.begin());
    double com[3];
    CenterOfMassShift(1, nat, sp.XCurC.data(), cs.Mass.data(), com, totmass);
    std::copy(sp.XCurC.begin(), sp.XCurC.begin() + n3, sp.XAlign.begin());
    std::copy(sp.XAlign.begin(), sp.XAlign.begin() + n3, sp.XFirst.begin());
    std::copy(sp.XAlign.begin(), sp.XAlign.begin() + n3, sp.XPrevAlign.begin());
    if (report)
      WriteCoords(kStructureReport, 4, nat, cs.iZ.data(), sp.XFirst.data(), 1,
                  " [refintcoord] Reference internal coordinates:");
    sp.RotMat = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return;
  }

  // The previous centred frame becomes XPrevC; XCurC is rewritten in full.
  std::swap(sp.XPrevC, sp.XCurC);
  const std::array<double, 9> R = sp.RotMat;
  const double* mass = cs.Mass.data();
  const double* xyz = cs.Xyz.data();
  // Centre of mass with the sums of CenterOfMassShift, read from Xyz.
  double sx = 0.0, sy = 0.0, sz = 0.0;
  for (int i = 0; i < nat; ++i) {
    const double m = mass[i];
    totmass += m;
    sx += m * xyz[3 * i];
    sy += m * xyz[3 * i + 1];
    sz += m * xyz[3 * i + 2];
  }
  const double cx = totmass != 0.0 ? sx / totmass : 0.0;
  const double cy = totmass != 0.0 ? sy / totmass : 0.0;
  const double cz = totmass != 0.0 ? sz / totmass : 0.0;
  double* xcur = sp.XCurC.data();
  for (int i = 0; i < nat; ++i) {
    xcur[3 * i] = xyz[3 * i] - cx;
    xcur[3 * i + 1] = xyz[3 * i + 1] - cy;
    xcur[3 * i + 2] = xyz[3 * i + 2] - cz;
  }

  // The step from the previous frame, chained onto the rotations before it:
  // the frames of the report's per-step lines.
  double U[9];
  bool mNaN = false;
  if (!BestRotation(nat, mass, sp.XPrevC.data(), xcur, U, mNaN)) gCtl.store.MarkNaNResult();
  if (mNaN) {
    std::ostream& os = Unit(kStructureReport);
    FWrite(os, "(1X,I11)", {istep});
    for (int i = 0; i < nat; ++i)
      FWrite(os, "(1X,I11,3(1X,G24.16))", {cs.iZ[i], cs.Xyz[3 * i], cs.Xyz[3 * i + 1], cs.Xyz[3 * i + 2]});
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += U[i + 3 * k] * R[k + 3 * j];
      sp.RotMat[i + 3 * j] = s;
    }

  // The geometric discrepancy: the deviation from the reference itself (none
  // before the first reference of the run).
  const bool referenced = R != std::array<double, 9>{};
  GeoDiscr = measure && referenced ? DeviationFromReference(nat, xcur) : 0.0;
  // Current frame in the frame of the reference, RotMat^T * XCurC.
  const double r00 = sp.RotMat[0], r10 = sp.RotMat[1], r20 = sp.RotMat[2];
  const double r01 = sp.RotMat[3], r11 = sp.RotMat[4], r21 = sp.RotMat[5];
  const double r02 = sp.RotMat[6], r12 = sp.RotMat[7], r22 = sp.RotMat[8];
  // Written where the report compares it with the frame before, else
  // straight into the frame before of the next call.
  double* xa = report ? sp.XAlign.data() : sp.XPrevAlign.data();
  for (int i = 0; i < nat; ++i) {
    const double c0 = xcur[3 * i], c1 = xcur[3 * i + 1], c2 = xcur[3 * i + 2];
    xa[3 * i] = r00 * c0 + r10 * c1 + r20 * c2;
    xa[3 * i + 1] = r01 * c0 + r11 * c1 + r21 * c2;
    xa[3 * i + 2] = r02 * c0 + r12 * c1 + r22 * c2;
  }
  if (report) {
    WriteCoords(kStructureReport, 4, nat, cs.iZ.data(), sp.XAlign.data(), 1, " [intcoord] Internal coordinates:");
    double d1 = 0.0;  // only printed
    MeanSqDev(nat, sp.XAlign.data(), sp.XPrevAlign.data(), d1);
    FWrite(Unit(kStructureReport), "(/,' Discrepancy with prev. step =',F20.8)", {d1});
    FWrite(Unit(kStructureReport), "(' Discrepancy with first step =',F20.8)", {GeoDiscr});
    std::copy(xa, xa + n3, sp.XPrevAlign.begin());
  }
}

double GeoDiscrepancyNow() {
  auto& cs = gCtl.cur;
  auto& sp = gLoc.sup;
  const int nat = cs.NAt;
  const size_t n3 = 3 * static_cast<size_t>(nat);
  if (nat < 1 || sp.XFirst.size() < n3 || sp.RotMat == std::array<double, 9>{}) return 0.0;
  std::vector<double> xcur(cs.Xyz.begin(), cs.Xyz.begin() + n3);
  double com[3], tot = 0.0;
  CenterOfMassShift(1, nat, xcur.data(), cs.Mass.data(), com, tot);
  return DeviationFromReference(nat, xcur.data());
}

void GeoDiscrepancyEntry(int istep, double& GeoDiscr) { GeoDiscrepancy(istep, GeoDiscr); }

}  // namespace torvan
