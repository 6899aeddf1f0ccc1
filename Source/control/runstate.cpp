/*
 * Chains the subsystems' own resets, so that a further job in the same process starts without the
 * records, file notes and warnings of the last.
 */
#include "control/runstate.h"

#include "control/fileguard.h"
#include "control/random.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/state.h"
#include "localopt/state.h"
#include "paropt/state.h"
#include "reaxff/state.h"

namespace torvan {

void ResetRunState() {
  ResetControlState();
  ForgetFilesRead();
  ForgetWarnings();
  ResetEnergyState();
  ResetLocalOptState();
  ResetReaxState();
  ResetParOptState();
  ClearGaussianDeviate();
}

}  // namespace torvan
