#include "paropt/state.h"

namespace torvan {

ParOptState gFit;

void ResetParOptState() {
  gFit.plans.clear();
  ClearSymbolTable();
}

}  // namespace torvan
