/*
 * Ends the run with an error naming the energy server, LAMMPS or Gaussian 09, instead of computing
 * anything.
 */
#include "control/units.h"
#include "energy/external.h"

namespace torvan {

// FatalError does not return, so X and the result references stay untouched.
void GeoOptLammps(int, int, int, double*, double&, double&, double&, int&) {
  FatalError(" ERROR! The LAMMPS energy server is not available in this build.");
}

void RunG09(int, int, int, double*, double&, double&, double&, int) {
  FatalError(" ERROR! The Gaussian 09 energy server is not available in this build.");
}

}  // namespace torvan
