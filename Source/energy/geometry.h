// Geometry helpers: distances with the minimum-image convention, angles,
// dihedrals, vector operations, centring and normal deviates.
#pragma once

namespace torvan {

// Atoms i, j (0-based) of the flat coordinates X[3*n]; minimum image along the
// periodic axes of the current box.
double AtomDistanceMinImage(int i, int j, const double* X);
// Difference vector xj - xi under the same minimum-image rule.
void MinImageVector(int i, int j, const double* X, double d[3]);
// Angle i-j-k with j at the apex; degrees for mode 0, radians for mode >= 1.
double ValenceAngle(int i, int j, int k, int mode, const double* X);
double VectorNorm(int n, const double* v);
void NormalizeVector(int n, double* v, double& vnorm);
double VectorDot(int n, const double* a, const double* b);
void CrossProduct(const double a[3], const double b[3], double v[3], double& vnorm);
void CenterOfMassShift(int ishift, int N, double* X, const double* mass, double com[3], double& totmass);
void GaussRandom(double sigma, double mean, double& x);

}  // namespace torvan
