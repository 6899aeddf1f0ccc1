/*
 * Supplies the geometry and small numeric helpers of the energy code: distances, angles, torsions,
 * rotations, principal axes, lists of bonded atoms, and a few potential terms. Coordinates are
 * packed three per atom, with atoms counted from 0; some functions read the current structure in
 * gCtl.cur, others work on points or arrays from the caller. AngleDeg serves several angle
 * functions, and PlaneNormals feeds the torsions and PlaneAngle. TorsionQuadruples needs the
 * triples that AngleTripletList makes, so that one runs first. The guards at the end replace NaN
 * and out-of-range values before they spread.
 */
#include "energy/geometry.h"

#include <algorithm>
#include <limits>

#include "control/constants.h"
#include "control/random.h"
#include "energy/state.h"
#include "localopt/jacobi.h"
#include "localopt/kernels.h"

namespace torvan {
namespace {

inline void Sub(const double a[3], const double b[3], double r[3]) {
  r[0] = a[0] - b[0];
  r[1] = a[1] - b[1];
  r[2] = a[2] - b[2];
}
inline double Dot3(const double a[3], const double b[3]) { return ArmDot(a, b); }

// Angle at apex p2 in degrees from the two bond vectors; false when degenerate.
bool AngleDeg(const double u[3], const double v[3], double& cosa, double& deg) {
  if (!ArmCosine(u, Dot3(u, u), v, Dot3(v, v), cosa)) return false;
  // The two ends are set directly because rounding can push a cosine just past 1 or -1, where acos
  // returns NaN.
  if (cosa >= 1.0)
    deg = 0.0;
  else if (cosa <= -1.0)
    deg = 180.0;
  else
    deg = std::acos(cosa) * kRadToDeg;
  return true;
}

// Quaternion rotation matrix (row-major) of the right-handed rotation.
bool RotationMatrix(const double axis[3], double angle, int israd, double R[9]) {
  // The axis may have any length, since it is divided by n; a zero or NaN axis gives false and
  // leaves R unset. For 90 degrees about z, w and z are both 0.7071, so R[1] = -1 and R[3] = 1,
  // and a point on x turns onto y.
  double n = std::sqrt(Dot3(axis, axis));
  if (!(n > 0.0)) return false;
  const double a = israd != 0 ? angle : angle * kDegToRad;
  const double s = std::sin(0.5 * a);
  double w = std::cos(0.5 * a), x = s * axis[0] / n, y = s * axis[1] / n, z = s * axis[2] / n;
  // Scaling the quaternion back to length 1 removes rounding error, which would otherwise make R
  // stretch the atoms slightly.
  const double q = std::sqrt(w * w + x * x + y * y + z * z);
  w /= q;
  x /= q;
  y /= q;
  z /= q;
  R[0] = 1.0 - 2.0 * (y * y + z * z);
  R[1] = 2.0 * (x * y - z * w);
  R[2] = 2.0 * (x * z + y * w);
  R[3] = 2.0 * (x * y + z * w);
  R[4] = 1.0 - 2.0 * (x * x + z * z);
  R[5] = 2.0 * (y * z - x * w);
  R[6] = 2.0 * (x * z - y * w);
  R[7] = 2.0 * (y * z + x * w);
  R[8] = 1.0 - 2.0 * (x * x + y * y);
  return true;
}

}  // namespace

// Returns the distance from j to i after each periodic axis is folded to its nearest image. The
// code is 0 for no shift, otherwise the axis number 1 to 3, negative when the fold lowered the
// difference: 7 folded to -3 along x in a box of 10 gives -1. If several axes shift, the last one
// stays in icode.
double AtomDistanceMinImageCode(int i, int j, const double* X, int& icode) {
  const PbcBox& b = gCtl.box;
  icode = 0;
  double d[3];
  for (int k = 0; k < 3; ++k) {
    d[k] = X[3 * i + k] - X[3 * j + k];
    if (b.lPbc[k]) {
      // A shift is a whole number of box lengths: zero or at least one length.
      const double w = MinImage(d[k], b.BoxLen[k], b.BoxInv[k]);
      // Smaller differences are rounding in MinImage, not a shift; the unfolded value is then
      // kept.
      if (std::fabs(d[k] - w) >= 1e-10) {
        icode = d[k] > w ? -(k + 1) : (k + 1);
        d[k] = w;
      }
    }
  }
  return Length3(d[0], d[1], d[2]);
}

// The apex is j. Mode 0 gives degrees and a positive mode radians; a negative mode returns 0
// without computing, and so does a bond too short to define an angle.
double ValenceAngle(int i, int j, int k, int mode, const double* X) {
  if (mode < 0) return 0.0;
  double u[3], v[3], c, deg;
  Sub(&X[3 * i], &X[3 * j], u);
  Sub(&X[3 * k], &X[3 * j], v);
  if (!AngleDeg(u, v, c, deg)) return 0.0;
  return mode == 0 ? deg : deg * kDegToRad15;
}

void ValenceAnglePoints(const double p1[3], const double p2[3], const double p3[3], int mode, double& cosa,
                        double& angle) {
  double u[3], v[3];
  Sub(p1, p2, u);
  Sub(p3, p2, v);
  const double p = Dot3(u, u) * Dot3(v, v);
  // p is the product of the squared bond lengths, so the limit means a product of lengths below
  // 1e-8. In that case cosa keeps the caller's value, and angle is set only for mode >= 0.
  if (p < 1e-16) {
    if (mode >= 0) angle = 0.0;
    return;
  }
  double c, deg;
  AngleDeg(u, v, c, deg);
  cosa = c;
  if (mode < 0) return;
  angle = mode == 0 ? deg : deg * kDegToRad15;
}

double CosValenceAngle(int i, int j, int k) {
  const double* X = gCtl.cur.Xyz.data();
  double u[3], v[3];
  Sub(&X[3 * i], &X[3 * j], u);
  Sub(&X[3 * k], &X[3 * j], v);
  const double p = Dot3(u, u) * Dot3(v, v);
  if (p < 1e-16) return 0.0;
  // The clamp keeps rounding from giving a cosine beyond 1, which a later acos would turn into
  // NaN.
  return std::clamp(Dot3(u, v) / std::sqrt(p), -1.0, 1.0);
}

double ValenceAngleCur(int i, int j, int k) { return ValenceAngle(i, j, k, 1, gCtl.cur.Xyz.data()); }

// The atoms stand in the order j, i, k in each array of nine, with j the apex. With a = rj - ri
// and b = rj - rk the cosine is F / sqrt(A B), and dCos is its derivative by the quotient rule.
// For j at the origin, i on x and k on y at distance 1, the part for i is (0, 1, 0): moving i
// towards k raises the cosine. Neither bond may have zero length.
void AngleCosDerivatives(int j, int i, int k, double rji, double rjk, double dCos[9], double dU[9], double dV[9]) {
  const double* X = gCtl.cur.Xyz.data();
  const double* ri = &X[3 * i];
  const double* rj = &X[3 * j];
  const double* rk = &X[3 * k];
  double a[3], b[3];
  Sub(rj, ri, a);
  Sub(rj, rk, b);
  const double A = Dot3(a, a), B = Dot3(b, b), F = Dot3(a, b);
  const double sAB = std::sqrt(A * B);
  for (int m = 0; m < 3; ++m) {
    dCos[m] =
        ((2.0 * rj[m] - ri[m] - rk[m]) * 2.0 * A * B - F * (2.0 * a[m] * B + 2.0 * b[m] * A)) / (2.0 * A * B * sAB);
    dCos[3 + m] = (F * a[m] / A - b[m]) / sAB;
    dCos[6 + m] = (F * b[m] / B - a[m]) / sAB;
    dU[m] = (ri[m] - rj[m]) / rji;
    dU[3 + m] = (rj[m] - ri[m]) / rji;
    // The first bond doesn't contain k, so this part is 0; the same holds for i and the second
    // bond below.
    dU[6 + m] = 0.0;
    dV[m] = (rk[m] - rj[m]) / rjk;
    dV[3 + m] = 0.0;
    dV[6 + m] = (rj[m] - rk[m]) / rjk;
  }
}

namespace {
// Normals a1 = (p1 - p2) x (p3 - p2) and a2 = (p2 - p3) x (p4 - p3) of the
// planes (p1, p2, p3) and (p2, p3, p4) with their lengths; e2 = p3 - p2.
void PlaneNormals(const double p1[3], const double p2[3], const double p3[3], const double p4[3], double e2[3],
                  double a1[3], double& n1, double a2[3], double& n2) {
  double e1[3], e3[3], e4[3];
  Sub(p1, p2, e1);
  Sub(p3, p2, e2);
  CrossProduct(e1, e2, a1, n1);
  Sub(p2, p3, e3);
  Sub(p4, p3, e4);
  CrossProduct(e3, e4, a2, n2);
}
}  // namespace

// Gives the signed torsion about the bond p2-p3 in radians, from -pi to pi. The size comes from
// the angle between the two plane normals, the sign from a3, which is perpendicular to both the
// bond and a1. For (1,0,0), (0,0,0), (0,0,1), (0,1,1) the normals are (0,-1,0) and (1,0,0), a3 is
// (1,0,0), and phi is +pi/2.
void Dihedral(const double p1[3], const double p2[3], const double p3[3], const double p4[3], double& phi) {
  double e2[3], a1[3], a2[3], a3[3], n1, n2, n3;
  PlaneNormals(p1, p2, p3, p4, e2, a1, n1, a2, n2);
  // Three collinear points leave the torsion undefined: 0 rather than NaN.
  if (!(n1 > 0.0) || !(n2 > 0.0)) {
    phi = 0.0;
    return;
  }
  for (int k = 0; k < 3; ++k) {
    a1[k] /= n1;
    a2[k] /= n2;
  }
  CrossProduct(e2, a1, a3, n3);
  for (int k = 0; k < 3; ++k) a3[k] /= n3;
  double c = Dot3(a1, a2);
  // This protects acos from rounding past 1, but it also makes torsions within about 0.0014 rad of
  // 0 or pi exactly flat.
  if (std::fabs(std::fabs(c) - 1.0) < 1e-6) c = c < 0.0 ? -1.0 : 1.0;
  phi = std::acos(c);
  if (Dot3(a3, a2) < 0.0) phi = -phi;
}

// Same angle and sign as Dihedral, but atan2 needs no snapping near 0 and pi, so small torsions
// keep their value instead of jumping to 0.
double DihedralSmooth(const double p1[3], const double p2[3], const double p3[3], const double p4[3]) {
  double e2[3], a1[3], a2[3], a3[3], n1, n2, n3;
  PlaneNormals(p1, p2, p3, p4, e2, a1, n1, a2, n2);
  if (!(n1 > 0.0) || !(n2 > 0.0)) return 0.0;
  CrossProduct(e2, a1, a3, n3);
  if (!(n3 > 0.0)) return 0.0;
  // a3 is orthogonal to a1 in the plane normal to e2, so the two components
  // of a2 give the angle; the norms cancel.
  return std::atan2(Dot3(a3, a2) / n3, Dot3(a1, a2) / n1);
}

void DihedralSel(const double p1[3], const double p2[3], const double p3[3], const double p4[3], int isel,
                 double& phi) {
  Dihedral(p1, p2, p3, p4, phi);
  // An isel below 1 asks for degrees; otherwise the radians of Dihedral stay.
  if (isel < 1) phi *= kRadToDeg;
}

double DihedralAtoms(int i, int j, int k, int l) {
  const double* X = gCtl.cur.Xyz.data();
  double phi = 0.0;
  Dihedral(&X[3 * i], &X[3 * j], &X[3 * k], &X[3 * l], phi);
  return phi;
}

void PlaneAngle(const double p1[3], const double p2[3], const double p3[3], const double p4[3], int isel, double& cosa,
                double& angle) {
  double e2[3], a1[3], a2[3], n1, n2;
  PlaneNormals(p1, p2, p3, p4, e2, a1, n1, a2, n2);
  // A plane without a normal, from collinear points, counts as parallel: cosine 1 and angle 0. The
  // angle has no sign and lies between 0 and 180 degrees.
  double c = (n1 > 0.0 && n2 > 0.0) ? Dot3(a1, a2) / (n1 * n2) : 1.0;
  if (std::fabs(std::fabs(c) - 1.0) < 1e-6) c = c < 0.0 ? -1.0 : 1.0;
  cosa = c;
  angle = std::acos(c);
  if (isel < 1) angle *= kRadToDeg;
}

// An extended index counts through the atoms image by image. With NAt = 10, ext = 23 is atom 3 of
// image 2, whose shift in whole box lengths stands at ImgShift[6] to ImgShift[8].
void ImageCoords(int ext, const int* ImgShift, double p[3]) {
  const CurStructure& c = gCtl.cur;
  const int iat = ext % c.NAt;
  const int img = ext / c.NAt;
  for (int k = 0; k < 3; ++k) p[k] = c.Xyz[3 * iat + k] + ImgShift[3 * img + k] * gCtl.box.BoxLen[k];
}

double DihedralOfImages(int e1, int e2, int e3, int e4, const int* ImgShift) {
  double p1[3], p2[3], p3[3], p4[3], phi = 0.0;
  ImageCoords(e1, ImgShift, p1);
  ImageCoords(e2, ImgShift, p2);
  ImageCoords(e3, ImgShift, p3);
  ImageCoords(e4, ImgShift, p4);
  Dihedral(p1, p2, p3, p4, phi);
  return phi;
}

double ValenceAnglePbc(int i, int j, int k, int ei, int ek, const int* ImgShift) {
  const CurStructure& c = gCtl.cur;
  // Only the image numbers are taken from ei and ek; the atoms themselves come from i and k. The
  // apex j is used unshifted, so ei and ek must be counted relative to its cell.
  const int mi = ei / c.NAt, mk = ek / c.NAt;
  double u[3], v[3], cs, deg;
  for (int m = 0; m < 3; ++m) {
    u[m] = c.Xyz[3 * i + m] + ImgShift[3 * mi + m] * gCtl.box.BoxLen[m] - c.Xyz[3 * j + m];
    v[m] = c.Xyz[3 * k + m] + ImgShift[3 * mk + m] * gCtl.box.BoxLen[m] - c.Xyz[3 * j + m];
  }
  if (!AngleDeg(u, v, cs, deg)) return 0.0;
  return deg * kDegToRad15;
}

double ValenceAngleImages(int e1, int e2, int e3, const int* ImgShift) {
  double p1[3], p2[3], p3[3], u[3], v[3], cs, deg;
  ImageCoords(e1, ImgShift, p1);
  ImageCoords(e2, ImgShift, p2);
  ImageCoords(e3, ImgShift, p3);
  Sub(p1, p2, u);
  Sub(p3, p2, v);
  if (!AngleDeg(u, v, cs, deg)) return 0.0;
  return deg * kDegToRad15;
}

double VectorNorm(int n, const double* v) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += v[i] * v[i];
  if (n <= 0) return 0.0;
  // The plain sum is enough unless it overflowed or an entry is NaN or infinite.
  if (std::isfinite(s)) return std::sqrt(s);
  // The squares overflowed (or an entry is not a number): scaled by the
  // largest entry, a norm of finite entries stays finite where it can.
  double big = 0.0;
  for (int i = 0; i < n; ++i) big = std::max(big, std::fabs(v[i]));
  // std::max passes over a NaN entry, which then enters t below and makes the norm NaN; an
  // infinite entry returns here. For (3e200, 4e200) big is 4e200, t is 0.5625 + 1 = 1.5625, and
  // the norm is 5e200.
  if (!std::isfinite(big)) return big;
  double t = 0.0;
  for (int i = 0; i < n; ++i) t += (v[i] / big) * (v[i] / big);
  return big * std::sqrt(t);
}

