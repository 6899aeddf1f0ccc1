// A fresh run: the state of every subsystem as at the program start.
#pragma once

#include "control/state.h"
#include "energy/state.h"
#include "localopt/state.h"
#include "paropt/state.h"

namespace torvan::testing_state {

inline void ResetRunState() {
  ResetControlState();
  ResetEnergyState();
  ResetLocalOptState();
  ResetParOptState();
}

}  // namespace torvan::testing_state
