#include "localopt/state.h"

namespace torvan {

LocalOptState gLoc;

void ResetLocalOptState() { gLoc = LocalOptState{}; }

}  // namespace torvan