void VectorNormOut(int n, const double* v, double& vnorm) { vnorm = VectorNorm(n, v); }

void NormalizeVector(int n, double* v, double& vnorm) {
  vnorm = VectorNorm(n, v);
  // A vector this short has no reliable direction and stays unscaled; callers can tell from vnorm.
  if (vnorm > 1e-12 && n > 0)
    for (int i = 0; i < n; ++i) v[i] /= vnorm;
}

void NormalizeVectorTo(int n, const double* v, double* w, double& vnorm) {
  vnorm = VectorNorm(n, v);
  // For a vanishing vector w isn't written at all, so the caller must check vnorm or fill w
  // beforehand.
  if (vnorm > 1e-12 && n > 0)
    for (int i = 0; i < n; ++i) w[i] = v[i] / vnorm;
}

double VectorDot(int n, const double* a, const double* b) { return DotProduct(n, a, b); }

void CrossProduct(const double a[3], const double b[3], double v[3], double& vnorm) {
  // The products are formed before v is written, so v may be the same array as a or b.
  const double r0 = a[1] * b[2] - a[2] * b[1];
  const double r1 = a[2] * b[0] - a[0] * b[2];
  const double r2 = a[0] * b[1] - a[1] * b[0];
  v[0] = r0;
  v[1] = r1;
  v[2] = r2;
  vnorm = std::sqrt(r0 * r0 + r1 * r1 + r2 * r2);
}

