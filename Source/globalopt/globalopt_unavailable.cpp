// Entries of the global searches that this build does not provide yet.
#include <algorithm>

#include "control/units.h"
#include "globalopt/globalopt.h"

namespace torvan {

void AbcGeoOpt(int, double*, double&) {
  FatalError(" ERROR! The ABC global geometry search is not available in this build.");
}
void GlobalGeoOptMMC(int, double*, double&) {
  FatalError(" ERROR! The MMC-SA global geometry search is not available in this build.");
}
void WriteGrowthRow(int, int, int) {
  FatalError(" ERROR! The cluster growth table is not available in this build.");
}
void PrintGrowthRow(int, int) {
  FatalError(" ERROR! The cluster growth table is not available in this build.");
}
void AnalyzeLMs(int&, int, int, const std::string&) {
  FatalError(" ERROR! The ANALYS task is not available in this build.");
}
void CopyCoords(int nAt, const double* src, int, double* dst) { std::copy(src, src + 3 * nAt, dst); }

}  // namespace torvan
