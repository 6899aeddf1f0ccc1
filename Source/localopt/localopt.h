// Local optimisation driver, vibrational analysis, IRC and superposition.
#pragma once

namespace torvan {

void LocalOpt(int N, double* X, double& F, double* G, double& Gnorm, double& GeoDiscr, int& iCall);
void HessianFreq(int n, double* X);
void IrcFollow(int N, double* X);
// istep 1 stores the reference; other steps align and measure.
void GeoDiscrepancy(int istep, double& GeoDiscr);
void GeoDiscrepancyEntry(int istep, double& GeoDiscr);

}  // namespace torvan
