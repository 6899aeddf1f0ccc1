// Discrepancy of one structure of the structure-set driver.
#pragma once

#include "control/state.h"

namespace torvan {

// The discrepancy of structure istr (0-based) with energy E and the task's
// geometric discrepancy GeoDiscr: Discrep = Wt*(We*Ediscr + Wg*GeoDiscr +
// Wv*Vdiscr + Wf*Fdiscr), the weights 1 unless the structure gives them.
DiscrepancyRecord StructureDiscrepancy(int istr, double E, double GeoDiscr);

}  // namespace torvan
