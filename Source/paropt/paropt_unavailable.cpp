// Parameter fits that this build does not provide yet. The discrepancy of a
// structure without discrepancy keywords is its geometric discrepancy.
#include "control/units.h"
#include "paropt/paropt.h"

namespace torvan {
namespace {
[[noreturn]] void Unavailable(const char* what) {
  FatalError(std::string(" ERROR! The parameter optimization method ") + what + " is not available in this build.");
}
}  // namespace

void ParOptSQP(int, double*, double&, double*) { Unavailable("SQP"); }
void TruncNewtonParamOpt(int, double*, double&, double*) { Unavailable("TN"); }
void ParOptMMC(int, double*, double&) { Unavailable("MC"); }
void ParOptABC(int, double*, double&) { Unavailable("ABC"); }

void StructureDiscrepancy(int, double, double& Ediscr, double GeoDiscr, double& Vdiscr, double& Fdiscr,
                          double& Discrep, double& We, double& Wg, double& Wv, double& Wf, double& Wt) {
  Ediscr = Vdiscr = Fdiscr = 0.0;
  We = Wg = Wv = Wf = Wt = 1.0;
  Discrep = Wt * (We * Ediscr + Wg * GeoDiscr + Wv * Vdiscr + Wf * Fdiscr);
}

}  // namespace torvan
