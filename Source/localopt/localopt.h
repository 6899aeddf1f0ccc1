// Local optimisation driver, vibrational analysis, IRC and superposition.
#pragma once

namespace torvan {

void LocalOpt(int N, double* X, double& F, double* G, double& Gnorm, double& GeoDiscr, int& iCall);
// The frequency step of LocalOpt at the variables X(N) of the current
// structure: the vibrational analysis and NimFreq of its record.
void LocalOptFrequencies(int N, double* X);
// Frequencies and normal modes of the current structure at the Cartesian
// variables X(n) (n = 3*NAt, or the free Cartesian components of a structure
// with frozen atoms); fills gLoc.vib. X is equal to its input on return.
void HessianFreq(int n, double* X);
void HessianFreqEntry(int n, double* X);
// Stops with an error naming the first atom of the current structure whose
// mass is not positive.
void CheckPositiveMasses();
// Steps of the vibrational analysis after the difference Hessian H (n x n,
// variable j on the 0-based atom atom[j] of the current structure): H
// symmetrised and weighted by 1/sqrt(m_j m_k) in place (a copy into HessW
// when it is not null); for a structure free to move as a whole (every
// Cartesian coordinate a variable, no periodic axis, no frozen atom) the
// translations and rotations projected out, which gives them the eigenvalue
// 0 exactly (six of them, five for a linear structure, three for one atom);
// eigenvalues D ascending with the eigenvectors V (columns; H is left as the
// eigen-solver leaves it), Freq(k) in cm-1, negative for a negative
// eigenvalue.
void HessianFrequencies(int n, double* H, const int* atom, double* D, double* V, double* Freq, double* HessW = nullptr);
void IrcFollow(int N, double* X);
// Records for the closing warning why the IRC that the current structure asks
// for is not run: a global search, no frequencies, or no imaginary one.
void IrcNotRun();
// istep 1 stores the reference; other steps align and, with measure, set
// GeoDiscr (else 0: a caller that measures the end itself).
void GeoDiscrepancy(int istep, double& GeoDiscr, bool measure = true);
void GeoDiscrepancyEntry(int istep, double& GeoDiscr);
// The geometric discrepancy of the current geometry from the reference of
// the last call of GeoDiscrepancy with step 1 (0 before any).
double GeoDiscrepancyNow();
// Mass-weighted mean square deviation of the flat coordinates A and B
// (3*N values) over the first N atoms of the current structure.
void MeanSqDev(int N, const double* A, const double* B, double& d);

}  // namespace torvan