void RotateAtoms(const double axis[3], double angle, int israd, int N, const double* Xin, double* Xout) {
  double R[9];
  if (!RotationMatrix(axis, angle, israd, R)) {
    // With no usable axis the atoms are passed on unrotated, so Xout is filled either way.
    if (Xout != Xin) std::copy(Xin, Xin + 3 * static_cast<size_t>(std::max(N, 0)), Xout);
    return;
  }
  for (int i = 0; i < N; ++i) {
    // Reading the three coordinates first lets Xin and Xout be the same array.
    const double x = Xin[3 * i], y = Xin[3 * i + 1], z = Xin[3 * i + 2];
    Xout[3 * i] = R[0] * x + R[1] * y + R[2] * z;
    Xout[3 * i + 1] = R[3] * x + R[4] * y + R[5] * z;
    Xout[3 * i + 2] = R[6] * x + R[7] * y + R[8] * z;
  }
}

void RotateVector(const double axis[3], double angle, int israd, const double v[3], double vout[3]) {
  RotateAtoms(axis, angle, israd, 1, v, vout);
}

void CenterOfMassShift(int ishift, int N, double* X, const double* mass, double com[3], double& totmass) {
  totmass = 0.0;
  double s[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < N; ++i) {
    totmass += mass[i];
    for (int k = 0; k < 3; ++k) s[k] += mass[i] * X[3 * i + k];
  }
  // A total mass of 0, as for an empty set, puts the centre at the origin instead of dividing by
  // 0. Masses 1 and 3 at x = 0 and 4 give 3, and a shift moves them to -3 and 1.
  for (int k = 0; k < 3; ++k) com[k] = totmass != 0.0 ? s[k] / totmass : 0.0;
  if (ishift != 0 && N > 0)
    for (int i = 0; i < N; ++i)
      for (int k = 0; k < 3; ++k) X[3 * i + k] -= com[k];
}

