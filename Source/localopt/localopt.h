// Local optimisation driver, vibrational analysis, IRC and superposition.
#pragma once

namespace torvan {

void LocalOpt(int N, double* X, double& F, double* G, double& Gnorm, double& GeoDiscr, int& iCall);
// Frequencies and normal modes of the current structure at the Cartesian
// variables X(n) (n = 3*NAt, or the free Cartesian components of a structure
// with frozen atoms); fills gLoc.vib. X is equal to its input on return.
void HessianFreq(int n, double* X);
void HessianFreqEntry(int n, double* X);
void IrcFollow(int N, double* X);
// Re-optimises the NAt atoms at X (3*NAt, Angstrom) to high accuracy by
// Newton steps with a numerical Hessian; on return X is the optimised
// geometry centred on its centre of mass, E and Gnorm belong to it, and with
// iFreq != 0 the frequencies are in gLoc.vib.Freq. Logs to unit 2.
void FineOpt(int NAt, int iFreq, double& E, double& Gnorm, double* X);
// istep 1 stores the reference; other steps align and measure.
void GeoDiscrepancy(int istep, double& GeoDiscr);
void GeoDiscrepancyEntry(int istep, double& GeoDiscr);
// Mass-weighted mean square deviation of the flat coordinates A and B
// (3*N values) over the first N atoms of the current structure.
void MeanSqDev(int N, const double* A, const double* B, double& d);

}  // namespace torvan
