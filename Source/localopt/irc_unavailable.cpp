/*
 * Gives IrcFollow and FineOpt bodies that ignore their arguments and only raise a fatal error.
 */
#include "control/units.h"
#include "localopt/localopt.h"

namespace torvan {

void IrcFollow(int, double*) { FatalError(" ERROR! IRC following is not available in this build."); }

void FineOpt(int, int, double&, double&, double*) {
  FatalError(" ERROR! Fine optimisation is not available in this build.");
}

}  // namespace torvan