void CurrentCenterOfMass(double com[3], double& totmass) {
  CurStructure& c = gCtl.cur;
  CenterOfMassShift(0, c.NAt, c.Xyz.data(), c.Mass.data(), com, totmass);
}

void CoordinateRange(double xmin[3], double xmax[3]) {
  const CurStructure& c = gCtl.cur;
  for (int k = 0; k < 3; ++k) {
    // Starting from atom 0 makes the range exact for one atom; an empty structure gets 0 for both
    // ends.
    xmin[k] = c.NAt > 0 ? c.Xyz[k] : 0.0;
    xmax[k] = xmin[k];
  }
  for (int i = 1; i < c.NAt; ++i)
    for (int k = 0; k < 3; ++k) {
      xmin[k] = std::min(xmin[k], c.Xyz[3 * i + k]);
      xmax[k] = std::max(xmax[k], c.Xyz[3 * i + k]);
    }
}

namespace {

// Sorts the moments and compares them within 0.1 % of the largest: 0 when there is no positive
// size, 1 all equal, 2 the upper two equal, 3 the lower two equal, 4 all different, 5 the smallest
// vanishing.
int ClassifyMoments(const double Imom[3]) {
  double s[3] = {Imom[0], Imom[1], Imom[2]};
  std::sort(s, s + 3);
  const double top = std::fabs(s[2]);
  if (!(top > 0.0)) return 0;
  auto eq = [&](double a, double b) { return std::fabs(a - b) <= 1e-3 * top; };
  if (eq(s[0], s[1]) && eq(s[1], s[2])) return 1;
  // This test has to come before the next one: a linear structure such as (0, 5, 5) also has equal
  // upper moments and would get 2 instead of 5.
  if (std::fabs(s[0]) <= 1e-3 * top) return 5;
  if (eq(s[1], s[2])) return 2;
  if (eq(s[0], s[1])) return 3;
  return 4;
}

void PrincipalFrame(int n, double* X, const double* w, int isort, double Imom[3], double V[9], int& icode) {
  double com[3], tm;
  // The atoms are moved to their centre of mass in X itself, because the inertia tensor below is
  // taken about the origin.
  CenterOfMassShift(1, n, X, w, com, tm);
  if (n == 1) {
    Imom[0] = Imom[1] = Imom[2] = 0.0;
    // A single atom has no axes to find; it gets the unit matrix, zero moments and a code of its
    // own.
    for (int k = 0; k < 9; ++k) V[k] = (k % 4 == 0) ? 1.0 : 0.0;
    icode = 6;
    return;
  }
  double T[9] = {};
  for (int i = 0; i < n; ++i) {
    const double x = X[3 * i], y = X[3 * i + 1], z = X[3 * i + 2], m = w[i];
    T[0] += m * (y * y + z * z);
    T[4] += m * (x * x + z * z);
    T[8] += m * (x * x + y * y);
    T[3] -= m * x * y;
    T[6] -= m * x * z;
    T[7] -= m * y * z;
  }
  T[1] = T[3];
  T[2] = T[6];
  T[5] = T[7];
  int nrot = 0;
  jacobi(T, 3, 3, Imom, V, nrot, isort);
  for (int i = 0; i < n; ++i) {
    const double p[3] = {X[3 * i], X[3 * i + 1], X[3 * i + 2]};
    // V[3k] to V[3k+2] hold axis k, so each new coordinate is the atom's projection on that axis.
    // The old position is copied first because X is overwritten.
    for (int k = 0; k < 3; ++k) X[3 * i + k] = V[3 * k] * p[0] + V[3 * k + 1] * p[1] + V[3 * k + 2] * p[2];
  }
  icode = ClassifyMoments(Imom);
}

}  // namespace

