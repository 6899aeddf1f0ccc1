// Potential parameter fits and the structure discrepancy.
#pragma once

namespace torvan {

void ParOptSQP(int m, double* X, double& F, double* G);
void TruncNewtonParamOpt(int m, double* X, double& F, double* G);
void ParOptMMC(int m, double* X, double& F);
void ParOptABC(int m, double* X, double& F);
// istr is the 0-based structure index.
void StructureDiscrepancy(int istr, double E, double& Ediscr, double GeoDiscr, double& Vdiscr, double& Fdiscr,
                          double& Discrep, double& We, double& Wg, double& Wv, double& Wf, double& Wt);

}  // namespace torvan
