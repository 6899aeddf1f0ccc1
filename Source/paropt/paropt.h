// Potential parameter fits and the structure discrepancy.
#pragma once

#include "control/process.h"

namespace torvan {

// The fits minimise F(X) = ProcessStructures; the forms with f take their
// objective from the caller.
void ParOptSQP(int m, double* X, double& F, double* G);
void ParOptSQP(const ObjectiveFn& f, int m, double* X, double& F, double* G);
// Ends the run after its solution table.
void TruncNewtonParamOpt(int m, double* X, double& F, double* G);
void TruncNewtonParamOpt(const ObjectiveFn& f, int m, double* X, double& F, double* G);
void ParOptMMC(int m, double* X, double& F);
void ParOptABC(int m, double* X, double& F);
// istr is the 0-based structure index.
void StructureDiscrepancy(int istr, double E, double& Ediscr, double GeoDiscr, double& Vdiscr, double& Fdiscr,
                          double& Discrep, double& We, double& Wg, double& Wv, double& Wf, double& Wt);

}  // namespace torvan