void PrincipalAxes(int n, double* X, const double* w, double Imom[3], int& icode) {
  double V[9];
  PrincipalFrame(n, X, w, 0, Imom, V, icode);
}

void PrincipalAxesSorted(int n, double* X, const double* w, int isort, double Imom[3], double V[9], int& icode) {
  PrincipalFrame(n, X, w, isort, Imom, V, icode);
}

// Fills a square table with the index of the pair potential for atoms i and j, or -1 where none
// fits. The elements match in either order, so the table is symmetric, and of several fitting
// potentials the last one wins.
void PairPotentialMap(std::vector<int>& map) {
  const CurStructure& c = gCtl.cur;
  const PotTable& pt = gEn.pot;
  map.assign(static_cast<size_t>(c.NAt) * c.NAt, -1);
  for (int i = 0; i < c.NAt; ++i)
    for (int j = 0; j < c.NAt; ++j)
      for (int k = 0; k < pt.NPot; ++k) {
        const int a = pt.PotDef_[k].iPotAtoms[0], b = pt.PotDef_[k].iPotAtoms[1];
        if ((a == c.iZ[i] && b == c.iZ[j]) || (a == c.iZ[j] && b == c.iZ[i]))
          map[i + static_cast<size_t>(j) * c.NAt] = k;
      }
}

