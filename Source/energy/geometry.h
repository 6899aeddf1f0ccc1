// Geometry helpers: distances with the minimum-image convention, angles,
// dihedrals, vector operations, centring and normal deviates.
//
// Atom indices are 0-based; coordinates are flat X[3*i + k]. Extended atom
// indices of periodic images are ext = img*NAt + iat (0-based), image img
// shifted by ImgShift[3*img + k] box lengths (image 0 = no shift).
#pragma once

#include <cmath>
#include <vector>

#include "control/state.h"

namespace torvan {

// Nearest integer, halves away from zero; any double (no integer cast), so a
// far-off coordinate keeps its value.
inline double Nint(double x) { return x >= 0.0 ? std::floor(x + 0.5) : std::ceil(x - 0.5); }

// The minimum-image rule on one component d of a difference along an axis
// of length L (Li = 1/L); L = Li = 0 leaves d unchanged.
inline double MinImage(double d, double L, double Li) { return d - L * Nint(d * Li); }

// Difference x_i - x_j of atoms i and j of X with the minimum-image rule along
// the periodic axes of the current box (the one sign convention of the
// program: the pair loops use the same).
inline void MinImageDiff(int i, int j, const double* X, double d[3]) {
  const PbcBox& b = gCtl.box;
  for (int k = 0; k < 3; ++k) {
    const double dk = X[3 * i + k] - X[3 * j + k];
    d[k] = b.lPbc[k] ? MinImage(dk, b.BoxLen[k], b.BoxInv[k]) : dk;
  }
}

// Whether every value of [first, last) is a finite number.
template <class It>
bool AllFinite(It first, It last) {
  for (; first != last; ++first)
    if (!std::isfinite(*first)) return false;
  return true;
}

// Length of (x, y, z), also where its square overflows (a coordinate of 1e300).
inline double Length3(double x, double y, double z) {
  const double s = x * x + y * y + z * z;
  return std::isfinite(s) ? std::sqrt(s) : std::hypot(x, y, z);
}

// Distance of atoms i and j of X, minimum image along the periodic axes.
inline double AtomDistanceMinImage(int i, int j, const double* X) {
  double d[3];
  MinImageDiff(i, j, X, d);
  return Length3(d[0], d[1], d[2]);
}

// Plain distance of atoms i and j of X.
inline double AtomDistance(int i, int j, const double* X) {
  return Length3(X[3 * i] - X[3 * j], X[3 * i + 1] - X[3 * j + 1], X[3 * i + 2] - X[3 * j + 2]);
}

// Dot product of two 3-vectors, summed in the order x, y, z.
inline double ArmDot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Cosine of the angle between the arms u and v of a valence angle (vectors
// from the apex, uu and vv their squared lengths), as every valence angle
// takes it; false when uu*vv < 1e-16 (arms too short: the angle counts as 0).
inline bool ArmCosine(const double u[3], double uu, const double v[3], double vv, double& c) {
  const double p = uu * vv;
  if (p < 1e-16) return false;
  c = ArmDot(u, v) / std::sqrt(p);
  return true;
}

// Minimum-image distance that also reports the image taken: icode -1/+1 for
// x, -2/+2 for y, -3/+3 for z (sign opposite to the shift, last shifted axis
// counts), 0 when no shift of 1e-10 or more was applied.
double AtomDistanceMinImageCode(int i, int j, const double* X, int& icode);

// Angle i-j-k with j at the apex; mode < 0 gives 0, mode 0 degrees, mode >= 1
// radians; 0 for degenerate bonds.
double ValenceAngle(int i, int j, int k, int mode, const double* X);
// Angle at apex p2; cosa set whenever the bonds are not degenerate; mode < 0
// stops after the cosine, mode 0 degrees, mode > 0 radians.
void ValenceAnglePoints(const double p1[3], const double p2[3], const double p3[3], int mode, double& cosa,
                        double& angle);
// Cosine of the angle at apex j of the current structure, in [-1, 1]; 0 when
// degenerate.
double CosValenceAngle(int i, int j, int k);
// Angle at apex j of the current structure in radians.
double ValenceAngleCur(int i, int j, int k);
// Derivatives of the cosine of the angle at apex j of the current structure;
// blocks of 3 for j, i, k. rji, rjk: the bond lengths.
void AngleCosDerivatives(int j, int i, int k, double rji, double rjk, double dCos[9], double dU[9], double dV[9]);

// Signed dihedral of the chain p1-p2-p3-p4, radians.
void Dihedral(const double p1[3], const double p2[3], const double p3[3], const double p4[3], double& phi);
// As Dihedral (0 for collinear points), without its snap of the cosine to
// +-1 within 1e-6: atan2 of the two plane components, continuous and exact
// near 0 and pi (for energies that are minimised, such as ReaxFF's torsions).
double DihedralSmooth(const double p1[3], const double p2[3], const double p3[3], const double p4[3]);
// As Dihedral; degrees for isel < 1, radians for isel >= 1.
void DihedralSel(const double p1[3], const double p2[3], const double p3[3], const double p4[3], int isel, double& phi);
// Dihedral of atoms i, j, k, l of the current structure, radians.
double DihedralAtoms(int i, int j, int k, int l);
// Unsigned angle between the planes (p1,p2,p3) and (p2,p3,p4) with its cosine;
// degrees for isel < 1, radians otherwise.
void PlaneAngle(const double p1[3], const double p2[3], const double p3[3], const double p4[3], int isel, double& cosa,
                double& angle);

// Coordinates of the extended atom ext of the current structure.
void ImageCoords(int ext, const int* ImgShift, double p[3]);
double DihedralOfImages(int e1, int e2, int e3, int e4, const int* ImgShift);
// Angle at apex j (not moved); end atoms i and k shifted by the images of ei, ek.
double ValenceAnglePbc(int i, int j, int k, int ei, int ek, const int* ImgShift);
// Angle at the image atom e2 between e1 and e3, radians.
double ValenceAngleImages(int e1, int e2, int e3, const int* ImgShift);

double VectorNorm(int n, const double* v);
void VectorNormOut(int n, const double* v, double& vnorm);
void NormalizeVector(int n, double* v, double& vnorm);
// w = v/|v| when |v| > 1e-12, else w unchanged.
void NormalizeVectorTo(int n, const double* v, double* w, double& vnorm);
double VectorDot(int n, const double* a, const double* b);
void CrossProduct(const double a[3], const double b[3], double v[3], double& vnorm);

// Right-handed rotation of N points about the axis through the origin;
// israd != 0: angle in radians, else degrees. Xin and Xout may be the same.
void RotateAtoms(const double axis[3], double angle, int israd, int N, const double* Xin, double* Xout);
void RotateVector(const double axis[3], double angle, int israd, const double v[3], double vout[3]);

void CenterOfMassShift(int ishift, int N, double* X, const double* mass, double com[3], double& totmass);
// Total mass and centre of mass of the current structure.
void CurrentCenterOfMass(double com[3], double& totmass);
// Per-axis minimum and maximum of the current structure's coordinates.
void CoordinateRange(double xmin[3], double xmax[3]);

// Principal-axes frame of n weighted points X (3 per point): centres them on
// their centre of mass, diagonalises the inertia tensor (Jacobi) and rotates
// them into the principal axes. Imom: the principal moments; icode: 1 all
// equal, 5 one zero (linear), 2 prolate (I1 < I2 = I3), 3 oblate
// (I1 = I2 < I3), 4 asymmetric, 0 otherwise (no extent), 6 a single point
// (moved to the origin only); relative tolerance 0.001.
void PrincipalAxes(int n, double* X, const double* w, double Imom[3], int& icode);
// The same with the eigenvalues sorted (isort > 0 ascending, < 0 descending,
// 0 as found) and the axes returned as the columns of V (column-major 3x3).
void PrincipalAxesSorted(int n, double* X, const double* w, int isort, double Imom[3], double V[9], int& icode);

// Per atom pair (i + j*NAt, both orders) the last potential of the table
// whose first two atomic numbers match the pair's in either order; -1 none.
void PairPotentialMap(std::vector<int>& map);
// Angle triplets of the element pair of potential ip, flat (arm j, apex i,
// arm k) per triplet: for each apex i, arms j and k < j, k != i, whose pairs
// with i have the potential's first two atomic numbers (either order) and a
// minimum-image distance within its rCut (rCut <= 0: no limit). Returns the
// count.
int AngleTripletList(int ip, std::vector<int>& trip);
// Torsions (p, q, r, s), flat, joined from ordered pairs of the ntrip
// triplets: the apex r of t2 is an end of t1, the apex q of t1 an end of t2,
// q < r, p and s the other ends, s != p. Returns the count.
int TorsionQuadruples(int ntrip, const int* trip, std::vector<int>& quad);
// Copies the column blocks ranges[2m]..ranges[2m+1] (first and last column,
// inclusive) of the nrow x ncol column-major matrix A into the same columns
// of B; ranges are clipped to the ncol columns.
void CopyColumnBlocks(int nrow, int ncol, int nrange, const int* ranges, const double* A, double* B);
// Pair term 2 P1 (P2/r)^P3 and its derivative -P3 E / r.
void PowerPairTerm(const double* P, double r, double& E, double& dE);
// Embedding term -sqrt(rho) and its derivative -0.5/sqrt(rho).
void SqrtEmbeddingTerm(double rho, double& F, double& dF);
// P1 P1 (P2/r)^P3 plus Gaussians A exp(-((r - r0)/w)^2), (A, r0, w) from
// P[3..14] (four) and P[15..17] (fifth), with the derivative.
void PowerGaussPairTerm(const double* P, double r, double& E, double& dE);

// Normal deviate mean + sigma*g, g from GaussianDeviate (control/random.h).
void GaussRandom(double sigma, double mean, double& x);

// n! as a real (1 for n <= 0).
double Factorial(int n);
// 5 for ! , . : ; ?  4 for * + - /  1 digit  2 upper-case  3 lower-case  0 other.
int CharClass(char c);
// NaN -> 9.99999e104, then a value <= 0 -> 999999.
double GuardPositive(double x);
// NaN -> 1e12 and clamp to [-1e12, 1e12], for E and every G(i).
void GuardEnergyGrad(double& E, int n, double* G);

}  // namespace torvan
