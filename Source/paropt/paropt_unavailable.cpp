// Parameter fits that this build does not provide yet.
#include "control/units.h"
#include "paropt/paropt.h"

namespace torvan {
namespace {
[[noreturn]] void Unavailable(const char* what) {
  FatalError(std::string(" ERROR! The parameter optimization method ") + what + " is not available in this build.");
}
}  // namespace

void ParOptMMC(int, double*, double&, const ParObjective&) { Unavailable("MC"); }
void ParOptABC(int, double*, double&, const ParObjective&) { Unavailable("ABC"); }

}  // namespace torvan