// Lists the angles whose two arms both join the elements of potential ip, as triples with the apex
// in the middle. An index out of range gives an empty list.
int AngleTripletList(int ip, std::vector<int>& trip) {
  trip.clear();
  const CurStructure& c = gCtl.cur;
  const PotTable& pt = gEn.pot;
  if (ip < 0 || ip >= pt.NPot) return 0;
  const int z1 = pt.PotDef_[ip].iPotAtoms[0], z2 = pt.PotDef_[ip].iPotAtoms[1];
  const double rcut = pt.PotCut[ip][0];
  const double* X = c.Xyz.data();
  auto arm = [&](int i, int j) {
    const int a = c.iZ[i], b = c.iZ[j];
    if (!((a == z1 && b == z2) || (a == z2 && b == z1))) return false;
    // A cutoff of 0 or less accepts any distance.
    return rcut <= 0.0 || AtomDistanceMinImage(i, j, X) <= rcut;
  };
  for (int i = 0; i < c.NAt; ++i)
    for (int j = 0; j < c.NAt; ++j) {
      if (j == i || !arm(i, j)) continue;
      // Keeping k below j lists each angle once: for apex 0 with neighbours 1, 2, 3 the triples
      // are (2,0,1), (3,0,1) and (3,0,2).
      for (int k = 0; k < j; ++k)
        if (k != i && arm(i, k)) trip.insert(trip.end(), {j, i, k});
    }
  return static_cast<int>(trip.size() / 3);
}

