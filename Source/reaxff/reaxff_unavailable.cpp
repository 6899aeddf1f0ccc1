// The ReaxFF energy is not part of this build yet.
#include "control/units.h"
#include "reaxff/reaxff.h"

namespace torvan {
namespace {
[[noreturn]] void Unavailable() {
  FatalError(" ERROR! The ReaxFF force field (REAX) is not available in this build.");
}
}  // namespace

void ReaxFFEnergy(double&) { Unavailable(); }
void ReaxAtomTypes() { Unavailable(); }

}  // namespace torvan
