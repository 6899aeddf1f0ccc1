/*
 * Holds the run-wide energy state and resets it to its defaults.
 */
#include "energy/state.h"

namespace torvan {

EnergyGlobals gEn;

void ResetEnergyState() { gEn = EnergyGlobals{}; }

}  // namespace torvan