// Joins two triples whose apexes q and r are each an end of the other, so that q-r is the middle
// bond. From (2,1,0) and (3,2,1) come q = 1, r = 2, p = 0, s = 3, hence the torsion 0-1-2-3.
int TorsionQuadruples(int ntrip, const int* trip, std::vector<int>& quad) {
  quad.clear();
  for (int a = 0; a < ntrip; ++a) {
    const int* t1 = &trip[3 * a];
    const int q = t1[1];
    for (int b = 0; b < ntrip; ++b) {
      const int* t2 = &trip[3 * b];
      const int r = t2[1];
      // Both orders of a pair of triples come up in the loops; q < r keeps one of them, so a
      // torsion isn't listed again backwards.
      if (!(q < r)) continue;
      if ((t1[0] != r && t1[2] != r) || (t2[0] != q && t2[2] != q)) continue;
      const int p = t1[0] == r ? t1[2] : t1[0];
      const int s = t2[0] == q ? t2[2] : t2[0];
      // With p equal to s the atoms form a three-membered ring, which has no torsion.
      if (s != p) quad.insert(quad.end(), {p, q, r, s});
    }
  }
  return static_cast<int>(quad.size() / 4);
}

void CopyColumnBlocks(int nrow, int ncol, int nrange, const int* ranges, const double* A, double* B) {
  if (nrow <= 0) return;
  for (int m = 0; m < nrange; ++m) {
    // Ranges are pairs of first and last column, counted from 0 and both included. They are cut to
    // the matrix: with ncol = 4 the range 2 to 4 copies columns 2 and 3. Columns of B outside the
    // ranges keep their content.
    const int first = std::max(ranges[2 * m], 0), last = std::min(ranges[2 * m + 1], ncol - 1);
    if (first > last) continue;
    const size_t off = static_cast<size_t>(first) * nrow;
    std::copy(A + off, A + off + static_cast<size_t>(last - first + 1) * nrow, B + off);
  }
}

void PowerPairTerm(const double* P, double r, double& E, double& dE) {
  E = 2.0 * P[0] * std::pow(P[1] / r, P[2]);
  // The derivative with respect to r reuses E, as a power of 1/r only brings down -P[2]/r. With P
  // = (1, 2, 3) and r = 1, E is 16 and dE is -48. r must not be 0.
  dE = -P[2] * E / r;
}

void SqrtEmbeddingTerm(double rho, double& F, double& dF) {
  // rho must be greater than 0, since the derivative divides by its root.
  const double s = std::sqrt(rho);
  F = -s;
  dF = -0.5 / s;
}

void PowerGaussPairTerm(const double* P, double r, double& E, double& dE) {
  E = P[0] * P[0] * std::pow(P[1] / r, P[2]);
  // This has to be taken while E still holds the power term alone; the Gaussians added below bring
  // their own derivatives.
  dE = -P[2] * E / r;
  for (int g = 0; g < 5; ++g) {
    // Each Gaussian takes height, centre and width from P, so P must hold 18 values and no width
    // may be 0.
    const double A = P[3 + 3 * g], r0 = P[4 + 3 * g], w = P[5 + 3 * g];
    const double u = (r - r0) / w;
    const double e = A * std::exp(-u * u);
    E += e;
    dE += -2.0 * u / w * e;
  }
}

void GaussRandom(double sigma, double mean, double& x) { x = mean + sigma * GaussianDeviate(); }

double Factorial(int n) {
  // A double holds results up to 170!; larger n give infinity. For n below 2, negative n included,
  // the result is 1.
  double f = 1.0;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

int CharClass(char c) {
  switch (c) {
    case '!':
    case ',':
    case '.':
    case ':':
    case ';':
    case '?':
      return 5;
    case '*':
    case '+':
    case '-':
    case '/':
      return 4;
    default:
      break;
  }
  if (c >= '0' && c <= '9') return 1;
  if (c >= 'A' && c <= 'Z') return 2;
  if (c >= 'a' && c <= 'z') return 3;
  return 0;
}

double GuardPositive(double x) {
  // NaN has to be replaced first, because it compares false with 0 and would pass the next test.
  if (std::isnan(x)) x = 9.99999e104;
  if (x <= 0.0) x = 999999.0;
  return x;
}

void GuardEnergyGrad(double& E, int n, double* G) {
  // std::clamp returns NaN unchanged, so NaN is tested separately; infinities end at the limit of
  // their sign.
  auto g = [](double v) { return std::isnan(v) ? 1e12 : std::clamp(v, -1e12, 1e12); };
  E = g(E);
  for (int i = 0; i < n; ++i) G[i] = g(G[i]);
}

}  // namespace torvan
